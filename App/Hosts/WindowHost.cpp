/*
 * Shows the program's key UIWindow in an SDL window on the desktop and feeds SDL's events back to
 * it. open() sets up video, window, renderer, input, banner, accessibility and clipboard, and
 * close() takes them down in an order their dependencies demand. Between them step() is one turn
 * of the main loop: it handles waiting events, brings window and interface to the same size, draws
 * if the pacer agrees, then lets the main run loop wait until the next thing is due. The pacer is
 * the shared switch for redrawing: code that changes the picture invalidates it. Command-line
 * helpers and runTool() wrap this for whole programs.
 */
#include "Hosts/WindowHost.h"

#define SDL_MAIN_HANDLED
#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cctype>
#include <cstdlib>
#include <string_view>

#include "CoreGraphics/CGContext.h"
#include "Foundation/NSRunLoop.h"
#include "Hosts/AtkBridge.h"
#include "Hosts/HostSupport.h"
#include "Hosts/WindowHostClipboard.h"
#include "Hosts/WindowHostExternalDisplays.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UILocalNotification.h"
#include "UIKit/UIDevice.h"
#include "UIKit/UIPasteboard.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UIViewController.h"
#include "UIKit/UIWindow.h"

using host_support::after;
using host_support::Clock;
using host_support::setError;


// Sorts a tool's arguments into its own flags, operands, and window options, which parseArguments
// then checks. Any other argument that starts with "--" is passed on, so unknown options are
// reported there; one with a single dash, except -h, is an operand. On failure the output may
// already be partly filled.
bool WindowHost::parseToolCommandLine(int argc, char** argv, ToolCommandLine* line, std::string* error) {
    // Skips the program's name, so argc must be at least 1.
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    std::vector<std::string> hostArguments;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        if (a == "--sample") line->sample = true;
        else if (a == "--snapshot") {
            // Without a name the tool would open a window instead (and wait for ever with no display).
            if (i + 1 >= arguments.size() || arguments[i + 1].empty()) {
                setError(error, "--snapshot needs a name: where its pictures go");
                return false;
            }
            line->snapshot = arguments[++i];
        }
        else if (a == "--help" || a == "-h") line->help = true;
        else if (a.rfind("--", 0) == 0) {
            hostArguments.push_back(a);
            // The value moves along with its option, or it would be taken for an operand. If it is
            // missing, the option goes alone and parseArguments reports that.
            if (optionTakesValue(a) && i + 1 < arguments.size()) hostArguments.push_back(arguments[++i]);
        } else {
            line->operands.push_back(a);
        }
    }
    if (!parseArguments(hostArguments, &line->window, error)) return false;
    // The device settings take effect as soon as the command line is accepted, even if the tool
    // never opens a window.
    applyDeviceOptions(line->window);
    return true;
}

// Works on a copy that starts from the caller's options, so arguments not given keep their earlier
// values and a failure changes nothing. With null options it only checks the arguments.
bool WindowHost::parseArguments(const std::vector<std::string>& arguments, Options* options, std::string* error) {
    Options parsed = options ? *options : Options{};
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& name = arguments[i];
        if (name == "--no-vsync") {
            parsed.vsync = false;
            continue;
        }
        if (!optionTakesValue(name)) {
            setError(error, "unknown option " + name + " (expected --device, --scale or --no-vsync)");
            return false;
        }
        if (i + 1 >= arguments.size()) {
            setError(error, name + " needs a value");
            return false;
        }
        const std::string& value = arguments[++i];
        if (name == "--device") {
            auto idiom = UIDeviceSettings::parseIdiom(value);
            if (!idiom || (*idiom != UIUserInterfaceIdiomPhone && *idiom != UIUserInterfaceIdiomPad)) {
                setError(error, "--device must be phone or tablet, not " + value);
                return false;
            }
            // Reached only for phone and tablet; another idiom that parseIdiom knows has been
            // refused above.
            parsed.idiom = idiom;
        } else {
            // Every value-taking option other than --device lands here as the scale, so a new
            // option of that sort needs its own branch before this one.
            const auto scale = UIDeviceSettings::parseScreenScale(value);
            if (!scale) {
                setError(error, "--scale must be a number from 1 to 4, not " + value);
                return false;
            }
            parsed.scale = *scale;
        }
    }
    // The scale's variable stands where --scale is not given, and is held to the same range.
    if (!parsed.scale && !checkScaleVariable(error)) return false;
    if (options) *options = std::move(parsed);
    return true;
}

