/*
 * Feeds a theater list and a movie list from one showtimes service. viewDidLoad connects the
 * service's handlers and starts the first fetch; a starting fetch resets both lists to nullopt,
 * and its answer goes to the theater list as it is and to the movie list as the summaries gathered
 * from those theaters. The loading state goes to the container delegate, the failure state to both
 * lists together with a retry that fetches again.
 */
#include "InTheatersContainerViewController.h"

#include <map>

#include "BackgroundUtil.h"
#include "Foundation/NSBundle.h"
#include "MovieShowing.h"
#include "MovieShowings.h"
#include "MovieSummary.h"
#include "ObjC/ObjCClass.h"
#include "Theater.h"

OBJC_REGISTER_CLASS(InTheatersContainerViewController, SegmentedControlContainerViewController);

std::shared_ptr<InTheatersBaseTheaterListViewController> InTheatersContainerViewController::createTheaterViewController() {
    return std::make_shared<InTheatersBaseTheaterListViewController>();
}

std::shared_ptr<InTheatersBaseMovieListViewController> InTheatersContainerViewController::createMovieViewController() {
    return std::make_shared<InTheatersBaseMovieListViewController>();
}

// Made on first use, not in a constructor, where the virtual factory call would not reach a
// subclass's override.
const std::shared_ptr<InTheatersBaseTheaterListViewController>& InTheatersContainerViewController::theaterViewController() {
    if (!theaterViewController_) theaterViewController_ = createTheaterViewController();
    return theaterViewController_;
}

const std::shared_ptr<InTheatersBaseMovieListViewController>& InTheatersContainerViewController::movieViewController() {
    if (!movieViewController_) movieViewController_ = createMovieViewController();
    return movieViewController_;
}

std::vector<std::string> InTheatersContainerViewController::segmentItems() {
    const auto bundle = NSBundle::mainBundle();
    return {bundle->localizedStringForKey_value_table("TheatersTabTitleTheaters"),
            bundle->localizedStringForKey_value_table("TheatersTabTitleMovies")};
}

// Index 0 is the theater list and any other index the movie list, matching the order of
// segmentItems.
std::shared_ptr<UIViewController> InTheatersContainerViewController::viewControllerForSelectedIndex(long index) {
    if (index == 0) return theaterViewController();
    return movieViewController();
}

void InTheatersContainerViewController::viewDidLoad() {
    SegmentedControlContainerViewController::viewDidLoad();
    refreshSelection();
    service_ = AllShowtimesService::init();
    // This controller owns the service and the service keeps the handlers, so a strong capture
    // would form a cycle and neither would be freed.
    std::weak_ptr<NSObject> weak = weak_from_this();
    service_->setFetchStartHandler([weak] {
        auto self = std::static_pointer_cast<InTheatersContainerViewController>(weak.lock());
        if (!self) return;
        self->setLoading(true);
        self->setLoadFailed(false);
        self->updateTheaters(std::nullopt);
    });
    service_->setResponseHandler([weak](std::optional<Theaters> theaters, std::optional<NSError> error) {
        auto self = std::static_pointer_cast<InTheatersContainerViewController>(weak.lock());
        if (!self) return;
        // The lists get the answer before the failure state. A nullopt list may start the movie
        // list's spinner, and showLoadFailure must come later to stop it; it also checks whether
        // the movie list is empty by then.
        self->updateTheaters(theaters);
        self->setLoading(false);
        self->setLoadFailed(error.has_value());
    });
    // Comes after both handlers are set, so that the first fetch is reported too.
    service_->fetch();
}

void InTheatersContainerViewController::setLoading(bool loading) {
    // Two starts followed by one answer give the delegate one start and one finish, so it need not
    // count.
    if (loading == loading_) return;
    loading_ = loading;
    auto d = containerDelegate_.lock();
    if (!d) return;
    if (loading) d->theaterContainerViewControllerDidStartLoading(*this);
    else d->theaterContainerViewControllerDidFinishLoading(*this);
}

void InTheatersContainerViewController::setLoadFailed(bool failed) {
    loadFailed_ = failed;
    // The lists store the retry, and the weak pointer keeps them from prolonging the service's
    // life.
    std::weak_ptr<AllShowtimesService> weak = service_;
    auto retry = [weak] {
        if (auto service = weak.lock()) service->fetch();
    };
    theaterViewController()->showLoadFailure(failed, retry);
    movieViewController()->showLoadFailure(failed, retry);
}

void InTheatersContainerViewController::updateTheaters(const std::optional<Theaters>& theaters) {
    // In the background the lists keep what they show: the user returns to the same screen.
    if (BackgroundUtil::isBackgroundTimeLimited()) return;
    theaterViewController()->setTheaters(theaters);
    updateMoviesWithTheaters(theaters);
}

void InTheatersContainerViewController::updateMoviesWithTheaters(const std::optional<Theaters>& theaters) {
    std::map<std::string, std::shared_ptr<MovieSummary>> byUid;
    std::vector<std::shared_ptr<MovieSummary>> summaries;
    for (const auto& theater : theaters.value_or(Theaters{})) {
        if (!theater || !theater->nowShowing()) continue;
        for (const auto& showing : theater->nowShowing()->sortedShowings()) {
            if (!showing || !showing->summary()) continue;
            // A movie shown by several theaters is listed once: theaters with A, B and B, C give
            // A, B, C, in the order first met.
            if (byUid.emplace(showing->summary()->uid().value_or(""), showing->summary()).second)
                summaries.push_back(showing->summary());
        }
    }
    // The stable sort keeps that first-met order among movies the comparison does not separate.
    std::stable_sort(summaries.begin(), summaries.end(), [](const auto& a, const auto& b) {
        return MovieSummarySortFavoritesFirst(*a, *b) == NSOrderedAscending;
    });
    // The theaters go along because the summaries are empty both for nullopt and for an answer
    // without movies; only the optional tells the two apart.
    movieViewController()->setTheaters_andMovieSummaries(theaters, summaries);
}

void InTheatersContainerViewController::theaterSelected(const std::shared_ptr<Theater>&) {}
