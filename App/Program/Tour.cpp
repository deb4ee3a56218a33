/*
 * Walks the running application through a list of stops on each requested device, saving a picture
 * and an accessibility dump at each, then writes an index page of the pictures. A stop's visit
 * brings a screen up and answers the name used in the file names; an empty answer ends the whole
 * tour with the error it left. The stops of one device share a single launched application and run
 * in order, so a visit either starts from a tab's root or is followed by a leave step that undoes
 * it. The waiting helpers keep the host running until awaited content arrives or the time is up.
 */
#include "Tour.h"

#include <filesystem>
#include <fstream>

#include "AppDelegate_Shared.h"
#include "CacheManager.h"
#include "Foundation/NSBundle.h"
#include "Foundation/ValueObject.h"
#include "Hosts/HeadlessHost.h"
#include "Manager.h"
#include "MovieManager.h"
#include "MovieSummary.h"
#include "MovieSummaryCollectionViewController.h"
#include "NoWifiViewController.h"
#include "Program/PostersInView.h"
#include "Program/Program.h"
#include "Program/SegmentedContainerSample.h"
#include "Program/TourBrowsing.h"
#include "Program/TourFavorites.h"
#include "Program/TourMoviePage.h"
#include "Program/TourShowtimes.h"
#include "Program/TourSharing.h"
#include "Program/TourTrailers.h"
#include "Program/TourTheaters.h"
#include "Program/TourUIKit.h"
#include "RetrieverInterface.h"
#include "ThumbnailManager.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIApplicationMain.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UISegmentedControl.h"
#include "UIKit/UIWindow.h"

