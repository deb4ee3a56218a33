#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <thread>

#include "CoreGraphics/CGContext.h"
#include "Dispatch/DispatchQueue.h"
#include "Dispatch/MonotonicClock.h"
#include "Foundation/NSData.h"
#include "Foundation/NSRunLoop.h"
#include "Foundation/NSTimer.h"
#include "Foundation/NSURLLoadActivity.h"
#include "Hosts/HeadlessHost.h"
#include "ImageIO/CGImageSource.h"
#include "Platform/UIKit/ViewTestSupport.h"
#include "QuartzCore/CAAnimation.h"
#include "Support/HostileFiles.h"
#include "Support/RunLoopTestSupport.h"
#include "Support/TemporaryDirectory.h"
#include "UIKit/UIActivityIndicatorView.h"
#include "UIKit/UIButton.h"
#include "UIKit/UIKeyboard.h"
#include "UIKit/UILabel.h"
#include "UIKit/UIScrollView.h"
#include "UIKit/UISegmentedControl.h"
#include "UIKit/UITableView.h"
#include "UIKit/UITextField.h"
#include "UIKit/UITapGestureRecognizer.h"

namespace {

// A 200 x 120 window at scale 2: a "Play" button that sets the label's text, a label, and a red square.
struct HostFixture : ::testing::Test {
    HostFixture() : f({200, 120}, 2) {
        button = UIButton::buttonWithType(UIButtonTypeCustom);
        button->setFrame(CGRectMake(10, 10, 80, 30));
        button->setTitle_forState("Play", UIControlStateNormal);
        button->addAction_forControlEvents([this](UIControl&, UIEvent*) { label->setText("Playing"); },
                                           UIControlEventTouchUpInside);
        label = std::make_shared<UILabel>(CGRectMake(10, 50, 120, 20));
        label->setText("Stopped");
        auto square = viewWith(CGRectMake(150, 70, 40, 40), UIColor::redColor());
        f.window->addSubview(button);
        f.window->addSubview(label);
        f.window->addSubview(square);
    }

    ViewFixture f;
    TemporaryDirectory directory;
    std::shared_ptr<UIButton> button;
    std::shared_ptr<UILabel> label;
    HeadlessHost host{HeadlessHost::Options{.settleHorizon = 0.005, .settleTimeout = 2}};
};

// B, G, R, A of a decoded image's pixel.
std::array<int, 4> bgra(const CGImageRef& image, size_t x, size_t y) {
    auto c = CGBitmapContextCreate(nullptr, image->width(), image->height(), 8, image->width() * 4, CGColorSpaceCreateDeviceRGB(),
                                   kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
    CGContextSetBlendMode(c, kCGBlendModeCopy);
    CGContextDrawImage(c, CGRectMake(0, 0, static_cast<CGFloat>(image->width()), static_cast<CGFloat>(image->height())), image);
    const uint8_t* p = static_cast<uint8_t*>(CGBitmapContextGetData(c)) + y * c->bytesPerRow() + x * 4;
    return {p[0], p[1], p[2], p[3]};
}

} // namespace

TEST_F(HostFixture, TapByAccessibilityLabelThenSnapshot) {
    const std::string path = directory.pathFor("shot.png");
    HostScriptError error;
    ASSERT_TRUE(host.runScript("wait\ntap \"Play\"; wait\nsnapshot \"" + path + "\"", &error)) << error.description();
    EXPECT_EQ(label->text(), "Playing");

    auto bytes = NSData::dataWithContentsOfFile(path);
    ASSERT_TRUE(bytes);
    auto image = CGImageSourceCreateImageAtIndex(CGImageSourceCreateWithData(std::vector<uint8_t>(bytes->begin(), bytes->end())), 0);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 400u);   // points times the screen's scale
    EXPECT_EQ(image->height(), 240u);
    EXPECT_EQ(bgra(image, 340, 180), (std::array<int, 4>{0, 0, 255, 255}));  // inside the red square
    EXPECT_EQ(bgra(image, 396, 4), (std::array<int, 4>{255, 255, 255, 255}));  // the white window
}

