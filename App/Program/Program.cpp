#include "Program/Program.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string_view>

#include "AppSettings.h"
#include "CoreLocation/CLLocationSettings.h"
#include "System/ProcessMemory.h"
#include "System/ProcessShutdown.h"
#include "Foundation/NSURL.h"
#include "Hosts/HeadlessHost.h"
#include "Hosts/LocationSettingsPanel.h"
#include "Hosts/WindowHost.h"
#include "MediaPlayer/MPPlaybackPipeline.h"
#include "PJApplication.h"
#include "Program/EmbeddedContentHost.h"
#include "Program/PostersInView.h"
#include "Program/ProgramSettings.h"
#include "Program/Tour.h"
#include "Service/FavoritesLaunch.h"
#include "UIKit/UIApplicationMain.h"
#include "UIKit/UIDevice.h"
#include "UIKit/UIWindow.h"
#include "Utilities/QVLogger+StandardError.h"
#include "Utilities/QVLogger.h"

namespace {

// How long a headless picture waits at most for the posters in view (the sample host answers in
// milliseconds; a remote host may not answer at all).
constexpr double kPostersWait = 15;

struct Options {
    bool help = false;
    bool headless = false;
    std::optional<UIUserInterfaceIdiom> idiom;
    std::optional<CGFloat> scale;
    bool vsync = true;
    std::optional<std::string> openURL;
    std::optional<std::string> tourDirectory;
    std::vector<std::string> headlessArguments;  // --script, --script-file, --snapshot, --ax-dump
};

// What --scale and MB_SCREEN_SCALE take.
std::string scaleForm() {
    return "a number from " + std::to_string(int(UIDeviceSettings::kSmallestScreenScale)) + " to " +
           std::to_string(int(UIDeviceSettings::kLargestScreenScale));
}

std::optional<Options> parse(const std::vector<std::string>& arguments, std::string* error) {
    Options options;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= arguments.size()) {
                *error = argument + " needs a value";
                return std::nullopt;
            }
            return arguments[++i];
        };
        if (argument == "--help" || argument == "-h") {
            options.help = true;
        } else if (argument == "--headless") {
            options.headless = true;
        } else if (argument == "--no-vsync") {
            options.vsync = false;
        } else if (argument == "--device") {
            auto text = value();
            if (!text) return std::nullopt;
            auto idiom = UIDeviceSettings::parseIdiom(*text);
            if (!idiom || (*idiom != UIUserInterfaceIdiomPhone && *idiom != UIUserInterfaceIdiomPad)) {
                *error = "--device takes phone or tablet, not \"" + *text + "\"";
                return std::nullopt;
            }
            options.idiom = idiom;
        } else if (argument == "--scale") {
            auto text = value();
            if (!text) return std::nullopt;
            const auto scale = UIDeviceSettings::parseScreenScale(*text);
            if (!scale) {
                *error = "--scale takes " + scaleForm() + ", not \"" + *text + "\"";
                return std::nullopt;
            }
            options.scale = *scale;
        } else if (argument == "--open") {
            auto text = value();
            if (!text) return std::nullopt;
            options.openURL = *text;
        } else if (argument == "--tour") {
            auto text = value();
            if (!text) return std::nullopt;
            options.tourDirectory = *text;
            options.headless = true;
        } else if (argument == "--script" || argument == "--script-file" || argument == "--snapshot" ||
                   argument == "--ax-dump") {
            auto text = value();
            if (!text) return std::nullopt;
            options.headlessArguments.push_back(argument);
            options.headlessArguments.push_back(*text);
        } else if (argument.rfind("--", 0) == 0 && ProgramSettings::find(std::string_view(argument).substr(2))) {
            auto text = value();
            if (!text) return std::nullopt;
            ProgramSettings::apply(*ProgramSettings::find(std::string_view(argument).substr(2)), *text);
        } else {
            *error = "unknown option " + argument + " (see --help)";
            return std::nullopt;
        }
    }
    if (!options.headless && !options.headlessArguments.empty()) {
        *error = options.headlessArguments.front() + " needs --headless";
        return std::nullopt;
    }
    if (options.tourDirectory && !options.headlessArguments.empty()) {
        *error = options.headlessArguments.front() + " cannot go with --tour, which takes its own pictures";
        return std::nullopt;
    }
    return options;
}

