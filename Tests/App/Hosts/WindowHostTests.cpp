#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Dispatch/Dispatch.h"
#include "Hosts/WindowHost.h"
#include "Hosts/WindowHostBanner.h"
#include "Hosts/WindowHostFramePacer.h"
#include "Hosts/WindowHostInput.h"
#include "LocationDateManager.h"
#include "MapKit/MKMapView.h"
#include "MediaPlayer/MPMoviePlayerViewController.h"
#include "MediaPlayer/MPPlaybackPipeline.h"
#include "MediaPlayer/MPVideoPlaybackOverlayView.h"
#include "MovieSummary.h"
#include "MovieSummaryCollectionView.h"
#include "MovieSummaryCollectionViewCell.h"
#include "Posters.h"
#include "NearLocationView.h"
#include "Platform/UIKit/ViewTestSupport.h"
#include "UIKit/UIActivityIndicatorView.h"
#include "UIKit/UIAlertController.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIGraphics.h"
#include "UIKit/UIPasteboard.h"
#include "Foundation/NSURL.h"
#include "UIKit/UINavigationController.h"
#include "Foundation/NSLocale.h"
#include "UIKit/UIButton.h"
#include "UIKit/UIDevice.h"
#include "UIKit/UIViewController.h"
#include "UIKit/UILabel.h"
#include "UIKit/UILocalNotification.h"
#include "UIKit/UIScreen.h"
#include "Support/RunLoopTestSupport.h"
#include "Support/TemporaryDirectory.h"
#include "UIKit/UIKeyboard.h"
#include "UIKit/UIScrollView.h"
#include "UIKit/UISearchBar.h"
#include "UIKit/UITextField.h"
#include "UIKit/UITextView.h"

namespace {

using namespace std::chrono_literals;

// What the desktop's clipboard holds (inside SDL, with a display-less driver).
std::string desktopClipboardText() {
    char* text = SDL_GetClipboardText();
    std::string held = text ? text : "";
    SDL_free(text);
    return held;
}

SDL_Event mouseButton(bool down, int x, int y, uint32_t window = 1, uint8_t button = SDL_BUTTON_LEFT) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = window;
    e.button.button = button;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = x;
    e.button.y = y;
    return e;
}

SDL_Event mouseMotion(int x, int y, uint32_t window = 1, uint32_t buttons = SDL_BUTTON_LMASK) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = window;
    e.motion.state = buttons;
    e.motion.x = x;
    e.motion.y = y;
    return e;
}

SDL_Event wheel(float dx, float dy, int x, int y, bool flipped = false, uint32_t window = 1) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.windowID = window;
    e.wheel.x = static_cast<Sint32>(dx);
    e.wheel.y = static_cast<Sint32>(dy);
    e.wheel.preciseX = dx;
    e.wheel.preciseY = dy;
    e.wheel.direction = flipped ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
    e.wheel.mouseX = x;
    e.wheel.mouseY = y;
    return e;
}

SDL_Event windowEvent(SDL_WindowEventID id, uint32_t window = 1, int data1 = 0, int data2 = 0) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = window;
    e.window.event = static_cast<uint8_t>(id);
    e.window.data1 = data1;
    e.window.data2 = data2;
    return e;
}

SDL_Event textInput(const char* text, uint32_t window = 1) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = window;
    SDL_strlcpy(e.text.text, text, sizeof e.text.text);
    return e;
}

SDL_Event keyDown(SDL_Keycode key, uint32_t window = 1) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.windowID = window;
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = key;
    return e;
}

SDL_Event chord(SDL_Keycode key, uint16_t modifiers) {
    SDL_Event e = keyDown(key);
    e.key.keysym.mod = modifiers;
    return e;
}

// The desktop's clipboard as the general pasteboard sees it, held in the test (the machine's own is
// never touched): what another program copied, and what the program puts there. Connected for the
// fixture's life; the pasteboard is emptied and disconnected after.
class TestClipboard : public UIPasteboard::DesktopClipboard {
public:
    std::optional<std::string> text() override { return held; }
    void setText(const std::string& text) override { held = text; }
    std::string held;
};
struct TestClipboardOnPasteboard {
    TestClipboardOnPasteboard() { UIPasteboard::generalPasteboard()->setDesktopClipboard(clipboard); }
    ~TestClipboardOnPasteboard() {
        UIPasteboard::generalPasteboard()->setDesktopClipboard(nullptr);
        UIPasteboard::generalPasteboard()->setItems({});
    }
    TestClipboardOnPasteboard(const TestClipboardOnPasteboard&) = delete;
    TestClipboardOnPasteboard& operator=(const TestClipboardOnPasteboard&) = delete;
    std::shared_ptr<TestClipboard> clipboard = std::make_shared<TestClipboard>();
};

// Puts back what a smoke test changes (the video driver, the screen's scale and idiom, the device's
// orientation, the media clock, the application's state) however the test ends. Declared before the
// window and host, so that they are gone first.
struct SavedDisplaySettings {
    SavedDisplaySettings() {
        const char* saved = std::getenv("SDL_VIDEODRIVER");
        driver = saved ? saved : "";
    }
    ~SavedDisplaySettings() {
        if (driver.empty()) unsetenv("SDL_VIDEODRIVER");
        else setenv("SDL_VIDEODRIVER", driver.c_str(), 1);
        UIDevice::currentDevice()->setOrientation(UIDeviceOrientationPortrait);
        UIDeviceSettings::setScreenScale(scale);
        UIDeviceSettings::setIdiom(idiom);
        CAMediaClock::reset();
        UIApplication::sharedApplication()->simulateStateChange(UIApplicationStateActive);
    }
    SavedDisplaySettings(const SavedDisplaySettings&) = delete;
    SavedDisplaySettings& operator=(const SavedDisplaySettings&) = delete;

    std::string driver;
    float scale = static_cast<float>(UIDeviceSettings::screenScale());
    UIUserInterfaceIdiom idiom = UIDeviceSettings::idiom();
};

// A host opened on the first of `drivers` that works; null, with the last reason in `error`, when none does.
std::unique_ptr<WindowHost> openHost(std::initializer_list<const char*> drivers, const WindowHost::Options& options, std::string& error) {
    for (const char* driver : drivers) {
        setenv("SDL_VIDEODRIVER", driver, 1);
        auto host = std::make_unique<WindowHost>(options);
        if (host->open(&error)) return host;
    }
    return nullptr;
}

// A phone's host at scale 1 on a display-less driver, drawn in software; null, with the reason, when
// no such driver works here.
std::unique_ptr<WindowHost> openOffscreenPhoneHost(std::string& error) {
    return openHost({"dummy", "offscreen"},
                    {.idiom = UIUserInterfaceIdiomPhone, .scale = 1, .vsync = false, .renderDriver = "software", .title = "test"}, error);
}

// Records what reaches it, so a test sees touches arrive, move and get cancelled.
class TouchRecorder : public UIView {
public:
    using UIView::UIView;
    void touchesBegan_withEvent(const UITouchSet&, UIEvent*) override { events.push_back("began"); }
    void touchesMoved_withEvent(const UITouchSet&, UIEvent*) override { events.push_back("moved"); }
    void touchesEnded_withEvent(const UITouchSet&, UIEvent*) override { events.push_back("ended"); }
    void touchesCancelled_withEvent(const UITouchSet&, UIEvent*) override { events.push_back("cancelled"); }
    std::vector<std::string> events;
};

// A 200 x 300 key window shown in a window of twice its size (window units), with a button and a
// label, and the application back in the active state afterwards.
struct InputFixture : ::testing::Test {
    InputFixture() : f({200, 300}, 2) {
        button = UIButton::buttonWithType(UIButtonTypeCustom);
        button->setFrame(CGRectMake(10, 10, 80, 30));
        button->addAction_forControlEvents([this](UIControl&, UIEvent*) { ++taps; }, UIControlEventTouchUpInside);
        f.window->addSubview(button);
        input.setWindowID(1);
        UIApplication::sharedApplication()->simulateStateChange(UIApplicationStateActive);
    }
    ~InputFixture() override { UIApplication::sharedApplication()->simulateStateChange(UIApplicationStateActive); }

    ViewFixture f;
    std::shared_ptr<UIButton> button;
    int taps = 0;
    WindowHostInput input{CGSizeMake(200, 300), CGSizeMake(400, 600)};
};

} // namespace

TEST_F(InputFixture, PositionsBecomeScreenPoints) {
    EXPECT_EQ(input.screenPointForPosition(100, 300).x, 50);
    EXPECT_EQ(input.screenPointForPosition(100, 300).y, 150);
    // The desktop may show the window at another size: the ratio follows it.
    input.setWindowUnits(CGSizeMake(200, 300));
    EXPECT_EQ(input.screenPointForPosition(100, 300).y, 300);
    EXPECT_EQ(input.handleEvent(windowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 1, 800, 1200)), WindowHostInput::Outcome::Redraw);
    EXPECT_EQ(input.screenPointForPosition(100, 300).x, 25);
}