// Only checks the variable and stores nothing. Unset and empty both count as not given.
bool WindowHost::checkScaleVariable(std::string* error) {
    const char* variable = std::getenv("MB_SCREEN_SCALE");
    if (!variable || !*variable || UIDeviceSettings::parseScreenScale(variable)) return true;
    setError(error, std::string("--scale (MB_SCREEN_SCALE) must be a number from 1 to 4, not ") + variable);
    return false;
}

// Answers the exit status: 2 for bad arguments, otherwise what the other runTool answers.
int WindowHost::runTool(const std::string& program, const std::vector<std::string>& arguments, const std::string& title,
                        const std::function<void()>& build) {
    Options options;
    std::string error;
    if (!parseArguments(arguments, &options, &error)) {
        std::fprintf(stderr, "%s: %s\n", program.c_str(), error.c_str());
        return 2;
    }
    options.title = title;
    return runTool(program, std::move(options), build);
}

// Accessibility is on unless the variable is exactly "off"; an empty value or "OFF" leaves it on.
bool WindowHost::desktopAccessibilityWanted() {
    const char* setting = std::getenv("MB_ACCESSIBILITY");
    return !setting || std::string_view(setting) != "off";
}

// Opens the window, builds the interface, and runs until the user quits. The host lives on this
// function's stack, so its destructor closes the window on every return. A window that cannot open
// gives status 1.
int WindowHost::runTool(const std::string& program, Options options, const std::function<void()>& build) {
    options.program = program;
    options.accessibility = desktopAccessibilityWanted();
    WindowHost host(std::move(options));
    std::string error;
    if (!host.open(&error)) {
        std::fprintf(stderr, "%s: %s\n", program.c_str(), error.c_str());
        return 1;
    }
    // Runs after open(), so the device options are applied and the notification presenter is in
    // place when the interface is built.
    if (build) build();
    std::string message;
    // run() calls open() again, which returns at once because the window is already there. No time
    // limit is given.
    const int status = host.run(std::nullopt, &message);
    if (status != 0) std::fprintf(stderr, "%s: %s\n", program.c_str(), message.c_str());
    return status;
}

WindowHost::WindowHost() : WindowHost(Options{}) {}

WindowHost::WindowHost(Options options) : options_(std::move(options)) {}

WindowHost::~WindowHost() { close(); }

// Undoes whatever part of open() has happened, so it also serves when open() fails halfway, and a
// second call finds nothing left to release.
void WindowHost::close() {
    eventWait_.reset();  // before SDL's events stop
    if (clipboard_) {
        // The pasteboard stays in the process once SDL's video has stopped.
        UIPasteboard::generalPasteboard()->setDesktopClipboard(nullptr);
        clipboard_->close();
        clipboard_.reset();
    }
    accessibility_.reset();
    externalDisplays_.reset();
    // The watched window is held weakly and may be gone already; if it lives on, it must no longer
    // wake the loop for this host.
    if (auto window = watched_.lock()) window->setNeedsRenderHandler({});
    watched_.reset();
    // The presenter holds a bare pointer to this host, so it has to be removed before the host
    // goes. open() creates the banner right before setting it, which makes the banner the sign
    // that it is set.
    if (banner_) UIApplication::sharedApplication()->setLocalNotificationPresenter(nullptr);
    banner_.reset();
    // Textures belong to the renderer, and the renderer to the window, so they are destroyed in
    // that order.
    if (bannerTexture_) SDL_DestroyTexture(bannerTexture_);
    bannerTexture_ = nullptr;
    if (texture_) SDL_DestroyTexture(texture_);
    textureWindow_ = nullptr;
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    texture_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
    // Set only after SDL's video has started, so a start that failed is not matched by a stop.
    if (videoStarted_) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        SDL_Quit();
        videoStarted_ = false;
    }
}