// A tap waits for what it acts on: a button that shows up a moment later, and a window that takes
// touches again after refusing them (a screen coming up). Nothing at all ends in an error.
TEST_F(HostFixture, ATapWaitsForItsTargetToShowAndTakeTouches) {
    auto later = UIButton::buttonWithType(UIButtonTypeCustom);
    later->setFrame(CGRectMake(100, 10, 80, 30));
    later->setAccessibilityLabel("Later");
    int taps = 0;
    later->addAction_forControlEvents([&](UIControl&, UIEvent*) { ++taps; }, UIControlEventTouchUpInside);
    f.window->setUserInteractionEnabled(false);
    CAMediaClock::scheduleAfter(0.5, [&] { f.window->addSubview(later); });
    CAMediaClock::scheduleAfter(1, [&] { f.window->setUserInteractionEnabled(true); });
    HostScriptError error;
    ASSERT_TRUE(host.runScript("tap 'Later'", &error)) << error.description();
    EXPECT_EQ(taps, 1);
    f.window->setUserInteractionEnabled(false);
    CAMediaClock::scheduleAfter(0.5, [&] { f.window->setUserInteractionEnabled(true); });
    ASSERT_TRUE(host.runScript("tap 140,25", &error)) << error.description();
    EXPECT_EQ(taps, 2);
    f.window->setUserInteractionEnabled(false);
    EXPECT_FALSE(host.runScript("tap 140,25", &error));
    EXPECT_EQ(error.description(), "line 1: nothing at 140,25 took touches within 10 s");
    EXPECT_EQ(taps, 2);
}

TEST_F(HostFixture, TapAtAPointAndFindByLabel) {
    EXPECT_EQ(HeadlessHost::findViewWithAccessibilityLabel(f.window.get(), "Play"), button.get());
    button->setHidden(true);
    EXPECT_EQ(HeadlessHost::findViewWithAccessibilityLabel(f.window.get(), "Play"), nullptr);
    button->setHidden(false);
    ASSERT_TRUE(host.tap(CGPointMake(150, 15)));  // beside the button
    EXPECT_EQ(label->text(), "Stopped");
    ASSERT_TRUE(host.tap(CGPointMake(50, 25)));
    EXPECT_EQ(label->text(), "Playing");
}

TEST_F(HostFixture, ScrollMovesTheContentOffset) {
    auto scroll = std::make_shared<UIScrollView>(CGRectMake(0, 0, 200, 120));
    scroll->setContentSize(CGSizeMake(200, 600));
    f.window->addSubview(scroll);
    HostScriptError error;
    ASSERT_TRUE(host.runScript("scroll 0,100; wait", &error)) << error.description();
    EXPECT_NEAR(scroll->contentOffset().y, 100, 12);  // less the pan's starting slop
    EXPECT_EQ(scroll->contentOffset().x, 0);
    const double before = scroll->contentOffset().y;
    ASSERT_TRUE(host.runScript("scroll 0,-50 at 100,30; wait", &error)) << error.description();
    EXPECT_LT(scroll->contentOffset().y, before - 30);
}

TEST_F(HostFixture, SwipeReachesARecognizer) {
    std::vector<std::string> seen;
    for (auto [direction, name] : {std::pair{UISwipeGestureRecognizerDirectionLeft, "left"}, {UISwipeGestureRecognizerDirectionDown, "down"}}) {
        auto swipe = std::make_shared<UISwipeGestureRecognizer>(nullptr, [&seen, n = std::string(name)](UIGestureRecognizer& r) {
            if (r.state() == UIGestureRecognizerStateEnded) seen.push_back(n);
        });
        swipe->setDirection(direction);
        f.window->addGestureRecognizer(swipe);
    }
    HostScriptError error;
    ASSERT_TRUE(host.runScript("swipe left; swipe right from 20,60; swipe down from 100,10", &error)) << error.description();
    EXPECT_EQ(seen, (std::vector<std::string>{"left", "down"}));
}

