#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CoreGraphics/CGGeometry.h"
#include "Dispatch/MonotonicClock.h"
#include "Hosts/WindowHostBanner.h"
#include "Hosts/WindowHostEventWait.h"
#include "Hosts/WindowHostFramePacer.h"
#include "Hosts/WindowHostInput.h"
#include "UIKit/UIDeviceSettings.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
union SDL_Event;
class UIWindow;
class AtkBridge;
class WindowHostClipboard;
class WindowHostExternalDisplays;

// Shows the program in an SDL2 window: the screen's size in points times its scale, showing the key
// window's layer tree as the window renders it (UIWindow::renderIfNeeded, Cairo) through a streaming
// texture. Input goes through WindowHostInput (mouse as touches, wheel as scrolling, focus and
// minimizing as the application's states). Main thread only; one host at a time.
//
// The loop: take SDL's events, draw when WindowHostFramePacer says so (the key window dirty or the
// picture lost, the window visible, at most once per display refresh; with vsync the present waits
// for the refresh too), then run one turn of the main run loop, which waits until input, work, a
// timer or the next frame that is due: a still window sleeps. The run loop waits in SDL's own wait
// (WindowHostEventWait) where the video driver's wait blocks; elsewhere the host looks at SDL's queue
// every kInputPoll. The media clock runs in real time: the main loop ticks it while anything waits on
// it. The key window's needs-render handler wakes the loop when something changes.
//
// The host shows whatever key window the program (or a test) made; it neither makes windows nor
// starts the application. The window shows the key window's points at one zoom (window units per
// point): `--scale` when given, else the screen's scale made smaller where that would not fit the
// display's usable area (a phone at 2x is 1334 units tall, more than a 1080-line screen). The user
// may resize the window: the picture follows at the zoom that fits, kept in proportion and centred.
// When the interface turns (portrait to landscape), the window turns with it, keeping the size the user
// gave it (turned, unless the user already shaped it for the new orientation) and zooming the picture to
// fit. Ctrl+R turns the device a quarter, portrait to
// landscape and back; the interface follows when the front-most screen allows that orientation. While open it is the application's local-notification presenter: a
// notification delivered while the application is not active shows as a banner across the top of the
// window (WindowHostBanner) for 4 s, and a click on the banner opens it. With `Options::accessibility`
// the screen's elements are published to the desktop's screen readers (AtkBridge). Displays beside the
// window's own are external screens while the window is open (WindowHostExternalDisplays): a window a
// program puts on one (the media engine's video) fills that display. While open, the general
// pasteboard is the desktop's clipboard (WindowHostClipboard), both ways.
class WindowHost {
public:
    struct Options {
        // The device whose screen the window shows (phone or tablet); unset keeps the device settings.
        std::optional<UIUserInterfaceIdiom> idiom;
        // Pixels per point; unset keeps the device settings.
        std::optional<CGFloat> scale;
        // Wait for the display's refresh when presenting.
        bool vsync = true;
        // SDL's render driver ("software", "opengl", ...); empty lets SDL choose (software if that fails).
        std::string renderDriver;
        std::string title = "Movie Browser";
        // Publish the screen on the desktop's accessibility bus (AtkBridge) when a session bus answers;
        // without one, a line on stderr says so and the window runs without it.
        bool accessibility = false;
        // Escape that has nothing to go back from (no sheet or pushed screen) closes the window.
        bool escapeQuits = false;
        // The user making the window landscape-shaped (wider than tall) turns the device to
        // landscape, and back: the picture then fills the window the user made.
        bool turnWithWindowShape = false;
        // The program's name before its messages on stderr.
        std::string program = "movie-browser";
    };

    // Whether desktop screen readers should see a program's window: yes unless MB_ACCESSIBILITY is
    // "off". Every program with a window asks this, so they all appear on the accessibility bus.
    static bool desktopAccessibilityWanted();

    // Whether a window on SDL's video driver `driver` is one a person sees. When the display cannot
    // be opened (none is named, or its server is gone) SDL falls back to a driver that shows nothing
    // (`offscreen`, `dummy`), and a program would run on with no window and say nothing: such a
    // window is none, unless that driver is the one asked for, first in `requested`
    // (SDL_VIDEODRIVER, which may list drivers to try in turn), as tests ask for it.
    static bool showsOnADisplay(std::string_view driver, std::string_view requested);
    // What open() says then: that the display named by DISPLAY or WAYLAND_DISPLAY could not be
    // opened, or that none is named.
    static std::string noDisplayReason();

    // The command line of the program's window mode, after the program's own switches:
    //   --device phone|tablet   the device (and so the screen) to show
    //   --scale N               pixels per point, 1 to 4
    //   --no-vsync              present without waiting for the display
    // Answers false, with the reason, for anything else.
    static bool parseArguments(const std::vector<std::string>& arguments, Options* options, std::string* error);
    // MB_SCREEN_SCALE, where set, holds a scale --scale takes: false, with the reason, when it does
    // not. parseArguments checks it unless --scale is given; a tool that draws the screen without
    // parsing window options (its pictures, a scripted run) checks it with this.
    static bool checkScaleVariable(std::string* error);
    // Puts the options' device and scale into the device settings; open() does so too. A program that
    // builds its screens before the window opens (or draws them without one) applies them first.
    static void applyDeviceOptions(const Options& options);
    // Whether the host's option `name` is followed by a value (--device, --scale): a program that
    // gathers the host's options among its own takes the value along.
    static bool optionTakesValue(const std::string& name) { return name == "--device" || name == "--scale"; }

