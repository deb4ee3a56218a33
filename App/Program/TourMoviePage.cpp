/*
 * Builds the stops for a movie's page: its sections, its gallery and its critic reviews. findMovie
 * asks the host for one uid after another until a movie has what the stop needs, and openPage
 * hands that uid to tourOpenMoviePage, which opens the page in the featured tab and waits for its
 * data. The visits then open anything that goes on top and wait for the images. The leaves call
 * Tour::featuredNavigation for its effect, which is to bring that tab back to its root.
 */
#include "Program/TourMoviePage.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "AppDelegate_Shared.h"
#include "AsynchronousImageView.h"
#include "DetailsViewController_iPad.h"
#include "Hosts/HeadlessHost.h"
#include "Movie.h"
#include "NavigationUtil.h"
#include "Program/Tour.h"
#include "TrailersViewController_iPad.h"
#include "TrailersViewController_iPhone.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIDevice.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UIWindow.h"

namespace {

// The content host numbers its movies from this uid on.
constexpr int kFirstHostUid = 20001;
// Covers the uids 20001 to 20040. Each one may be waited for as long as kArrivalSeconds, so a host
// that answers none of them takes 40 times 60 seconds, or 40 minutes, to fail.
constexpr int kMoviesLookedAt = 40;

// The first movie of the host (by uid) that has what a stop wants, remembered by name for the next
// device (the host's catalogue is the same every time).
std::string findMovie(HeadlessHost& host, const std::string& name, const std::function<bool(const Movie&)>& wanted,
                      std::string* error) {
    // The key is the name alone, not the condition: using a name again with another condition
    // would answer the first one's movie. A search that finds nothing is not remembered and runs
    // again next time.
    static auto& found = *new std::map<std::string, std::string>();
    if (auto known = found.find(name); known != found.end()) return known->second;
    for (int uid = kFirstHostUid; uid < kFirstHostUid + kMoviesLookedAt; ++uid) {
        auto movie = Tour::fetchMovie(host, std::to_string(uid));
        // A movie that did not arrive is passed over just like one that does not fit.
        if (movie && wanted(*movie)) return found[name] = std::to_string(uid);
    }
    *error = "no movie of the content host is " + name;
    return {};
}

// Everything a page can show: showtimes, store items and a gallery.
bool isShowcase(const Movie& movie) {
    // One movie has to meet all of these, because the section stops and the gallery stop share the
    // one found as "a showcase".
    return movie.isInTheaters() && !movie.relatedContent().empty() && movie.hasGallery() && movie.splashPage();
}
// A movie without any tomatoes record counts as having no reviews, so it also suits the stop for
// none.
bool hasReviews(const Movie& movie) { return movie.tomatoes() && !movie.tomatoes()->reviews().empty(); }

// Every image view in the tree that shows has loaded (or `seconds` have passed).
void waitForImages(HeadlessHost& host, UIView& root, double seconds) {
    // Held in a std::function because the lambda calls itself for the subviews.
    std::function<bool(const UIView&)> loaded = [&](const UIView& view) {
        // A hidden view ends the search of its whole branch: its images are not in the picture,
        // and waiting for them could use up the time.
        if (view.isHidden()) return true;
        // An image view without a url has nothing to load and does not hold up the wait.
        if (auto image = dynamic_cast<const AsynchronousImageView*>(&view))
            if (image->url() && !image->loaded()) return false;
        for (const auto& subview : view.subviews())
            if (!loaded(*subview)) return false;
        return true;
    };
    // Lists make their cells when they are laid out: lay the tree out before each look.
    host.settle();
    // The result is not used: when the time is up, the picture is taken with the images that came.
    Tour::waitUntil(host, [&] {
        root.layoutIfNeeded();
        return loaded(root);
    }, seconds);
}

void turnInterface(UIInterfaceOrientation orientation) {
    if (UIWindow* window = UIWindow::keyWindow()) window->rotateToInterfaceOrientation_duration(orientation, 0);
}

// Opens the showcase movie's page at a section, as a poster tap does, and waits for it to fill.
std::shared_ptr<TrailersViewController> openPage(AppDelegate_Shared& delegate, HeadlessHost& host,
                                                 TrailersViewSection section, std::string* error,
                                                 const std::string& name = "a showcase", bool (*wanted)(const Movie&) = isShowcase) {
    // The name and the condition have to change together, since findMovie remembers by name. On an
    // empty uid it has already written the reason.
    const std::string uid = findMovie(host, name, wanted, error);
    return uid.empty() ? nullptr : tourOpenMoviePage(delegate, host, uid, section, error);
}

Tour::Stop sectionStop(std::string state, TrailersViewSection section, bool landscape) {
    return {std::move(state),
            [section, landscape](AppDelegate_Shared& delegate, HeadlessHost& host, std::string* error) -> std::string {
                auto page = openPage(delegate, host, section, error);
                if (!page) return {};
                // The page is turned after it has filled and before the image wait, so that images
                // brought in by the wider layout are waited for too.
                if (landscape) turnInterface(UIInterfaceOrientationLandscapeLeft);
                waitForImages(host, *page->view(), 15);
                return page->className();
            },
            [landscape](AppDelegate_Shared& delegate) {
                // The leave turns back only what its own visit turned, then empties the stack.
                if (landscape) turnInterface(UIInterfaceOrientationPortrait);
                Tour::featuredNavigation(delegate);
            }};
}

Tour::Stop galleryStop() {
    return {"", [](AppDelegate_Shared& delegate, HeadlessHost& host, std::string* error) -> std::string {
                auto page = openPage(delegate, host, TrailersViewSectionDetails, error);
                if (!page) return {};
                // The phone's page opens the gallery itself, while on a tablet the details
                // controller inside the page does. Both are asked for index 1.
                if (auto phone = std::dynamic_pointer_cast<TrailersViewController_iPhone>(page)) phone->openGalleryAtIndex(1);
                else if (auto tablet = std::dynamic_pointer_cast<TrailersViewController_iPad>(page))
                    tablet->detailsViewController()->openGalleryAtIndex(1);
                auto navigation = page->navigationController();
                host.settle();
                // The open call reports nothing, so success is read from the stack: if the page is
                // still on top, no gallery was pushed.
                if (!navigation || navigation->topViewController() == page) {
                    *error = "the gallery did not open";
                    return {};
                }
                waitForImages(host, *navigation->topViewController()->view(), 15);
                // The gallery's own class names the picture, as this stop has no state.
                return navigation->topViewController()->className();
            },
            [](AppDelegate_Shared& delegate) { Tour::featuredNavigation(delegate); }};
}

// The critic reviews of a movie that has some, or of one that has none, over its page.
Tour::Stop reviewsStop(bool some) {
    return {some ? "some" : "none",
            [some](AppDelegate_Shared& delegate, HeadlessHost& host, std::string* error) -> std::string {
                // Each case has a name of its own, because findMovie would otherwise give both the
                // same movie. The lambda captures nothing, which lets it convert to the plain
                // function pointer openPage takes.
                auto page = some ? openPage(delegate, host, TrailersViewSectionDetails, error, "reviewed", hasReviews)
                                 : openPage(delegate, host, TrailersViewSectionDetails, error, "without reviews",
                                            [](const Movie& movie) { return !hasReviews(movie); });
                if (!page) return {};
                if (auto phone = std::dynamic_pointer_cast<TrailersViewController_iPhone>(page)) phone->openRottenTomatoes();
                else if (auto tablet = std::dynamic_pointer_cast<TrailersViewController_iPad>(page))
                    tablet->detailsViewController()->openRottenTomatoes();
                host.settle();
                auto root = std::dynamic_pointer_cast<UIViewController>(delegate.rootController());
                // The reviews may be presented over the tabs or pushed above the page, depending
                // on the device; either one counts as open.
                const bool presented = root && root->presentedViewController();
                const bool pushed = page->navigationController() && page->navigationController()->topViewController() != page;
                if (!presented && !pushed) {
                    *error = "the reviews did not open";
                    return {};
                }
                // Starts from the window and not from the page, since presented reviews are not
                // inside the page's view.
                waitForImages(host, *UIWindow::keyWindow(), 10);
                // Written out because the reviews may be in either place. The state tells the two
                // pictures apart, as in "phone-RottenTomatoesViewController-some.png".
                return "RottenTomatoesViewController";
            },
            [](AppDelegate_Shared& delegate) {
                // A tablet shows the reviews over everything: they go first.
                if (auto root = std::dynamic_pointer_cast<UIViewController>(delegate.rootController()))
                    if (root->presentedViewController()) root->dismissViewControllerAnimated_completion(false);
                Tour::featuredNavigation(delegate);
            }};
}

}  // namespace

