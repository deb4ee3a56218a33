/*
 * Builds the stops that bring the featured screen, its genre pickers, the search overlay and the
 * charts into view. A visit starts from tabRoot, which selects the tab and pops its stack, then
 * waits for content, and on a failed wait writes the reason and answers an empty name. The
 * matching leave closes or turns back what the visit opened. Because browsingTourStops reads the
 * number of charts from the running application's own screen, it has to be called after launch to
 * get the real count.
 */
#include "Program/TourBrowsing.h"

#include <functional>
#include <string>

#include "AppDelegate_Shared.h"
#include "FeaturedViewController_iPad.h"
#include "FeaturedViewController_iPhone.h"
#include "Hosts/HeadlessHost.h"
#include "MostPopularViewController.h"
#include "MovieSummary.h"
#include "MovieSummaryCollectionViewCell.h"
#include "Program/PostersInView.h"
#include "UIKit/UIBarButtonItem.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UINavigationItem.h"
#include "UIKit/UIPopoverController.h"
#include "UIKit/UISegmentedControl.h"
#include "UIKit/UIWindow.h"

namespace {

// In seconds, and a third of Tour::kArrivalSeconds. Each wait gets the whole allowance again:
// featuredReady makes three of them, so it can take about 60 seconds besides its settle.
constexpr double kContentWait = 20;

// The tour's wait, with the time the content host's lists and posters may take.
bool waitFor(HeadlessHost& host, const std::function<bool()>& condition, double seconds = kContentWait) {
    return Tour::waitUntil(host, condition, seconds);
}

// The root of tab `index`, back at the root of its navigation controller.
template <class Screen>
std::shared_ptr<Screen> tabRoot(AppDelegate_Shared& delegate, size_t index) {
    auto root = delegate.rootController();
    // The index is checked before it is selected: tab 1 needs at least two controllers here.
    if (!root || root->viewControllers().size() <= index) return nullptr;
    root->setSelectedIndex(index);
    auto navigation = std::dynamic_pointer_cast<UINavigationController>(root->selectedViewController());
    if (!navigation) return nullptr;
    // Popped without animation, because the next line reads the top controller at once and must
    // find the root there. When that root is not a Screen the answer is null, but the tab has been
    // switched all the same.
    navigation->popToRootViewControllerAnimated(false);
    return std::dynamic_pointer_cast<Screen>(navigation->topViewController());
}

// The featured screen with its list and slideshow on screen.
std::shared_ptr<FeaturedViewController> featuredReady(AppDelegate_Shared& delegate, HeadlessHost& host, std::string* error) {
    auto screen = tabRoot<FeaturedViewController>(delegate, 0);
    if (!screen) {
        *error = "no featured screen";
        return nullptr;
    }
    auto list = screen->featuredCollectionView();
    // This is the one wait here that fails the stop. The two further down ignore their result, so
    // a slow slideshow or poster costs time but the picture is still taken.
    if (!waitFor(host, [&] { return !list->movieSummaries().empty(); })) {
        *error = "the featured list did not arrive";
        return nullptr;
    }
    host.settle();
    const auto slideshow = list->featuredSlideshow();
    // Full opacity is asked for as well as a loaded centre image, so a slideshow caught halfway
    // through its fade does not count as ready. The centre view may still be null while the wait
    // polls.
    waitFor(host, [&] {
        const auto centre = slideshow->centerFeaturedItemView();
        return slideshow->alpha() == 1 && centre && centre->imageView()->loaded();
    });
    waitFor(host, [&] { return PostersInView::loaded(*list); });
    return screen;
}

void rotate(AppDelegate_Shared& delegate, UIInterfaceOrientation orientation) {
    // A duration of 0 turns the interface without an animation to wait for. With no window nothing
    // happens.
    if (auto window = delegate.window()) window->rotateToInterfaceOrientation_duration(orientation, 0);
}

Tour::Stop featuredStop(std::string state, UIInterfaceOrientation orientation) {
    return {std::move(state),
            [orientation](AppDelegate_Shared& delegate, HeadlessHost& host, std::string* error) -> std::string {
                // Turned before the waits, so that they judge the posters in view in the
                // orientation that is pictured.
                rotate(delegate, orientation);
                auto screen = featuredReady(delegate, host, error);
                return screen ? screen->className() : std::string();
            },
            [](AppDelegate_Shared& delegate) { rotate(delegate, UIInterfaceOrientationPortrait); }};
}

Tour::Stop genresStop() {
    return {"genres",
            [](AppDelegate_Shared& delegate, HeadlessHost& host, std::string* error) -> std::string {
                auto screen = featuredReady(delegate, host, error);
                if (!screen) return {};
                // The two device classes show their genres by different calls; the cast that
                // succeeds picks the right one.
                if (auto phone = std::dynamic_pointer_cast<FeaturedViewController_iPhone>(screen)) phone->showGenres();
                if (auto tablet = std::dynamic_pointer_cast<FeaturedViewController_iPad>(screen)) tablet->showGenrePopover();
                return screen->className();
            },
            [](AppDelegate_Shared& delegate) {
                auto screen = tabRoot<FeaturedViewController>(delegate, 0);
                if (auto tablet = std::dynamic_pointer_cast<FeaturedViewController_iPad>(screen)) tablet->closeGenrePopover();
                // The phone's picker goes up from the root of the tabs.
                auto root = std::dynamic_pointer_cast<UIViewController>(delegate.rootController());
                // The picker is presented by the tab controller, so popping the featured stack
                // does not remove it and it is dismissed here. The check skips this when nothing
                // is presented.
                if (root && root->presentedViewController()) root->dismissViewControllerAnimated_completion(false);
            }};
}

// The tablet genre popover turned to the grouped filters.
Tour::Stop groupedFiltersStop() {
    // The state is empty, so the picture's name has no third part:
    // "tablet-FilterViewController.png".
    return {"",
            [](AppDelegate_Shared& delegate, HeadlessHost& host, std::string* error) -> std::string {
                // When featuredReady fails it has already written the reason, and the cast of its
                // null is null again, so nothing is added to the error here.
                auto screen = std::dynamic_pointer_cast<FeaturedViewController_iPad>(featuredReady(delegate, host, error));
                if (!screen) return {};
                screen->showGenrePopover();
                auto navigation = std::dynamic_pointer_cast<UINavigationController>(screen->genrePopover()->contentViewController());
                auto groups = navigation ? navigation->topViewController()->navigationItem()->leftBarButtonItem() : nullptr;
                if (!groups) {
                    *error = "the genre popover offers no grouped filters";
                    return {};
                }
                // Fires the bar button's own action in place of a tap. The class name below is
                // written out because the filters sit inside the popover, while the screen in hand
                // is still the featured one.
                groups->sendAction();
                return "FilterViewController";
            },
            [](AppDelegate_Shared& delegate) {
                auto screen = tabRoot<FeaturedViewController>(delegate, 0);
                if (auto tablet = std::dynamic_pointer_cast<FeaturedViewController_iPad>(screen)) tablet->closeGenrePopover();
            }};
}

Tour::Stop searchStop(std::string state, bool found) {
    return {std::move(state),
            [found](AppDelegate_Shared& delegate, HeadlessHost& host, std::string* error) -> std::string {
                // A screen that comes back has at least one summary in its list, which the call to
                // front() below depends on.
                auto screen = featuredReady(delegate, host, error);
                if (!screen) return {};
                // The first word of the list's first title, or a word no title has.
                const std::string title = screen->featuredCollectionView()->movieSummaries().front()->title();
                // A title "Red River" gives the term "Red". A title without a space gives find()
                // no match, and substr then takes the whole title.
                const std::string term = found ? title.substr(0, title.find(' ')) : std::string("Zyzzogeton");
                screen->displaySearch();
                host.settle();
                const auto& bar = screen->searchBar();
                bar->becomeFirstResponder();
                bar->setText(term);
                // The term goes to the bar, where the picture shows it, and to the change handler,
                // which is what the wait below relies on.
                screen->searchBar_textDidChange(bar.get(), term);
                auto search = screen->searchViewController();
                // Compares the term the results belong to, not how many there are. The same wait
                // therefore serves the search that finds nothing, and results of an earlier term
                // do not end it.
                if (!waitFor(host, [&] { return search->searchTermForResultsShown() == term; })) {
                    *error = "no search results for " + term;
                    return {};
                }
                bar->resignFirstResponder();
                host.settle();
                waitFor(host, [&] { return PostersInView::loaded(*search->collectionView()); });
                return screen->className();
            },
            [](AppDelegate_Shared& delegate) {
                if (auto screen = tabRoot<FeaturedViewController>(delegate, 0)) screen->dismissSearch();
            }};
}

// There is no leave: each chart visit selects its own segment, so the one left behind does not
// matter to the next.
Tour::Stop chartStop(long segment, std::string state) {
    return {std::move(state),
            [segment](AppDelegate_Shared& delegate, HeadlessHost& host, std::string* error) -> std::string {
                auto screen = tabRoot<MostPopularViewController>(delegate, 1);
                if (!screen) {
                    *error = "no top charts screen";
                    return {};
                }
                screen->loadViewIfNeeded();
                // Waits for the mostPopular list whichever segment is wanted, and before the
                // segment is changed.
                if (!waitFor(host, [&] { return !screen->mostPopular()->collectionView()->movieSummaries().empty(); })) {
                    *error = "the charts did not arrive";
                    return {};
                }
                screen->segmentedControl()->setSelectedSegmentIndex(segment);
                // Called by hand after the index is set, so that currentViewController below is
                // the chart of the new segment.
                screen->segmentSelectionChange();
                host.settle();
                // A current controller of another class gives null, and the poster wait is
                // skipped.
                if (auto chart = std::dynamic_pointer_cast<MovieSummaryCollectionViewController>(screen->currentViewController()))
                    waitFor(host, [&] { return PostersInView::loaded(*chart->collectionView()); });
                return screen->className();
            },
            nullptr};
}

}  // namespace