TEST_F(InputFixture, AResizedWindowKeepsThePictureInProportionAndCentred) {
    // 600 x 600 units for a 200 x 300 screen: a 400 x 600 picture with 100-unit bands beside it.
    input.handleEvent(windowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 1, 600, 600));
    EXPECT_EQ(input.pictureRect(), CGRectMake(100, 0, 400, 600));
    EXPECT_EQ(input.screenPointForPosition(100, 0), CGPointMake(0, 0));
    EXPECT_EQ(input.screenPointForPosition(300, 300), CGPointMake(100, 150));
    // A click on the picture reaches the button; one in the band beside it misses everything.
    input.handleEvent(mouseButton(true, 200, 50));
    input.handleEvent(mouseButton(false, 200, 50));
    EXPECT_EQ(taps, 1);
    input.handleEvent(mouseButton(true, 50, 50));
    input.handleEvent(mouseButton(false, 50, 50));
    EXPECT_EQ(taps, 1);
}

TEST(WindowHostZoom, TheDefaultIsTheLargestThatFitsTheDisplaysUsableArea) {
    // The window (in units, the picture's points times the zoom) as large as fits the usable area
    // less the window's frame, in the device's shape, never larger than the screen's scale.
    struct Case {
        const char* what;
        CGSize points;
        CGFloat scale;
        CGSize usable;
        CGSize window;
    };
    const Case cases[] = {
        {"a tablet on a 1080-line screen", {768, 1024}, 2, {1920, 1050}, {751.5, 1002}},
        {"a phone at 2x (1334 tall) on a 1080-line screen", {375, 667}, 2, {1920, 1050}, {563.3, 1002}},
        {"room enough: the screen's own scale", {375, 667}, 2, {2560, 1600}, {750, 1334}},
        {"a narrow display: the width decides", {768, 1024}, 2, {1000, 1400}, {984, 1312}},
        {"a tablet turned on a 1080-line screen", {1024, 768}, 2, {1920, 1050}, {1336, 1002}},
        {"no display known: the scale", {375, 667}, 2, {0, 0}, {750, 1334}},
        {"never smaller than a quarter", {375, 667}, 2, {200, 200}, {93.75, 166.75}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CGFloat zoom = WindowHost::fittingZoom(c.points, c.scale, c.usable);
        EXPECT_NEAR(c.points.width * zoom, c.window.width, 0.5);
        EXPECT_NEAR(c.points.height * zoom, c.window.height, 0.5);
    }
}

TEST_F(InputFixture, EscapeGoesBackAndKeysScrollTheListUnderThePointer) {
    auto first = std::make_shared<UIViewController>();
    auto navigation = std::make_shared<UINavigationController>(first);
    f.window->setRootViewController(navigation);
    auto second = std::make_shared<UIViewController>();
    navigation->pushViewController_animated(second, false);
    auto list = std::make_shared<UIScrollView>(CGRectMake(0, 0, 200, 300));
    list->setContentSize(CGSizeMake(200, 1000));
    second->view()->addSubview(list);
    f.window->layoutIfNeeded();

    struct Case {
        SDL_Keycode key;
        CGFloat y;
    };
    input.handleEvent(mouseMotion(200, 300, 1, 0));  // the pointer over the list
    for (const Case& c : {Case{SDLK_DOWN, 40}, Case{SDLK_PAGEDOWN, 300}, Case{SDLK_UP, 260}, Case{SDLK_END, 700},
                          Case{SDLK_PAGEDOWN, 700}, Case{SDLK_HOME, 0}, Case{SDLK_PAGEUP, 0}}) {
        EXPECT_EQ(input.handleEvent(keyDown(c.key)), WindowHostInput::Outcome::Handled) << SDL_GetKeyName(c.key);
        EXPECT_EQ(list->contentOffset().y, c.y) << SDL_GetKeyName(c.key);
    }

    // Escape dismisses what is presented first, then pops; with nothing left it does nothing.
    auto presented = std::make_shared<UIViewController>();
    second->presentViewController_animated_completion(presented, false);
    EXPECT_EQ(input.handleEvent(keyDown(SDLK_ESCAPE)), WindowHostInput::Outcome::Handled);
    CAMediaClock::step(1);
    EXPECT_EQ(navigation->presentedViewController(), nullptr);
    EXPECT_EQ(navigation->viewControllers().size(), 2u);
    EXPECT_EQ(input.handleEvent(keyDown(SDLK_ESCAPE)), WindowHostInput::Outcome::Handled);
    CAMediaClock::step(1);
    EXPECT_EQ(navigation->viewControllers().size(), 1u);
    EXPECT_EQ(input.handleEvent(keyDown(SDLK_ESCAPE)), WindowHostInput::Outcome::None);

    // An alert goes through its cancel action.
    bool cancelled = false;
    auto alert = UIAlertController::alertControllerWithTitle_message_preferredStyle("Location", "", UIAlertControllerStyleAlert);
    alert->addAction(UIAlertAction::actionWithTitle_style_handler("Don't Allow", UIAlertActionStyleCancel,
                                                                  [&](UIAlertAction&) { cancelled = true; }));
    alert->addAction(UIAlertAction::actionWithTitle_style_handler("Allow", UIAlertActionStyleDefault, nullptr));
    navigation->presentViewController_animated_completion(alert, false);
    EXPECT_EQ(input.handleEvent(keyDown(SDLK_ESCAPE)), WindowHostInput::Outcome::Handled);
    CAMediaClock::step(1);
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(navigation->presentedViewController(), nullptr);
}

// Space on a movie player in front (the trailer player) plays and pauses it, as its play/pause
// control does, showing the controls; the text SDL sends with the key types nothing.
TEST_F(InputFixture, SpacePlaysAndPausesTheMoviePlayerInFront) {
    TemporaryDirectory folder;
    const std::string clip = folder.pathFor("clip.mkv");
    std::string error;
    ASSERT_TRUE(MPPlaybackPipeline::encode("videotestsrc num-buffers=240 ! video/x-raw,format=I420,width=64,height=48,framerate=12/1 ! "
                                           "matroskamux ! encodingfilesink name=sink",
                                           clip, 60, &error))
        << error;
    const bool fakeAudio = MPMoviePlayerController::usesFakeAudioSink();
    MPMoviePlayerController::setUsesFakeAudioSink(true);
    auto root = std::make_shared<UIViewController>();
    f.window->setRootViewController(root);
    auto movie = std::make_shared<MPMoviePlayerViewController>(NSURL::fileURLWithPath(clip));
    presentMoviePlayerViewControllerAnimated(*root, movie);
    CAMediaClock::step(1);
    const auto& player = movie->moviePlayer();
    const bool playing = runMainLoopUntil([&] { return player->playbackState() == MPMoviePlaybackStatePlaying; }, 60);
    if (playing) {
        for (MPMoviePlaybackState expected : {MPMoviePlaybackStatePaused, MPMoviePlaybackStatePlaying, MPMoviePlaybackStatePaused}) {
            EXPECT_EQ(input.handleEvent(keyDown(SDLK_SPACE)), WindowHostInput::Outcome::Handled);
            EXPECT_EQ(input.handleEvent(textInput(" ")), WindowHostInput::Outcome::None);
            EXPECT_EQ(player->playbackState(), expected);
        }
        ASSERT_TRUE(player->overlayView());
        EXPECT_TRUE(player->overlayView()->isShown());
    }
    player->stop();
    root->dismissViewControllerAnimated_completion(false, nullptr);
    CAMediaClock::step(1);
    MPMoviePlayerController::setUsesFakeAudioSink(fakeAudio);
    EXPECT_TRUE(playing);
    EXPECT_TRUE(MPPlaybackPipeline::waitForStops(60));
}

TEST_F(InputFixture, KeyJumpsAndQuickWheelTurnsLoadThePostersTheyBringIntoView) {
    // A movie list loads its posters only while it scrolls slowly, and those in view once it comes
    // to rest. A key's jump, or a wheel's quick turn, moves it at once with no deceleration after
    // it: two moves a moment apart look like a fling, and the posters they bring into view stayed
    // grey until the next move. They load once nothing has moved the list for a moment.
    std::vector<std::shared_ptr<MovieSummary>> movies;
    for (int i = 0; i < 60; ++i) {
        auto movie = std::make_shared<MovieSummary>();
        movie->setUid("m" + std::to_string(i));
        movie->setTitle("Movie " + std::to_string(i));
        auto posters = std::make_shared<Posters>();
        posters->setPosterForSize(PosterSizePoster, NSURL::URLWithString("http://127.0.0.1:9/poster" + std::to_string(i) + ".jpg"));
        movie->setPosters(posters);
        movies.push_back(movie);
    }
    auto list = MovieSummaryCollectionView::create(CGRectMake(0, 0, 200, 300));
    list->setMovieSummaries(movies);
    f.window->addSubview(list);
    f.window->layoutIfNeeded();
    ASSERT_GT(list->maximumContentOffset().y, 600);
    const auto loadingInView = [&] {
        f.window->layoutIfNeeded();
        const auto cells = list->visibleCells();
        if (cells.empty()) return false;
        for (const auto& cell : cells) {
            const auto movieCell = std::dynamic_pointer_cast<MovieSummaryCollectionViewCell>(cell);
            if (!movieCell || !movieCell->image()->url()) return false;
            if (movieCell->image()->key() != movieCell->image()->url()->absoluteString()) return false;
        }
        return true;
    };
    input.handleEvent(mouseMotion(200, 300, 1, 0));  // the pointer over the list
    const struct {
        const char* what;
        std::vector<SDL_Event> events;
    } moves[] = {
        {"down then end", {keyDown(SDLK_DOWN), keyDown(SDLK_END)}},
        {"page up then home", {keyDown(SDLK_PAGEUP), keyDown(SDLK_HOME)}},
        {"a quick turn of the wheel", {wheel(0, -3, 200, 300), wheel(0, -3, 200, 300), wheel(0, -3, 200, 300)}},
    };
    for (const auto& move : moves) {
        SCOPED_TRACE(move.what);
        const CGFloat before = list->contentOffset().y;
        for (const SDL_Event& event : move.events) EXPECT_EQ(input.handleEvent(event), WindowHostInput::Outcome::Handled);
        EXPECT_NE(list->contentOffset().y, before);
        EXPECT_TRUE(runMainLoopUntil(loadingInView, 5)) << "the posters in view never started loading";
    }
    list->removeFromSuperview();
}

TEST_F(InputFixture, ClickTapsTheButtonUnderIt) {
    // (100, 40) in window units is (50, 20) in points: inside the button.
    EXPECT_EQ(input.handleEvent(mouseButton(true, 100, 40)), WindowHostInput::Outcome::Handled);
    EXPECT_TRUE(input.isTouching());
    CAMediaClock::step(0.05);
    EXPECT_EQ(input.handleEvent(mouseButton(false, 100, 40)), WindowHostInput::Outcome::Handled);
    EXPECT_FALSE(input.isTouching());
    EXPECT_EQ(taps, 1);

    // Other buttons, other windows and a release without a press do nothing.
    EXPECT_EQ(input.handleEvent(mouseButton(true, 100, 40, 1, SDL_BUTTON_RIGHT)), WindowHostInput::Outcome::None);
    EXPECT_EQ(input.handleEvent(mouseButton(true, 100, 40, 7)), WindowHostInput::Outcome::None);
    EXPECT_EQ(input.handleEvent(mouseButton(false, 100, 40)), WindowHostInput::Outcome::None);
    EXPECT_EQ(taps, 1);
    // A click outside the button does not tap it.
    input.handleEvent(mouseButton(true, 300, 500));
    input.handleEvent(mouseButton(false, 300, 500));
    EXPECT_EQ(taps, 1);
}

TEST_F(InputFixture, MotionWhileHeldMovesTheTouchAndFocusLossCancelsIt) {
    auto recorder = std::make_shared<TouchRecorder>(CGRectMake(0, 100, 200, 200));
    f.window->addSubview(recorder);
    input.handleEvent(mouseMotion(20, 220));  // hovering: no touch
    EXPECT_TRUE(recorder->events.empty());
    input.handleEvent(mouseButton(true, 20, 220));
    input.handleEvent(mouseMotion(40, 260));
    input.handleEvent(mouseButton(false, 40, 260));
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"began", "moved", "ended"}));
    EXPECT_EQ(input.handleEvent(mouseMotion(60, 260)), WindowHostInput::Outcome::None);

    recorder->events.clear();
    input.handleEvent(mouseButton(true, 20, 220));
    input.handleEvent(windowEvent(SDL_WINDOWEVENT_FOCUS_LOST));
    EXPECT_FALSE(input.isTouching());
    input.handleEvent(mouseButton(false, 20, 220));  // the release after the focus went is not a touch
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"began", "cancelled"}));

    // A move with the button up means the release was lost: the touch ends there.
    input.handleEvent(windowEvent(SDL_WINDOWEVENT_FOCUS_GAINED));
    recorder->events.clear();
    input.handleEvent(mouseButton(true, 20, 220));
    EXPECT_EQ(input.handleEvent(mouseMotion(30, 230, 1, 0)), WindowHostInput::Outcome::Handled);
    EXPECT_FALSE(input.isTouching());
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"began", "ended"}));
}