// A setting whose value must read as a form of its own, and that form as a refusal names it.
struct ValueCheck {
    const char* option;
    bool (*accepts)(const std::string& value);
    std::string form;
};

const std::vector<ValueCheck>& valueChecks() {
    // Made once and never destroyed: the checks outlive whatever reads settings at exit.
    static const std::string& byteCount = *new std::string("a byte count from 1 to " + std::to_string(AppSettings::kLargestByteLimit));
    static const auto& checks = *new std::vector<ValueCheck>{
        {"max-feed-bytes", [](const std::string& value) { return AppSettings::parsedByteLimit(value).has_value(); },
         byteCount},
        {"max-image-bytes", [](const std::string& value) { return AppSettings::parsedByteLimit(value).has_value(); },
         byteCount},
        {"screen-size", [](const std::string& value) { return UIDeviceSettings::parseScreenSize(value).has_value(); },
         "a size in points, WIDTHxHEIGHT (e.g. 375x667), each from " + std::to_string(int(UIDeviceSettings::kSmallestScreenSide)) +
             " to " + std::to_string(int(UIDeviceSettings::kLargestScreenSide))},
        {"location",
         [](const std::string& value) {
             return CLLocationSettings::parsePosition(value).has_value() || CLLocationSettings::isNoPosition(value);
         },
         "\"latitude,longitude\" in degrees (latitude -90 to 90, longitude -180 to 180) or \"none\""},
        {"sync-interval", [](const std::string& value) { return parsedFavoritesSyncInterval(value).has_value(); },
         "a number of seconds from " + std::to_string(int(kShortestFavoritesSyncInterval)) + " to " +
             std::to_string(int(kLongestFavoritesSyncInterval))},
    };
    return checks;
}

// Routes a deep link once the tabs are up; answers whether a route took it.
bool openDeepLink(const std::string& text) {
    auto url = NSURL::URLWithString(text);
    auto application = UIApplication::sharedApplication();
    return url && application && application->handleOpenURL(url);
}

// With no content host configured, the built-in sample host serves everything the program asks. The
// other hosts follow the content host unless they are configured themselves.
std::unique_ptr<EmbeddedContentHost> startContentHostIfNeeded(std::string* error) {
    std::unique_ptr<EmbeddedContentHost> embedded;
    if (!ProgramSettings::configured("MB_CONTENT_HOST")) {
        embedded = EmbeddedContentHost::start(error);
        if (!embedded) return nullptr;
        ::setenv("MB_CONTENT_HOST", embedded->baseURL().c_str(), 1);
    }
    const std::string content = *ProgramSettings::configured("MB_CONTENT_HOST");
    for (const char* name : {"MB_PROBE_HOST", "MB_BAG_HOST", "MB_STORE_HOST"})
        if (!ProgramSettings::configured(name)) ::setenv(name, content.c_str(), 1);
    // The network check asks about the content host, unless the network is to look down: then the
    // usual probe host, which forced offline makes unreachable, shows the offline cover. The host's
    // port goes with its name, so that a host whose name does not resolve or whose server refuses
    // connections reads as offline, not only one behind a missing route.
    const bool forcedOffline = ProgramSettings::configured("MB_FORCE_OFFLINE").value_or("0") == "1";
    if (!ProgramSettings::configured("MB_REACHABILITY_PROBE_HOST") && !forcedOffline)
        if (auto url = NSURL::URLWithString(content); url && url->host() && !url->host()->empty()) {
            std::string host = *url->host();
            if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
            const int port = url->port().value_or(url->scheme() == std::optional<std::string>("https") ? 443 : 80);
            ::setenv("MB_REACHABILITY_PROBE_HOST", (host + ":" + std::to_string(port)).c_str(), 1);
        }
    return embedded;
}

}  // namespace