TEST_F(HostFixture, TapByLabelReachesAnElementThatIsNoView) {
    // A segment has no view of its own: the tap lands where a screen reader finds it.
    auto segments = std::make_shared<UISegmentedControl>(std::vector<Value>{Value("Theaters"), Value("Movies")});
    segments->setFrame(CGRectMake(10, 80, 120, 29));
    segments->setSelectedSegmentIndex(0);
    f.window->addSubview(segments);
    HostScriptError error;
    ASSERT_TRUE(host.runScript("tap 'Movies'; wait", &error)) << error.description();
    EXPECT_EQ(segments->selectedSegmentIndex(), 1);
}

TEST_F(HostFixture, ScriptErrorsNameTheirLine) {
    struct Case {
        const char* script;
        int line;
        const char* message;
    };
    const Case cases[] = {
        {"tapp 1,2", 1, "unknown action \"tapp\""},
        {"wait\n\ntap 1", 3, "expected the point as two numbers"},
        {"tap", 1, "tap needs a point"},
        {"tap \"Play", 1, "unterminated quoted accessibility label"},
        {"swipe sideways", 1, "swipe needs a direction"},
        {"swipe left to 1,2", 1, "expected \"from x,y\""},
        {"scroll 10", 1, "expected the scroll amount"},
        {"wait -1", 1, "wait takes seconds"},
        {"wait soon", 1, "wait takes seconds"},
        {"snapshot", 1, "expected file path"},
        {"tap 1,2 3", 1, "unexpected \"3\""},
        {"# comment\nwait; tap 1e9,2", 2, "the point is out of range"},
    };
    for (const Case& c : cases) {
        HostScriptError error;
        EXPECT_FALSE(HostScript::parse(c.script, &error)) << c.script;
        EXPECT_EQ(error.line, c.line) << c.script;
        EXPECT_NE(error.message.find(c.message), std::string::npos) << c.script << " -> " << error.description();
    }
    // Failures while running name the action's line too.
    HostScriptError error;
    EXPECT_FALSE(host.runScript("wait\ntap \"Nowhere\"", &error));
    EXPECT_EQ(error.description(), "line 2: nothing in the key window has the accessibility label \"Nowhere\" (waited 10 s)");
    EXPECT_FALSE(host.runScript("scroll 0,10", &error));  // no scroll view in this window
    EXPECT_EQ(error.line, 1);
    EXPECT_FALSE(host.runScript("snapshot /nonexistent-folder/x.png", &error));
    EXPECT_NE(error.message.find("cannot write"), std::string::npos);
}