TEST_F(InputFixture, DragScrollsAScrollView) {
    auto scroll = std::make_shared<UIScrollView>(CGRectMake(0, 50, 200, 250));
    scroll->setContentSize(CGSizeMake(200, 1000));
    f.window->addSubview(scroll);
    input.handleEvent(mouseButton(true, 200, 500));
    for (int i = 1; i <= 10; ++i) {
        CAMediaClock::step(1.0 / 60);
        input.handleEvent(mouseMotion(200, 500 - i * 20));  // the finger moves up by 100 points
    }
    for (int i = 0; i < 10; ++i) {
        CAMediaClock::step(1.0 / 60);
        input.handleEvent(mouseMotion(200, 300));
    }
    input.handleEvent(mouseButton(false, 200, 300));
    CAMediaClock::step(2);
    EXPECT_GT(scroll->contentOffset().y, 50);
}

TEST_F(InputFixture, WheelScrollsTheFrontMostScrollViewThatCanMove) {
    auto outer = std::make_shared<UIScrollView>(CGRectMake(0, 0, 200, 300));
    outer->setContentSize(CGSizeMake(200, 1000));
    auto inner = std::make_shared<UIScrollView>(CGRectMake(0, 0, 200, 100));
    inner->setContentSize(CGSizeMake(200, 180));  // 80 points to scroll
    outer->addSubview(inner);
    f.window->addSubview(outer);
    struct Case {
        const char* name;
        SDL_Event event;
        WindowHostInput::Outcome outcome;
        CGFloat innerY, outerY;
    };
    const Case cases[] = {
        {"at the top, up moves nothing", wheel(0, 1, 100, 100), WindowHostInput::Outcome::None, 0, 0},
        {"down one notch scrolls the inner view", wheel(0, -1, 100, 100), WindowHostInput::Outcome::Handled, 40, 0},
        {"a fraction of a notch", wheel(0, -0.5f, 100, 100), WindowHostInput::Outcome::Handled, 60, 0},
        {"clamped at the inner view's end", wheel(0, -3, 100, 100), WindowHostInput::Outcome::Handled, 80, 0},
        {"the inner view at its end passes it on", wheel(0, -1, 100, 100), WindowHostInput::Outcome::Handled, 80, 40},
        {"flipped wheels turn the other way", wheel(0, 1, 100, 100, true), WindowHostInput::Outcome::Handled, 80, 80},
        {"below the inner view only the outer moves", wheel(0, 1, 100, 500), WindowHostInput::Outcome::Handled, 80, 40},
        {"sideways with nothing to scroll sideways", wheel(2, 0, 100, 100), WindowHostInput::Outcome::None, 80, 40},
        {"another window's wheel", wheel(0, 1, 100, 500, false, 9), WindowHostInput::Outcome::None, 80, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(input.handleEvent(c.event), c.outcome);
        EXPECT_EQ(inner->contentOffset().y, c.innerY);
        EXPECT_EQ(outer->contentOffset().y, c.outerY);
    }
    inner->setScrollEnabled(false);
    EXPECT_EQ(input.handleEvent(wheel(0, 1, 100, 100)), WindowHostInput::Outcome::Handled);
    EXPECT_EQ(inner->contentOffset().y, 80);
    EXPECT_EQ(outer->contentOffset().y, 0);
}

TEST_F(InputFixture, WheelZoomsAMapAboutThePointerOnlyWhileItZooms) {
    auto map = std::make_shared<MKMapView>(CGRectMake(0, 50, 200, 200));
    map->setVisibleMapRect(MKMapRectMake(4e7, 9e7, 20000, 20000));
    f.window->addSubview(map);
    // Window units are twice the points: the pointer is at (50, 100) in the map.
    const MKMapPoint under = map->mapPointForPoint({50, 100});
    const double scale = map->scale();
    EXPECT_EQ(input.handleEvent(wheel(0, 1, 100, 300)), WindowHostInput::Outcome::Handled);
    EXPECT_NEAR(map->scale(), scale / WindowHostInput::kZoomPerWheelStep, 1e-9);
    EXPECT_NEAR(map->pointForMapPoint(under).x, 50, 1e-6);
    EXPECT_NEAR(map->pointForMapPoint(under).y, 100, 1e-6);
    EXPECT_EQ(input.handleEvent(wheel(0, -1, 100, 300)), WindowHostInput::Outcome::Handled);
    EXPECT_NEAR(map->scale(), scale, 1e-6);
    map->setZoomEnabled(false);
    EXPECT_EQ(input.handleEvent(wheel(0, 1, 100, 300)), WindowHostInput::Outcome::None);
    EXPECT_NEAR(map->scale(), scale, 1e-6);
}

TEST_F(InputFixture, FocusAndMinimizingDriveTheApplicationState) {
    auto application = UIApplication::sharedApplication();
    struct Case {
        SDL_WindowEventID event;
        UIApplicationState state;
        WindowHostInput::Outcome outcome;
    };
    const Case cases[] = {
        {SDL_WINDOWEVENT_FOCUS_LOST, UIApplicationStateInactive, WindowHostInput::Outcome::Redraw},
        {SDL_WINDOWEVENT_FOCUS_GAINED, UIApplicationStateActive, WindowHostInput::Outcome::Redraw},
        {SDL_WINDOWEVENT_MINIMIZED, UIApplicationStateBackground, WindowHostInput::Outcome::Handled},
        {SDL_WINDOWEVENT_FOCUS_LOST, UIApplicationStateBackground, WindowHostInput::Outcome::Handled},
        {SDL_WINDOWEVENT_RESTORED, UIApplicationStateInactive, WindowHostInput::Outcome::Redraw},
        {SDL_WINDOWEVENT_FOCUS_GAINED, UIApplicationStateActive, WindowHostInput::Outcome::Redraw},
        {SDL_WINDOWEVENT_HIDDEN, UIApplicationStateBackground, WindowHostInput::Outcome::Handled},
        {SDL_WINDOWEVENT_SHOWN, UIApplicationStateActive, WindowHostInput::Outcome::Redraw},
        {SDL_WINDOWEVENT_EXPOSED, UIApplicationStateActive, WindowHostInput::Outcome::Redraw},
        {SDL_WINDOWEVENT_CLOSE, UIApplicationStateActive, WindowHostInput::Outcome::Quit},
    };
    int step = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(step++);
        EXPECT_EQ(input.handleEvent(windowEvent(c.event)), c.outcome);
        EXPECT_EQ(application->applicationState(), c.state);
        EXPECT_EQ(input.requestedState(), c.state);
    }
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    EXPECT_EQ(input.handleEvent(quit), WindowHostInput::Outcome::Quit);
    EXPECT_EQ(input.handleEvent(windowEvent(SDL_WINDOWEVENT_MINIMIZED, 5)), WindowHostInput::Outcome::None);
    EXPECT_EQ(application->applicationState(), UIApplicationStateActive);
}

