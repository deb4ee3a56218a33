/*
 * Shows favourite theaters as table rows, each with a strip of its movies. Lists come in through
 * setFavorites(), from loadData()'s answer or from the store's change listener, both brought to
 * the main queue; it keeps the sorted theaters in favorites_ for the rows and their movies in
 * theaterToMoviesMap_, keyed by theater uid. The table methods work from those two, so both must
 * be up to date before the table reloads. A delete goes the other way: out of the store, then out
 * of favorites_ and the table.
 */
#include "FavoriteTheaterViewController.h"

#include <algorithm>

#include "Foundation/NSBundle.h"
#include "Foundation/NSOperationQueue.h"
#include "MovieShowing.h"
#include "MovieShowings.h"
#include "MovieSummary.h"
#include "MovieSummarySwooshCollectionView.h"
#include "NavigationUtil.h"
#include "ObjC/ObjCClass.h"
#include "TheaterDetailViewController_iPhone.h"
#include "TheaterTableViewCell.h"
#include "UIColor+PJTheme.h"
#include "UIKit/UINavigationController.h"
#include "Utilities/QVDevicePredicates.h"

OBJC_REGISTER_CLASS(FavoriteTheaterViewController, FavoritesBaseContentViewController);

namespace {

std::shared_ptr<FavoriteTheaterViewController> theaterScreenFrom(const std::weak_ptr<NSObject>& weak) {
    return std::dynamic_pointer_cast<FavoriteTheaterViewController>(weak.lock());
}

}  // namespace

FavoriteTheaterViewController::~FavoriteTheaterViewController() {
    if (listenedManager_ && favoritesChangeListener_) listenedManager_->removeFavoriteTheaterChangeListener(favoritesChangeListener_);
    favoritesChangeListener_.reset();
}

std::string FavoriteTheaterViewController::noContentLabel() const { return NSLocalizedString("FavoritesNoTheaters"); }

void FavoriteTheaterViewController::viewDidLoad() {
    // Listening starts before the base loads the first list: a change made between that list's
    // reading and a later start of listening would reach neither.
    std::weak_ptr<NSObject> weak = weak_from_this();
    listenedManager_ = favoritesManager();
    favoritesChangeListener_ =
        listenedManager_->addFavoriteTheaterChangeListener([weak](const Theaters& theaters) {
            // The store calls on a global queue: the list goes to the main queue, the screen held weakly.
            NSOperationQueue::mainQueue()->addOperationWithBlock([weak, theaters]() mutable {
                if (auto screen = theaterScreenFrom(weak)) {
                    ++screen->changesHeard_;
                    screen->setFavorites(std::move(theaters));
                }
            });
        });
    // The base asks for the first list in here, before the table and swooshOptions_ are set. The
    // answer waits on the main queue until this method has returned, so the first rows are
    // measured with the right options.
    FavoritesBaseContentViewController::viewDidLoad();
    swooshOptions_ = kSwooshOptions;
    tableView_ = std::make_shared<UITableView>(view()->bounds());
    view()->addSubview(tableView_);
    tableView_->setBackgroundColor(nullptr);
    auto self = std::static_pointer_cast<FavoriteTheaterViewController>(shared_from_this());
    tableView_->setDelegate(std::static_pointer_cast<UITableViewDelegate>(self));
    tableView_->setDataSource(std::static_pointer_cast<UITableViewDataSource>(self));
    tableView_->setSeparatorColor(UIColor_PJTheme::colorForSeparator());
    tableView_->setEditing_animated(isEditing(), true);
    const UIEdgeInsets insets{64, 0, isPad() ? 54.0 : 49.0, 0};
    tableView_->setContentInset(insets);
    tableView_->setScrollIndicatorInsets(insets);
    // Start at the top of the content, just below the navigation bar.
    tableView_->setContentOffset(CGPointMake(0, -insets.top));
    // An empty footer keeps the table from drawing separators for blank rows below the last
    // theater.
    tableView_->setTableFooterView(std::make_shared<UIView>(CGRectZero));
    // The dequeue by index path in tableView_cellForRowAtIndexPath() needs a class registered
    // under this identifier beforehand.
    tableView_->registerClass_forCellReuseIdentifier<TheaterTableViewCellWithMovieSwoosh>(kCellIdentifier);
    if (isPad()) tableView_->setAllowsSelection(false);
    // The empty state stays above the table.
    view()->bringSubviewToFront(noImage().get());
    view()->bringSubviewToFront(noLabel().get());
}

