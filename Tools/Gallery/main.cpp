// The UI kit gallery: one page per piece of the framework's UI kit and its states.
//
//   gallery [--device phone|tablet] [--page NAME [--state NAME]]   in a window (--help: every option)
//   gallery --snapshots DIR [--page NAME]                           PNGs of every page and state (or of
//                                                                   one page), for both devices, without
//                                                                   a display
#include <cstdio>
#include <string>
#include <vector>

#include "Foundation/NSDate.h"
#include "Foundation/NSLocale.h"
#include "Gallery/UIKitGallery.h"
#include "Hosts/HeadlessHost.h"
#include "Hosts/WindowHost.h"
#include "QuartzCore/CAMediaClock.h"
#include "UIKit/UIDeviceSettings.h"
#include "System/ProcessShutdown.h"

namespace {

int snapshots(const std::string& directory, const std::string& onlyPage) {
    // The same pictures on every run and machine: a fixed date and locale, a frozen media clock.
    NSDate::setClock([] { return kGallerySnapshotDate; });
    NSLocale::setCurrentLocaleIdentifier("en_US");
    CAMediaClock::setFrozen(true);
    for (const auto& [device, idiom] : {std::pair{"phone", UIUserInterfaceIdiomPhone}, std::pair{"tablet", UIUserInterfaceIdiomPad}}) {
        UIDeviceSettings::setIdiom(idiom);
        UIDeviceSettings::setScreenSize(std::nullopt);
        UIDeviceSettings::setScreenScale(2);
        HeadlessHost host;
        UIKitGallery gallery;
        std::string error;
        if (!gallery.writeSnapshots(host, directory, device, &error, onlyPage)) {
            std::fprintf(stderr, "gallery: %s\n", error.c_str());
            return 1;
        }
    }
    std::printf("gallery: snapshots written to %s\n", directory.c_str());
    return 0;
}

void printHelp() {
    std::printf(
        "usage: gallery [--page NAME [--state NAME]] [window options]\n"
        "       gallery --snapshots DIR [--page NAME]\n"
        "\n"
        "The UI kit's pages in a window, or their pictures.\n"
        "  --page NAME       open (or picture only) this page; without --state, its first state\n"
        "  --state NAME      open the page in this state\n"
        "  --snapshots DIR   write <device>-UIKitGallery-<page>-<state>.png for both devices, no display\n"
        "  -h, --help        this text\n"
        "window options:\n"
        "  --device phone|tablet   the device (and so the screen) to show\n"
        "  --scale N               pixels per point, 1 to 4\n"
        "  --no-vsync              present without waiting for the display\n"
        "keys: the header's arrows go to the previous and next page, the bottom bar picks the state.\n"
        "pages:");
    for (const auto& page : galleryPages()) std::printf(" %s", page.name.c_str());
    std::printf("\n");
}

} // namespace

static int galleryMain(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc), hostArguments;
    std::string snapshotDirectory, page, state;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        if (a == "--help" || a == "-h") {
            printHelp();
            return 0;
        }
        if ((a == "--snapshots" || a == "--page" || a == "--state") && i + 1 >= arguments.size()) {
            std::fprintf(stderr, "gallery: %s needs a value (see --help)\n", a.c_str());
            return 2;
        }
        // An empty folder would read as no --snapshots at all, and the window it then opens has no
        // display to show on.
        if (a == "--snapshots" && arguments[i + 1].empty()) {
            std::fprintf(stderr, "gallery: --snapshots needs a folder (see --help)\n");
            return 2;
        }
        if (a == "--snapshots") snapshotDirectory = arguments[++i];
        else if (a == "--page") page = arguments[++i];
        else if (a == "--state") state = arguments[++i];
        else hostArguments.push_back(a);
    }
    if (!page.empty() && !UIKitGallery::hasPage(page)) {
        std::fprintf(stderr, "gallery: no page named \"%s\" (--help lists them)\n", page.c_str());
        return 2;
    }
    if (!state.empty() && (page.empty() || !UIKitGallery::hasPage(page, state))) {
        std::fprintf(stderr, "gallery: page \"%s\" has no state named \"%s\"\n", page.c_str(), state.c_str());
        return 2;
    }
    // The pictures are drawn at their own scale, yet a scale in the environment that no window
    // takes is refused as the window refuses it.
    if (std::string error; !WindowHost::checkScaleVariable(&error)) {
        std::fprintf(stderr, "gallery: %s\n", error.c_str());
        return 2;
    }
    if (!snapshotDirectory.empty()) return snapshots(snapshotDirectory, page);

    UIKitGallery gallery;
    return WindowHost::runTool("gallery", hostArguments, "UI Kit Gallery", [&] {
        if (page.empty()) gallery.show(0, 0);
        else gallery.show(page, state);
    });
}

int main(int argc, char** argv) {
    // Work the command leaves in the background (loads, workers, timers) ends before exit destroys
    // what it uses.
    return ProcessShutdown::runMain("gallery", [&] { return galleryMain(argc, argv); });
}
