/*
 * Turns a flat list of favourite movies into four stacked strips. Lists arrive as the answer to
 * loadData() or from the store's change listener; both hop to the main queue and meet in
 * setFavorites(), and a counter of changes heard drops an answer that a change overtook. The
 * base's favoritesArrived() then calls updateLayout(), which sorts the movies with classify(),
 * fills and places the strips and only then lets the base decide on the empty state.
 */
#include "FavoriteMoviesViewController.h"

#include <algorithm>
#include <cmath>

#include "Dispatch/Dispatch.h"
#include "Foundation/NSBundle.h"
#include "Foundation/NSCalendar.h"
#include "Foundation/NSOperationQueue.h"
#include "Movie.h"
#include "ObjC/ObjCClass.h"
#include "PJFeatureManager.h"
#include "RelatedContent.h"
#include "Utilities/QVDevicePredicates.h"

OBJC_REGISTER_CLASS(FavoriteMoviesViewController, FavoritesBaseContentViewController);

namespace {

// One strip's title key, the options added to its list and the page section its posters open at.
// The rows of kFavoriteStrips must stand in the order of the Strip enum, because viewDidLoad()
// pairs them with strips_ by index alone.
struct StripSpec {
    const char* titleKey;
    MovieSummaryCollectionViewOptions options;
    TrailersViewSection section;
};
// Coming Soon, In Theaters, Pre-Orders, In the store.
constexpr StripSpec kFavoriteStrips[] = {
    {"ComingSoon", MovieSummaryCollectionViewOptionReleaseDate, TrailersViewSectionDetails},
    {"InTheaters", MovieSummaryCollectionViewOptionCriticsScore, TrailersViewSectionShowtimes},
    {"BrivoPre-Orders", MovieSummaryCollectionViewOptionCriticsScore, TrailersViewSectionRelated},
    {"OnBrivo", MovieSummaryCollectionViewOptionCriticsScore, TrailersViewSectionRelated},
};

std::shared_ptr<FavoriteMoviesViewController> movieScreenFrom(const std::weak_ptr<NSObject>& weak) {
    return std::dynamic_pointer_cast<FavoriteMoviesViewController>(weak.lock());
}

}  // namespace

// The store check and the release check are independent: a movie with a store page and a release
// three days off lands in a store strip and in Coming Soon. Null entries are skipped, which lets
// the sort below dereference without checking.
FavoriteMoviesViewController::Lists FavoriteMoviesViewController::classify(const std::vector<std::shared_ptr<Movie>>& movies,
                                                                           NSDate now, bool storeEnabled) {
    Lists lists;
    const auto calendar = NSCalendar::currentCalendar();
    for (const auto& movie : movies) {
        if (!movie) continue;
        const auto& details = movie->MovieSummary::details();
        if (details && details->RodudIrl() && storeEnabled) {
            const auto item = movie->equivalentRelatedContent();
            lists[item && item->availability() == StoreAvailabilityPreorder ? PreOrders : InStore].push_back(movie);
        }
        const std::optional<NSDate> release = details ? details->releaseDate() : std::nullopt;
        if (!release) {
            lists[ComingSoon].push_back(movie);
            continue;
        }
        // Whole days are counted and the remainder dropped: from Monday noon, a release on Tuesday
        // 00:00 is 0 days away and goes on to the theaters check, while Wednesday 00:00 gives 1
        // and Coming Soon.
        const int64_t days = calendar->components_fromDate_toDate_options(NSCalendarUnitDay, now, *release).day();
        if (days > 0) lists[ComingSoon].push_back(movie);
        else if (movie->isInTheaters()) lists[InTheaters].push_back(movie);
    }
    for (auto& list : lists)
        std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
            return MovieSummarySortFavoritesFirst(*a, *b) == NSOrderedAscending;
        });
    return lists;
}

FavoriteMoviesViewController::~FavoriteMoviesViewController() {
    if (listenedManager_ && favoritesChangeListener_) listenedManager_->removeFavoriteMovieChangeListener(favoritesChangeListener_);
    favoritesChangeListener_.reset();
}

std::string FavoriteMoviesViewController::noContentLabel() const { return NSLocalizedString("FavoritesNoMovies"); }

std::shared_ptr<DeleteFavoriteSwooshView> FavoriteMoviesViewController::createMovieSummarySwooshViewWithTitle(
    const std::string& title) {
    return BaseSwooshView::create<DeleteFavoriteSwooshView>(CGRectZero, title);
}