void FavoriteTheaterViewController::loadData() {
    std::weak_ptr<NSObject> weak = weak_from_this();
    const uint64_t heard = changesHeard_;
    favoritesManager()->getFavoriteTheaters([weak, heard](Theaters theaters) {
        NSOperationQueue::mainQueue()->addOperationWithBlock([weak, heard, theaters = std::move(theaters)]() mutable {
            // A change heard since the ask is at least as new as this answer (see the movies' screen).
            if (auto screen = theaterScreenFrom(weak); screen && screen->changesHeard_ == heard) screen->setFavorites(std::move(theaters));
        });
    });
}

void FavoriteTheaterViewController::setFavorites(Theaters favorites) {
    // Sorted first, because the comparison is with favorites_, which is already in sorted order,
    // and the rows follow it.
    sortTheaters(favorites);
    const bool changed = !sameFavorites(favorites_, favorites);
    // Copied, not moved, since the loop below still walks the delivered list.
    if (changed) favorites_ = favorites;
    favoritesArrived(changed);
    // The strips follow every update, from the theaters just delivered: a theater's movies change
    // even when the theaters do not.
    theaterToMoviesMap_.clear();
    for (const auto& theater : favorites) {
        if (!theater) continue;
        std::vector<std::shared_ptr<MovieSummary>> movies;
        if (const auto& showings = theater->nowShowing()) {
            for (const auto& showing : showings->sortedShowings()) {
                const auto& summary = showing ? showing->summary() : nullptr;
                if (!summary) continue;
                // A movie in several formats has a showing for each: it shows once.
                const bool seen = std::any_of(movies.begin(), movies.end(), [&](const auto& m) {
                    return m == summary || (m->uid() && m->uid() == summary->uid());
                });
                if (!seen) movies.push_back(summary);
            }
        }
        std::stable_sort(movies.begin(), movies.end(), [](const auto& a, const auto& b) {
            return MovieSummarySortFavoritesFirst(*a, *b) == NSOrderedAscending;
        });
        // Keyed by uid, not by object: when the list did not change, favorites_ keeps its earlier
        // Theater objects, and moviesForTheater() still finds the newly delivered movies for them.
        theaterToMoviesMap_[theater->uid()] = std::move(movies);
    }
    // Reloaded even when the theaters are the same, because the strips' movies, and with them the
    // row heights, may differ.
    if (tableView_) tableView_->reloadData();
}

void FavoriteTheaterViewController::updateLayout() {
    FavoritesBaseContentViewController::updateLayout();
    if (!tableView_) return;
    tableView_->setFrame(view()->bounds());
    tableView_->setHidden(!hasFavorites());
}

// The reference points into the map and lasts until the next setFavorites() clears it. A theater
// not in the map gets one shared empty list.
const std::vector<std::shared_ptr<MovieSummary>>& FavoriteTheaterViewController::moviesForTheater(const Theater& theater) const {
    static const auto& none = *new std::vector<std::shared_ptr<MovieSummary>>();
    auto found = theaterToMoviesMap_.find(theater.uid());
    return found == theaterToMoviesMap_.end() ? none : found->second;
}

// Null for a row outside the list and for a null entry in it; the table methods below check for
// that. The section is not looked at, as there is just one.
std::shared_ptr<Theater> FavoriteTheaterViewController::theaterAtIndexPath(const NSIndexPath& path) const {
    if (path.row < 0 || static_cast<size_t>(path.row) >= favorites_.size()) return nullptr;
    return favorites_[static_cast<size_t>(path.row)];
}

