// The UI kit gallery: one page per piece of the framework's UI kit and its states.
//
//   gallery [--device phone|tablet] [--page NAME [--state NAME]]   in a window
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

} // namespace

static int galleryMain(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc), hostArguments;
    std::string snapshotDirectory, page, state;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        if (a == "--snapshots" && i + 1 < arguments.size()) snapshotDirectory = arguments[++i];
        else if (a == "--page" && i + 1 < arguments.size()) page = arguments[++i];
        else if (a == "--state" && i + 1 < arguments.size()) state = arguments[++i];
        else hostArguments.push_back(a);
    }
    if (!snapshotDirectory.empty()) return snapshots(snapshotDirectory, page);

    UIKitGallery gallery;
    return WindowHost::runTool("gallery", hostArguments, "UI Kit Gallery", [&] {
        if (page.empty() || !gallery.show(page, state.empty() ? galleryPages().front().states.front().name : state))
            gallery.show(0, 0);
    });
}

int main(int argc, char** argv) {
    // Work the command leaves in the background (loads, workers, timers) ends before exit destroys
    // what it uses.
    return ProcessShutdown::endMain("gallery", galleryMain(argc, argv));
}