TEST_F(HostFixture, CommandLine) {
    const std::string script = directory.pathFor("script.txt"), shot = directory.pathFor("cli.png");
    ASSERT_TRUE(NSData::writeToFile_atomically(std::string_view("# tap the button\ntap \"Play\"\n"), script, true));
    std::string message;
    EXPECT_EQ(host.runArguments({"--script", "wait", "--script-file", script, "--snapshot", shot}, &message), 0) << message;
    EXPECT_EQ(label->text(), "Playing");
    EXPECT_TRUE(NSData::dataWithContentsOfFile(shot));

    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string message;
    };
    // Script files that are no regular file, or too large for a script, are refused before reading.
    const std::string large = directory.pathFor("large.txt");
    ASSERT_TRUE(NSData::writeToFile_atomically(std::string_view("wait\n"), large, true));
    std::filesystem::resize_file(large, (uint64_t{4} << 20) + 1);  // sparse
    const std::string endless = directory.pathFor("zero");
    placeHostileFile(HostileFile::LinkToZero, endless);
    const std::vector<Case> cases = {
        {{"--bogus"}, 2, "unknown option --bogus"},
        {{"--script"}, 2, "--script needs a value"},
        {{"--script-file", directory.pathFor("missing.txt")}, 2, "cannot read the script"},
        {{"--script-file", directory.path()}, 2, "cannot read the script " + directory.path() + ": The file"},
        {{"--script-file", endless}, 2, "cannot read the script " + endless + ": The file \u201czero\u201d couldn\u2019t be opened because it isn\u2019t a regular file."},
        {{"--script-file", large}, 2, "cannot read the script " + large + ": The file \u201clarge.txt\u201d couldn\u2019t be opened because it is larger than 4 MB."},
        {{"--script", "wait", "--script", "wait\nfly"}, 2, "--script: line 2: unknown action \"fly\""},
        // Text only: a control character or bytes that are not UTF-8 are refused, never echoed.
        {{"--script", std::string("wait\nwait 1\0", 12)}, 2, "--script: line 2: a control character (0x00) is no script text"},
        {{"--script", "tap \"\x1b[31mred\""}, 2, "--script: line 1: a control character (0x1B) is no script text"},
        {{"--script", "tap \"\xff\xfe\""}, 2, "--script: line 1: the line is not UTF-8 text"},
        // One picture of each kind, with a path in a folder that is there.
        {{"--snapshot", ""}, 2, "--snapshot needs a file path"},
        {{"--ax-dump", shot, "--ax-dump", shot}, 2, "--ax-dump is given twice"},
        {{"--snapshot", directory.pathFor("missing/x.png")}, 2, "--snapshot: there is no folder " + directory.pathFor("missing")},
        {{"--ax-dump", script + "/x.txt"}, 2, "--ax-dump: there is no folder " + script},
        {{"--script", "tap \"Nowhere\""}, 1, "--script: line 1: nothing in the key window has"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(host.runArguments(c.arguments, &message), c.status) << c.message;
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
}

TEST(HostScript, ParsesEveryAction) {
    auto script = HostScript::parse("tap 10,20.5; tap \"Say \\\"hi\\\"; now\"\nswipe up from 3,4\nscroll -5,+7 at 1,2\nwait\nwait 0.25\nsnapshot out.png\n");
    ASSERT_TRUE(script);
    ASSERT_EQ(script->actions.size(), 7u);
    const auto& a = script->actions;
    EXPECT_EQ(a[0].kind, HostAction::Kind::TapPoint);
    EXPECT_EQ(a[0].point, CGPointMake(10, 20.5));
    EXPECT_EQ(a[1].kind, HostAction::Kind::TapLabel);
    EXPECT_EQ(a[1].text, "Say \"hi\"; now");
    EXPECT_EQ(a[2].kind, HostAction::Kind::Swipe);
    EXPECT_EQ(a[2].direction, HostAction::Direction::Up);
    EXPECT_TRUE(a[2].hasPoint);
    EXPECT_EQ(a[2].line, 2);
    EXPECT_EQ(a[3].amount, CGPointMake(-5, 7));
    EXPECT_EQ(a[3].point, CGPointMake(1, 2));
    EXPECT_EQ(a[4].kind, HostAction::Kind::Settle);
    EXPECT_EQ(a[5].kind, HostAction::Kind::Wait);
    EXPECT_DOUBLE_EQ(a[5].seconds, 0.25);
    EXPECT_EQ(a[6].text, "out.png");
    EXPECT_EQ(a[6].line, 6);
}

// Single quotes let a script sit inside a shell's double quotes, as the program's --help shows it.
TEST(HostScript, TakesSingleQuotesAndKeyboardActions) {
    auto script = HostScript::parse("tap 'Top Charts'; wait 1\ntap 'It\\'s; here'; tap \"Don't Allow\"; type Don't\n"
                                    "type '95402'; key return; key enter; key backspace");
    ASSERT_TRUE(script);
    const auto& a = script->actions;
    ASSERT_EQ(a.size(), 9u);
    EXPECT_EQ(a[0].kind, HostAction::Kind::TapLabel);
    EXPECT_EQ(a[0].text, "Top Charts");
    EXPECT_EQ(a[1].kind, HostAction::Kind::Wait);
    EXPECT_EQ(a[2].text, "It's; here");
    EXPECT_EQ(a[3].text, "Don't Allow");
    EXPECT_EQ(a[4].text, "Don't");  // an apostrophe inside a bare word opens nothing
    EXPECT_EQ(a[5].kind, HostAction::Kind::Type);
    EXPECT_EQ(a[5].text, "95402");
    EXPECT_EQ(a[6].kind, HostAction::Kind::Key);
    EXPECT_EQ(a[6].key, HostAction::KeyName::Return);
    EXPECT_EQ(a[7].key, HostAction::KeyName::Return);
    EXPECT_EQ(a[8].key, HostAction::KeyName::Backspace);

    const std::pair<const char*, const char*> bad[] = {
        {"tap 'Top Charts", "unterminated quoted accessibility label"},
        {"type", "expected text to type"},
        {"key tab", "key needs return, backspace or escape"},
        {"drag 1,2 3,4", "drag needs \"x,y to x,y\""},
        {"press 1,2 -1", "press takes seconds"},
        {"key return now", "unexpected \"now\""},
    };
    for (const auto& [text, message] : bad) {
        HostScriptError error;
        EXPECT_FALSE(HostScript::parse(text, &error)) << text;
        EXPECT_NE(error.message.find(message), std::string::npos) << text << " -> " << error.description();
    }
}

// A long press (0.6 s unless said), a slow drag between two points, and the window's Escape key.
TEST(HostScript, TakesPressDragAndEscape) {
    auto script = HostScript::parse("press 10,20; press 5,6 1.5; drag 1,2 to 30,2.5; key escape");
    ASSERT_TRUE(script);
    const auto& a = script->actions;
    ASSERT_EQ(a.size(), 4u);
    EXPECT_EQ(a[0].kind, HostAction::Kind::Press);
    EXPECT_EQ(a[0].point, CGPointMake(10, 20));
    EXPECT_DOUBLE_EQ(a[0].seconds, 0.6);
    EXPECT_DOUBLE_EQ(a[1].seconds, 1.5);
    EXPECT_EQ(a[2].kind, HostAction::Kind::Drag);
    EXPECT_EQ(a[2].point, CGPointMake(1, 2));
    EXPECT_EQ(a[2].amount, CGPointMake(30, 2.5));
    EXPECT_EQ(a[3].kind, HostAction::Kind::Key);
    EXPECT_EQ(a[3].key, HostAction::KeyName::Escape);
}

// Typing goes to the first responder through the keyboard, as the window host's keys do; with nothing
// being edited the action fails instead of typing into nothing.
TEST_F(HostFixture, TypesIntoTheTappedFieldAndPressesReturn) {
    struct ReturnCounter : UITextFieldDelegate {
        int returns = 0;
        bool textFieldShouldReturn(UITextField*) override { return ++returns, true; }
    };
    UIKeyboard::resetForTesting();
    auto field = std::make_shared<UITextField>(CGRectMake(10, 80, 120, 30));
    auto counter = std::make_shared<ReturnCounter>();
    field->setDelegate(counter);
    f.window->addSubview(field);
    HostScriptError error;
    EXPECT_FALSE(host.runScript("type 'lost'", &error));
    EXPECT_NE(error.message.find("nothing is being edited"), std::string::npos) << error.description();
    ASSERT_TRUE(host.runScript("tap 70,95; type 'Vantor C'; type ity; key backspace; key return", &error)) << error.description();
    EXPECT_EQ(field->text(), "Vantor Cit");
    EXPECT_EQ(counter->returns, 1);
    field->resignFirstResponder();
    UIKeyboard::resetForTesting();
}

// On the frozen clock settling is bounded in media time, which a busy machine does not stretch: frames
// that each take 50 ms of real time, for one second of media time, settle although they take longer
// in real time than the bound.
TEST_F(HostFixture, SettlingOnTheFrozenClockIsBoundedInMediaTime) {
    const double start = CAMediaClock::now();
    CAMediaClock::addTicker([start](CFTimeInterval now) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return now - start < 1;
    });
    std::string error;
    EXPECT_TRUE(host.settle(&error)) << error;
    EXPECT_GE(CAMediaClock::now() - start, 1 - 1e-9);
}

