#pragma once

#include <memory>

#include "InTheatersContainerViewController.h"
#include "InTheatersContainerViewController_iPad.h"
#include "MovieSummaryCollectionView.h"
#include "NoLocationViewController_iPad.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UISplitViewController.h"

// The In Theaters tab's screen on a tablet: a split view with the two lists on the left and, on
// the right, the selected theater's showtimes, the selected movie's showtimes at every listed
// theater, or the no-location prompt while no place is in use. The right pane is replaced, never
// pushed onto. It owns no lists of its own: the left pane's container fetches and lists.
class InTheatersViewController_iPad : public InTheatersContainerViewController,
                                      public MovieSummaryCollectionViewSelectionDelegate {
public:
    ~InTheatersViewController_iPad() override;

    // Shows the theater's showtimes unless that theater is already the selected one.
    void theaterSelected(const std::shared_ptr<Theater>& theater) override;
    // The theater or the movie (MovieSummary) the right pane shows; nullptr before the first choice.
    const std::shared_ptr<NSObject>& selectedItem() const { return selectedItem_; }
    std::shared_ptr<Theater> selectedTheater() const { return std::dynamic_pointer_cast<Theater>(selectedItem_); }
    // A movie of the left pane's list (shown while the Movies segment is): its showtimes on the
    // right, unless it is already the one shown. A movie of the theater pane: its page, pushed on
    // the tab's navigation controller.
    void collectionView_didSelectMovie(MovieSummaryCollectionView* collectionView,
                                       const std::shared_ptr<MovieSummary>& movie) override;

    const std::shared_ptr<InTheatersContainerViewController_iPad>& leftViewController() { return (void)view(), left_; }
    const std::shared_ptr<UINavigationController>& rightNavController() { return (void)view(), rightNav_; }
    const std::shared_ptr<UISplitViewController>& splitViewController() { return (void)view(), split_; }

    std::vector<std::string> segmentItems() override { return {}; }
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

private:
    void showNoLocationIfNeeded();

    std::shared_ptr<InTheatersContainerViewController_iPad> left_;
    std::shared_ptr<UINavigationController> leftNav_, rightNav_;
    std::shared_ptr<UISplitViewController> split_;
    std::shared_ptr<NoLocationViewController_iPad> noLocationViewController_;
    std::shared_ptr<NSObject> selectedItem_;
};
