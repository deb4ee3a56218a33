#include "Program/TourTheaters.h"

#include <functional>
#include <memory>
#include <string>

#include "AppDelegate_Shared.h"
#include "CoreLocation/CLLocationSettings.h"
#include "Hosts/HeadlessHost.h"
#include "InTheatersContainerViewController.h"
#include "InTheatersTheaterListViewController_iOS.h"
#include "InTheatersViewController_iPad.h"
#include "LocationDateManager.h"
#include "MapKit/MKMapView.h"
#include "NearLocationView.h"
#include "Theater.h"
#include "TheaterDetailViewController_iPhone.h"
#include "TheaterDirectionsLabel.h"
#include "TheaterMapView.h"
#include "TheaterShowtimesViewController.h"
#include "TheaterTableViewCell.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UISegmentedControl.h"
#include "UIKit/UITabBarController.h"
#include "UIKit/UIWindow.h"

namespace tour_theaters {

// The first sample town of the content host.
constexpr CLLocationCoordinate2D kSampleTown{37.6125, -121.8870};

// The In Theaters tab selected and back at its root; nullptr when the tab is missing.
std::shared_ptr<UINavigationController> inTheatersTab(AppDelegate_Shared& delegate) {
    auto root = delegate.rootController();
    if (!root) return nullptr;
    const auto& tabs = root->viewControllers();
    for (size_t i = 0; i < tabs.size(); ++i) {
        auto navigation = std::dynamic_pointer_cast<UINavigationController>(tabs[i]);
        if (!navigation || navigation->viewControllers().empty()) continue;
        if (!std::dynamic_pointer_cast<InTheatersContainerViewController>(navigation->viewControllers().front())) continue;
        root->setSelectedIndex(i);
        navigation->popToRootViewControllerAnimated(false);
        return navigation;
    }
    return nullptr;
}

// The container holding the lists: the tab's own on a phone, the left pane's on a tablet.
std::shared_ptr<InTheatersContainerViewController> listsOf(AppDelegate_Shared& delegate) {
    auto screen = delegate.inTheatersViewController();
    if (auto tablet = std::dynamic_pointer_cast<InTheatersViewController_iPad>(screen)) return tablet->leftViewController();
    return screen;
}

std::shared_ptr<InTheatersTheaterListViewController_iOS> theaterList(AppDelegate_Shared& delegate) {
    auto lists = listsOf(delegate);
    return lists ? std::dynamic_pointer_cast<InTheatersTheaterListViewController_iOS>(lists->theaterViewController()) : nullptr;
}

// Puts the device at the sample town with location use allowed and waits for its theaters.
bool atSampleTown(AppDelegate_Shared& delegate, HeadlessHost& host, std::string* error) {
    if (!inTheatersTab(delegate)) {
        *error = "no In Theaters tab";
        return false;
    }
    CLLocationSettings::setLocationServicesEnabled(true);
    CLLocationSettings::setAuthorizationStatus(kCLAuthorizationStatusAuthorizedWhenInUse);
    CLLocationSettings::setPosition(kSampleTown);
    auto manager = LocationDateManager::sharedInstance();
    if (!manager->isLocationCurrentLocation()) manager->setLocationAsCurrentLocation();
    auto list = theaterList(delegate);
    if (!list || !Tour::waitUntil(host, [&] { return manager->isLocationCurrentLocation() && list->hasTheaters(); }, Tour::kArrivalSeconds)) {
        *error = "the sample town's theaters did not arrive";
        return false;
    }
    return true;
}

// Every theater row in view shows its driving time, faded in (the times arrive after the list and
// cross-fade in); false while no theater row is in view.
bool travelTimesShown(InTheatersTheaterListViewController_iOS& list) {
    bool any = false;
    for (const auto& cell : list.tableView()->visibleCells()) {
        auto row = std::dynamic_pointer_cast<TheaterTableViewCell>(cell);
        if (!row || !row->theater()) continue;
        const auto& label = row->directionsLabel()->directionsLabel();
        if (label->text().find(" min") == std::string::npos || label->layer()->hasAnimations()) return false;
        any = true;
    }
    return any;
}

void showSegment(AppDelegate_Shared& delegate, long segment) {
    auto lists = listsOf(delegate);
    if (!lists || !lists->segmentedControl()) return;
    lists->segmentedControl()->setSelectedSegmentIndex(segment);
    lists->refreshSelection();
}

}  // namespace tour_theaters

