/*
 * Turns a choice in the left pane into a new root for the right one. viewDidLoad builds both panes
 * and makes this object the delegate of the left theater list and movie grid, so choices arrive in
 * theaterSelected and collectionView_didSelectMovie. Either one builds a fresh pane, sets it as
 * the sole controller of rightNav_ and records the choice in selectedItem_, which stops the same
 * object from being opened twice in a row. A location change can bring the no-location prompt back
 * and clear that record.
 */
#include "InTheatersViewController_iPad.h"

#include "Foundation/NSNotificationCenter.h"
#include "LocationDateManager.h"
#include "NavigationUtil.h"
#include "NoLocationView.h"
#include "ObjC/ObjCClass.h"
#include "Theater.h"
#include "InTheatersMovieShowtimesRightViewController_iPad.h"
#include "InTheatersTheaterShowtimesRightViewController_iPad.h"
#include "MovieSummary.h"
#include "UIColor+PJTheme.h"

OBJC_REGISTER_CLASS(InTheatersViewController_iPad, InTheatersContainerViewController);

// The observer block holds a bare this, so it must be gone before the object is.
InTheatersViewController_iPad::~InTheatersViewController_iPad() { NSNotificationCenter::defaultCenter()->removeObserver(this); }

void InTheatersViewController_iPad::viewDidLoad() {
    // Not the container's own: the left pane is the container that fetches and lists.
    UIViewController::viewDidLoad();
    auto self = std::static_pointer_cast<InTheatersViewController_iPad>(shared_from_this());
    left_ = std::make_shared<InTheatersContainerViewController_iPad>();
    left_->theaterViewController()->setDelegate(std::static_pointer_cast<InTheatersTheaterListViewControllerDelegate>(self));
    leftNav_ = std::make_shared<UINavigationController>(left_);
    noLocationViewController_ = std::make_shared<NoLocationViewController_iPad>();
    // The prompt's controller is the first root in either case; with a place in use its own layout
    // takes the prompt off, leaving a plain pane until something is chosen.
    rightNav_ = std::make_shared<UINavigationController>(noLocationViewController_);
    split_ = std::make_shared<UISplitViewController>();
    // The left pane's own hairline parts the panes; a gutter beside it would draw a second line.
    split_->setGutterWidth(0);
    split_->setViewControllers({leftNav_, rightNav_});
    ViewContainmentUtil::addChildViewController_toParrent(split_, self);
    view()->setBackgroundColor(UIColor_PJTheme::backgroundColor());
    // The movie list's choice comes here once its view exists.
    left_->movieViewController()->collectionView()->setSelectionDelegate(
        std::static_pointer_cast<MovieSummaryCollectionViewSelectionDelegate>(self));
    NSNotificationCenter::defaultCenter()->addObserver_selector_name_object(
        this, [this](const NSNotification&) { showNoLocationIfNeeded(); }, kLocationChangedNotification, nullptr);
    showNoLocationIfNeeded();
}

void InTheatersViewController_iPad::viewWillAppear(bool animated) {
    InTheatersContainerViewController::viewWillAppear(animated);
    // Each pane has a navigation bar of its own, so the tab's would be one more above them.
    // viewWillDisappear brings it back for a page pushed over the split view.
    if (auto navigation = navigationController()) navigation->setNavigationBarHidden_animated(true, false);
}

void InTheatersViewController_iPad::viewWillDisappear(bool animated) {
    InTheatersContainerViewController::viewWillDisappear(animated);
    if (auto navigation = navigationController()) navigation->setNavigationBarHidden_animated(false, false);
}

void InTheatersViewController_iPad::showNoLocationIfNeeded() {
    if (!NoLocationView::isVisible()) return;
    // Without this, choosing again the theater that was shown before the prompt would look like a
    // repeat, and theaterSelected would return early.
    selectedItem_.reset();
    rightNav_->setViewControllers({noLocationViewController_});
}

void InTheatersViewController_iPad::theaterSelected(const std::shared_ptr<Theater>& theater) {
    // The same theater object is already shown; a new list's object (another day) replaces it.
    if (!theater || theater == selectedItem_) return;
    (void)view();
    // The view() call above makes sure viewDidLoad has run, as rightNav_ does not exist until
    // then.
    auto pane = std::make_shared<InTheatersTheaterShowtimesRightViewController_iPad>(theater);
    pane->collectionView()->setSelectionDelegate(std::static_pointer_cast<MovieSummaryCollectionViewSelectionDelegate>(
        std::static_pointer_cast<InTheatersViewController_iPad>(shared_from_this())));
    rightNav_->setViewControllers({pane});
    selectedItem_ = theater;
}

void InTheatersViewController_iPad::collectionView_didSelectMovie(MovieSummaryCollectionView* collectionView,
                                                                  const std::shared_ptr<MovieSummary>& movie) {
    if (!movie) return;
    (void)view();
    if (collectionView != left_->movieViewController()->collectionView().get()) {
        // A movie of the theater pane: its page over the whole split view.
        NavigationUtil::openTrailerWithUID_toSection_inNavController_popToRootViewController(
            movie->uid().value_or(""), collectionView->defaultSection(), navigationController(), false);
        return;
    }
    if (movie == selectedItem_ || left_->currentViewController() != left_->movieViewController()) return;
    // The listed theaters that show the movie, in the list's order, each reduced to its showings.
    Theaters theaters;
    const auto& map = left_->movieViewControlleriPad()->movieSummaryToTheatersMap();
    const auto copies = map.find(movie->uid().value_or(""));
    // With no entry for the movie the list stays empty, and its pane opens all the same.
    if (copies != map.end()) {
        // Walking the list rather than the map keeps the order: with A, B, C listed and copies for
        // C and A, the result is A, C.
        for (const auto& listed : left_->theaterViewController()->theaters().value_or(Theaters{})) {
            const auto copy = listed ? copies->second.find(listed->uid()) : copies->second.end();
            if (copy != copies->second.end()) theaters.push_back(copy->second);
        }
    }
    auto pane = std::make_shared<InTheatersMovieShowtimesRightViewController_iPad>(movie, std::move(theaters));
    // The pane sits in rightNav_, so it is handed the tab's navigation controller to open movies
    // over the whole split view.
    pane->setNavControllerForOpeningMovies(navigationController());
    rightNav_->setViewControllers({pane});
    selectedItem_ = movie;
}
