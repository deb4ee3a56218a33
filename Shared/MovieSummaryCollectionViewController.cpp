/*
 * Runs a screen around one movie list and the spinner behind it. Both views are made in loadView,
 * and the two plain accessors and setMovieSummaries force that step, so a caller can hand over
 * movies before the screen has been shown. A tap comes back from the list through the selection
 * delegate and leads to navigation. The play action takes the focused movie, fetches its full
 * record and hands that to the shared player.
 */
#include "MovieSummaryCollectionViewController.h"

#include "Movie.h"
#include "MovieManager.h"
#include "MovieSummary.h"
#include "NavigationUtil.h"
#include "ObjC/ObjCClass.h"
#include "PJActivityIndicatorUtil.h"
#include "PJPlayerController.h"
#include "UIColor+PJTheme.h"
#include "UIKit/UINavigationController.h"
#include "Utilities/QVDevicePredicates.h"

// The properties read through the IfLoaded getters, so looking at them never builds the view as a
// side effect.
OBJC_REGISTER_CLASS(MovieSummaryCollectionViewController, UIViewController)
    .property("collectionView", [](const MovieSummaryCollectionViewController& c) { return Value(c.collectionViewIfLoaded()); })
    .property("loadingIndicator", [](const MovieSummaryCollectionViewController& c) { return Value(c.loadingIndicatorIfLoaded()); });

MovieSummaryCollectionViewController::MovieSummaryCollectionViewController() = default;

const MovieSummaryCollectionViewRef& MovieSummaryCollectionViewController::collectionView() {
    loadViewIfNeeded();
    return collectionView_;
}

const std::shared_ptr<PJActivityIndicatorView>& MovieSummaryCollectionViewController::loadingIndicator() {
    loadViewIfNeeded();
    return loadingIndicator_;
}

void MovieSummaryCollectionViewController::loadView() {
    // The base call comes first because view() below, and the bounds read in createCollectionView,
    // need the root view to exist.
    UIViewController::loadView();
    const auto& root = view();
    loadingIndicator_ = PJActivityIndicatorUtil::centeredActivityIndicatorInView(root);
    root->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    collectionView_ = createCollectionView();
    // shared_from_this needs a shared_ptr to own the controller already, so the view must not be
    // loaded from a constructor.
    collectionView_->setSelectionDelegate(
        std::dynamic_pointer_cast<MovieSummaryCollectionViewSelectionDelegate>(shared_from_this()));
    // Room for the navigation bar above and the tab bar below.
    const UIEdgeInsets insets{64, 0, isPad() ? 54.0 : 49.0, 0};
    collectionView_->setContentInset(insets);
    collectionView_->setScrollIndicatorInsets(insets);
    // Start at the top of the content, just below the navigation bar.
    collectionView_->setContentOffset(CGPointMake(0, -insets.top));
    // Above the spinner: the list is clear, so the spinner shows through while it is empty.
    root->addSubview(collectionView_);
    root->setBackgroundColor(UIColor_PJTheme::backgroundColor());
}

// An override must return a list, since loadView uses the result at once without a null check.
MovieSummaryCollectionViewRef MovieSummaryCollectionViewController::createCollectionView() {
    return MovieSummaryCollectionView::create(view()->bounds());
}

void MovieSummaryCollectionViewController::viewDidAppear(bool animated) {
    UIViewController::viewDidAppear(animated);
    // The member is tested directly because collectionView() would load the view.
    if (!clearsSelectionOnViewWillAppear_ || !collectionView_) return;
    for (const auto& path : collectionView_->indexPathsForSelectedItems()) collectionView_->deselectItemAtIndexPath_animated(path, true);
}

void MovieSummaryCollectionViewController::setMovieSummaries(
    const std::optional<std::vector<std::shared_ptr<MovieSummary>>>& summaries) {
    // This call also loads the view if needed, which sets the loadingIndicator_ used below, so it
    // has to stay ahead of the spinner code. A missing list and an empty one both clear the items;
    // only the spinner tells them apart. For example, nullopt starts the spinner, and an empty
    // vector arriving next finds it started or pending and stops it.
    collectionView()->setMovieSummaries(summaries.value_or(std::vector<std::shared_ptr<MovieSummary>>{}));
    const auto& spinner = loadingIndicator_;
    if (!summaries) spinner->startAnimatingWithDelay();
    else if (!summaries->empty()) spinner->stopAnimating();
    else if (spinner->willOrIsAnimating()) spinner->stopAnimating();
    else spinner->startAnimatingWithDelay();
}

void MovieSummaryCollectionViewController::collectionView_didSelectMovie(MovieSummaryCollectionView* collectionView,
                                                                         const std::shared_ptr<MovieSummary>& movie) {
    // The uid is dereferenced below, so a movie without one is ignored.
    if (!movie || !movie->uid()) return;
    NavigationUtil::openTrailerWithUID_toSection_inNavController_popToRootViewController(
        *movie->uid(), collectionView ? collectionView->defaultSection() : TrailersViewSectionDetails, navigationController(),
        false);
}

void MovieSummaryCollectionViewController::playPauseButtonAction(const std::shared_ptr<NSObject>&) {
    auto movie = focusedMovie();
    if (!movie) return;
    // The completion captures nothing, so it does not depend on this controller still existing
    // when the fetch ends. A fetch that yields no movie plays nothing.
    MovieManager::fetchMovieWithId_completion(movie->uid(), [](std::shared_ptr<Movie> fetched) {
        if (fetched) PJPlayerController::sharedInstance()->playLatestTrailerForMovie(fetched);
    });
}
