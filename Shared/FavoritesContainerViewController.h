#pragma once

#include <memory>
#include <string>
#include <vector>

#include "FavoriteMoviesViewController.h"
#include "FavoriteTheaterViewController.h"
#include "FavoritesBaseViewControllerDelegate.h"
#include "SegmentedControlContainerViewController.h"

// The Favorites tab on phones and tablets: the favourite theaters (only with the theater feature)
// and the favourite movies behind a segmented control. Both screens share one editing state: Edit
// on either puts both into editing. Main thread only.
class FavoritesContainerViewController : public SegmentedControlContainerViewController,
                                         public FavoritesBaseViewControllerDelegate {
public:
    FavoritesContainerViewController();

    const std::shared_ptr<FavoriteMoviesViewController>& movieViewController() const { return movieViewController_; }
    // nullptr without the theater feature.
    const std::shared_ptr<FavoriteTheaterViewController>& theaterViewController() const { return theaterViewController_; }
    // -1 without the theater feature.
    int theaterIndex() const { return theaterIndex_; }
    int movieIndex() const { return movieIndex_; }

    std::vector<std::string> segmentItems() override;
    std::shared_ptr<UIViewController> viewControllerForSelectedIndex(long index) override;
    void viewDidLoad() override;
    void onEditChange(bool editing) override;

private:
    std::shared_ptr<FavoriteMoviesViewController> movieViewController_;
    std::shared_ptr<FavoriteTheaterViewController> theaterViewController_;
    int theaterIndex_ = -1;
    int movieIndex_ = 0;
};