std::shared_ptr<TrailersViewController> tourOpenMoviePage(AppDelegate_Shared& delegate, HeadlessHost& host,
                                                          const std::string& uid, TrailersViewSection section,
                                                          std::string* error) {
    auto navigation = Tour::featuredNavigation(delegate);
    if (!navigation) {
        *error = "no navigation controller in the featured tab";
        return nullptr;
    }
    NavigationUtil::openTrailerWithUID_toSection_inNavController_popToRootViewController(uid, section, navigation, true);
    // Read straight after the call, so the page has to be on the stack by then. If something else
    // is on top the cast is null, and the stop fails at once with the same reason as a page that
    // never fills.
    auto page = std::dynamic_pointer_cast<TrailersViewController>(navigation->topViewController());
    if (!page || !Tour::waitUntil(host, [&] { return page->movieData() != nullptr; }, Tour::kArrivalSeconds)) {
        *error = "the movie page of " + uid + " did not fill";
        return nullptr;
    }
    return page;
}

std::vector<Tour::Stop> moviePageTourStops() {
    std::vector<Tour::Stop> stops;
    // Whatever is not a phone counts as a tablet and gets the landscape stop too.
    const bool tablet = UIDevice::currentDevice()->userInterfaceIdiom() != UIUserInterfaceIdiomPhone;
    // The first of these stops to run pays for the showcase search; the other sections and the
    // gallery take the remembered uid, but each opens the page afresh.
    stops.push_back(sectionStop("details", TrailersViewSectionDetails, false));
    if (tablet) stops.push_back(sectionStop("details-landscape", TrailersViewSectionDetails, true));
    stops.push_back(sectionStop("showtimes", TrailersViewSectionShowtimes, false));
    stops.push_back(sectionStop("related", TrailersViewSectionRelated, false));
    stops.push_back(galleryStop());
    stops.push_back(reviewsStop(true));
    stops.push_back(reviewsStop(false));
    return stops;
}