TEST(WindowHostFramePacer, DrawsOnlyChangesAtTheDisplayRate) {
    using Clock = WindowHostFramePacer::Clock;
    WindowHostFramePacer pacer(50);  // 20 ms frames
    const Clock::time_point t0{std::chrono::seconds(100)};
    EXPECT_EQ(pacer.frameInterval(), 20ms);
    // The first frame shows at once, even with nothing dirty (there is no picture yet); not when hidden.
    EXPECT_FALSE(pacer.shouldDraw(false, false, t0));
    EXPECT_TRUE(pacer.shouldDraw(false, true, t0));
    pacer.didDraw(t0);
    EXPECT_FALSE(pacer.isStale());
    struct Case {
        bool dirty, visible;
        Clock::duration since;
        bool draw;
        std::optional<Clock::duration> wake;  // after t0 + since; none: only input or work wakes the loop
    };
    const Case cases[] = {
        {false, true, 5ms, false, std::nullopt},   // nothing changed: sleep, no polling at the refresh rate
        {false, true, 500ms, false, std::nullopt},
        {true, true, 5ms, false, 15ms},            // changed, but the frame is not due yet
        {true, true, 20ms, true, 0ms},             // changed and due
        {true, false, 40ms, false, std::nullopt},  // minimized: never drawn; showing it again is input
        {false, false, 40ms, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::chrono::duration_cast<std::chrono::milliseconds>(c.since).count());
        EXPECT_EQ(pacer.shouldDraw(c.dirty, c.visible, t0 + c.since), c.draw);
        EXPECT_EQ(pacer.nextWake(c.dirty, c.visible, t0 + c.since), c.wake ? t0 + c.since + *c.wake : Clock::time_point::max());
    }
    // A lost picture is shown again without any change in the window.
    pacer.invalidate();
    EXPECT_TRUE(pacer.shouldDraw(false, true, t0 + 20ms));
    pacer.didDraw(t0 + 20ms);
    EXPECT_FALSE(pacer.shouldDraw(false, true, t0 + 60ms));
    EXPECT_EQ(pacer.frameCount(), 2u);

    // Unknown or absurd rates.
    EXPECT_EQ(WindowHostFramePacer(0).refreshRate(), 60);
    EXPECT_EQ(WindowHostFramePacer(-5).refreshRate(), 60);
    EXPECT_EQ(WindowHostFramePacer(1e9).refreshRate(), 1000);
    EXPECT_EQ(WindowHostFramePacer(144).refreshRate(), 144);
}

TEST(WindowHostArguments, DeviceScaleAndVsync) {
    WindowHost::Options options;
    std::string error;
    ASSERT_TRUE(WindowHost::parseArguments({"--device", "tablet", "--scale", "1", "--no-vsync"}, &options, &error)) << error;
    EXPECT_EQ(options.idiom, UIUserInterfaceIdiomPad);
    EXPECT_EQ(options.scale, 1);
    EXPECT_FALSE(options.vsync);
    ASSERT_TRUE(WindowHost::parseArguments({"--device", "PHONE", "--scale", "3"}, &options, &error));
    EXPECT_EQ(options.idiom, UIUserInterfaceIdiomPhone);
    EXPECT_EQ(options.scale, 3);

    const std::vector<std::pair<std::vector<std::string>, std::string>> bad = {
        {{"--device", "tv"}, "--device must be phone or tablet, not tv"},
        {{"--device"}, "--device needs a value"},
        {{"--scale", "0"}, "--scale must be a number from 1 to 4, not 0"},
        {{"--scale", "2x"}, "--scale must be a number from 1 to 4, not 2x"},
        {{"--scale", "nan"}, "--scale must be a number from 1 to 4, not nan"},
        {{"--scale", "inf"}, "--scale must be a number from 1 to 4, not inf"},
        {{"--scale", " 2"}, "--scale must be a number from 1 to 4, not  2"},
        {{"--fullscreen"}, "unknown option --fullscreen (expected --device, --scale or --no-vsync)"},
    };
    for (const auto& [arguments, message] : bad) {
        WindowHost::Options untouched;
        EXPECT_FALSE(WindowHost::parseArguments(arguments, &untouched, &error));
        EXPECT_EQ(error, message);
        EXPECT_FALSE(untouched.idiom.has_value());
    }

    // The scale's variable, where --scale does not stand in for it, is held to the same range.
    const char* saved = std::getenv("MB_SCREEN_SCALE");
    const std::optional<std::string> savedScale = saved ? std::optional<std::string>(saved) : std::nullopt;
    for (const char* value : {"40", "1000000", "nan", "0", "abc"}) {
        ::setenv("MB_SCREEN_SCALE", value, 1);
        WindowHost::Options untouched;
        EXPECT_FALSE(WindowHost::parseArguments({"--device", "phone"}, &untouched, &error)) << value;
        EXPECT_EQ(error, std::string("--scale (MB_SCREEN_SCALE) must be a number from 1 to 4, not ") + value);
        EXPECT_TRUE(WindowHost::parseArguments({"--scale", "2"}, &untouched, &error)) << value << ": " << error;
    }
    ::setenv("MB_SCREEN_SCALE", "3", 1);
    EXPECT_TRUE(WindowHost::parseArguments({}, &options, &error)) << error;
    if (savedScale) ::setenv("MB_SCREEN_SCALE", savedScale->c_str(), 1);
    else ::unsetenv("MB_SCREEN_SCALE");
}