void FavoriteTheaterViewController::viewWillAppear(bool animated) {
    FavoritesBaseContentViewController::viewWillAppear(animated);
    if (!tableView_) return;
    // After a return from a theater's page the tapped row is still selected; the highlight fades
    // as the screen comes back.
    if (auto selected = tableView_->indexPathForSelectedRow()) tableView_->deselectRowAtIndexPath_animated(*selected, true);
}

void FavoriteTheaterViewController::setEditing_animated(bool editing, bool animated) {
    FavoritesBaseContentViewController::setEditing_animated(editing, animated);
    if (tableView_) tableView_->setEditing_animated(editing, true);
}

// Replaces the base's handling, which opens at the list's own default section: here a poster leads
// to the showtimes.
void FavoriteTheaterViewController::collectionView_didSelectMovie(MovieSummaryCollectionView*,
                                                                  const std::shared_ptr<MovieSummary>& movie) {
    if (!movie || !movie->uid()) return;
    NavigationUtil::openTrailerWithUID_toSection_inNavController_popToRootViewController(
        *movie->uid(), TrailersViewSectionShowtimes, navigationController(), false);
}

// Must use the same movies and options as tableView_cellForRowAtIndexPath(), or the strip would be
// taller or shorter than its row.
CGFloat FavoriteTheaterViewController::tableView_heightForRowAtIndexPath(UITableView*, const NSIndexPath& path) {
    auto theater = theaterAtIndexPath(path);
    if (!theater) return TheaterTableViewCell::kHeight;
    return TheaterTableViewCellWithMovieSwoosh::heightForTheater_andMovieSumaries_withOptions(
        theater.get(), moviesForTheater(*theater), swooshOptions_);
}

UITableViewCellRef FavoriteTheaterViewController::tableView_cellForRowAtIndexPath(UITableView* tableView,
                                                                                  const NSIndexPath& path) {
    auto cell = std::dynamic_pointer_cast<TheaterTableViewCellWithMovieSwoosh>(
        tableView->dequeueReusableCellWithIdentifier_forIndexPath(kCellIdentifier, path));
    auto theater = theaterAtIndexPath(path);
    if (!cell || !theater) return cell;
    // The options first: the strip takes its height from its movies with the options it has then,
    // and the row's height was worked out with these.
    const auto& strip = cell->swoosh();
    strip->setSelectionDelegate(std::dynamic_pointer_cast<MovieSummaryCollectionViewSelectionDelegate>(shared_from_this()));
    strip->setOptions(swooshOptions_);
    cell->setTheater(theater);
    // An empty list empties the strip, so no poster of another theater stays behind.
    cell->setMovieSummaries(moviesForTheater(*theater));
    return cell;
}

void FavoriteTheaterViewController::tableView_commitEditingStyle_forRowAtIndexPath(UITableView* tableView,
                                                                                   UITableViewCellEditingStyle style,
                                                                                   const NSIndexPath& path) {
    if (style != UITableViewCellEditingStyleDelete) return;
    auto theater = theaterAtIndexPath(path);
    if (!theater) return;
    favoritesManager()->removeFavoriteTheater(theater->uid());
    // The list has to shrink before the table is told: the table asks for the row count again
    // while deleting and raises an exception unless it dropped by one. The index is in range,
    // since theaterAtIndexPath() found a theater there.
    favorites_.erase(favorites_.begin() + path.row);
    tableView->deleteRowsAtIndexPaths_withRowAnimation({path}, UITableViewRowAnimationAutomatic);
    // Matters most after the last theater went: with favoriteCount() at 0 the base takes the edit
    // button away.
    updateLayout();
}

void FavoriteTheaterViewController::tableView_didSelectRowAtIndexPath(UITableView*, const NSIndexPath& path) {
    if (isPad()) return;
    auto theater = theaterAtIndexPath(path);
    auto navigation = navigationController();
    if (!theater || !navigation) return;
    navigation->pushViewController_animated(std::make_shared<TheaterDetailViewController_iPhone>(theater), true);
}
