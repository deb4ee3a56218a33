#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "UIKit/UIDeviceSettings.h"

class AppDelegate_Shared;
class HeadlessHost;
class Movie;
class UINavigationController;

// The program's tour: for each device, every screen the program has, one picture per screen and
// state, named "<device>-<ControllerClass>[-<state>].png", with an index page (index.html).
class Tour {
public:
    // One stop: how to reach the screen from the launched application. Answers the class name of the
    // controller shown (the picture's name), or an empty name with the reason when it cannot be reached.
    struct Stop {
        std::string state;  // empty for a screen's plain state
        std::function<std::string(AppDelegate_Shared& delegate, HeadlessHost& host, std::string* error)> visit;
        // Undoes what the visit changed, so the next stop starts from the tabs (optional).
        std::function<void(AppDelegate_Shared& delegate)> leave;
        // Whether the main loop settles between the visit and the picture; a visit that leaves an
        // animation at a chosen moment says no.
        bool settleBeforePicture = true;
    };

    // The stops of the tour, for the device the program runs as.
    static std::vector<Stop> stops();

    // Launches the application once per device, visits every stop (the first `stopLimit` only: a
    // short tour, as a benchmark's run once makes) and writes the pictures and the index into
    // `directory` (made when missing). Answers 0, or 1 with the reason in `message`.
    static int run(const std::string& directory, const std::vector<UIUserInterfaceIdiom>& devices,
                   std::string* message, size_t stopLimit = SIZE_MAX);

    // The featured tab's navigation controller, selected and back at its root: screens are pushed there.
    static std::shared_ptr<UINavigationController> featuredNavigation(AppDelegate_Shared& delegate);

    // Lets the main loop run until the condition holds or `seconds` have passed; answers the condition.
    static bool waitUntil(HeadlessHost& host, const std::function<bool()>& condition, double seconds);
    // How long what the host sends (lists, pages, posters, travel times) is waited for: as long as a
    // settle. It costs nothing when the host is quick; the sanitizer build on a loaded machine took
    // over half a minute for the sample town's theaters, and the tour then failed.
    static constexpr double kArrivalSeconds = 60;

    // The movie of that uid as the host describes it, waited for at most `seconds`; null when none
    // came by then. An answer that comes later lands in state of its own, never in this call's.
    static std::shared_ptr<Movie> fetchMovie(HeadlessHost& host, const std::string& uid, double seconds = kArrivalSeconds);

    // "phone" or "tablet".
    static std::string deviceName(UIUserInterfaceIdiom idiom);
};