// Passes on only what was given; an absent option leaves the present device setting alone.
void WindowHost::applyDeviceOptions(const Options& options) {
    if (options.idiom) UIDeviceSettings::setIdiom(*options.idiom);
    if (options.scale) UIDeviceSettings::setScreenScale(*options.scale);
}

// Safe to call on an open host, where it does nothing and answers true. Each failure after video
// has started goes through close(), so a failed call leaves no half-open window and can be
// repeated.
bool WindowHost::open(std::string* error) {
    if (window_) return true;
    // Comes before the screen is read, so that the size and scale taken from it reflect the
    // options.
    applyDeviceOptions(options_);
    const auto screen = UIScreen::mainScreen();
    const CGSize points = screen->bounds().size;
    scale_ = screen->scale();

    // SDL_MAIN_HANDLED keeps SDL from supplying its own main(), and SDL then expects this call
    // before it is initialised.
    SDL_SetMainReady();
    // A desktop compositor stays on for this window (SDL would turn it off by default).
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    // A picture shown smaller or larger than it was drawn is filtered, not sampled.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        setError(error, std::string("cannot start SDL video: ") + SDL_GetError());
        return false;
    }
    videoStarted_ = true;
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* requested = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    // SDL can start successfully on a driver that shows nothing. Without this check the program
    // would run with a window no one can see.
    if (!showsOnADisplay(driver ? driver : "", requested ? requested : "")) {
        setError(error, noDisplayReason());
        close();
        return false;
    }
    // Window units per point. A scale given in the options is used as it is, even if the window
    // outgrows the display; otherwise the picture is made to fit. If the usable area is unknown,
    // the zero size makes fittingZoom() return the screen's scale.
    zoom_ = scale_;
    if (!options_.scale) {
        SDL_Rect usable{};
        const bool known = SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0;
        zoom_ = fittingZoom(points, scale_, known ? CGSizeMake(usable.w, usable.h) : CGSizeZero);
    }
    shownPoints_ = points;
    // A screen 320 points wide at zoom 1.5 gives 480 units; the lower bound of 1 keeps the size
    // valid for SDL.
    pixelWidth_ = std::max(1, static_cast<int>(std::lround(points.width * zoom_)));
    pixelHeight_ = std::max(1, static_cast<int>(std::lround(points.height * zoom_)));
    window_ = SDL_CreateWindow(options_.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, pixelWidth_, pixelHeight_,
                               SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
    if (!window_) {
        setError(error, std::string("cannot open the window: ") + SDL_GetError());
        close();
        return false;
    }
    // The hint is read when a renderer is created, so it must be set before that.
    if (!options_.renderDriver.empty()) SDL_SetHint(SDL_HINT_RENDER_DRIVER, options_.renderDriver.c_str());
    const Uint32 vsync = options_.vsync ? SDL_RENDERER_PRESENTVSYNC : 0;
    // Drawing in software is the fallback when no accelerated renderer can be made. It is created
    // without the vsync flag.
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | vsync);
    if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer_) {
        setError(error, std::string("cannot draw into the window: ") + SDL_GetError());
        close();
        return false;
    }

    // SDL reports a rate of 0 when it does not know it, so the window's display mode is asked
    // first, then the current mode of the display it is on. If both fail, the pacer is handed a
    // rate that is not positive and must cope with it.
    SDL_DisplayMode mode{};
    int rate = 0;
    if (SDL_GetWindowDisplayMode(window_, &mode) == 0) rate = mode.refresh_rate;
    if (rate <= 0) {
        const int display = SDL_GetWindowDisplayIndex(window_);
        if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0) rate = mode.refresh_rate;
    }
    pacer_ = WindowHostFramePacer(rate);

    // The size is read back because the desktop may have given the window another one than asked
    // for, and mouse positions arrive in the units of the real window.
    int unitsWide = 0, unitsHigh = 0;
    SDL_GetWindowSize(window_, &unitsWide, &unitsHigh);
    input_ = std::make_unique<WindowHostInput>(points, CGSizeMake(unitsWide, unitsHigh));
    input_->setWindowID(SDL_GetWindowID(window_));
    banner_ = std::make_unique<WindowHostBanner>(points.width);
    UIApplication::sharedApplication()->setLocalNotificationPresenter(
        [this](const std::shared_ptr<UILocalNotification>& notification) {
            if (!banner_) return;
            banner_->show(notification, Clock::now());
            // Both calls are needed: the first makes the pacer draw although no view has changed,
            // the second ends the run loop's wait so that it happens now.
            pacer_.invalidate();
            NSRunLoop::mainRunLoop()->wakeUp();
        });
    // Lets a host that was quit and closed be opened and run again.
    quit_ = false;
    if (options_.accessibility) startAccessibility();
    externalDisplays_ = std::make_unique<WindowHostExternalDisplays>();
    externalDisplays_->sync(SDL_GetWindowDisplayIndex(window_));
    eventWait_ = std::make_unique<WindowHostEventWait>();
    // Copying in the program reaches the other programs of the desktop, and what they copy reaches it.
    clipboard_ = std::make_shared<WindowHostClipboard>();
    UIPasteboard::generalPasteboard()->setDesktopClipboard(clipboard_);
    // The closure owns a share of the clipboard object, so it stays valid even after close() has
    // dropped the host's own.
    input_->setPrimarySelection([clipboard = clipboard_] { return clipboard->primarySelectionText(); });
    return true;
}