// Opens a real window on SDL's display-less video drivers; skipped where neither is available.
TEST(WindowHostSmoke, ShowsTheKeyWindowTakesClicksAndRedrawsOnlyChanges) {
    SavedDisplaySettings saved;
    CAMediaClock::setFrozen(false);  // real time, as in the program

    auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 375, 667));
    window->setBackgroundColor(UIColor::whiteColor());
    auto square = viewWith(CGRectMake(100, 100, 50, 50), UIColor::redColor());
    window->addSubview(square);
    auto button = UIButton::buttonWithType(UIButtonTypeCustom);
    button->setFrame(CGRectMake(0, 300, 375, 100));
    int taps = 0;
    button->addAction_forControlEvents([&](UIControl&, UIEvent*) { ++taps; }, UIControlEventTouchUpInside);
    window->addSubview(button);
    window->makeKeyAndVisible();

    std::string error;
    auto host = openOffscreenPhoneHost(error);
    if (!host) GTEST_SKIP() << "no display-less SDL video driver: " << error;
    EXPECT_EQ(host->pixelWidth(), 375);
    EXPECT_EQ(host->pixelHeight(), 667);

    ASSERT_TRUE(host->runUntil([&] { return host->pacer().frameCount() >= 1; }, 5));
    auto frame = host->readFrame();
    ASSERT_EQ(frame.size(), 375u * 667u);
    EXPECT_EQ(frame[125 * 375 + 125], 0xFFFF0000u);  // the red square
    EXPECT_EQ(frame[10 * 375 + 10], 0xFFFFFFFFu);    // the white background

    // Nothing changes: no frame is drawn, the window is not rendered again, and the loop sleeps rather
    // than wake at the display's rate (30 times in half a second): on these drivers only to look at
    // SDL's queue every kInputPoll.
    const size_t frames = host->pacer().frameCount();
    const size_t renders = window->renderCount();
    const size_t steps = host->stepCount();
    host->runUntil([] { return false; }, 0.5);
    EXPECT_EQ(host->pacer().frameCount(), frames);
    EXPECT_EQ(window->renderCount(), renders);
    EXPECT_LE(host->stepCount() - steps, 0.5 / std::chrono::duration<double>(WindowHost::kInputPoll).count() + 2);

    // A change is shown in the next frame.
    square->setBackgroundColor(UIColor::blueColor());
    ASSERT_TRUE(host->runUntil([&] { return host->pacer().frameCount() > frames; }, 5));
    frame = host->readFrame();
    EXPECT_EQ(frame[125 * 375 + 125], 0xFF0000FFu);

    // A spinner's spokes are drawn as its own square: the window renders only those pixels, the host
    // copies only those to the screen, and the frame shows what the window drew.
    auto spinner = std::make_shared<UIActivityIndicatorView>(UIActivityIndicatorViewStyleGray);
    spinner->setHidesWhenStopped(false);
    spinner->setFrame(CGRectMake(200, 200, 20, 20));
    window->addSubview(spinner);
    spinner->startAnimating();
    const size_t before = window->renderCount();
    ASSERT_TRUE(host->runUntil([&] { return window->renderCount() > before; }, 5));  // its arrival, drawn whole
    const size_t wholeRenders = window->wholeRenderCount(), spinnerRenders = window->renderCount();
    ASSERT_TRUE(host->runUntil([&] { return window->renderCount() >= spinnerRenders + 3; }, 10));
    spinner->stopAnimating();
    ASSERT_TRUE(host->runUntil([&] { return !window->needsRender(); }, 5));
    EXPECT_EQ(window->wholeRenderCount(), wholeRenders);
    EXPECT_TRUE(CGRectContainsRect(CGRectMake(196, 196, 28, 28), window->lastRenderedPixels()))
        << NSStringFromCGRect(window->lastRenderedPixels());
    const CGContextRef& bitmap = window->renderIfNeeded();
    frame = host->readFrame();
    for (size_t y = 190; y < 230; ++y)
        for (size_t x = 190; x < 230; ++x) {
            uint32_t drawn = 0;
            std::memcpy(&drawn, bitmap->data() + y * bitmap->bytesPerRow() + x * 4, 4);
            ASSERT_EQ(frame[y * 375 + x], drawn) << x << "," << y;
        }

    // A click pushed into SDL's queue reaches the button.
    SDL_Event down = mouseButton(true, 180, 350, host->windowID());
    SDL_Event up = mouseButton(false, 180, 350, host->windowID());
    SDL_PushEvent(&down);
    SDL_PushEvent(&up);
    EXPECT_TRUE(host->runUntil([&] { return taps == 1; }, 5));

    // The interface turning to landscape turns the window with it; clicks land by the new size.
    window->rotateToInterfaceOrientation_duration(UIInterfaceOrientationLandscapeLeft, 0);
    ASSERT_TRUE(host->runUntil([&] { return host->pixelWidth() == 667; }, 5));
    EXPECT_EQ(host->pixelHeight(), 375);
    EXPECT_EQ(host->readFrame().size(), 667u * 375u);
    button->setFrame(CGRectMake(0, 300, 667, 75));
    SDL_Event turnedDown = mouseButton(true, 600, 350, host->windowID());
    SDL_Event turnedUp = mouseButton(false, 600, 350, host->windowID());
    SDL_PushEvent(&turnedDown);
    SDL_PushEvent(&turnedUp);
    EXPECT_TRUE(host->runUntil([&] { return taps == 2; }, 5));
    window->rotateToInterfaceOrientation_duration(UIInterfaceOrientationPortrait, 0);
    ASSERT_TRUE(host->runUntil([&] { return host->pixelWidth() == 375; }, 5));

    // Closing the window stops the host.
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    EXPECT_FALSE(host->step(MonotonicClock::now()));
    EXPECT_TRUE(host->isQuitRequested());
}

// When the display cannot be opened, SDL falls back to a driver that shows nothing: a window there is
// none, and opening it says so, as when no display is named; a display-less driver asked for first
// (as these tests ask) is taken. The display named cannot be reached; no device is opened.
TEST(WindowHostSmoke, AWindowOnADriverSDLFellBackToIsNoWindow) {
    const struct {
        const char* driver;
        const char* requested;
        bool shows;
    } drivers[] = {
        {"x11", "", true},           {"wayland", "x11", true},     {"offscreen", "", false},
        {"dummy", "", false},        {"offscreen", "offscreen", true}, {"dummy", "DUMMY", true},
        {"offscreen", "x11,offscreen", false}, {"offscreen", " offscreen ,x11", true}, {"dummy", "offscreen", false},
    };
    for (const auto& d : drivers)
        EXPECT_EQ(WindowHost::showsOnADisplay(d.driver, d.requested), d.shows) << d.driver << " asked for as \"" << d.requested << "\"";

    SavedDisplaySettings saved;
    std::map<std::string, std::optional<std::string>> variables;
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        variables[name] = value ? std::optional<std::string>(value) : std::nullopt;
    }
    ::unsetenv("WAYLAND_DISPLAY");
    // X11 first, then the display-less driver SDL falls back to by itself.
    ::setenv("SDL_VIDEODRIVER", "x11,offscreen", 1);
    const struct {
        const char* display;
        const char* said;
    } cases[] = {{":65534", "the display could not be opened: DISPLAY is :65534"},
                 {nullptr, "there is no display: neither DISPLAY nor WAYLAND_DISPLAY is set"}};
    for (const auto& c : cases) {
        if (c.display) ::setenv("DISPLAY", c.display, 1);
        else ::unsetenv("DISPLAY");
        WindowHost host({.idiom = UIUserInterfaceIdiomPhone, .scale = 1, .vsync = false, .renderDriver = "software", .title = "test"});
        std::string error;
        EXPECT_FALSE(host.open(&error));
        EXPECT_EQ(error, c.said);
    }
    for (const auto& [name, value] : variables) {
        if (value) ::setenv(name.c_str(), value->c_str(), 1);
        else ::unsetenv(name.c_str());
    }
}

TEST_F(InputFixture, ControlRTurnsTheDeviceAndControlQOrWCloses) {
    SDL_Event turn = keyDown(SDLK_r);
    turn.key.keysym.mod = KMOD_LCTRL;
    EXPECT_EQ(input.handleEvent(turn), WindowHostInput::Outcome::Turn);
    EXPECT_EQ(input.handleEvent(keyDown(SDLK_r)), WindowHostInput::Outcome::None);
    for (SDL_Keycode key : {SDLK_q, SDLK_w}) {
        SDL_Event close = keyDown(key);
        close.key.keysym.mod = KMOD_RCTRL;
        EXPECT_EQ(input.handleEvent(close), WindowHostInput::Outcome::Quit) << SDL_GetKeyName(key);
        EXPECT_NE(input.handleEvent(keyDown(key)), WindowHostInput::Outcome::Quit) << SDL_GetKeyName(key);
    }
}