namespace {

// An animation that never ends: the screen never settles while it runs.
void spinForever(UIView& view) {
    auto spin = CABasicAnimation::animationWithKeyPath("opacity");
    spin->setFromValue(0.0);
    spin->setToValue(1.0);
    spin->setDuration(1);
    spin->setRepeatCount(HUGE_VALF);
    view.layer()->addAnimation_forKey(spin, "spin");
}

}  // namespace

TEST_F(HostFixture, SettleWaitsForAnimationsAndTimesOutOnEndlessOnes) {
    auto view = viewWith(CGRectMake(0, 0, 10, 10));
    f.window->addSubview(view);
    bool done = false;
    UIView::animateWithDuration_animations_completion(0.3, [&] { view->setAlpha(0); }, [&](bool) { done = true; });
    const double start = CAMediaClock::now();
    std::string error;
    ASSERT_TRUE(host.settle(&error)) << error;
    EXPECT_TRUE(done);
    EXPECT_GE(CAMediaClock::now() - start, 0.3 - 1e-9);  // the clock sums frame steps

    spinForever(*view);
    EXPECT_FALSE(host.settle(&error));
    EXPECT_NE(error.find("did not settle within 2 s"), std::string::npos) << error;
    view->layer()->removeAllAnimations();
    EXPECT_TRUE(host.settle(&error)) << error;
}