std::string Program::delegateClassName() {
    return UIDevice::currentDevice()->userInterfaceIdiom() == UIUserInterfaceIdiomPad ? "AppDelegate_iPad"
                                                                                       : "AppDelegate_iPhone";
}

bool Program::launch() {
    static char name[] = "movie-browser";
    static char* argv[] = {name, nullptr};
    if (!UIApplicationMainSetUp(1, argv, "PJApplication", delegateClassName())) return false;
    LocationSettingsPanel::install();
    return true;
}

std::string Program::usage() {
    std::ostringstream text;
    text << "usage: movie-browser [options]\n"
            "\n"
            "Shows the movie browser in a window, or runs it without one.\n"
            "\n"
            "  --device phone|tablet  the device to show (default phone; MB_DEVICE_IDIOM)\n"
            "  --scale N              pixels per point, a number from 1 to 4 (default 2; MB_SCREEN_SCALE)\n"
            "  --no-vsync             present frames without waiting for the display\n"
            "  --open URL             open a deep link once the tabs are up\n"
            "  --headless             run without a window\n"
            "  --script TEXT          (headless) actions to run, e.g. \"tap 'Top Charts'; wait 1\"\n"
            "  --script-file PATH     (headless) actions read from a file\n"
            "  --snapshot PATH        (headless) write the screen as PNG after the scripts\n"
            "  --ax-dump PATH         (headless) write what a screen reader reads after the scripts (.json: JSON)\n"
            "  --tour DIR             (headless) a picture of every screen on phone and tablet, with DIR/index.html\n"
            "  --help                 this text\n"
            "\n"
            "Settings (option, environment variable, default):\n";
    for (const auto& setting : ProgramSettings::all()) {
        text << "  --" << setting.option << " VALUE\n      " << setting.environment << "; default: " << setting.defaultValue
             << "\n      " << setting.description << "\n";
    }
    text << "\nWith no content host configured, the program starts its built-in sample content host on a free\n"
            "loopback port and uses it for every host setting left unset.\n";
    return text.str();
}

int Program::main(int argc, char** argv) {
    // Before any thread starts: an arena per thread keeps what each thread freed resident.
    ProcessMemory::useProgramSettings();
    // Background work (a favourites sync, a cache write, a builder thread, a poster load) may still be
    // running: end it before exit destroys the objects it uses.
    return ProcessShutdown::runMain("movie-browser", [&] { return run(argc, argv); });
}