// A driver without a picture is accepted only if it was asked for by name, as in automated runs.
// With driver "dummy", a request of "dummy,x11" answers true, while "x11,dummy" or an empty
// request answers false. Letter case does not matter.
bool WindowHost::showsOnADisplay(std::string_view driver, std::string_view requested) {
    auto same = [](std::string_view a, std::string_view b) {
        return a.size() == b.size() &&
               std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y)); });
    };
    if (!same(driver, "offscreen") && !same(driver, "dummy")) return true;
    // SDL_VIDEODRIVER may list drivers to try in turn: only its first is asked for.
    std::string_view first = requested.substr(0, requested.find(','));
    while (!first.empty() && first.front() == ' ') first.remove_prefix(1);
    while (!first.empty() && first.back() == ' ') first.remove_suffix(1);
    return same(first, driver);
}

// Tells apart the two usual causes: no display variable is set, or one is set but could not be
// used. In the second case the values are listed, as in "DISPLAY is :0".
std::string WindowHost::noDisplayReason() {
    std::string named;
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(variable);
        if (!value || !*value) continue;
        named += (named.empty() ? "" : ", ") + std::string(variable) + " is " + value;
    }
    if (named.empty()) return "there is no display: neither DISPLAY nor WAYLAND_DISPLAY is set";
    return "the display could not be opened: " + named;
}

// Never enlarges beyond the given scale. With scale 2, a screen 1024 points high and 1000 units of
// height left after the frame allowance, the zoom is about 0.98, unless the width allows less.
CGFloat WindowHost::fittingZoom(CGSize points, CGFloat scale, CGSize usable) {
    CGFloat zoom = scale;
    if (points.width <= 0 || points.height <= 0 || usable.width <= 0 || usable.height <= 0) return zoom;
    // The largest picture that fits with the window's own frame and title bar, in the device's
    // shape. No rounding to steps: a tablet rounded down to a quarter step opened at three
    // quarters of what fits, with text too small to read.
    zoom = std::min({zoom, (usable.width - kFrameAllowance.width) / points.width,
                     (usable.height - kFrameAllowance.height) / points.height});
    // The floor keeps the zoom positive when the display is smaller than the frame allowance; the
    // window may then be larger than the display.
    return std::max<CGFloat>(zoom, 0.25);
}

CGRect WindowHost::pictureRect() const {
    return WindowHostInput::pictureRectIn(shownPoints_, CGSizeMake(pixelWidth_, pixelHeight_));
}