    // A developer tool's command line: its own switches (--sample, --snapshot DIR, --help or -h), the
    // host's options, parsed and their device applied (so screens made next are made for it), and
    // what remains (folders, files). Answers false, with the reason, when the host's options are bad.
    struct ToolCommandLine {
        bool sample = false;
        bool help = false;
        std::string snapshot;
        std::vector<std::string> operands;
        Options window;
    };
    static bool parseToolCommandLine(int argc, char** argv, ToolCommandLine* line, std::string* error);

    // A developer tool's window session: reads the host's options from `arguments` (status 2 when they
    // are bad), opens the window titled `title`, runs `build` (the tool's screens; the window exists by
    // then) and runs until the window closes, published to the desktop's screen readers
    // (desktopAccessibilityWanted). Errors go to standard error after "<program>: ". Answers the exit
    // status: 1 when no window opens or the run fails.
    static int runTool(const std::string& program, const std::vector<std::string>& arguments, const std::string& title,
                       const std::function<void()>& build = {});
    // The same with options already made.
    static int runTool(const std::string& program, Options options, const std::function<void()>& build = {});

    WindowHost();
    explicit WindowHost(Options options);
    ~WindowHost();
    WindowHost(const WindowHost&) = delete;
    WindowHost& operator=(const WindowHost&) = delete;

    // Applies the device options, starts SDL's video and opens the window. Answers false, with the
    // reason, when there is no display, it cannot be opened (showsOnADisplay) or SDL fails.
    bool open(std::string* error = nullptr);
    bool isOpen() const { return window_ != nullptr; }

    // Runs until the window is closed, the application asks to terminate or, when given, `seconds`
    // pass. Answers 0, or 1 when the window cannot be opened (reason in `message`).
    int run(std::optional<double> seconds = std::nullopt, std::string* message = nullptr);
    // One pass of the loop, waiting for the main loop's work at most until `limit`. Answers false once
    // the host should stop (window closed, termination asked).
    bool step(MonotonicClock::time_point limit);
    // Steps until `condition` holds (true) or `timeout` real seconds pass or the host stops (false).
    bool runUntil(const std::function<bool()>& condition, double timeout);

    // The window's size in pixels (screen points times the zoom, until the user resizes it).
    int pixelWidth() const { return pixelWidth_; }
    int pixelHeight() const { return pixelHeight_; }
    // Window units per point of the picture.
    CGFloat zoom() const { return zoom_; }
    // The zoom a window opens at when no scale was asked for: the screen's scale, or the largest
    // less that fits `points` in the display's usable size less the window's frame
    // (kFrameAllowance), never below a quarter (none known: the scale).
    static CGFloat fittingZoom(CGSize points, CGFloat scale, CGSize usable);
    // Window units the desktop's frame and title bar take around the picture.
    static constexpr CGSize kFrameAllowance{16, 48};
    const WindowHostFramePacer& pacer() const { return pacer_; }
    // How many passes of the loop (step) ran: each is one wake-up of the main thread.
    size_t stepCount() const { return steps_; }
    // How often the host looks at SDL's queue when the video driver's wait does not block (isActive()
    // of WindowHostEventWait false): SDL delivers pushed events and its signals (Ctrl+C) there.
    static constexpr std::chrono::milliseconds kInputPoll{100};
    WindowHostInput& input() { return *input_; }
    uint32_t windowID() const;
    bool isQuitRequested() const { return quit_; }

    // What the next frame would show, read back from the renderer as 32-bit ARGB pixels (row after
    // row, pixelWidth() wide). Empty when the window is not open.
    std::vector<uint32_t> readFrame();
    // The notification banner (nullptr while the window is closed).
    WindowHostBanner* banner() { return banner_.get(); }
    // The desktop accessibility bridge (nullptr when it is off or there is no session bus).
    AtkBridge* accessibility() { return accessibility_.get(); }

private:
    void watchKeyWindow();
    // Gives the window the key window's size (in pixels) when that has changed.
    void followKeyWindowSize(UIWindow* key);
    void turnDevice();
    void turnDeviceTo(bool landscape);
    bool draw(UIWindow* window);
    void composeFrame();
    // A click on the banner opens its notification; the button's release that follows is dropped.
    bool bannerTakesEvent(const SDL_Event& event);
    void close();
    // Starts the accessibility bridge on the open window (WindowHostAccessibility.cpp).
    void startAccessibility();

    Options options_;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    int textureWidth_ = 0, textureHeight_ = 0;
    CGRect textureFrame_{};  // where the key window sits, in screen points
    const UIWindow* textureWindow_ = nullptr;  // whose picture the texture holds
    int pixelWidth_ = 0, pixelHeight_ = 0;
    CGFloat scale_ = 1;
    CGFloat zoom_ = 1;
    CGSize shownPoints_{};  // the screen's size in points as the window last showed it
    // Takes a size the user gave the window: the picture zooms to fit it.
    void followWindowSize();
    CGRect pictureRect() const;
    WindowHostFramePacer pacer_;
    std::unique_ptr<WindowHostInput> input_;
    std::weak_ptr<UIWindow> watched_;
    std::unique_ptr<WindowHostBanner> banner_;
    SDL_Texture* bannerTexture_ = nullptr;
    int bannerWidth_ = 0, bannerHeight_ = 0;
    bool bannerShown_ = false;
    bool dropNextRelease_ = false;
    bool videoStarted_ = false;
    bool quit_ = false;
    bool placementMoved_ = false;  // the desktop moved or resized the window since the last step
    std::unique_ptr<AtkBridge> accessibility_;
    // The main run loop's wait while the window is open.
    std::unique_ptr<WindowHostEventWait> eventWait_;
    size_t steps_ = 0;
    // The other displays, as external screens (WindowHostExternalDisplays).
    std::unique_ptr<WindowHostExternalDisplays> externalDisplays_;
    // The desktop's clipboard behind the general pasteboard while the window is open.
    std::shared_ptr<WindowHostClipboard> clipboard_;
};
