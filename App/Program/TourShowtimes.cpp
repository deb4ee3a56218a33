/*
 * Builds stops that show showtimes in the In Theaters tab and return the class name of the screen
 * reached, or an empty string on failure. Each stop begins with atSampleTown, directly or through
 * openShowtimesPage, so it does not rely on the place left by the stop before it. From there it
 * opens a theater or a movie, waits for the data, and then opens a row or forces a list state. The
 * device idiom decides which stops exist, their state names and the path taken inside them.
 * Leaving returns the tab to its root on the theaters segment, and the last stop also clears the
 * place.
 */
#include "Program/TourShowtimes.h"

#include <functional>
#include <memory>
#include <string>

#include "AppDelegate_Shared.h"
#include "CoreLocation/CLLocationSettings.h"
#include "Hosts/HeadlessHost.h"
#include "InTheatersContainerViewController.h"
#include "InTheatersMovieShowtimesRightViewController_iPad.h"
#include "InTheatersTheaterListViewController_iOS.h"
#include "InTheatersViewController_iPad.h"
#include "LocationDateManager.h"
#include "MovieSummary.h"
#include "NavigationUtil.h"
#include "Program/TourTheaters.h"
#include "ShowtimesView_iPhone.h"
#include "ShowtimesViewController_iPad.h"
#include "TheaterShowtimesViewController.h"
#include "TrailersViewController_iPad.h"
#include "TrailersViewController_iPhone.h"
#include "UIKit/UIDeviceSettings.h"
#include "UIKit/UINavigationController.h"

