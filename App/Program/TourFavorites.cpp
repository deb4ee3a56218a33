/*
 * Builds the stops for the Favorites and Calendar tabs and offers the calendar wait to other code.
 * The favourites stops fill the process's shared store, choose a segment, and wait until the
 * counts match the lists below. The "empty" stop instead puts a second controller over another
 * store into the tab's navigation stack, and keeps the real one in savedFavoritesTab until its
 * leave puts it back, so that visit and leave belong together. Missing data fails a stop, while
 * posters that are late do not.
 */
#include "Program/TourFavorites.h"

#include <array>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "AppDelegate_Shared.h"
#include "CalendarViewController.h"
#include "FavoritesContainerViewController.h"
#include "FavoritesKVSManager.h"
#include "Foundation/NSUbiquitousKeyValueStore.h"
#include "Foundation/NSLog.h"
#include "Hosts/HeadlessHost.h"
#include "MovieSummaryCollectionView.h"
#include "MovieSummaryCollectionViewCell.h"
#include "Program/PostersInView.h"
#include "System/TemporaryFolder.h"
#include "TheaterTableViewCell.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UISegmentedControl.h"
#include "UIKit/UITabBarController.h"
#include "UIKit/UIWindow.h"

namespace {

// Sample host theaters and movies: a few of each, the movies spread over the strips.
constexpr std::array<std::string_view, 3> kTourTheaters{"7001", "7004", "7009"};
// The size of this list is the count favoritesStop waits for, so a change here changes that
// condition too. Keep the stated size equal to the entries: one entry too few would leave an empty
// uid at the end.
constexpr std::array<std::string_view, 12> kTourMovies{"20001", "20003", "20006", "20010", "20014", "20019",
                                                       "20024", "20030", "20037", "20045", "20052", "20060"};

// The tab whose stack starts with a screen of class T, selected and back at its root.
template <class T>
std::shared_ptr<T> openTabOf(AppDelegate_Shared& delegate) {
    auto root = delegate.rootController();
    if (!root) return nullptr;
    const auto& tabs = root->viewControllers();
    // Finds the tab by the class of its bottom controller and not by a fixed index, so the order
    // of the tabs does not matter. The first match wins.
    for (size_t i = 0; i < tabs.size(); ++i) {
        auto navigation = std::dynamic_pointer_cast<UINavigationController>(tabs[i]);
        // An empty stack has to be skipped, since front() on an empty vector is undefined.
        if (!navigation || navigation->viewControllers().empty()) continue;
        auto screen = std::dynamic_pointer_cast<T>(navigation->viewControllers().front());
        if (!screen) continue;
        root->setSelectedIndex(i);
        // The match was made on the bottom of the stack, so screens may still lie above it; they
        // go now, without animation.
        navigation->popToRootViewControllerAnimated(false);
        return screen;
    }
    return nullptr;
}

// The tab over a favourites store of its own that holds nothing: the empty state as a user without
// favourites sees it, while the tour's favourites stay in the process's store (removing them would
// leave removal records behind for the next run to merge).
// The tab's own screen while the empty one stands in.
std::shared_ptr<FavoritesContainerViewController>& savedFavoritesTab() {
    static auto* saved = new std::shared_ptr<FavoritesContainerViewController>();
    return *saved;
}

std::shared_ptr<FavoritesContainerViewController> emptyFavoritesTab() {
    // Removed with the process's temporary folder when the program ends.
    static const auto* folder = new TemporaryFolder("tour-favorites");
    // Both lists get the empty store here, before the visit asks for the view to be loaded, so
    // that loading reads the empty store and not the shared one.
    auto tab = std::make_shared<FavoritesContainerViewController>();
    auto store = FavoritesKVSManager::makeWithStore(NSUbiquitousKeyValueStore::storeWithDirectory(folder->path()));
    tab->movieViewController()->setFavoritesManager(store);
    if (tab->theaterViewController()) tab->theaterViewController()->setFavoritesManager(store);
    return tab;
}

void showFavoritesSegment(FavoritesContainerViewController& tab, bool movies) {
    const long index = movies ? tab.movieIndex() : tab.theaterIndex();
    // A negative index means the tab has no such segment; the selection is then left as it is.
    if (index < 0 || !tab.segmentedControl()) return;
    tab.segmentedControl()->setSelectedSegmentIndex(index);
    // Setting the index moves the control; this call makes the tab follow it.
    tab.refreshSelection();
}

// The Favorites tab with the tour's favourites in the store, showing a segment (editing or not).
Tour::Stop favoritesStop(std::string state, bool movies, bool editing) {
    return {std::move(state),
            [movies, editing](AppDelegate_Shared& delegate, HeadlessHost& host, std::string* error) -> std::string {
                auto tab = openTabOf<FavoritesContainerViewController>(delegate);
                if (!tab) {
                    *error = "no Favorites tab";
                    return {};
                }
                auto store = FavoritesKVSManager::sharedInstance();
                // Four stops add the same uids, and the wait below wants exactly 3 theaters or 12
                // movies. It therefore relies on a repeated add not counting twice and on the
                // store holding no other favourites.
                for (const auto& uid : kTourTheaters) store->addFavoriteTheater(uid);
                for (const auto& uid : kTourMovies) store->addFavoriteMovie(uid);
                tab->loadViewIfNeeded();
                showFavoritesSegment(*tab, movies);
                auto theaters = tab->theaterViewController();
                auto films = tab->movieViewController();
                // Only the segment being shown is counted. A tab without a theater list passes the
                // theater case at once, as there is nothing to wait for.
                const bool arrived = Tour::waitUntil(
                    host,
                    [&] {
                        if (movies) return films->favoriteCount() == kTourMovies.size();
                        return !theaters || theaters->favoriteCount() == kTourTheaters.size();
                    },
                    30);
                if (!arrived) {
                    *error = "the favourites did not arrive";
                    return {};
                }
                // Also called with false, so a plain stop does not depend on the editing state it
                // finds.
                tab->onEditChange(editing);
                host.settle();
                // Looks through the tab's whole view, which covers either segment. Running out of
                // time is only logged, and the picture is taken with what has loaded.
                if (!Tour::waitUntil(host, [&] { return PostersInView::loaded(*tab->view()); }, Tour::kArrivalSeconds)) NSLog("tour: favourites posters still loading");
                return tab->className();
            },
            [](AppDelegate_Shared& delegate) {
                // Only the editing is undone; the favourites stay in the store for the stops that
                // follow.
                if (auto tab = openTabOf<FavoritesContainerViewController>(delegate)) tab->onEditChange(false);
            }};
}

// The calendar once it has arrived, at the current week, filtered by a genre or not.
Tour::Stop calendarStop(std::string state, std::string genre) {
    return {std::move(state),
            [genre](AppDelegate_Shared& delegate, HeadlessHost& host, std::string* error) -> std::string {
                auto screen = openTabOf<CalendarViewController>(delegate);
                if (!screen) {
                    *error = "no Calendar tab";
                    return {};
                }
                if (!waitForCalendar(*screen, host, error)) return {};
                // Skips the call when the genre is already chosen, as for "All" on an unfiltered
                // calendar.
                if (screen->selectedGenre() != genre) screen->genreChosen(genre);
                host.settle();
                auto list = screen->calendarCollectionView();
                host.settle();
                // waitForCalendar has waited for posters already, but the filter can bring other
                // ones into view, so they are waited for again.
                Tour::waitUntil(host, [&] { return PostersInView::loaded(*list); }, Tour::kArrivalSeconds);
                return screen->className();
            },
            [](AppDelegate_Shared& delegate) {
                // Taken back to "All" so that a later visit does not start from a filtered
                // calendar.
                if (auto screen = openTabOf<CalendarViewController>(delegate))
                    if (screen->selectedGenre() != "All") screen->genreChosen("All");
            }};
}

}  // namespace