// 0 is never the ID of a real SDL window, so it stands for no window.
uint32_t WindowHost::windowID() const { return window_ ? SDL_GetWindowID(window_) : 0; }

// Keeps the render handler on one window at a time, the current key window. Called in every step,
// because the program may change its key window at any moment; if it has not, nothing happens.
void WindowHost::watchKeyWindow() {
    UIWindow* key = UIWindow::keyWindow();
    auto watched = watched_.lock();
    if (watched.get() == key) return;
    // The old window stays in the program and would otherwise go on waking the loop for changes
    // that are not shown.
    if (watched) watched->setNeedsRenderHandler({});
    watched_.reset();
    pacer_.invalidate();  // another window is shown
    if (!key) return;
    // Turns the bare pointer into shared ownership so that a weak reference can be kept; the cast
    // holds because the view is the UIWindow itself.
    auto window = std::static_pointer_cast<UIWindow>(key->sharedView());
    // A change in the tree ends the main loop's wait, so the frame is drawn without delay.
    window->setNeedsRenderHandler([] { NSRunLoop::mainRunLoop()->wakeUp(); });
    watched_ = window;
}

// Fits the desktop window to the interface when the key window's size in points changes.
// followWindowSize() works the other way round.
void WindowHost::followKeyWindowSize(UIWindow* key) {
    if (!key) return;
    const CGSize points = key->bounds().size;
    if (points == shownPoints_ || points.width <= 0 || points.height <= 0) return;
    const bool landscape = points.width > points.height;
    const bool turned = landscape != (shownPoints_.width > shownPoints_.height);
    shownPoints_ = points;
    // Without a turn the zoom stays and the window takes on the new shape at the same
    // magnification.
    int width = std::max(1, static_cast<int>(std::lround(points.width * zoom_)));
    int height = std::max(1, static_cast<int>(std::lround(points.height * zoom_)));
    if (turned) {
        // The interface turned: the window keeps the size the user gave it, turned with the picture
        // unless the user already shaped it that way, and the picture zooms to fit it.
        width = pixelWidth_;
        height = pixelHeight_;
        // A phone of 320x480 points in a 400x600 window that turns to 480x320 gets a 600x400
        // window, and the zoom stays at 1.25. If the user had already made the window wider than
        // high, nothing is swapped.
        if ((width > height) != landscape) std::swap(width, height);
        zoom_ = std::min(width / points.width, height / points.height);
    }
    // Stored before the resize, so that followWindowSize() does not take it for one by the user.
    // If the desktop grants a different size, the next step sees the difference and adapts.
    pixelWidth_ = width;
    pixelHeight_ = height;
    SDL_SetWindowSize(window_, width, height);
    int unitsWide = 0, unitsHigh = 0;
    SDL_GetWindowSize(window_, &unitsWide, &unitsHigh);
    input_->setScreenPoints(points);
    input_->setWindowUnits(CGSizeMake(unitsWide, unitsHigh));
    pacer_.invalidate();
}

// Takes over a size the user or the desktop gave the window. The comparison with the stored size
// filters out the host's own resizes.
void WindowHost::followWindowSize() {
    int width = 0, height = 0;
    SDL_GetWindowSize(window_, &width, &height);
    if (width <= 0 || height <= 0 || (width == pixelWidth_ && height == pixelHeight_)) return;
    pixelWidth_ = width;
    pixelHeight_ = height;
    // The smaller ratio lets the whole picture fit: 320x480 points in an 800x720 window give 2.5
    // and 1.5, so the zoom is 1.5 and bars remain at the sides.
    if (shownPoints_.width > 0 && shownPoints_.height > 0)
        zoom_ = std::min(width / shownPoints_.width, height / shownPoints_.height);
    input_->setWindowUnits(CGSizeMake(width, height));
    pacer_.invalidate();
    // A window made landscape-shaped shows the landscape interface (and a tall one the upright).
    if (options_.turnWithWindowShape && width != height && (width > height) != (shownPoints_.width > shownPoints_.height))
        turnDeviceTo(width > height);
}

