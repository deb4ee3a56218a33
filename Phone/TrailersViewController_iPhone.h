#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ControlBarSplitViewController.h"
#include "DetailsViewDelegate.h"
#include "Theater.h"
#include "TrailersViewController.h"

class AsynchronousImageView;

// The movie page on a phone: one scrolling column (ControlBarSplitViewController) with the movie's
// splash image on top (a tap plays the latest trailer), the section control pinned under the
// navigation bar once scrolled up, and the chosen section's view below. Section views are made the
// first time they are shown and kept for the page's life. The page also opens the gallery and the
// critic reviews for its details.
class TrailersViewController_iPhone : public TrailersViewController, public DetailsViewDelegate {
public:
    // Makes the page, loads its view (the spinner, then the column over it) and starts the fetch.
    static std::shared_ptr<TrailersViewController_iPhone> create(
        const std::string& uid, TrailersViewSection section = TrailersViewSectionDetails,
        const std::optional<std::string>& discloseTheaterUid = std::nullopt);

    const std::shared_ptr<ControlBarSplitViewController>& controlBarView() const { return controlBarView_; }
    const std::shared_ptr<UIView>& detailsView() const { return detailsView_; }
    const std::shared_ptr<UIView>& showtimesView() const { return showtimesView_; }
    const std::shared_ptr<UIView>& relatedView() const { return relatedView_; }
    // The theater whose showtimes open disclosed, once it has been fetched (nil before, or when none).
    const std::shared_ptr<Theater>& disclosedTheater() const { return disclosedTheater_; }

    void displayDetails() override;
    void displayShowtimes() override;
    void displayRelated() override;
    void displayShare() override;

    void splashImageTap();
    void openRottenTomatoes() override;
    void openGalleryAtIndex(int index) override;
    // Brings the section's top under the bar when the keyboard comes up (a search field in a section).
    void keyboardDidAppear();

    // The section control's width on a page of that width.
    static CGFloat segmentedControlWidthForPageWidth(CGFloat pageWidth);
    // The splash image view for the movie: (0, -crop, page width, H + crop) with H = round(ratio x 182).
    std::shared_ptr<AsynchronousImageView> createImageViewWithCropArea(CGFloat crop);

protected:
    TrailersViewController_iPhone(std::string uid, TrailersViewSection section, std::optional<std::string> theaterUid);
    void movieDataLoaded() override;

private:
    void showSectionView(const std::shared_ptr<UIView>& view);
    CGRect sectionFrame();
    // Asks for the theater to disclose off the main thread (it may have to be fetched).
    void fetchDisclosedTheater();

    std::shared_ptr<ControlBarSplitViewController> controlBarView_;
    std::shared_ptr<UIView> detailsView_;
    std::shared_ptr<UIView> showtimesView_;
    std::shared_ptr<UIView> relatedView_;
    std::shared_ptr<Theater> disclosedTheater_;
    bool keyboardObserved_ = false;
};