std::vector<Tour::Stop> browsingTourStops() {
    std::vector<Tour::Stop> stops;
    if (UIDeviceSettings::idiom() == UIUserInterfaceIdiomPad) {
        stops.push_back(featuredStop("portrait", UIInterfaceOrientationPortrait));
        stops.push_back(featuredStop("landscape", UIInterfaceOrientationLandscapeLeft));
    } else {
        stops.push_back(featuredStop("slideshow", UIInterfaceOrientationPortrait));
    }
    stops.push_back(genresStop());
    if (UIDeviceSettings::idiom() == UIUserInterfaceIdiomPad) stops.push_back(groupedFiltersStop());
    stops.push_back(searchStop("search", true));
    stops.push_back(searchStop("search-none", false));
    const char* charts[] = {"popular", "boxoffice", "toprated", "store"};
    // Asking the live screen for its segments selects tab 1 as a side effect. Without a delegate
    // or a charts screen the count stays 4; a screen without a segmented control gives 0 and so no
    // chart stops.
    auto probe = AppDelegate_Shared::sharedDelegate();
    auto screen = probe ? tabRoot<MostPopularViewController>(*probe, 1) : nullptr;
    long segments = 4;
    if (screen) {
        screen->loadViewIfNeeded();
        segments = screen->segmentedControl() ? screen->segmentedControl()->numberOfSegments() : 0;
    }
    // The second bound keeps i inside the four names. With three segments the stops are popular,
    // boxoffice and toprated.
    for (long i = 0; i < segments && i < 4; ++i) stops.push_back(chartStop(i, charts[i]));
    return stops;
}