namespace {

// The screen a tab shows at its root.
Tour::Stop tabStop(size_t index) {
    // The index is captured by value and checked again here, because the visit runs long after the
    // list of stops was made.
    return {"", [index](AppDelegate_Shared& delegate, HeadlessHost& host, std::string* error) -> std::string {
                auto root = delegate.rootController();
                if (!root || index >= root->viewControllers().size()) {
                    *error = "no tab " + std::to_string(index);
                    return {};
                }
                root->setSelectedIndex(index);
                auto tab = root->selectedViewController();
                // Popping to the root takes away screens pushed earlier, so the picture shows the
                // tab itself. The name answered is then that of the root screen, not of the
                // navigation controller around it.
                if (auto navigation = std::dynamic_pointer_cast<UINavigationController>(tab)) {
                    navigation->popToRootViewControllerAnimated(false);
                    tab = navigation->topViewController();
                }
                // A tab whose content arrives late is shown once it has.
                if (tab && !waitForTabContent(*tab, host, error)) return {};
                return tab ? tab->className() : std::string();
            },
            nullptr};
}

// The segmented container with the sample pages, pushed in the last tab, showing one segment.
Tour::Stop segmentedContainerStop(long segment, std::string state) {
    return {std::move(state),
            [segment](AppDelegate_Shared& delegate, HeadlessHost&, std::string* error) -> std::string {
                auto root = delegate.rootController();
                auto navigation = root && !root->viewControllers().empty()
                                      ? std::dynamic_pointer_cast<UINavigationController>(root->viewControllers().back())
                                      : nullptr;
                if (!navigation) {
                    *error = "no navigation controller in the last tab";
                    return {};
                }
                // The subtraction cannot wrap below zero: a navigation controller was found above,
                // so there is at least one tab.
                root->setSelectedIndex(root->viewControllers().size() - 1);
                auto sample = std::make_shared<SegmentedContainerSample>();
                sample->loadViewIfNeeded();
                navigation->pushViewController_animated(sample, false);
                // Setting the index from code does not send UIKit's value-changed event, so
                // refreshSelection is called to make the container show the chosen page.
                sample->segmentedControl()->setSelectedSegmentIndex(segment);
                sample->refreshSelection();
                // Answers the container's name rather than the sample's, so the second segment is
                // saved on a phone as "phone-SegmentedControlContainerViewController-Ratings.png".
                return "SegmentedControlContainerViewController";
            },
            [](AppDelegate_Shared& delegate) {
                // The visit left the last tab selected, so popping the selected tab removes the
                // sample pushed there.
                auto root = delegate.rootController();
                if (auto navigation = root ? std::dynamic_pointer_cast<UINavigationController>(root->selectedViewController())
                                           : nullptr)
                    navigation->popToRootViewControllerAnimated(false);
            }};
}

// Keeps the last just-added list the content host sends.
class JustAddedReceiver : public NSObject, public RetrieverInterface {
public:
    // Removes itself as an observer before it is gone, so a late answer is not delivered to a
    // destroyed receiver.
    ~JustAddedReceiver() override { Manager::removeObserver_withName(this, ""); }
    void retrieved(const NSNotification& notification) override {
        if (notification.name() != ThumbnailManager::kJustAddedName) return;
        const Value list = ValueObject::valueForObject(notification.object());
        // Filled before the content is looked at, so an answer that is not a list still ends the
        // wait in movieListStop, as an empty list. Elements that are not movie summaries are
        // skipped, and a later answer replaces an earlier one.
        summaries.emplace();
        if (list.isArray())
            for (const Value& element : *list.asArray())
                if (auto summary = element.asObject<MovieSummary>()) summaries->push_back(summary);
    }
    // No value means nothing has arrived yet; an empty vector means an answer came without movies.
    std::optional<std::vector<std::shared_ptr<MovieSummary>>> summaries;
};


// A movie list screen given the content host's just-added movies in a style, or an empty list.
Tour::Stop movieListStop(const std::string& state, MovieSummaryCollectionViewStyle style, bool empty) {
    return {state,
            [style, empty](AppDelegate_Shared& delegate, HeadlessHost& host, std::string* error) -> std::string {
                auto navigation = Tour::featuredNavigation(delegate);
                if (!navigation) {
                    *error = "no navigation controller for the movie list";
                    return {};
                }
                auto screen = std::make_shared<MovieSummaryCollectionViewController>();
                screen->setTitle("Just Added");
                screen->collectionView()->setStyle(style);
                navigation->pushViewController_animated(screen, false);
                // The empty variant asks the content host for nothing, so it looks the same
                // whatever the host has to offer.
                if (empty) {
                    screen->collectionView()->setEmptyMessage(
                        NSBundle::mainBundle()->localizedStringForKey_value_table("MovieListEmptyMessage"));
                    screen->setMovieSummaries(std::vector<std::shared_ptr<MovieSummary>>{});
                    return screen->className();
                }
                // Held here for the whole visit, so the receiver is still alive when the answer
                // comes during the wait.
                auto receiver = std::make_shared<JustAddedReceiver>();
                ThumbnailManager::retrieveJustAdded(receiver);
                if (!Tour::waitUntil(host, [&] { return receiver->summaries.has_value(); }, Tour::kArrivalSeconds)) {
                    *error = "the just-added list did not arrive";
                    return {};
                }
                screen->setMovieSummaries(receiver->summaries);
                // The wait for posters that follows does not decide the stop: its result is
                // ignored, and if time runs out the picture is taken with the posters that did
                // load. Only a missing list fails the visit.
                host.settle();
                // The posters in view, as a user sees them once scrolling has settled.
                Tour::waitUntil(host, [&] { return PostersInView::loaded(*screen->collectionView()); }, Tour::kArrivalSeconds);
                return screen->className();
            },
            [](AppDelegate_Shared& delegate) { Tour::featuredNavigation(delegate); }};
}

}  // namespace

// Selects the first tab and pops it to its root, which is why movieListStop can also use it as its
// leave step and ignore the result. Answers null without a root controller or tabs, or when the
// first tab is not a navigation controller; in that last case the tab has still been selected.
std::shared_ptr<UINavigationController> Tour::featuredNavigation(AppDelegate_Shared& delegate) {
    auto root = delegate.rootController();
    if (!root || root->viewControllers().empty()) return nullptr;
    root->setSelectedIndex(0);
    auto navigation = std::dynamic_pointer_cast<UINavigationController>(root->selectedViewController());
    if (navigation) navigation->popToRootViewControllerAnimated(false);
    return navigation;
}