// The command line and its scripts are read on their own, before anything runs (a program reads them
// before it starts its application); the screen then settles once, and one that does not ends the run
// there, before the step run once it has settled (the program's deep link) and before the scripts.
TEST_F(HostFixture, TheCommandLineIsReadFirstAndTheScreenSettlesOnce) {
    std::string message;
    HeadlessHost::Arguments read;
    EXPECT_EQ(HeadlessHost::readArguments({"--script", "wait\nfly"}, &read, &message), 2);
    EXPECT_NE(message.find("--script: line 2: unknown action \"fly\""), std::string::npos) << message;

    auto view = viewWith(CGRectMake(0, 0, 10, 10));
    f.window->addSubview(view);
    spinForever(*view);
    int settledSteps = 0;
    const auto onceSettled = [&](std::string* why) {
        ++settledSteps;
        *why = "the link is refused";
        return 2;
    };
    ASSERT_EQ(HeadlessHost::readArguments({"--script", "wait", "--snapshot", directory.pathFor("never.png")}, &read, &message), 0) << message;
    ASSERT_EQ(read.scripts.size(), 1u);
    const double start = CAMediaClock::now();
    EXPECT_EQ(host.runArguments(read, &message, onceSettled), 1);
    EXPECT_NE(message.find("did not settle within 2 s"), std::string::npos) << message;
    EXPECT_LT(CAMediaClock::now() - start, 3.0);  // one bound, not one per wait
    EXPECT_EQ(settledSteps, 0);
    EXPECT_FALSE(std::filesystem::exists(directory.pathFor("never.png")));

    view->layer()->removeAllAnimations();
    EXPECT_EQ(host.runArguments(read, &message, onceSettled), 2);
    EXPECT_EQ(message, "the link is refused");
    EXPECT_EQ(settledSteps, 1);
    EXPECT_FALSE(std::filesystem::exists(directory.pathFor("never.png")));
}

namespace {

// A view that, once laid out, finishes loading a moment later, as a list's cells do with their
// posters.
class LoadsWhenLaidOut : public UIView {
public:
    using UIView::UIView;
    ~LoadsWhenLaidOut() override {
        if (timer_) timer_->invalidate();
    }
    void layoutSubviews() override {
        UIView::layoutSubviews();
        if (!timer_) timer_ = NSTimer::scheduledTimerWithTimeInterval_repeats_block(0.1, false, [this](NSTimer&) { loaded = true; });
    }
    bool loaded = false;

private:
    std::shared_ptr<NSTimer> timer_;
};

}  // namespace