// Switches between landscape and upright. Any orientation other than the two landscape ones counts
// as upright, so the first turn from it goes to landscape.
void WindowHost::turnDevice() {
    const auto device = UIDevice::currentDevice();
    const bool landscape =
        device->orientation() == UIDeviceOrientationLandscapeLeft || device->orientation() == UIDeviceOrientationLandscapeRight;
    turnDeviceTo(!landscape);
}

// Only turns the device and asks the interface to follow. The desktop window is reshaped by
// followKeyWindowSize() once the key window's bounds have changed.
void WindowHost::turnDeviceTo(bool landscape) {
    UIDevice::currentDevice()->setOrientation(landscape ? UIDeviceOrientationLandscapeLeft : UIDeviceOrientationPortrait);
    UIViewController::attemptRotationToDeviceOrientation();
    pacer_.invalidate();
}

// Draws the stored texture and the banner into the renderer without presenting them, so that
// draw() and readFrame() share the same picture. Clearing first paints the bars around the picture
// black.
void WindowHost::composeFrame() {
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    if (!texture_) return;
    // Points of the screen to window units: the picture's zoom, placed in the window's middle.
    const CGRect picture = pictureRect();
    const double k = shownPoints_.width > 0 ? picture.size.width / shownPoints_.width : 1;
    // Rounds the edges and not the size, so that rectangles sharing an edge in points share it on
    // screen too. With k 1.25 and the picture at 0, x 10 and width 10 run from 13 to 25, a width
    // of 12.
    auto place = [&](CGRect points) {
        const int x0 = static_cast<int>(std::lround(picture.origin.x + points.origin.x * k));
        const int y0 = static_cast<int>(std::lround(picture.origin.y + points.origin.y * k));
        const int x1 = static_cast<int>(std::lround(picture.origin.x + (points.origin.x + points.size.width) * k));
        const int y1 = static_cast<int>(std::lround(picture.origin.y + (points.origin.y + points.size.height) * k));
        return SDL_Rect{x0, y0, x1 - x0, y1 - y0};
    };
    const SDL_Rect target = place(textureFrame_);
    SDL_RenderCopy(renderer_, texture_, nullptr, &target);
    if (!banner_ || !banner_->isShowing(Clock::now())) return;
    const CGContextRef& bitmap = banner_->render();
    const int width = static_cast<int>(bitmap->width()), height = static_cast<int>(bitmap->height());
    // A texture's size is fixed, so a banner of another size needs a new one. If creation fails,
    // the pointer stays null and the next frame tries again.
    if (!bannerTexture_ || width != bannerWidth_ || height != bannerHeight_) {
        if (bannerTexture_) SDL_DestroyTexture(bannerTexture_);
        bannerTexture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
        if (!bannerTexture_) return;
        SDL_SetTextureBlendMode(bannerTexture_, SDL_BLENDMODE_BLEND);
        bannerWidth_ = width;
        bannerHeight_ = height;
    }
    SDL_UpdateTexture(bannerTexture_, nullptr, bitmap->data(), static_cast<int>(bitmap->bytesPerRow()));
    // The banner's bitmap is drawn at the screen's scale, so dividing by it gives points: 640
    // pixels at scale 2 cover 320 points.
    const SDL_Rect top = place(CGRectMake(0, 0, width / scale_, height / scale_));
    SDL_RenderCopy(renderer_, bannerTexture_, nullptr, &top);
}

// Gives the banner the first look at left clicks. A press it takes is hidden from the interface,
// and so is the release that follows, which would otherwise arrive there without its press.
bool WindowHost::bannerTakesEvent(const SDL_Event& event) {
    // Tested before the banner is looked at, because the banner may have disappeared between press
    // and release.
    if (event.type == SDL_MOUSEBUTTONUP && event.button.button == SDL_BUTTON_LEFT && dropNextRelease_) {
        dropNextRelease_ = false;
        return true;
    }
    if (event.type != SDL_MOUSEBUTTONDOWN || event.button.button != SDL_BUTTON_LEFT || !banner_) return false;
    if (!banner_->clickAt(input_->screenPointForPosition(event.button.x, event.button.y), Clock::now())) return false;
    dropNextRelease_ = true;
    pacer_.invalidate();
    return true;
}