// Only the pad idiom counts as a tablet; anything else is named a phone.
std::string Tour::deviceName(UIUserInterfaceIdiom idiom) { return idiom == UIUserInterfaceIdiomPad ? "tablet" : "phone"; }

std::vector<Tour::Stop> Tour::stops() {
    std::vector<Stop> stops;
    // The tabs are counted in the running application, so this has to be called after launch.
    // Without a delegate or root controller the count is 0 and the tab stops are left out, while
    // the others are still listed.
    auto probe = AppDelegate_Shared::sharedDelegate();
    const size_t tabs = probe && probe->rootController() ? probe->rootController()->viewControllers().size() : 0;
    for (auto& stop : browsingTourStops()) stops.push_back(std::move(stop));
    for (size_t i = 0; i < tabs; ++i) stops.push_back(tabStop(i));
    stops.push_back(segmentedContainerStop(0, ""));
    stops.push_back(segmentedContainerStop(1, "Ratings"));
    // The movie list screen: the content host's just added movies as a grid and as rows, and empty.
    stops.push_back(movieListStop("grid", MovieSummaryCollectionViewStyleGrid, false));
    stops.push_back(movieListStop("rows", MovieSummaryCollectionViewStyleList, false));
    stops.push_back(movieListStop("empty", MovieSummaryCollectionViewStyleGrid, true));
    // The theater screens, at a sample town.
    for (auto& stop : theaterTourStops()) stops.push_back(std::move(stop));
    for (auto& stop : favoritesTourStops()) stops.push_back(std::move(stop));
    // The movie page: every section on both devices, the gallery, the reviews.
    for (auto& stop : moviePageTourStops()) stops.push_back(std::move(stop));
    // A movie's showtimes lists and the In Theaters panes with a row open, at a sample town.
    for (auto& stop : showtimesTourStops()) stops.push_back(std::move(stop));
    // The share sheet and the store page, opened from the movie page.
    for (auto& stop : sharingTourStops()) stops.push_back(std::move(stop));
    // The trailer player paused and its HD/SD choice.
    for (auto& stop : trailerTourStops()) stops.push_back(std::move(stop));
    // The cover over everything while the device is offline.
    stops.push_back({"", [](AppDelegate_Shared& delegate, HeadlessHost&, std::string*) -> std::string {
                         // The leave step sets the device online again; otherwise the stops that
                         // follow would run in the offline state.
                         delegate.setIsOnline(false);
                         return "NoWifiViewController";
                     },
                     [](AppDelegate_Shared& delegate) { delegate.setIsOnline(true); }});
    // The framework's UI kit pages of the gallery, in its window over the application.
    for (auto& stop : uikitTourStops()) stops.push_back(std::move(stop));
    return stops;
}