// A picture waits for what the program counts as ready, which the host's own layout passes start,
// and is still taken when that never comes.
TEST_F(HostFixture, PicturesWaitUntilTheScreenIsReady) {
    auto view = std::make_shared<LoadsWhenLaidOut>(CGRectMake(0, 0, 10, 10));
    f.window->addSubview(view);
    host.setReadyCondition([&] { return view->loaded; }, 10);
    const std::string path = directory.pathFor("ready.png");
    HostScriptError error;
    ASSERT_TRUE(host.runScript("snapshot \"" + path + "\"", &error)) << error.description();
    EXPECT_TRUE(view->loaded);
    EXPECT_TRUE(NSData::dataWithContentsOfFile(path));

    host.setReadyCondition([] { return false; }, 0.2);
    const auto start = std::chrono::steady_clock::now();
    std::string message;
    EXPECT_EQ(host.runArguments({"--snapshot", directory.pathFor("late.png")}, &message), 0) << message;
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    EXPECT_TRUE(NSData::dataWithContentsOfFile(directory.pathFor("late.png")));

    // What has not come once the network went silent hangs: a picture waits no longer for it. Here a
    // transfer that stalls a moment from now (it began nearly the patience ago, without a byte).
    host.setReadyCondition([] { return false; }, 30);
    const auto now = NSURLLoadActivity::Clock::now();
    NSURLLoadActivity::Transfer hung(now - std::chrono::duration_cast<NSURLLoadActivity::Clock::duration>(
                                               std::chrono::duration<double>(host.options().backgroundPatience - 0.2)));
    EXPECT_EQ(host.runArguments({"--snapshot", directory.pathFor("hung.png")}, &message), 0) << message;
    EXPECT_LT(std::chrono::steady_clock::now() - now, std::chrono::seconds(20));
    EXPECT_TRUE(NSData::dataWithContentsOfFile(directory.pathFor("hung.png")));
}

TEST_F(HostFixture, WaitStepsTheFrozenMediaClock) {
    const double start = CAMediaClock::now();
    ASSERT_TRUE(host.runScript("wait 0.5"));
    EXPECT_NEAR(CAMediaClock::now() - start, 0.5, 1e-6);
}

// With the media clock running, as in the program: settling runs queued work and timers due within the
// horizon (and what they queue in turn), ignores a timer due later, and times out in real time.
TEST(HeadlessHostRealTime, SettleRunsNearWorkAndIgnoresLaterTimers) {
    HeadlessHost host{HeadlessHost::Options{.settleHorizon = 0.05, .settleTimeout = 0.3}};
    std::vector<std::string> log;
    MainDispatchQueue::shared()->async([&] { log.push_back("main queue"); });
    auto soon = NSTimer::scheduledTimerWithTimeInterval_repeats_block(0.02, false, [&](NSTimer&) {
        log.push_back("timer");
        NSRunLoop::mainRunLoop()->performBlock([&] { log.push_back("queued by the timer"); });
    });
    auto later = NSTimer::scheduledTimerWithTimeInterval_repeats_block(30, true, [&](NSTimer&) { log.push_back("later"); });
    std::string error;
    EXPECT_TRUE(host.settle(&error)) << error;
    EXPECT_EQ(log, (std::vector<std::string>{"main queue", "timer", "queued by the timer"}));
    later->invalidate();

    const uint64_t ticker = CAMediaClock::addTicker([](CFTimeInterval) { return true; });
    EXPECT_FALSE(host.settle(&error));
    EXPECT_NE(error.find("did not settle within 0.3 s"), std::string::npos) << error;
    CAMediaClock::removeTicker(ticker);
    EXPECT_TRUE(host.settle(&error)) << error;

    // Work that keeps coming is named: a timer that keeps firing, a delayed perform that asks again.
    auto busy = NSTimer::scheduledTimerWithTimeInterval_repeats_block(0.01, true, [](NSTimer&) {});
    EXPECT_FALSE(host.settle(&error));
    EXPECT_NE(error.find("main-loop work keeps arriving; it ran "), std::string::npos) << error;
    EXPECT_NE(error.find(" timer firings (the last of a timer of 0.01 s)"), std::string::npos) << error;
    busy->invalidate();
    std::function<void()> again = [&again] { NSRunLoop::mainRunLoop()->performAfterDelay(&again, "refreshAgain", 0.01, again); };
    again();
    EXPECT_FALSE(host.settle(&error));
    EXPECT_NE(error.find(" delayed performs (the last \u201crefreshAgain\u201d)"), std::string::npos) << error;
    NSRunLoop::mainRunLoop()->cancelPreviousPerformRequests(&again);
    EXPECT_TRUE(host.settle(&error)) << error;
}

