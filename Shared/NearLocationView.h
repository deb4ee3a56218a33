#pragma once

#include <memory>
#include <string>

#include "PJActivityIndicatorView.h"
#include "TheaterMapView.h"
#include "UIKit/UIButton.h"
#include "UIKit/UILabel.h"
#include "UIKit/UISearchBar.h"
#include "UIKit/UIView.h"

// Hears that the location bar changed its height (new minus old).
class NearLocationViewDelegate {
public:
    virtual ~NearLocationViewDelegate() = default;
    virtual void wasDisclosed(CGFloat delta) = 0;
};

// The location bar over the theater lists: closed, one line naming the place in use (or asking
// for one) with a change button; open, a search field for a place, a button that goes back to the
// device's own place, and, while a place is in use, the map of the listed theaters. It follows the
// place in use through the location manager's notifications and tells its delegate whenever its
// height changes. While no place is in use every layout pass opens it, so the search field shows.
// The accessibility layer reads "nearLabel", "currentLocation", "mapView" and "searchBar" by name,
// adds to the initialiser ("initWithFrame:", run as a lifecycle hook) and replaces "setDisclosed:".
// Main thread only.
class NearLocationView : public UIView, public UISearchBarDelegate {
public:
    explicit NearLocationView(CGRect frame);
    ~NearLocationView() override;

    static CGFloat defaultHeightForView();
    static CGFloat heightForMap();
    static CGFloat disclosedHeightForView();

    bool disclosed() const { return disclosed_; }
    void setDisclosed(bool disclosed);
    std::shared_ptr<NearLocationViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<NearLocationViewDelegate> delegate) { delegate_ = std::move(delegate); }

    const std::shared_ptr<TheaterMapView>& mapView() const { return mapView_; }
    const std::shared_ptr<UILabel>& nearLabel() const { return nearLabel_; }
    const std::shared_ptr<UIButton>& changeButton() const { return changeButton_; }
    const std::shared_ptr<PJActivityIndicatorView>& searchSpinner() const { return searchSpinner_; }
    const std::shared_ptr<UISearchBar>& searchBar() const { return searchBar_; }
    const std::shared_ptr<UIButton>& currentLocation() const { return currentLocation_; }

    void onChangeButton() { setDisclosed(!disclosed_); }
    void onCurrentLocationButton();
    void update() { update(true); }
    void update(bool animated);
    void setNearMeTitle_animated(const std::string& title, bool animated);
    void slowSearch();

    void layoutSubviews() override;
    void didMoveToWindow() override;
    void searchBarSearchButtonClicked(UISearchBar* searchBar) override;

    // How long a search may take before the bar says it is searching.
    static constexpr double kSlowSearchDelay = 0.3;

private:
    void ensureOpenWithoutLocation();

    bool disclosed_ = false;
    // Off while the bar opens itself in a layout pass.
    bool animatesDisclosure_ = true;
    std::weak_ptr<NearLocationViewDelegate> delegate_;
    std::shared_ptr<TheaterMapView> mapView_;
    std::shared_ptr<UILabel> nearLabel_;
    std::shared_ptr<UIButton> changeButton_;
    std::shared_ptr<PJActivityIndicatorView> searchSpinner_;
    std::shared_ptr<UISearchBar> searchBar_;
    std::shared_ptr<UIButton> currentLocation_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
