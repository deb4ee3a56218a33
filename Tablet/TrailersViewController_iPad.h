#pragma once

#include <memory>
#include <optional>
#include <string>

#include "SharePopoverOwner.h"
#include "TrailersViewController.h"
#include "UIKit/UIPopoverController.h"
#include "UIKit/UITapGestureRecognizer.h"

class DetailsViewController_iPad;

// The movie page on a tablet (and a TV): each section is a child controller of its own, swapped in
// over the whole page; the section control sits in the navigation bar; sharing opens a popover from
// the share button. On a TV the remote's select press plays the latest trailer.
class TrailersViewController_iPad : public TrailersViewController,
                                    public UIPopoverControllerDelegate,
                                    public SharePopoverOwner {
public:
    // Makes the page and starts the fetch.
    static std::shared_ptr<TrailersViewController_iPad> create(
        const std::string& uid, TrailersViewSection section = TrailersViewSectionDetails,
        const std::optional<std::string>& discloseTheaterUid = std::nullopt);

    std::shared_ptr<UIPopoverController> sharePopover() const override { return sharePopover_; }
    const std::shared_ptr<UIViewController>& currentViewController() const { return currentViewController_; }
    const std::shared_ptr<DetailsViewController_iPad>& detailsViewController() const { return detailsViewController_; }
    const std::shared_ptr<UIViewController>& showtimesViewController() const { return showtimesViewController_; }
    const std::shared_ptr<UIViewController>& relatedViewController() const { return relatedViewController_; }
    // Made on first use.
    const std::shared_ptr<UITapGestureRecognizer>& selectGestureRecognizer();

    void displayDetails() override;
    void displayShowtimes() override;
    void displayRelated() override;
    void displayShare() override;
    void showViewController(const std::shared_ptr<UIViewController>& controller);
    // The control becomes the navigation bar's title view (once the page has appeared).
    void showSegmentedControl();
    void selectedScreen();
    void openWebview();

    void popoverControllerDidDismissPopover(UIPopoverController*) override { sharePopover_ = nullptr; }
    void viewWillLayoutSubviews() override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

protected:
    TrailersViewController_iPad(std::string uid, TrailersViewSection section, std::optional<std::string> theaterUid);
    void movieDataLoaded() override;

private:
    std::shared_ptr<UIPopoverController> sharePopover_;
    std::shared_ptr<UIViewController> currentViewController_;
    std::shared_ptr<DetailsViewController_iPad> detailsViewController_;
    std::shared_ptr<UIViewController> showtimesViewController_;
    std::shared_ptr<UIViewController> relatedViewController_;
    std::shared_ptr<UITapGestureRecognizer> selectGestureRecognizer_;
};