// A screen whose only motion is spinners (a failed search, a list waiting on a slow host) is settled,
// on the frozen clock and the running one, also with spinners started at different moments and a
// window that wakes its host for every spoke it draws; the spinners turn on.
TEST(HeadlessHostSpinners, AScreenWhoseOnlyMotionIsSpinnersIsSettled) {
    for (const bool frozen : {true, false}) {
        SCOPED_TRACE(frozen ? "frozen clock" : "running clock");
        ViewFixture f({200, 120});
        CAMediaClock::setFrozen(frozen);
        HeadlessHost host{HeadlessHost::Options{.settleHorizon = 0.05, .settleTimeout = 2}};
        int redraws = 0;
        f.window->setNeedsRenderHandler([&] {
            ++redraws;
            NSRunLoop::mainRunLoop()->wakeUp();
        });
        std::vector<std::shared_ptr<UIActivityIndicatorView>> spinners;
        for (int i = 0; i < 3; ++i) {
            auto spinner = std::make_shared<UIActivityIndicatorView>(UIActivityIndicatorViewStyleGray);
            spinner->setFrame(CGRectMake(10 + 40 * i, 50, 20, 20));
            f.window->addSubview(spinner);
            spinner->startAnimating();
            spinners.push_back(spinner);
            MonotonicClock::advanceSeconds(0.03);  // the next one starts a little later
            if (frozen) CAMediaClock::step(0.03);
        }
        f.window->renderIfNeeded();  // drawn: each spoke then asks for a redraw
        std::string error;
        EXPECT_TRUE(host.settle(&error)) << error;
        const int spoke = spinners.back()->step();
        if (frozen)
            host.wait(0.5);
        else
            runMainLoopUntil([&] { return spinners.back()->step() != spoke; }, 10);
        EXPECT_NE(spinners.back()->step(), spoke) << "the spinners stopped";
        EXPECT_GE(redraws, 1);
        f.window->setNeedsRenderHandler({});
    }
}

namespace {

// One row whose cell is made anew for every request and takes the shared button along, as a list's
// header row carries its search bar and map.
struct ButtonRow : UITableViewDataSource {
    std::shared_ptr<UIButton> button;
    int64_t tableView_numberOfRowsInSection(UITableView*, int64_t) override { return 1; }
    UITableViewCellRef tableView_cellForRowAtIndexPath(UITableView*, const NSIndexPath&) override {
        auto cell = std::make_shared<UITableViewCell>(UITableViewCellStyleDefault, "Row");
        cell->contentView()->addSubview(button);
        return cell;
    }
};

}  // namespace

TEST_F(HostFixture, ATapLandsOnWhatAReloadedTableShows) {
    auto table = std::make_shared<UITableView>(CGRectMake(0, 0, 200, 120), UITableViewStylePlain);
    auto row = std::make_shared<ButtonRow>();
    row->button = button;
    table->setDataSource(row);
    f.window->addSubview(table);
    f.window->layoutIfNeeded();
    ASSERT_NE(button->window(), nullptr);
    // A reload drops the rows; the host draws only for pictures, so nothing has laid the table out
    // again when the finger comes: the tap must still find the button the screen would show.
    table->reloadData();
    ASSERT_TRUE(host.tap(CGPointMake(50, 25)));
    EXPECT_EQ(label->text(), "Playing");
}