// Brings the texture up to date with the window's bitmap and presents the frame. A null window
// means nothing is key: the old texture goes and the frame is black, or holds the banner's absence
// of background no longer than that.
bool WindowHost::draw(UIWindow* window) {
    if (window) {
        const CGContextRef& bitmap = window->renderIfNeeded();
        // Only the pixels drawn since the last frame go to the texture (a spinner's own square),
        // unless the texture is new or held another window's picture.
        const CGRect redrawn = window->takeRedrawnPixels();
        const int width = static_cast<int>(bitmap->width()), height = static_cast<int>(bitmap->height());
        bool whole = window != textureWindow_;
        if (!texture_ || width != textureWidth_ || height != textureHeight_) {
            if (texture_) SDL_DestroyTexture(texture_);
            // Premultiplied 32-bit ARGB in native (little-endian) order: the window's own layout.
            texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
            // The texture pointer is null now, so the next draw tries to create it again and
            // uploads the whole picture.
            if (!texture_) return false;
            // The window's picture is the bottom layer and replaces what is below it, so its alpha
            // plays no part.
            SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_NONE);
            textureWidth_ = width;
            textureHeight_ = height;
            whole = true;
        }
        textureWindow_ = window;
        const auto* pixels = static_cast<const uint8_t*>(bitmap->data());
        const int pitch = static_cast<int>(bitmap->bytesPerRow());
        if (whole) {
            SDL_UpdateTexture(texture_, nullptr, pixels, pitch);
        } else if (!CGRectIsEmpty(redrawn)) {
            const SDL_Rect part{static_cast<int>(redrawn.origin.x), static_cast<int>(redrawn.origin.y),
                                static_cast<int>(redrawn.size.width), static_cast<int>(redrawn.size.height)};
            // SDL expects the address of the part's first pixel but the pitch of the full bitmap.
            // For a part at x 10, y 2 and rows of 1280 bytes, the offset is 2 * 1280 + 10 * 4 =
            // 2600.
            SDL_UpdateTexture(texture_, &part, pixels + static_cast<size_t>(part.y) * bitmap->bytesPerRow() + static_cast<size_t>(part.x) * 4, pitch);
        }
        textureFrame_ = window->frame();
    } else if (texture_) {
        SDL_DestroyTexture(texture_);
        texture_ = nullptr;
        textureWindow_ = nullptr;
    }
    composeFrame();
    SDL_RenderPresent(renderer_);
    return true;
}

