/*
 * Builds two tour stops that open a movie page, wait until a share sheet or a store page is up
 * over it, and return the class name of what is shown. When an expected view or its data does not
 * come, the stop returns an empty string and puts the reason in `error`. The movie is found by
 * scanning the content host and is then kept for the life of the process. Leaving a stop takes
 * down what it put up and then goes back to the featured tab.
 */
#include "Program/TourSharing.h"

#include <array>
#include <memory>
#include <string>

#include "AppDelegate_Shared.h"
#include "Hosts/HeadlessHost.h"
#include "Movie.h"
#include "Posters.h"
#include "Program/TourMoviePage.h"
#include "SharePopoverOwner.h"
#include "ShareUtilActivityViewController.h"
#include "StoreProductPageUtil.h"
#include "TrailersViewController.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UIPopoverController.h"
#include "UIKit/UIViewController.h"

namespace {

// The content host numbers its movies from this uid on.
constexpr int kSharingTourFirstUid = 20001;
// With the first uid at 20001 and the end of the range excluded, the scan tries 20001 to 20040.
constexpr int kSharingTourMoviesLookedAt = 40;

// The first movie of the host with what the stop shows, remembered for the next device.
std::string sharingTourMovie(HeadlessHost& host, bool needsStore, std::string* error) {
    // Slot 0 keeps a movie that can be shared, slot 1 one that also has what the store stop needs.
    // An empty slot means none was found yet, so a failed search is not remembered and the next
    // call scans again. The array is never deleted, so no destructor runs on it at exit.
    static auto& found = *new std::array<std::string, 2>();
    std::string& known = found[needsStore ? 1 : 0];
    if (!known.empty()) return known;
    for (int uid = kSharingTourFirstUid; uid < kSharingTourFirstUid + kSharingTourMoviesLookedAt; ++uid) {
        const auto movie = Tour::fetchMovie(host, std::to_string(uid));
        // A uid that brings no movie is passed over like a movie without a share link or posters,
        // so a gap in the numbers does not end the scan.
        if (!movie || !movie->shareLink() || !movie->posters() || !movie->posters()->hasPosters()) continue;
        if (needsStore && (!movie->getRodudIrl() || movie->relatedContent().empty())) continue;
        // `known` refers into the array, so this assignment is what fills the slot: if 20003 is
        // the first match, later calls return "20003" without fetching.
        return known = std::to_string(uid);
    }
    *error = needsStore ? "no movie of the content host has a store page" : "no movie of the content host can be shared";
    return {};
}

std::shared_ptr<TrailersViewController> sharingTourOpenPage(AppDelegate_Shared& delegate, HeadlessHost& host,
                                                            TrailersViewSection section, bool needsStore,
                                                            std::string* error) {
    // An empty uid means sharingTourMovie has already written `error`, so callers just pass the
    // null page on.
    const std::string uid = sharingTourMovie(host, needsStore, error);
    return uid.empty() ? nullptr : tourOpenMoviePage(delegate, host, uid, section, error);
}

// The controller the root controller presents, if any.
std::shared_ptr<UIViewController> sharingTourPresented(AppDelegate_Shared& delegate) {
    auto root = std::dynamic_pointer_cast<UIViewController>(delegate.rootController());
    return root ? root->presentedViewController() : nullptr;
}

void sharingTourDismiss(AppDelegate_Shared& delegate) {
    // Does nothing when no controller is presented, so it can also follow a stop that never got as
    // far as presenting one.
    if (auto root = std::dynamic_pointer_cast<UIViewController>(delegate.rootController()))
        if (root->presentedViewController()) root->dismissViewControllerAnimated_completion(false);
}

// A tablet page's share popover.
std::shared_ptr<UIPopoverController> sharingTourPopover(const std::shared_ptr<TrailersViewController>& page) {
    // The cast gives null for a page that does not own a popover, and shareSheetStop then looks at
    // the root's presented controller instead.
    auto owner = std::dynamic_pointer_cast<SharePopoverOwner>(page);
    return owner ? owner->sharePopover() : nullptr;
}

Tour::Stop shareSheetStop() {
    // The page stays until the stop is left: a tablet's popover belongs to it.
    static auto& shown = *new std::weak_ptr<TrailersViewController>();
    return {"",
            [](AppDelegate_Shared& delegate, HeadlessHost& host, std::string* error) -> std::string {
                auto page = sharingTourOpenPage(delegate, host, TrailersViewSectionDetails, false, error);
                if (!page) return {};
                host.settle();
                page->displayShare();
                // Stored before the wait, so that leaving can still close the popover after a
                // time-out. The pointer is weak and does not itself keep the page alive.
                shown = page;
                std::shared_ptr<UIViewController> sheet;
                Tour::waitUntil(host, [&] {
                    // A popover that is not visible yet resets `sheet` to null, and a presented
                    // controller counts once its presentation is over, so a half-shown sheet does
                    // not end the wait.
                    if (auto popover = sharingTourPopover(page)) sheet = popover->isPopoverVisible() ? popover->contentViewController() : nullptr;
                    else if (auto presented = sharingTourPresented(delegate); presented && !presented->isBeingPresented())
                        sheet = presented;
                    return std::dynamic_pointer_cast<ShareUtilActivityViewController>(sheet) != nullptr;
                }, 10);
                // The wait's own result is not used: this cast covers both a time-out and a
                // different controller being up.
                if (!std::dynamic_pointer_cast<ShareUtilActivityViewController>(sheet)) {
                    *error = "the share sheet did not show";
                    return {};
                }
                return sheet->className();
            },
            [](AppDelegate_Shared& delegate) {
                // sharingTourDismiss looks at the root's presented controller, so the popover has
                // to be closed through its page.
                if (auto page = shown.lock())
                    if (auto popover = sharingTourPopover(page)) popover->dismissPopoverAnimated(false);
                sharingTourDismiss(delegate);
                Tour::featuredNavigation(delegate);
            }};
}

Tour::Stop storePageStop() {
    return {"",
            [](AppDelegate_Shared& delegate, HeadlessHost& host, std::string* error) -> std::string {
                // The page opened at its store items with the store page over it, as a store link does.
                if (!sharingTourOpenPage(delegate, host, TrailersViewSectionRelatedOpenStore, true, error)) return {};
                std::shared_ptr<SelfDelegatedStoreProductViewController> store;
                Tour::waitUntil(host, [&] {
                    // Assigned afresh at each poll, and null again if another controller or none
                    // is presented.
                    store = std::dynamic_pointer_cast<SelfDelegatedStoreProductViewController>(sharingTourPresented(delegate));
                    return store && store->itemIdentifier() && !store->isBeingPresented();
                }, 10);
                if (!store || !store->itemIdentifier()) {
                    *error = "the store page did not show its item";
                    return {};
                }
                // The item's title, kind, price and artwork from the host's store data.
                if (!Tour::waitUntil(host, [&] { return store->showsProductDetails(true); }, Tour::kArrivalSeconds)) {
                    *error = "the store page did not show its item's store data";
                    return {};
                }
                return store->className();
            },
            [](AppDelegate_Shared& delegate) {
                sharingTourDismiss(delegate);
                Tour::featuredNavigation(delegate);
            }};
}

}  // namespace

std::vector<Tour::Stop> sharingTourStops() { return {shareSheetStop(), storePageStop()}; }