// On a desktop's display (X11, e.g. Xvfb; skipped without one) a still window sleeps in SDL's wait:
// it wakes for neither the display's refresh nor polling, and work handed to the main thread ends
// the wait at once.
TEST(WindowHostSmoke, AStillWindowOnADisplaySleepsUntilWorkComes) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no X display";
    SavedDisplaySettings saved;
    CAMediaClock::setFrozen(false);
    auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 375, 667));
    window->setBackgroundColor(UIColor::whiteColor());
    window->makeKeyAndVisible();
    std::string error;
    auto host = openHost({"x11"}, {.idiom = UIUserInterfaceIdiomPhone, .scale = 1, .vsync = false, .renderDriver = "software", .title = "test"},
                         error);
    if (!host) GTEST_SKIP() << "no X11 window: " << error;
    ASSERT_TRUE(host->runUntil([&] { return host->pacer().frameCount() >= 1; }, 5));
    host->runUntil([] { return false; }, 0.3);  // the desktop's first events (exposure, focus) settle

    // Still for a second: a pass or two, where polling at the display's rate made 60.
    size_t steps = host->stepCount();
    host->runUntil([] { return false; }, 1);
    EXPECT_LE(host->stepCount() - steps, 3u);

    // Work handed to the main thread from a timer's thread a little later ends the wait at once.
    std::atomic<bool> arrived{false};
    auto start = MonotonicClock::now();
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, 200 * int64_t(NSEC_PER_MSEC)), dispatch_get_main_queue(), [&] { arrived = true; });
    EXPECT_TRUE(host->runUntil([&] { return arrived.load(); }, 5));
    EXPECT_LT(MonotonicClock::now() - start, 2s);

    steps = host->stepCount();
    host->runUntil([] { return false; }, 0.5);
    EXPECT_LE(host->stepCount() - steps, 3u);  // asleep again
}

// The user gives the window a size of their own; turning the interface keeps it (turned with the
// picture when it was shaped for the other orientation), the picture zooming to fit, instead of
// going back to the screen's points at the old zoom. With turnWithWindowShape the window's shape
// itself turns the interface.
TEST(WindowHostSmoke, TurningKeepsTheSizeTheUserGaveTheWindow) {
    for (bool followShape : {false, true}) {
        SCOPED_TRACE(followShape);
        SavedDisplaySettings saved;
        auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 375, 667));
        window->setRootViewController(std::make_shared<UIViewController>());
        window->makeKeyAndVisible();
        std::string error;
        auto host = openHost({"dummy", "offscreen"},
                             {.idiom = UIUserInterfaceIdiomPhone, .scale = 1, .vsync = false, .renderDriver = "software", .title = "test",
                              .turnWithWindowShape = followShape},
                             error);
        if (!host) GTEST_SKIP() << "no display-less SDL video driver: " << error;
        auto landscape = [&] { return window->bounds().size.width > window->bounds().size.height; };
        SDL_SetWindowSize(SDL_GetWindowFromID(host->windowID()), 1000, 600);
        host->runUntil([&] { return landscape(); }, followShape ? 5 : 0.3);
        EXPECT_EQ(landscape(), followShape);
        if (!followShape) {
            SDL_Event turn = keyDown(SDLK_r, host->windowID());
            turn.key.keysym.mod = KMOD_LCTRL;
            SDL_PushEvent(&turn);
            EXPECT_TRUE(host->runUntil(landscape, 5));
        }
        host->runUntil([] { return false; }, 0.1);
        EXPECT_EQ(host->pixelWidth(), 1000);
        EXPECT_EQ(host->pixelHeight(), 600);
        EXPECT_NEAR(host->zoom(), 1000.0 / 667, 1e-9);  // 667 points wide in 1000 units

        // Back upright: the user's size turns with the picture.
        SDL_Event turn = keyDown(SDLK_r, host->windowID());
        turn.key.keysym.mod = KMOD_LCTRL;
        SDL_PushEvent(&turn);
        EXPECT_TRUE(host->runUntil([&] { return !landscape(); }, 5));
        host->runUntil([] { return false; }, 0.1);
        EXPECT_EQ(host->pixelWidth(), 600);
        EXPECT_EQ(host->pixelHeight(), 1000);
    }
}

TEST_F(InputFixture, TypingReachesTheFirstResponderOnly) {
    UIKeyboard::resetForTesting();
    auto field = std::make_shared<UITextField>(CGRectMake(10, 100, 180, 30));
    f.window->addSubview(field);
    // Nothing is editing: the keys go nowhere.
    EXPECT_EQ(input.handleEvent(textInput("x")), WindowHostInput::Outcome::None);

    ASSERT_TRUE(field->becomeFirstResponder());
    EXPECT_EQ(input.handleEvent(textInput("ab\u00e9")), WindowHostInput::Outcome::Handled);
    EXPECT_EQ(input.handleEvent(textInput("z", 7)), WindowHostInput::Outcome::None); // another window
    EXPECT_EQ(input.handleEvent(keyDown(SDLK_BACKSPACE)), WindowHostInput::Outcome::Handled);
    EXPECT_EQ(field->text(), "ab");
    EXPECT_EQ(input.handleEvent(keyDown(SDLK_a)), WindowHostInput::Outcome::None); // typed keys come as text
    EXPECT_EQ(input.handleEvent(keyDown(SDLK_RETURN)), WindowHostInput::Outcome::Handled); // asks the delegate
    EXPECT_EQ(field->text(), "ab");
    field->resignFirstResponder();
    EXPECT_EQ(input.handleEvent(keyDown(SDLK_BACKSPACE)), WindowHostInput::Outcome::None);
    UIKeyboard::resetForTesting();
}

TEST(WindowHostBanner, ShowsANotificationForFourSecondsAndAClickOpensIt) {
    auto application = UIApplication::sharedApplication();
    application->simulateStateChange(UIApplicationStateBackground);
    WindowHostBanner banner(375);
    const auto start = MonotonicClock::now();
    EXPECT_FALSE(banner.isShowing(start));

    auto notification = std::make_shared<UILocalNotification>();
    notification->setAlertBody("A Movie is now available on Brivo.");
    application->presentLocalNotificationNow(notification);
    ASSERT_TRUE(runMainLoopUntil([&] { return application->deliveredLocalNotifications().size() == 1; }));
    const auto delivered = application->deliveredLocalNotifications().front();
    banner.show(delivered, start);
    EXPECT_TRUE(banner.isShowing(start + 3900ms));
    EXPECT_EQ(banner.text(), "A Movie is now available on Brivo.");
    EXPECT_EQ(banner.frame(), CGRectMake(0, 0, 375, WindowHostBanner::kHeight));
    const CGContextRef& picture = banner.render();
    EXPECT_EQ(picture->width(), static_cast<size_t>(375 * UIScreen::mainScreen()->scale()));

    // A click below the banner is not its; one on it opens the notification and hides the banner.
    EXPECT_FALSE(banner.clickAt(CGPointMake(100, 100), start + 1s));
    EXPECT_TRUE(banner.clickAt(CGPointMake(100, 30), start + 1s));
    EXPECT_FALSE(banner.isShowing(start + 1s));
    EXPECT_EQ(application->applicationState(), UIApplicationStateActive);
    EXPECT_TRUE(application->deliveredLocalNotifications().empty());

    // Unclicked, it goes after four seconds.
    banner.show(delivered, start);
    EXPECT_FALSE(banner.isShowing(start + 4s));
    EXPECT_FALSE(banner.clickAt(CGPointMake(100, 30), start + 4s));
}

// What a user does in the theaters' location bar: a click in its search field, a town's postal code
// typed, Return. The search must start from the key alone, with nobody calling the bar's handler.
TEST_F(InputFixture, ReturnInTheLocationBarSearchesForWhatWasTyped) {
    UIKeyboard::resetForTesting();
    NSLocale::setCurrentLocaleIdentifier("en_US");
    auto manager = std::make_shared<LocationDateManager>();
    LocationDateManager::setSharedInstance(manager);
    auto bar = std::make_shared<NearLocationView>(CGRectMake(0, 50, 200, 200));
    f.window->addSubview(bar);
    f.window->layoutIfNeeded();  // without a place the bar opens itself on its search field
    ASSERT_TRUE(bar->disclosed());
    const auto& field = bar->searchBar()->searchField();
    const CGRect box = field->convertRect_toView(field->bounds(), nullptr);
    const int x = static_cast<int>(CGRectGetMidX(box) * 2), y = static_cast<int>(CGRectGetMidY(box) * 2);
    input.handleEvent(mouseButton(true, x, y));
    input.handleEvent(mouseButton(false, x, y));
    ASSERT_TRUE(field->isFirstResponder());
    EXPECT_EQ(input.handleEvent(textInput("95411")), WindowHostInput::Outcome::Handled);
    EXPECT_EQ(input.handleEvent(keyDown(SDLK_KP_ENTER)), WindowHostInput::Outcome::Handled);
    EXPECT_TRUE(runMainLoopUntil([&] { return manager->hasLocation(); }, 10));
    EXPECT_FALSE(field->isFirstResponder());  // the search puts the keyboard away
    bar->removeFromSuperview();
    bar.reset();
    LocationDateManager::setSharedInstance(nullptr);
    NSLocale::setCurrentLocaleIdentifier("");
    UIKeyboard::resetForTesting();
}