// Answers 0, or 1 with the reason in message. The stop limit applies to each device separately: a
// limit of 3 with two devices takes up to 6 pictures.
int Tour::run(const std::string& directory, const std::vector<UIUserInterfaceIdiom>& devices, std::string* message,
              size_t stopLimit) {
    std::error_code failed;
    // The error_code form reports a failure instead of throwing, and a directory that already
    // exists is not an error.
    std::filesystem::create_directories(directory, failed);
    if (failed) {
        *message = "cannot make " + directory + ": " + failed.message();
        return 1;
    }
    std::vector<std::string> pictures;
    for (UIUserInterfaceIdiom idiom : devices) {
        // Must come before the launch, which picks the application delegate by device.
        UIDeviceSettings::setIdiom(idiom);
        // The lists kept in memory are shaped for the device that fetched them (a phone's one
        // slideshow, a tablet's pair): the next device fetches its own, as it would on its own.
        CacheManager::instance()->clearCache();
        if (!Program::launch()) {
            *message = "the application could not be launched";
            return 1;
        }
        HeadlessHost host;
        std::string error;
        host.settle(&error);
        auto delegate = AppDelegate_Shared::sharedDelegate();
        // Built anew for each device, since the tabs it counts belong to the application just
        // launched.
        std::vector<Stop> tour = stops();
        if (tour.size() > stopLimit) tour.resize(stopLimit);
        for (const Stop& stop : tour) {
            const std::string controller = stop.visit(*delegate, host, &error);
            if (controller.empty()) {
                // Each failure inside this loop finishes the application before returning, so a
                // successful launch is matched by a finish on these paths too.
                UIApplicationMainFinish();
                *message = "tour: " + error;
                return 1;
            }
            // A stop with the flag off is pictured just as its visit left it.
            if (stop.settleBeforePicture) host.settle(&error);
            // On a tablet, the class MovieSummaryCollectionViewController with the state "rows"
            // gives "tablet-MovieSummaryCollectionViewController-rows.png". Stops that answer the
            // same class need different states, or the later picture overwrites the earlier one.
            std::string name = deviceName(idiom) + "-" + controller + (stop.state.empty() ? "" : "-" + stop.state) + ".png";
            if (!host.snapshot(directory + "/" + name, &error)) {
                UIApplicationMainFinish();
                *message = "tour: " + error;
                return 1;
            }
            pictures.push_back(name);
            // What a screen reader reads there, beside the picture.
            const std::string dump = directory + "/" + name.substr(0, name.size() - 4) + ".ax.txt";
            // The dump's path swaps the four characters of ".png" for ".ax.txt", so the two files
            // sort side by side. The dump has to be taken before leave changes the screen.
            if (!host.accessibilityDump(dump, &error)) {
                UIApplicationMainFinish();
                *message = "tour: " + error;
                return 1;
            }
            // Optional: the tab stops have no leave step, as each of them pops its own tab to the
            // root on arrival.
            if (stop.leave) stop.leave(*delegate);
        }
        // Ends this device's application before the next round launches another.
        UIApplicationMainFinish();
    }
    // Reached only when every device is done, so a tour that fails midway leaves its pictures but
    // writes no index.
    std::ofstream index(directory + "/index.html");
    index << "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Movie Browser tour</title>\n"
             "<style>body{background:#222;color:#ddd;font-family:sans-serif}figure{display:inline-block;margin:12px;"
             "vertical-align:top}img{max-height:640px;border:1px solid #444}</style></head><body>\n"
             "<h1>Movie Browser tour</h1>\n";
    // Bare file names work as image sources because the index lies in the same directory as the
    // pictures.
    for (const auto& name : pictures)
        index << "<figure><img src=\"" << name << "\" alt=\"" << name << "\"><figcaption>" << name
              << "</figcaption></figure>\n";
    index << "</body></html>\n";
    // A stream stays failed once it has failed, so a file that could not be opened also shows up
    // here.
    if (!index) {
        *message = "cannot write " + directory + "/index.html";
        return 1;
    }
    return 0;
}

bool Tour::waitUntil(HeadlessHost& host, const std::function<bool()>& condition, double seconds) {
    // The condition is tested before each wait, so one that already holds costs no time. The time
    // is the sum of the waits asked for, not a clock reading: 0.3 seconds means three tests with a
    // wait of 0.1 after each.
    for (double waited = 0; waited < seconds; waited += 0.1) {
        if (condition()) return true;
        host.wait(0.1);
    }
    // Catches a condition that came true during the last wait; with zero seconds this is the only
    // test.
    return condition();
}

std::shared_ptr<Movie> Tour::fetchMovie(HeadlessHost& host, const std::string& uid, double seconds) {
    // Shared with the completion: on a slow host it may run after this call gave up and returned.
    struct Fetch {
        // Kept apart from the movie so that an answer without a movie ends the wait at once
        // instead of using up the whole time.
        bool answered = false;
        std::shared_ptr<Movie> movie;
    };
    const auto fetch = std::make_shared<Fetch>();
    MovieManager::fetchMovieWithId_completion(uid, [fetch](std::shared_ptr<Movie> fetched) {
        fetch->movie = std::move(fetched);
        fetch->answered = true;
    });
    waitUntil(host, [&] { return fetch->answered; }, seconds);
    // Null stands both for no answer in time and for an answer without a movie; the caller cannot
    // tell them apart.
    return fetch->answered ? fetch->movie : nullptr;
}