void FavoriteMoviesViewController::viewDidLoad() {
    // Listening starts before the base loads the first list: a change made between that list's
    // reading and a later start of listening would reach neither.
    std::weak_ptr<NSObject> weak = weak_from_this();
    listenedManager_ = favoritesManager();
    favoritesChangeListener_ = listenedManager_->addFavoriteMovieChangeListener([weak](const std::vector<std::shared_ptr<Movie>>& movies) {
        // The store calls on a global queue: the list goes to the main queue, the screen held weakly.
        NSOperationQueue::mainQueue()->addOperationWithBlock([weak, movies]() mutable {
            if (auto screen = movieScreenFrom(weak)) {
                ++screen->changesHeard_;
                screen->setFavorites(std::move(movies));
            }
        });
    });
    // The base calls loadData() in here, before the strips exist. That works because the answer is
    // queued to the main queue, which can't run it until this method has returned.
    FavoritesBaseContentViewController::viewDidLoad();
    animateUpdateLayout_ = false;
    scrollView_ = std::make_shared<UIScrollView>(view()->bounds());
    const UIEdgeInsets insets{64, 0, isPad() ? 54.0 : 49.0, 0};
    scrollView_->setContentInset(insets);
    scrollView_->setScrollIndicatorInsets(insets);
    // Start at the top of the content, just below the navigation bar.
    scrollView_->setContentOffset(CGPointMake(0, -insets.top));
    view()->addSubview(scrollView_);
    auto self = std::dynamic_pointer_cast<MovieSummaryCollectionViewSelectionDelegate>(shared_from_this());
    for (size_t i = 0; i < StripCount; ++i) {
        const StripSpec& spec = kFavoriteStrips[i];
        auto strip = createMovieSummarySwooshViewWithTitle(NSLocalizedString(spec.titleKey));
        const auto list = strip->deleteCollectionView();
        list->setSelectionDelegate(self);
        list->setDefaultSection(spec.section);
        list->setOptions(list->options() | spec.options);
        list->setFavoritesManager(favoritesManager());
        list->setEditing(isEditing());
        strip->setHidden(true);
        scrollView_->addSubview(strip);
        strips_[i] = std::move(strip);
    }
    // The empty state stays above the strips.
    view()->bringSubviewToFront(noImage().get());
    view()->bringSubviewToFront(noLabel().get());
}

void FavoriteMoviesViewController::loadData() {
    std::weak_ptr<NSObject> weak = weak_from_this();
    // Taken at the time of asking: if it reads 0 here and a change has raised it to 1 when the
    // answer lands, the answer is dropped, and the change's own setFavorites() has already ended
    // the loading.
    const uint64_t heard = changesHeard_;
    favoritesManager()->getFavoriteMovies([weak, heard](std::vector<std::shared_ptr<Movie>> movies) {
        dispatch_async(dispatch_get_main_queue(), [weak, heard, movies = std::move(movies)]() mutable {
            // The answer and a change's list come over from different threads, in either order: a
            // change heard since the ask is at least as new as this answer (a sync's merge arriving
            // while the screen loads), so the answer would put an older list back.
            if (auto screen = movieScreenFrom(weak); screen && screen->changesHeard_ == heard) screen->setFavorites(std::move(movies));
        });
    });
}

void FavoriteMoviesViewController::setFavorites(std::vector<std::shared_ptr<Movie>> favorites) {
    const bool changed = !sameFavorites(favorites_, favorites);
    // Stored before favoritesArrived(), whose updateLayout() reads it.
    if (changed) favorites_ = std::move(favorites);
    favoritesArrived(changed);
}

// Asks the strips, not favorites_, so the answer is right only after updateLayout() has filled
// them. The null test covers calls made before viewDidLoad() has built them.
bool FavoriteMoviesViewController::hasFavorites() const {
    return std::any_of(strips_.begin(), strips_.end(),
                       [](const auto& strip) { return strip && !strip->deleteCollectionView()->movieSummaries().empty(); });
}

void FavoriteMoviesViewController::updateLayout() {
    if (!scrollView_) {
        FavoritesBaseContentViewController::updateLayout();
        return;
    }
    const CGRect bounds = view()->bounds();
    scrollView_->setFrame(bounds);
    for (const auto& strip : strips_) strip->setHidden(true);
    Lists lists;
    if (!favorites_.empty()) {
        const auto features = PJFeatureManager::sharedManager();
        lists = classify(favorites_, NSDate::date(), features && features->isBrivoStoreEnabled());
    }
    CGFloat y = kFirstStripTop;
    for (size_t i = 0; i < StripCount; ++i) {
        const auto& strip = strips_[i];
        // Done for empty lists too, so a strip whose last movie left is emptied and hasFavorites()
        // stops counting it. The frame is read afterwards because its height is what the stacking
        // uses.
        strip->setMovieSummaries(lists[i]);
        if (lists[i].empty()) continue;
        CGRect frame = strip->frame();
        frame.origin = CGPointMake(0, y);
        frame.size.width = bounds.size.width;
        strip->setFrame(frame);
        // Dropping the fraction starts the next strip on a whole point: 12 + 180.5 + 10 gives 202.
        y = std::trunc(y + frame.size.height + kStripGap);
    }
    scrollView_->setContentSize(CGSizeMake(bounds.size.width, y));
    // The block holds its own copies, so it needs neither the screen nor its members to be alive.
    auto strips = strips_;
    UIView::animateWithDuration_animations(animateUpdateLayout_ ? 0.3 : 0, [strips, lists] {
        for (size_t i = 0; i < StripCount; ++i)
            if (!lists[i].empty()) strips[i]->setHidden(false);
    });
    // Last, because the base picks the empty state through hasFavorites(), which reads the strips
    // filled above.
    FavoritesBaseContentViewController::updateLayout();
}

void FavoriteMoviesViewController::setEditing_animated(bool editing, bool animated) {
    FavoritesBaseContentViewController::setEditing_animated(editing, animated);
    // Before the view loads there are no strips to tell; viewDidLoad() hands them isEditing() when
    // it builds them.
    for (const auto& strip : strips_)
        if (strip) strip->deleteCollectionView()->setEditing(editing);
}