bool waitForCalendar(CalendarViewController& screen, HeadlessHost& host, std::string* error) {
    screen.loadViewIfNeeded();
    // The test is whether a value is there, not whether it lists a release. Only this wait can
    // make the function fail; the posters get a further 60 seconds and then true is answered
    // anyway.
    if (!Tour::waitUntil(host, [&] { return screen.rawCalendarData().has_value(); }, Tour::kArrivalSeconds)) {
        *error = "the release calendar did not arrive";
        return false;
    }
    host.settle();
    if (!Tour::waitUntil(host, [&] { return PostersInView::loaded(*screen.calendarCollectionView()); }, Tour::kArrivalSeconds))
        NSLog("tour: calendar posters still loading");
    return true;
}

bool waitForTabContent(UIViewController& screen, HeadlessHost& host, std::string* error) {
    // A screen of another class makes the pointer cast null, and the function answers without
    // waiting or touching the error.
    if (auto* calendar = dynamic_cast<CalendarViewController*>(&screen)) return waitForCalendar(*calendar, host, error);
    return true;
}

std::vector<Tour::Stop> favoritesTourStops() {
    std::vector<Tour::Stop> stops;
    stops.push_back(favoritesStop("theaters", false, false));
    stops.push_back(favoritesStop("movies", true, false));
    stops.push_back(favoritesStop("edit", true, true));
    stops.push_back(favoritesStop("edittheaters", false, true));
    // No favourites: the empty state, shown by the tab over an empty store in place of the tab's own.
    stops.push_back({"empty",
                     [](AppDelegate_Shared& delegate, HeadlessHost& host, std::string* error) -> std::string {
                         auto tab = openTabOf<FavoritesContainerViewController>(delegate);
                         auto navigation = tab ? tab->navigationController() : nullptr;
                         if (!navigation) {
                             *error = "no Favorites tab";
                             return {};
                         }
                         auto empty = emptyFavoritesTab();
                         empty->setTabBarItem(tab->tabBarItem());  // the tab keeps its item
                         // The navigation controller drops its reference on the next line and the
                         // local one ends with the visit, so this copy keeps the tab's own screen
                         // alive until the leave.
                         savedFavoritesTab() = tab;
                         navigation->setViewControllers({empty});
                         empty->loadViewIfNeeded();
                         // Shows the movies segment, the list whose loading is waited for next.
                         showFavoritesSegment(*empty, true);
                         // Waits on the loading flag because a count says nothing here: it is 0
                         // both before and after an empty store has been read.
                         if (!Tour::waitUntil(host, [&] { return !empty->movieViewController()->isLoading(); }, Tour::kArrivalSeconds)) {
                             *error = "the empty favourites did not load";
                             return {};
                         }
                         host.wait(0.4);  // the empty state's fade
                         host.settle();
                         return empty->className();
                     },
                     [](AppDelegate_Shared& delegate) {
                         // The tab's own screen again.
                         auto root = delegate.rootController();
                         // Uses the selected tab, so it relies on Favorites still being selected,
                         // as the visit left it.
                         auto navigation = root ? std::dynamic_pointer_cast<UINavigationController>(root->selectedViewController()) : nullptr;
                         if (!navigation) return;
                         // The move leaves the saved pointer null, so a second leave, or one
                         // without a visit before it, changes nothing.
                         if (auto own = std::move(savedFavoritesTab())) navigation->setViewControllers({own});
                     }});
    stops.push_back(calendarStop("releases", "All"));
    stops.push_back(calendarStop("comedy", "Comedy"));
    return stops;
}