namespace {

using namespace tour_theaters;

// Asked while the stops are built, for their names and number, and again when they run, for the
// path to take.
bool onTablet() { return UIDeviceSettings::idiom() == UIUserInterfaceIdiomPad; }

// The first row of a theater's movies opens.
void openFirstMovieRow(HeadlessHost& host, TheaterShowtimesCollectionView& list) {
    // The list hands out cells just for rows it has laid out, so the layout must come before the
    // lookup or the first cell would be missing.
    host.settle();
    list.layoutIfNeeded();
    auto cell = std::dynamic_pointer_cast<ShowtimesMovieSummaryCollectionViewCell>(
        list.cellForItemAtIndexPath(NSIndexPath::indexPathForItem_inSection(0, 0)));
    // The tap goes to a closed row alone, so one that is already open stays open. Without a
    // fitting cell nothing is tapped and the list keeps its rows as they are.
    if (cell && cell->showtimesView() && !cell->disclosed()) cell->showtimesView()->showtimeTap();
    host.settle();
}

// The first theater of a movie's list opens, once the theaters are there.
bool openFirstTheaterRow(HeadlessHost& host, ShowtimesView& list, std::string* error) {
    // An empty list counts as not arrived here, because it has no row to open; a movie with no
    // theaters therefore ends in this error after the full wait.
    if (!Tour::waitUntil(host, [&] { return list.theaters() && !list.theaters()->empty(); }, Tour::kArrivalSeconds)) {
        *error = "the movie's theaters did not arrive";
        return false;
    }
    host.settle();
    list.layoutIfNeeded();
    // Cells of another kind and theaters without showtimes are skipped. With a header, a theater
    // without showtimes and a theater with them, the third cell is opened. The loop stops there
    // even if that row was already open, so at most one row is tapped.
    for (const auto& visible : list.visibleCells()) {
        auto cell = std::dynamic_pointer_cast<TheaterTableViewCellWithShowtimes>(visible);
        if (!cell || !cell->showtimes()) continue;
        if (!cell->disclosed()) cell->showtimes()->showtimeTap();
        break;
    }
    // The driving times and the posters arrive after the list.
    host.wait(1);
    host.settle();
    // Still true when no visible row could be opened: theaters that do not arrive are the one
    // failure reported.
    return true;
}

// The first movie of the In Theaters list at the sample town.
std::shared_ptr<MovieSummary> firstListedMovie(AppDelegate_Shared& delegate) {
    auto lists = listsOf(delegate);
    if (!lists) return nullptr;
    // Reads what is listed at this moment and does not wait. openShowtimesPage calls atSampleTown
    // first, and that waits for the theaters, not for the movies.
    const auto& movies = lists->movieViewController()->collectionView()->movieSummaries();
    return movies.empty() ? nullptr : movies.front();
}

// The movie page of the first listed movie on its showtimes, pushed on the In Theaters tab.
std::shared_ptr<TrailersViewController> openShowtimesPage(AppDelegate_Shared& delegate, HeadlessHost& host, std::string* error) {
    // This has to come before the movie is picked, since the list depends on the place.
    if (!atSampleTown(delegate, host, error)) return nullptr;
    auto movie = firstListedMovie(delegate);
    auto navigation = inTheatersTab(delegate);
    // The page is opened by uid, and the optional is dereferenced below, so a movie without one is
    // treated like no movie at all.
    if (!movie || !movie->uid() || !navigation) {
        *error = "no movie is listed at the sample town";
        return nullptr;
    }
    NavigationUtil::openTrailerWithUID_toSection_inNavController_popToRootViewController(*movie->uid(), TrailersViewSectionShowtimes,
                                                                                        navigation, true);
    // The page is expected on top of the stack as soon as the call returns; its data comes later
    // and is waited for.
    auto page = std::dynamic_pointer_cast<TrailersViewController>(navigation->topViewController());
    if (!page || !Tour::waitUntil(host, [&] { return page->movieData() != nullptr; }, Tour::kArrivalSeconds)) {
        *error = "the movie page did not fill";
        return nullptr;
    }
    host.settle();
    return page;
}

// The showtimes list of a page opened by openShowtimesPage.
std::shared_ptr<ShowtimesView> showtimesListOf(const std::shared_ptr<TrailersViewController>& page) {
    // A phone page holds the list itself, while on a tablet it sits in the right pane of a
    // separate showtimes screen. Null means the page is of neither kind or its list is not there.
    if (auto phone = std::dynamic_pointer_cast<TrailersViewController_iPhone>(page))
        return std::dynamic_pointer_cast<ShowtimesView>(phone->showtimesView());
    if (auto tablet = std::dynamic_pointer_cast<TrailersViewController_iPad>(page))
        if (auto screen = std::dynamic_pointer_cast<ShowtimesViewController_iPad>(tablet->showtimesViewController()))
            return screen->rightViewController()->showtimesView();
    return nullptr;
}

// The phone page scrolled so that its showtimes start under the section bar.
void scrollToShowtimes(const std::shared_ptr<TrailersViewController>& page) {
    // The cast fails for a tablet page, so callers can use this for both devices without asking
    // which one is running.
    auto phone = std::dynamic_pointer_cast<TrailersViewController_iPhone>(page);
    if (!phone) return;
    auto table = phone->controlBarView()->tableView();
    // Row 0 of section 1 is brought to the top without animation, so the position does not depend
    // on waiting for a scroll to finish.
    table->scrollToRowAtIndexPath_atScrollPosition_animated(NSIndexPath::indexPathForRow_inSection(0, 1),
                                                            UITableViewScrollPositionTop, false);
}

// Segment 0 is the theaters list. inTheatersTab is called for its side effects, selecting the tab
// and popping any pushed page; its result is not needed.
void backToInTheaters(AppDelegate_Shared& delegate) {
    showSegment(delegate, 0);
    inTheatersTab(delegate);
}

// A movie page's showtimes list in a state set for the picture: no theater, or a failed fetch.
Tour::Stop listStateStop(std::string state, std::function<void(ShowtimesView&)> apply) {
    // `apply` is captured by copy because the stop outlives this call.
    return {std::move(state),
            [apply](AppDelegate_Shared& delegate, HeadlessHost& host, std::string* error) -> std::string {
                auto page = openShowtimesPage(delegate, host, error);
                if (!page) return {};
                auto list = showtimesListOf(page);
                // Having a value is enough here, even an empty list, unlike in
                // openFirstTheaterRow, because `apply` replaces it anyway. Waiting for the real
                // answer first keeps it from landing later over the state set for the picture.
                if (!list || !Tour::waitUntil(host, [&] { return list->theaters().has_value(); }, Tour::kArrivalSeconds)) {
                    *error = "the movie's showtimes did not arrive";
                    return {};
                }
                apply(*list);
                // Scrolled after `apply`, so that the position is taken with the content that will
                // be in the picture.
                scrollToShowtimes(page);
                host.settle();
                // On a tablet the list belongs to a screen inside the page, so that screen is
                // named; className() would give the page's own class.
                return onTablet() ? "ShowtimesViewController_iPad" : page->className();
            },
            backToInTheaters};
}

}  // namespace