// The caret in the theaters' town field, moved as a desktop user moves it: the arrows, Home and End
// (Shift extending the selection), Delete, and a click inside the text, all through the window's
// events. What is typed goes in at the caret.
TEST_F(InputFixture, TheCaretKeysAndAClickMoveTheCaretInTheTownField) {
    UIKeyboard::resetForTesting();
    NSLocale::setCurrentLocaleIdentifier("en_US");
    auto manager = std::make_shared<LocationDateManager>();
    LocationDateManager::setSharedInstance(manager);
    auto bar = std::make_shared<NearLocationView>(CGRectMake(0, 50, 200, 200));
    f.window->addSubview(bar);
    f.window->layoutIfNeeded();
    ASSERT_TRUE(bar->disclosed());
    const auto& field = bar->searchBar()->searchField();
    // Window units are twice the points.
    auto click = [&](CGPoint point, uint16_t modifiers = KMOD_NONE) {
        const CGPoint p = field->convertPoint_toView(point, nullptr);
        SDL_SetModState(static_cast<SDL_Keymod>(modifiers));
        input.handleEvent(mouseButton(true, static_cast<int>(p.x * 2), static_cast<int>(p.y * 2)));
        SDL_SetModState(KMOD_NONE);
        input.handleEvent(mouseButton(false, static_cast<int>(p.x * 2), static_cast<int>(p.y * 2)));
    };
    click(CGPointMake(CGRectGetMidX(field->bounds()), CGRectGetMidY(field->bounds())));
    ASSERT_TRUE(field->isFirstResponder());
    input.handleEvent(textInput("Portland"));
    EXPECT_EQ(input.handleEvent(keyDown(SDLK_LEFT)), WindowHostInput::Outcome::Handled);
    EXPECT_EQ(input.handleEvent(keyDown(SDLK_LEFT)), WindowHostInput::Outcome::Handled);
    input.handleEvent(textInput("X"));
    EXPECT_EQ(field->text(), "PortlaXnd");

    struct Step {
        std::vector<SDL_Event> keys;
        std::string text;
        NSRange selection;
    };
    const Step steps[] = {
        {{keyDown(SDLK_HOME), textInput("A")}, "APortlaXnd", {1, 0}},
        {{keyDown(SDLK_END), keyDown(SDLK_LEFT), keyDown(SDLK_RIGHT), textInput("B")}, "APortlaXndB", {11, 0}},
        {{chord(SDLK_LEFT, KMOD_LSHIFT), chord(SDLK_LEFT, KMOD_RSHIFT), chord(SDLK_LEFT, KMOD_LSHIFT)}, "APortlaXndB", {8, 3}},
        {{keyDown(SDLK_DELETE)}, "APortlaX", {8, 0}},
        // Right takes a selection's end.
        {{chord(SDLK_HOME, KMOD_LSHIFT), keyDown(SDLK_RIGHT), keyDown(SDLK_BACKSPACE)}, "APortla", {7, 0}},
        {{keyDown(SDLK_UP), keyDown(SDLK_DELETE), chord(SDLK_END, KMOD_LCTRL), keyDown(SDLK_BACKSPACE)}, "Portl", {5, 0}},
        // A move by word is not taken: the caret stays.
        {{chord(SDLK_LEFT, KMOD_LCTRL), chord(SDLK_LEFT, KMOD_LALT)}, "Portl", {5, 0}},
        // The keypad with Num Lock off: its arrows, Home, End and Delete (with the lock on, its digits
        // come as text, and the key moves nothing).
        {{keyDown(SDLK_KP_4), keyDown(SDLK_KP_4), chord(SDLK_KP_4, KMOD_NUM), keyDown(SDLK_KP_PERIOD)}, "Porl", {3, 0}},
        {{keyDown(SDLK_KP_7), keyDown(SDLK_KP_6), keyDown(SDLK_KP_PERIOD), keyDown(SDLK_KP_1), chord(SDLK_KP_4, KMOD_LSHIFT)},
         "Prl", {2, 1}},
        {{keyDown(SDLK_KP_8), textInput("A"), keyDown(SDLK_KP_2), textInput("B")}, "APrlB", {5, 0}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.text);
        for (const SDL_Event& key : step.keys) input.handleEvent(key);
        EXPECT_EQ(field->text(), step.text);
        EXPECT_EQ(field->selectedRange().location, step.selection.location);
        EXPECT_EQ(field->selectedRange().length, step.selection.length);
    }

    // A click inside the text puts the caret there; one with Shift held selects up to it.
    field->setSelectedRange({2, 0});
    const CGRect third = field->caretRect();
    field->setSelectedRange({5, 0});
    click(CGPointMake(CGRectGetMidX(third), CGRectGetMidY(third)));
    EXPECT_EQ(field->selectedRange().location, 2u);
    EXPECT_EQ(field->selectedRange().length, 0u);
    click(CGPointMake(CGRectGetMaxX(field->bounds()) - 40, CGRectGetMidY(third)), KMOD_LSHIFT);
    EXPECT_EQ(field->selectedRange().location, 2u);
    EXPECT_EQ(field->selectedRange().length, 3u);
    input.handleEvent(textInput("X"));
    EXPECT_EQ(field->text(), "APX");

    field->resignFirstResponder();
    // Nothing edits: the keys are the list's again, and no text takes them.
    EXPECT_EQ(input.handleEvent(keyDown(SDLK_DELETE)), WindowHostInput::Outcome::None);
    EXPECT_EQ(field->text(), "APX");
    bar->removeFromSuperview();
    bar.reset();
    LocationDateManager::setSharedInstance(nullptr);
    NSLocale::setCurrentLocaleIdentifier("");
    UIKeyboard::resetForTesting();
}

// While a window is open the general pasteboard is the desktop's clipboard, both ways: what the
// program copies (the share sheet's Copy Link) can be pasted in other programs, and what they copy
// reads in the program. Closed (headless), the pasteboard keeps to the process again. SDL's display-
// less drivers keep the clipboard inside SDL, as the desktop's would be.
TEST(WindowHostSmoke, TheGeneralPasteboardIsTheDesktopsClipboardWhileTheWindowIsOpen) {
    SavedDisplaySettings saved;
    auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 375, 667));
    window->makeKeyAndVisible();
    auto pasteboard = UIPasteboard::generalPasteboard();
    pasteboard->setString("copied before the window");
    std::string error;
    auto host = openOffscreenPhoneHost(error);
    if (!host) GTEST_SKIP() << "no display-less SDL video driver: " << error;

    // Copied in the program: its strings and links, one per line, reach the desktop; an image stays
    // in the program with them.
    UIGraphicsBeginImageContextWithOptions({4, 4}, true, 1);
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    pasteboard->setItems({Value("A film"), Value(NSURL::URLWithString("http://example.com/movie/7")), Value(image)});
    EXPECT_EQ(desktopClipboardText(), "A film\nhttp://example.com/movie/7");
    EXPECT_EQ(pasteboard->image(), image);
    EXPECT_EQ(pasteboard->numberOfItems(), 3);

    // Copied in another program: the program reads it, as one change.
    const int64_t changes = pasteboard->changeCount();
    ASSERT_EQ(SDL_SetClipboardText("from another program"), 0);
    EXPECT_EQ(pasteboard->string(), "from another program");
    EXPECT_EQ(pasteboard->items(), std::vector<Value>{Value("from another program")});
    EXPECT_EQ(pasteboard->changeCount(), changes + 1);
    EXPECT_EQ(pasteboard->changeCount(), changes + 1);

    // A copy made on another thread reaches the desktop through the main thread.
    std::atomic<bool> copied{false};
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [&] {
        pasteboard->setString("copied on a worker");
        copied = true;
    });
    EXPECT_TRUE(host->runUntil([&] { return copied && desktopClipboardText() == "copied on a worker"; }, 5));

    // Closed: the pasteboard keeps what it holds, and stays in the process.
    host.reset();
    EXPECT_EQ(pasteboard->string(), "copied on a worker");
    pasteboard->setString("headless");
    EXPECT_EQ(pasteboard->string(), "headless");
    pasteboard->setItems({});
}

namespace {
// Records what the search bar's delegate is told, as the search screen would search for it.
class SearchRecorder : public UISearchBarDelegate {
public:
    void searchBar_textDidChange(UISearchBar*, const std::string& text) override { changes.push_back(text); }
    std::vector<std::string> changes;
};
}  // namespace