// One turn of the loop; false means the host is to stop. The limit is the latest moment the wait
// at the end may last to, so a caller with a deadline gets control back in time.
bool WindowHost::step(MonotonicClock::time_point limit) {
    if (!window_) return false;
    SDL_Event event;
    ++steps_;
    // Empties the queue before anything is drawn, so several events lead to one frame. The order
    // of the tests matters: wake-ups are dropped, the banner comes next, and input_ gets what is
    // left.
    while (SDL_PollEvent(&event)) {
        if (eventWait_ && eventWait_->isWakeUp(event.type)) continue;  // it only ended the wait
        if (bannerTakesEvent(event)) continue;
        if (event.type == SDL_DISPLAYEVENT && externalDisplays_) externalDisplays_->sync(SDL_GetWindowDisplayIndex(window_));
        if (event.type == SDL_WINDOWEVENT && event.window.windowID == windowID() &&
            (event.window.event == SDL_WINDOWEVENT_MOVED || event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED))
            placementMoved_ = true;
        switch (input_->handleEvent(event)) {
        case WindowHostInput::Outcome::Quit: quit_ = true; break;
        case WindowHostInput::Outcome::Redraw: pacer_.invalidate(); break;
        case WindowHostInput::Outcome::Turn: turnDevice(); break;
        case WindowHostInput::Outcome::None:
            // Escape quits only if input_ made no use of the key, so the interface has precedence.
            if (options_.escapeQuits && event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_ESCAPE &&
                event.key.windowID == windowID())
                quit_ = true;
            break;
        case WindowHostInput::Outcome::Handled: break;
        }
    }
    // Leaves before any drawing or waiting, so a quit takes effect without another frame.
    if (quit_ || UIApplication::sharedApplication()->isTerminationRequested()) return false;

    watchKeyWindow();
    // The user's resize is taken in first. It may turn the device, and the next call then sees the
    // interface's new size within the same step.
    followWindowSize();
    followKeyWindowSize(UIWindow::keyWindow());
    // Reported once per step, after the sizes have settled, however many move and resize events
    // came in.
    if (placementMoved_ && accessibility_) accessibility_->placementChanged();
    placementMoved_ = false;
    // The banner coming or going changes the picture.
    const bool bannerShown = banner_ && banner_->isShowing(Clock::now());
    // Compares with the previous step, so only the moment of appearing or vanishing asks for a
    // frame, not the whole time the banner is up.
    if (bannerShown != bannerShown_) pacer_.invalidate();
    bannerShown_ = bannerShown;
    UIWindow* key = UIWindow::keyWindow();
    const bool visible = !input_->isMinimized();
    bool dirty = key && key->needsRender();
    if (pacer_.shouldDraw(dirty, visible, Clock::now())) {
        draw(key);
        pacer_.didDraw(Clock::now());
        if (accessibility_) accessibility_->windowDrew();
        // Read again because drawing may have cleared the need or an animation renewed it, and the
        // wake time below depends on it.
        dirty = key && key->needsRender();  // animations keep it dirty
    }
    if (accessibility_) accessibility_->turn();
    if (externalDisplays_) externalDisplays_->draw();
    // The wait ends at the earliest of the caller's limit, the next frame, the banner's end and,
    // where needed, the input poll.
    auto wake = std::min(limit, pacer_.nextWake(dirty, visible, Clock::now()));
    if (auto hide = banner_ ? banner_->hideTime() : std::nullopt) wake = std::min(wake, *hide);
    // Without a working event wait, SDL's events cannot end the run loop's wait, so the queue has
    // to be polled at a short interval.
    if (!eventWait_ || !eventWait_->isActive()) wake = std::min(wake, Clock::now() + kInputPoll);
    // The step spends its idle time here, while the main run loop does its own work.
    NSRunLoop::mainRunLoop()->runOnceBefore(wake);
    return !quit_;
}

// Steps the host until the condition holds, and answers whether it does. It is tested before the
// deadline, so one that already holds succeeds even with a timeout of 0.
bool WindowHost::runUntil(const std::function<bool()>& condition, double timeout) {
    const auto deadline = after(timeout);
    while (!condition()) {
        // The last step may have fulfilled the condition just as time ran out or the host quit, so
        // it is asked once more.
        if (Clock::now() >= deadline || !step(deadline)) return condition();
    }
    return true;
}

// Runs for the given time, or until the host stops if none is given. Status 1 means the window
// could not open, with the reason in the message; a quit and an elapsed time both answer 0. A
// negative time counts as 0.
int WindowHost::run(std::optional<double> seconds, std::string* message) {
    if (!open(message)) return 1;
    const auto end = seconds ? after(std::max(0.0, *seconds)) : Clock::time_point::max();
    while (Clock::now() < end && step(end)) {
    }
    return 0;
}

// Answers the window's content row by row as 32-bit ARGB, or an empty list if there is no renderer
// or the reading fails.
std::vector<uint32_t> WindowHost::readFrame() {
    if (!renderer_) return {};
    // Drawn anew because SDL does not keep the renderer's content valid once a frame has been
    // presented.
    composeFrame();
    std::vector<uint32_t> pixels(static_cast<size_t>(pixelWidth_) * static_cast<size_t>(pixelHeight_));
    if (SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(), pixelWidth_ * 4) != 0) return {};
    return pixels;
}