std::vector<Tour::Stop> showtimesTourStops() {
    std::vector<Tour::Stop> stops;
    // Theaters segment: the first theater's movies with the first row open.
    stops.push_back({"disclosed",
                     [](AppDelegate_Shared& delegate, HeadlessHost& host, std::string* error) -> std::string {
                         if (!atSampleTown(delegate, host, error)) return {};
                         // Row 0 is the list's header row, so the first theater is at row 1.
                         auto first = theaterList(delegate)->theaterAtIndexPath(NSIndexPath::indexPathForRow_inSection(1, 0));
                         auto screen = delegate.inTheatersViewController();
                         screen->theaterSelected(first);
                         host.settle();
                         auto tablet = std::dynamic_pointer_cast<InTheatersViewController_iPad>(screen);
                         // A tablet shows the theater in its right pane's navigation controller, a
                         // phone pushes it on the tab's own. The cast also turns down any other
                         // controller that happens to be on top.
                         auto shown = std::dynamic_pointer_cast<TheaterShowtimesViewController>(
                             tablet ? tablet->rightNavController()->topViewController() : screen->navigationController()->topViewController());
                         if (!shown) {
                             *error = "the theater's showtimes did not open";
                             return {};
                         }
                         openFirstMovieRow(host, *shown->theaterCollectionView());
                         host.wait(1);
                         host.settle();
                         // The tablet's picture holds both panes, so the containing screen is
                         // named rather than the pane.
                         return tablet ? tablet->className() : shown->className();
                     },
                     backToInTheaters});
    // Movies segment: the tablet's movie pane, the phone's movie page on its showtimes; a theater open.
    stops.push_back({onTablet() ? "movies-disclosed" : "showtimes-disclosed",
                     [](AppDelegate_Shared& delegate, HeadlessHost& host, std::string* error) -> std::string {
                         if (!onTablet()) {
                             auto page = openShowtimesPage(delegate, host, error);
                             // A null page is carried through as a null list, and
                             // openShowtimesPage has then already given the reason.
                             auto list = page ? showtimesListOf(page) : nullptr;
                             if (!list || !openFirstTheaterRow(host, *list, error)) return {};
                             scrollToShowtimes(page);
                             host.settle();
                             return page->className();
                         }
                         if (!atSampleTown(delegate, host, error)) return {};
                         // Segment 1 is the movies list; the right pane is looked at after the
                         // switch has settled, because its top controller must by then be the one
                         // for a movie.
                         showSegment(delegate, 1);
                         host.settle();
                         auto screen = std::dynamic_pointer_cast<InTheatersViewController_iPad>(delegate.inTheatersViewController());
                         auto pane = std::dynamic_pointer_cast<InTheatersMovieShowtimesRightViewController_iPad>(
                             screen->rightNavController()->topViewController());
                         if (!pane) {
                             *error = "the movie's showtimes pane did not open";
                             return {};
                         }
                         if (!openFirstTheaterRow(host, *pane->showtimes(), error)) return {};
                         return screen->className();
                     },
                     backToInTheaters});
    // A phone gets no such stop, since its movie page with a theater open is already covered by
    // "showtimes-disclosed".
    if (onTablet()) {
        // The tablet's Showtimes screen of a movie page: where and when, the poster, the theaters.
        stops.push_back({"",
                         [](AppDelegate_Shared& delegate, HeadlessHost& host, std::string* error) -> std::string {
                             auto page = openShowtimesPage(delegate, host, error);
                             auto list = page ? showtimesListOf(page) : nullptr;
                             if (!list || !openFirstTheaterRow(host, *list, error)) return {};
                             return "ShowtimesViewController_iPad";
                         },
                         backToInTheaters});
    }
    // An empty Theaters is still a value: the answer came and held no theater. The failed state
    // below uses no value instead.
    stops.push_back(listStateStop(onTablet() ? "noshowtimes" : "showtimes-noshowtimes", [](ShowtimesView& list) {
        list.setTheaters(Theaters{});
    }));
    // Kept in a variable so that its leave function can be replaced before it joins the list.
    auto failed = listStateStop(onTablet() ? "failed" : "showtimes-failed", [](ShowtimesView& list) {
        // Drops the theaters that did arrive before marking the load as failed, so the list does
        // not hold both results.
        list.setTheaters(std::nullopt);
        list.setLoadFailed(true);
    });
    // The last stop leaves the device without a place, as the theater stops do, so that the next
    // device's first pictures start from the same state.
    failed.leave = [](AppDelegate_Shared& delegate) {
        backToInTheaters(delegate);
        // Refusing permission comes before the manager's place is cleared. The position given to
        // CLLocationSettings is left alone, because setting the same one again later would not
        // count as a move and the next device would not hear of it.
        CLLocationSettings::setAuthorizationStatus(kCLAuthorizationStatusDenied);
        auto manager = LocationDateManager::sharedInstance();
        manager->setCurrentLocation(nullptr);
        manager->setPlacemark(nullptr);
    };
    stops.push_back(std::move(failed));
    return stops;
}