namespace {

using namespace tour_theaters;

void openBar(AppDelegate_Shared& delegate, bool open) {
    if (auto list = theaterList(delegate)) list->nearLocation()->setDisclosed(open);
}

Tour::Stop listsStop(std::string state, long segment) {
    return {std::move(state),
            [segment](AppDelegate_Shared& delegate, HeadlessHost& host, std::string* error) -> std::string {
                if (!atSampleTown(delegate, host, error)) return {};
                showSegment(delegate, segment);
                if (segment == 0) {
                    openBar(delegate, true);
                    auto list = theaterList(delegate);
                    host.settle();
                    if (!Tour::waitUntil(host, [&] { return travelTimesShown(*list); }, Tour::kArrivalSeconds)) {
                        *error = "the theaters' driving times did not show";
                        return {};
                    }
                } else {
                    // The driving times arrive after the list and cross-fade in.
                    host.wait(1);
                }
                host.settle();
                return delegate.inTheatersViewController()->className();
            },
            [](AppDelegate_Shared& delegate) {
                openBar(delegate, false);
                showSegment(delegate, 0);
            }};
}

}  // namespace

std::vector<Tour::Stop> theaterTourStops() {
    std::vector<Tour::Stop> stops;
    stops.push_back(listsStop("theaters", 0));
    stops.push_back(listsStop("movies", 1));
    // A postal code typed into the open bar and searched for.
    stops.push_back({"search",
                     [](AppDelegate_Shared& delegate, HeadlessHost& host, std::string* error) -> std::string {
                         if (!atSampleTown(delegate, host, error)) return {};
                         auto list = theaterList(delegate);
                         auto bar = list->nearLocation();
                         bar->setDisclosed(true);
                         host.settle();
                         // As a user does: a tap in the search field, the code typed, the return key.
                         const auto& field = bar->searchBar()->searchField();
                         const CGRect box = field->bounds();
                         if (!field->window()) {
                             *error = "the location search field is not on the screen";
                             return {};
                         }
                         if (!host.tap(field->convertPoint_toView(CGPointMake(CGRectGetMidX(box), CGRectGetMidY(box)), nullptr), error))
                             return {};
                         HostScriptError typing;
                         if (!host.runScript("type 95402; key return", &typing)) {
                             *error = "typing the postal code: " + typing.description();
                             return {};
                         }
                         auto manager = LocationDateManager::sharedInstance();
                         // The search looks near the device: a postal code of the same town, named by it.
                         auto searched = [&] {
                             auto place = manager->placemark();
                             return place && place->postalCode() == "95402" && list->hasTheaters();
                         };
                         if (!Tour::waitUntil(host, searched, Tour::kArrivalSeconds)) {
                             *error = "the postal code search did not bring its theaters";
                             return {};
                         }
                         // The distances show first; the driving times follow and cross-fade over
                         // them: the picture is of the list once they have settled.
                         host.settle();
                         if (!Tour::waitUntil(host, [&] { return travelTimesShown(*list); }, Tour::kArrivalSeconds)) {
                             *error = "the searched place's driving times did not show";
                             return {};
                         }
                         host.settle();
                         return delegate.inTheatersViewController()->className();
                     },
                     [](AppDelegate_Shared& delegate) {
                         openBar(delegate, false);
                         if (auto list = theaterList(delegate)) list->nearLocation()->searchBar()->setText("");
                         LocationDateManager::sharedInstance()->setLocationAsCurrentLocation();
                     }});
    // A theater's dot tapped on the open bar's map: the list brings that theater's row to the top.
    stops.push_back({"pin",
                     [](AppDelegate_Shared& delegate, HeadlessHost& host, std::string* error) -> std::string {
                         if (!atSampleTown(delegate, host, error)) return {};
                         auto list = theaterList(delegate);
                         openBar(delegate, true);
                         host.settle();
                         // The host lays views out only for pictures: the list reloaded for the town
                         // still holds its header row, with the map, outside the window until then.
                         if (auto window = UIApplication::sharedApplication()->keyWindow()) window->layoutIfNeeded();
                         auto map = list->nearLocation()->mapView()->mapView();
                         if (!map->window()) {
                             *error = "the theater map is not on the screen";
                             return {};
                         }
                         // The farthest listed theater whose dot is the one a tap on it finds.
                         std::shared_ptr<Theater> tapped;
                         CGPoint where{};
                         const auto& theaters = *list->theaters();
                         for (auto it = theaters.rbegin(); it != theaters.rend() && !tapped; ++it) {
                             auto dot = map->viewForAnnotation(it->get());
                             if (!dot || dot->isHidden()) continue;
                             const CGPoint inMap = dot->center();
                             if (map->annotationAtPoint(inMap).get() != static_cast<MKAnnotation*>(it->get())) continue;
                             tapped = *it;
                             where = map->convertPoint_toView(inMap, nullptr);
                         }
                         if (!tapped) {
                             *error = "no theater dot to tap on the map";
                             return {};
                         }
                         const CGFloat before = list->tableView()->contentOffset().y;
                         host.tap(where);
                         // A short list may have nowhere to scroll to; the picture is taken either way.
                         Tour::waitUntil(host, [&] { return list->tableView()->contentOffset().y > before; }, 5);
                         // The rows scrolled into view ask for their driving times.
                         if (!Tour::waitUntil(host, [&] { return travelTimesShown(*list); }, Tour::kArrivalSeconds)) {
                             *error = "the driving times of the rows scrolled to did not show";
                             return {};
                         }
                         host.settle();
                         return delegate.inTheatersViewController()->className();
                     },
                     [](AppDelegate_Shared& delegate) {
                         openBar(delegate, false);
                         if (auto list = theaterList(delegate))
                             list->tableView()->setContentOffset_animated({0, -list->tableView()->contentInset().top}, false);
                     }});
    // A theater's showtimes: pushed on a phone, the right pane on a tablet.
    stops.push_back({"",
                     [](AppDelegate_Shared& delegate, HeadlessHost& host, std::string* error) -> std::string {
                         if (!atSampleTown(delegate, host, error)) return {};
                         auto list = theaterList(delegate);
                         auto first = list->theaterAtIndexPath(NSIndexPath::indexPathForRow_inSection(1, 0));
                         auto screen = delegate.inTheatersViewController();
                         screen->theaterSelected(first);
                         host.settle();
                         auto tablet = std::dynamic_pointer_cast<InTheatersViewController_iPad>(screen);
                         auto shown = tablet ? tablet->rightNavController()->topViewController()
                                             : screen->navigationController()->topViewController();
                         return shown ? shown->className() : std::string();
                     },
                     [](AppDelegate_Shared& delegate) { inTheatersTab(delegate); }});
    if (UIDeviceSettings::idiom() != UIUserInterfaceIdiomPad) {
        // The phone's theater details, with its travel time.
        stops.push_back({"",
                         [](AppDelegate_Shared& delegate, HeadlessHost& host, std::string* error) -> std::string {
                             if (!atSampleTown(delegate, host, error)) return {};
                             auto navigation = inTheatersTab(delegate);
                             auto first = theaterList(delegate)->theaterAtIndexPath(NSIndexPath::indexPathForRow_inSection(1, 0));
                             auto details = std::make_shared<TheaterDetailViewController_iPhone>(first);
                             navigation->pushViewController_animated(details, false);
                             Tour::waitUntil(host, [&] { return details->directionsLabel()->directionsLabel()->text().find(" min") != std::string::npos; },
                                     10);
                             host.settle();
                             return details->className();
                         },
                         [](AppDelegate_Shared& delegate) { inTheatersTab(delegate); }});
    }
    // No place known: the prompt (and, on a tablet, its pane).
    stops.push_back({"nolocation",
                     [](AppDelegate_Shared& delegate, HeadlessHost& host, std::string* error) -> std::string {
                         if (!inTheatersTab(delegate)) {
                             *error = "no In Theaters tab";
                             return {};
                         }
                         // Location use refused: the manager forgets the device's place. (Taking the
                         // position away would not do: the same position given back later is no move,
                         // so the next device's stops would never hear of it again.)
                         CLLocationSettings::setAuthorizationStatus(kCLAuthorizationStatusDenied);
                         auto manager = LocationDateManager::sharedInstance();
                         host.settle();
                         manager->setCurrentLocation(nullptr);
                         manager->setPlacemark(nullptr);
                         host.settle();
                         return delegate.inTheatersViewController()->className();
                     },
                     nullptr});
    return stops;
}