int Program::run(int argc, char** argv) {
    std::string error;
    auto options = parse(std::vector<std::string>(argv + 1, argv + argc), &error);
    if (!options) {
        std::fprintf(stderr, "movie-browser: %s\n", error.c_str());
        return 2;
    }
    if (options->help) {
        std::fputs(usage().c_str(), stdout);
        return 0;
    }
    // What the program logs is its diagnostics, never its output: standard error, as for the tools.
    QVLoggerLogToStandardError(*QVLogger::sharedLogger());
    // Host settings are "http[s]://host[:port]": anything else is refused before anything starts.
    for (const auto& setting : ProgramSettings::all()) {
        const std::string_view option = setting.option;
        if (option.size() < 5 || option.substr(option.size() - 5) != "-host" || option == "reachability-host") continue;
        if (auto value = ProgramSettings::configured(setting.environment); value && !AppSettings::normalizedHost(*value)) {
            std::fprintf(stderr, "movie-browser: --%s (%s): \"%s\" is not an http or https host\n",
                         std::string(option).c_str(), std::string(setting.environment).c_str(), value->c_str());
            return 2;
        }
    }
    // So are settings whose value does not read as their form: given as an option or in the
    // environment alike, rather than left for the default to stand in silently.
    for (const ValueCheck& check : valueChecks()) {
        const ProgramSetting* setting = ProgramSettings::find(check.option);
        if (!setting) continue;
        if (auto value = ProgramSettings::configured(setting->environment); value && !check.accepts(*value)) {
            std::fprintf(stderr, "movie-browser: --%s (%s): \"%s\" is not %s\n", check.option,
                         std::string(setting->environment).c_str(), value->c_str(), check.form.c_str());
            return 2;
        }
    }
    // The scale's variable stands where --scale is not given: a bitmap of a thousand pixels per point
    // would not fit in memory.
    if (auto value = ProgramSettings::configured("MB_SCREEN_SCALE"); !options->scale && value && !UIDeviceSettings::parseScreenScale(*value)) {
        std::fprintf(stderr, "movie-browser: --scale (MB_SCREEN_SCALE): \"%s\" is not %s\n", value->c_str(), scaleForm().c_str());
        return 2;
    }
    if (options->idiom) UIDeviceSettings::setIdiom(*options->idiom);
    if (options->scale) UIDeviceSettings::setScreenScale(*options->scale);

    // The scripts are read before anything starts (the content host, GStreamer, the application): a
    // bad one is refused at once, having loaded and left nothing.
    HeadlessHost::Arguments headless;
    if (options->headless && !options->tourDirectory)
        if (const int status = HeadlessHost::readArguments(options->headlessArguments, &headless, &error); status != 0) {
            std::fprintf(stderr, "movie-browser: %s\n", error.c_str());
            return status;
        }

    auto contentHost = startContentHostIfNeeded(&error);
    if (!contentHost && !error.empty()) {
        std::fprintf(stderr, "movie-browser: cannot start the sample content host: %s\n", error.c_str());
        return 1;
    }

    // A trailer's first play would otherwise wait for GStreamer's start (in a fresh home a scan of
    // every plugin, seconds, made at the tap) and for the plugins of the trailers' WebM: they load
    // beside the launch, in a window, headless or on a tour alike. After the content host's start,
    // which names where the plugin registry is kept.
    MPPlaybackPipeline::startGStreamerInBackground({"typefindfunctions", "soup", "matroska", "vpx", "vorbis"});
    if (contentHost) contentHost->prepareClips();

    if (options->tourDirectory) {
        std::vector<UIUserInterfaceIdiom> devices = {UIUserInterfaceIdiomPhone, UIUserInterfaceIdiomPad};
        if (options->idiom) devices = {*options->idiom};
        const int status = Tour::run(*options->tourDirectory, devices, &error);
        if (status != 0) std::fprintf(stderr, "movie-browser: %s\n", error.c_str());
        else std::printf("tour written to %s/index.html\n", options->tourDirectory->c_str());
        return status;
    }

    if (options->headless) {
        std::string message;
        if (!launch()) return 1;
        HeadlessHost host;
        // Pictures and dumps show the screen as a user sees it once its posters have come.
        host.setReadyCondition(
            [] {
                UIWindow* window = UIWindow::keyWindow();
                return !window || PostersInView::loaded(*window);
            },
            kPostersWait);
        // The screen settles once before the deep link and the scripts: a screen that does not settle
        // within the bound ends the run then, where it was said and then waited for a second time.
        const int status = host.runArguments(headless, &message, [&](std::string* why) {
            if (!options->openURL || openDeepLink(*options->openURL)) return 0;
            *why = "cannot open " + *options->openURL + ": no screen of the application takes it";
            return 2;
        });
        if (status != 0) std::fprintf(stderr, "movie-browser: %s\n", message.c_str());
        UIApplicationMainFinish();
        return status;
    }

    WindowHost::Options windowOptions;
    windowOptions.vsync = options->vsync;
    windowOptions.accessibility = WindowHost::desktopAccessibilityWanted();
    WindowHost window(windowOptions);
    if (!window.open(&error)) {
        std::fprintf(stderr, "movie-browser: cannot open a window (%s); run with --headless instead\n", error.c_str());
        return 1;
    }
    if (!launch()) return 1;
    if (options->openURL && !openDeepLink(*options->openURL))
        std::fprintf(stderr, "movie-browser: ignored %s: no screen of the application takes it\n", options->openURL->c_str());
    const int status = window.run(std::nullopt, &error);
    UIApplicationMainFinish();
    return status;
}
