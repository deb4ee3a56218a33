/*
 * Builds the tab's one or two segments and keeps its screens in the same editing state. The
 * constructor settles once whether the theater screen exists, and the titles, the index lookup and
 * the editing calls then go by that pointer or its index. viewDidLoad makes the container the
 * delegate of its screens, so their editing changes reach onEditChange.
 */
#include "FavoritesContainerViewController.h"

#include "Foundation/NSBundle.h"
#include "ObjC/ObjCClass.h"
#include "PJFeatureManager.h"

OBJC_REGISTER_CLASS(FavoritesContainerViewController, SegmentedControlContainerViewController);

FavoritesContainerViewController::FavoritesContainerViewController()
    : movieViewController_(std::make_shared<FavoriteMoviesViewController>()) {
    const auto features = PJFeatureManager::sharedManager();
    if (features && features->isTheaterEnabled()) {
        theaterViewController_ = std::make_shared<FavoriteTheaterViewController>();
        theaterIndex_ = 0;
        movieIndex_ = 1;
    }
}

std::vector<std::string> FavoritesContainerViewController::segmentItems() {
    std::vector<std::string> items{NSLocalizedString("FavoritesTabTitleMovies")};
    if (theaterViewController_) items.insert(items.begin(), NSLocalizedString("FavoritesTabTitleTheaters"));
    return items;
}

std::shared_ptr<UIViewController> FavoritesContainerViewController::viewControllerForSelectedIndex(long index) {
    // Without theaters theaterIndex_ is -1, so index 0 falls through to the movies; with them 0 is
    // theaters and 1 movies, the order segmentItems() gives.
    if (index == theaterIndex_) return theaterViewController_;
    return movieViewController_;
}

void FavoritesContainerViewController::viewDidLoad() {
    // The children tell the container of their editing changes (held weakly).
    auto self = std::dynamic_pointer_cast<FavoritesBaseViewControllerDelegate>(shared_from_this());
    movieViewController_->setDelegate(self);
    if (theaterViewController_) theaterViewController_->setDelegate(self);
    SegmentedControlContainerViewController::viewDidLoad();
    refreshSelection();
}

void FavoritesContainerViewController::onEditChange(bool editing) {
    movieViewController_->setEditing(editing);
    if (theaterViewController_) theaterViewController_->setEditing(editing);
}