// The desktop's editing keys in a search field, through the host's input: text copied in another
// program comes in, and the field's text goes out, as one change each. Nothing is taken while no
// field edits, and a password field gives nothing out.
TEST_F(InputFixture, EditingKeysCopyCutAndPasteThroughTheDesktopsClipboard) {
    UIKeyboard::resetForTesting();
    TestClipboardOnPasteboard desktop;
    std::string& clipboard = desktop.clipboard->held;
    auto bar = std::make_shared<UISearchBar>(CGRectMake(0, 100, 200, 44));
    auto recorder = std::make_shared<SearchRecorder>();
    bar->setDelegate(recorder);
    f.window->addSubview(bar);
    const auto& field = bar->searchField();

    clipboard = "The Long Night";
    for (const SDL_Event& key : {chord(SDLK_v, KMOD_LCTRL), chord(SDLK_INSERT, KMOD_LSHIFT), chord(SDLK_a, KMOD_RCTRL)})
        EXPECT_EQ(input.handleEvent(key), WindowHostInput::Outcome::None) << SDL_GetKeyName(key.key.keysym.sym);
    EXPECT_EQ(field->text(), "");

    ASSERT_TRUE(field->becomeFirstResponder());
    EXPECT_EQ(input.handleEvent(chord(SDLK_v, KMOD_LCTRL)), WindowHostInput::Outcome::Handled);
    EXPECT_EQ(field->text(), "The Long Night");
    EXPECT_EQ(recorder->changes, std::vector<std::string>{"The Long Night"});

    struct Step {
        std::vector<SDL_Event> keys;
        std::string copiedElsewhere;  // the clipboard before the keys ("" leaves it)
        std::string text, clipboard;  // the field's text and the clipboard after
    };
    const Step steps[] = {
        // Select all, then paste over the selection.
        {{chord(SDLK_a, KMOD_LCTRL), chord(SDLK_INSERT, KMOD_LSHIFT)}, "Northlight", "Northlight", "Northlight"},
        // Copy and cut act on the selection; without one they do nothing.
        {{chord(SDLK_c, KMOD_LCTRL), chord(SDLK_DELETE, KMOD_LSHIFT)}, "elsewhere", "Northlight", "elsewhere"},
        {{chord(SDLK_a, KMOD_LCTRL), chord(SDLK_INSERT, KMOD_LCTRL)}, "elsewhere", "Northlight", "Northlight"},
        {{chord(SDLK_a, KMOD_LCTRL), chord(SDLK_x, KMOD_RCTRL)}, "elsewhere", "", "Northlight"},
        {{chord(SDLK_a, KMOD_LCTRL), chord(SDLK_DELETE, KMOD_LSHIFT), chord(SDLK_v, KMOD_LCTRL)}, "", "Northlight", "Northlight"},
        // One line: a copied line break becomes a space.
        {{chord(SDLK_a, KMOD_LCTRL), chord(SDLK_v, KMOD_LCTRL)}, "two\r\nlines", "two lines", "two\r\nlines"},
        // Ctrl with Alt or Shift is no editing key.
        {{chord(SDLK_v, KMOD_LCTRL | KMOD_LALT), chord(SDLK_v, KMOD_LCTRL | KMOD_LSHIFT)}, "", "two lines", "two\r\nlines"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.text);
        if (!step.copiedElsewhere.empty()) clipboard = step.copiedElsewhere;
        for (const SDL_Event& key : step.keys) input.handleEvent(key);
        EXPECT_EQ(field->text(), step.text);
        EXPECT_EQ(clipboard, step.clipboard);
    }

    // A link copied in the program pastes as its text.
    UIPasteboard::generalPasteboard()->setURL(NSURL::URLWithString("http://127.0.0.1:8642/trailers/northlight/"));
    input.handleEvent(chord(SDLK_a, KMOD_LCTRL));
    input.handleEvent(chord(SDLK_v, KMOD_LCTRL));
    EXPECT_EQ(field->text(), "http://127.0.0.1:8642/trailers/northlight/");

    // A password is never copied or cut.
    field->setSecureTextEntry(true);
    clipboard = "elsewhere";
    for (SDL_Keycode key : {SDLK_c, SDLK_x}) {
        input.handleEvent(chord(SDLK_a, KMOD_LCTRL));
        input.handleEvent(chord(key, KMOD_LCTRL));
    }
    EXPECT_EQ(clipboard, "elsewhere");
    EXPECT_EQ(field->text(), "http://127.0.0.1:8642/trailers/northlight/");
    field->resignFirstResponder();

    // A text view keeps the lines it is given.
    auto view = std::make_shared<UITextView>(CGRectMake(0, 150, 200, 100));
    f.window->addSubview(view);
    ASSERT_TRUE(view->becomeFirstResponder());
    clipboard = "two\nlines";
    input.handleEvent(chord(SDLK_v, KMOD_LCTRL));
    EXPECT_EQ(view->text(), "two\nlines");
    clipboard = "elsewhere";
    input.handleEvent(chord(SDLK_a, KMOD_LCTRL));
    input.handleEvent(chord(SDLK_c, KMOD_LCTRL));
    EXPECT_EQ(clipboard, "two\nlines");
    view->resignFirstResponder();
    UIKeyboard::resetForTesting();
}

// A middle click pastes the desktop's primary selection where it is: into the text input under the
// pointer, which begins editing; elsewhere it does nothing.
TEST_F(InputFixture, AMiddleClickPastesThePrimarySelectionIntoTheFieldUnderIt) {
    UIKeyboard::resetForTesting();
    auto field = std::make_shared<UITextField>(CGRectMake(10, 100, 180, 30));
    f.window->addSubview(field);
    std::optional<std::string> selected = "Brivo";
    input.setPrimarySelection([&] { return selected; });
    // Window units are twice the points: the field's middle is at (200, 230), the button at (100, 50).
    EXPECT_EQ(input.handleEvent(mouseButton(true, 100, 50, 1, SDL_BUTTON_MIDDLE)), WindowHostInput::Outcome::None);
    EXPECT_FALSE(field->isFirstResponder());
    EXPECT_EQ(taps, 0);
    EXPECT_EQ(input.handleEvent(mouseButton(true, 200, 230, 1, SDL_BUTTON_MIDDLE)), WindowHostInput::Outcome::Handled);
    EXPECT_EQ(input.handleEvent(mouseButton(false, 200, 230, 1, SDL_BUTTON_MIDDLE)), WindowHostInput::Outcome::None);
    EXPECT_TRUE(field->isFirstResponder());
    EXPECT_EQ(field->text(), "Brivo");
    selected.reset();  // nothing selected on the desktop
    EXPECT_EQ(input.handleEvent(mouseButton(true, 200, 230, 1, SDL_BUTTON_MIDDLE)), WindowHostInput::Outcome::None);
    EXPECT_EQ(field->text(), "Brivo");
    field->resignFirstResponder();
    UIKeyboard::resetForTesting();
}

// A copy made on another thread reaches the desktop later, through the main thread. A read in
// between must not take the clipboard's older text for another program's copy: the link copied
// would be lost. A later write takes the place of one still on its way.
TEST(WindowHostSmoke, ACopyOnAnotherThreadIsNotUndoneByAReadBeforeItReachesTheDesktop) {
    SavedDisplaySettings saved;
    auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 375, 667));
    window->makeKeyAndVisible();
    std::string error;
    auto host = openOffscreenPhoneHost(error);
    if (!host) GTEST_SKIP() << "no display-less SDL video driver: " << error;
    auto pasteboard = UIPasteboard::generalPasteboard();
    ASSERT_EQ(SDL_SetClipboardText("copied in another program"), 0);
    EXPECT_EQ(pasteboard->string(), "copied in another program");

    // The main loop does not run until the reads are done: the write waits on the main queue.
    const auto link = NSURL::URLWithString("http://127.0.0.1:8642/trailers/northlight/");
    std::thread([&] { pasteboard->setURL(link); }).join();
    EXPECT_EQ(pasteboard->URL(), link);
    EXPECT_EQ(pasteboard->numberOfItems(), 1);
    ASSERT_TRUE(host->runUntil([&] { return desktopClipboardText() == link->absoluteString(); }, 5));
    EXPECT_EQ(pasteboard->URL(), link);

    std::thread([&] {
        pasteboard->setString("first");
        pasteboard->setString("second");
    }).join();
    EXPECT_EQ(pasteboard->string(), "second");
    pasteboard->setString("on the main thread");
    bool drained = false;
    dispatch_async(dispatch_get_main_queue(), [&] { drained = true; });
    ASSERT_TRUE(host->runUntil([&] { return drained; }, 5));
    EXPECT_EQ(desktopClipboardText(), "on the main thread");
    EXPECT_EQ(pasteboard->string(), "on the main thread");

    host.reset();
    pasteboard->setItems({});
}
