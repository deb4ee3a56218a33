#include "Program/TourUIKit.h"

#include <memory>
#include <string>

#include "AppDelegate_Shared.h"
#include "Gallery/UIKitGallery.h"
#include "Hosts/HeadlessHost.h"
#include "QuartzCore/CAMediaClock.h"
#include "UIKit/UIWindow.h"
#include "Utilities/QVDeviceSettings.h"

namespace {

// The framework's UI kit pages the tour shows, in the gallery's order of reading.
constexpr const char* kUIKitTourPages[] = {
    "expandinglabel", "segmented",  "marquee", "popoverchrome", "backdrop", "quicktable",
    "popup",          "searchbar",  "split",   "splitpop",      "segmentedview",
    "crossfade",      "fadein",     "slide",   "flip",          "boxflip",  "modal", "fliptransition",
};

// The gallery while one of its pages is pictured, and what it changed in the application.
struct UIKitGalleryVisit {
    std::unique_ptr<UIKitGallery> gallery;
    int statusBarOrientation = 1;
};

Tour::Stop uikitGalleryStop(const GalleryPage& page, const GalleryState& state) {
    auto visit = std::make_shared<UIKitGalleryVisit>();
    Tour::Stop stop{state.name,
                    [visit, pageName = page.name, stateName = state.name, captureAfter = state.captureAfter](
                        AppDelegate_Shared&, HeadlessHost& host, std::string* error) -> std::string {
                        visit->statusBarOrientation = QVDeviceSettings::statusBarOrientation();
                        // Fixed media times, as in the gallery's own snapshots: the clock moves only
                        // as the host steps it.
                        CAMediaClock::setFrozen(true);
                        visit->gallery = std::make_unique<UIKitGallery>();
                        if (!visit->gallery->show(pageName, stateName)) {
                            *error = "the gallery has no page " + pageName + " in state " + stateName;
                            return {};
                        }
                        if (captureAfter >= 0)
                            host.wait(captureAfter);
                        else
                            host.settle();  // an endless animation of the application behind is no failure
                        return "UIKitGallery-" + pageName;
                    },
                    [visit](AppDelegate_Shared& delegate) {
                        visit->gallery.reset();
                        CAMediaClock::setFrozen(false);
                        QVDeviceSettings::setStatusBarOrientation(visit->statusBarOrientation);
                        if (auto window = delegate.window()) window->makeKeyAndVisible();
                    }};
    // The visit leaves the page as it must be pictured: settling again would run a captured
    // animation to its end.
    stop.settleBeforePicture = false;
    return stop;
}

}  // namespace

std::vector<Tour::Stop> uikitTourStops() {
    std::vector<Tour::Stop> stops;
    for (const std::string name : kUIKitTourPages)
        for (const GalleryPage& page : galleryPages())
            if (page.name == name)
                for (const GalleryState& state : page.states) stops.push_back(uikitGalleryStop(page, state));
    return stops;
}
