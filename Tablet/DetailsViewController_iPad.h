#pragma once

#include <memory>

#include "DetailsViewDelegate.h"
#include "UIKit/UIApplicationTypes.h"
#include "UIKit/UIScrollView.h"
#include "UIKit/UIViewController.h"

class AsynchronousImageView;
class DetailsView;
class Movie;
class UIImage;

// The Details section of the tablet movie page: one vertical scroll view with the splash image across
// the top (a tap plays the latest trailer), a hairline under it and the movie's details; in landscape
// the poster stands at the left of the details. Laid out again before every appearance and rotation.
// Opens the gallery and the critic reviews for its details. Main thread only.
class DetailsViewController_iPad : public UIViewController, public DetailsViewDelegate {
public:
    static std::shared_ptr<DetailsViewController_iPad> initWithMovie(const std::shared_ptr<Movie>& movie);

    // "poster_unavailable-317", loaded once.
    static std::shared_ptr<UIImage> placeholder();

    const std::shared_ptr<Movie>& movie() const { return movie_; }
    const std::shared_ptr<UIScrollView>& scrollView() const { return scrollView_; }
    const std::shared_ptr<AsynchronousImageView>& splashImage() const { return splashImage_; }
    const std::shared_ptr<UIView>& separator() const { return separator_; }
    const std::shared_ptr<AsynchronousImageView>& coverArt() const { return coverArt_; }
    const std::shared_ptr<DetailsView>& detailsView() const { return detailsView_; }

    void splashImageTap();
    void openGalleryAtIndex(int index) override;
    void openRottenTomatoes() override;

    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void willRotateToInterfaceOrientation_duration(UIInterfaceOrientation orientation, double duration) override;
    void didRotateFromInterfaceOrientation(UIInterfaceOrientation from) override;

protected:
    explicit DetailsViewController_iPad(std::shared_ptr<Movie> movie);

private:
    void build();
    void layoutForOrientation(UIInterfaceOrientation orientation);
    void updateContentSize();

    std::shared_ptr<Movie> movie_;
    std::shared_ptr<UIScrollView> scrollView_;
    std::shared_ptr<AsynchronousImageView> splashImage_;
    std::shared_ptr<UIView> separator_;
    std::shared_ptr<AsynchronousImageView> coverArt_;
    std::shared_ptr<DetailsView> detailsView_;
};
