#include "Hosts/HeadlessHost.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>

#include "Foundation/NSData.h"
#include "Foundation/NSRunLoop.h"
#include "Foundation/NSRunLoopActivity.h"
#include "Foundation/NSURLLoadActivity.h"
#include "Hosts/AccessibilityInspector.h"
#include "Hosts/HostSupport.h"
#include "Hosts/WindowHostInput.h"
#include "System/ProcessMemory.h"
#include "System/ProcessShutdown.h"
#include "UIKit/Accessibility/UIAccessibilityReader.h"
#include "UIKit/UIImage.h"
#include "UIKit/UIKeyboard.h"
#include "UIKit/UIScrollView.h"
#include "UIKit/UITouch.h"
#include "UIKit/UIWindow.h"

using host_support::after;
using host_support::Clock;
using host_support::setError;

namespace {

std::string formatNumber(double v) {
    std::string s = std::to_string(v);
    s.erase(s.find_last_not_of('0') + 1);
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

std::string describe(CGPoint p) {
    return formatNumber(p.x) + "," + formatNumber(p.y);
}

} // namespace

HeadlessHost::HeadlessHost() : HeadlessHost(Options{}) {}

HeadlessHost::HeadlessHost(Options options) : options_(options) {}

HeadlessHost::~HeadlessHost() = default;

AccessibilityInspector& HeadlessHost::accessibilityInspector() {
    if (!inspector_) inspector_ = std::make_unique<AccessibilityInspector>();
    return *inspector_;
}

bool HeadlessHost::accessibilityDump(const std::string& path, std::string* error) {
    return accessibilityInspector().dump(path, error);
}

namespace {

UIAccessibilityScrollDirection accessibilityScrollDirection(HostAction::Direction direction) {
    switch (direction) {
    case HostAction::Direction::Left: return UIAccessibilityScrollDirectionLeft;
    case HostAction::Direction::Right: return UIAccessibilityScrollDirectionRight;
    case HostAction::Direction::Up: return UIAccessibilityScrollDirectionUp;
    case HostAction::Direction::Down: return UIAccessibilityScrollDirectionDown;
    }
    return UIAccessibilityScrollDirectionUp;
}

}  // namespace

void HeadlessHost::advance(CFTimeInterval seconds) {
    auto loop = NSRunLoop::mainRunLoop();
    if (CAMediaClock::isFrozen()) {
        CAMediaClock::stepInFrames(seconds, options_.frame);
        // Work the steps queued (completions that dispatch to the main queue) runs now, without waiting.
        loop->runOnceBefore(Clock::now());
        return;
    }
    const auto deadline = after(seconds);
    do {
        loop->runOnceBefore(deadline);
    } while (Clock::now() < deadline);
}

void HeadlessHost::wait(double seconds) {
    advance(std::max(0.0, seconds));
}

bool HeadlessHost::awaitAccessibilityLabel(const std::string& label, double seconds, std::string* error) {
    // What comes from other threads (a download, a sync) reaches the screen through the main loop:
    // turn it a few frames at a time and read the screen again, laid out as a display would show it.
    const double step = options_.frame * 6;
    for (double waited = 0;; waited += step) {
        layOutKeyWindow();
        if (accessibilityInspector().reads(label)) return true;
        if (waited >= seconds) break;
        advance(step);
    }
    setError(error, "no element of the screen read \"" + label + "\" within " + formatNumber(seconds) + " s");
    return false;
}

namespace {

// Work on other threads whose outcome reaches the screen through the main loop: network loads, and
// the threads that read a feed or build a screen's content from it. Named for a report ("network
// loads, feed threads"); empty when none is under way.
std::string backgroundWorkUnderWay() {
    std::string names;
    for (const auto stage : {ProcessShutdown::Stage::Loads, ProcessShutdown::Stage::Threads})
        for (const auto& name : ProcessShutdown::workUnderWay(stage)) names += (names.empty() ? "" : ", ") + name;
    return names;
}

uint64_t backgroundWorkChanges() {
    return ProcessShutdown::workChanges(ProcessShutdown::Stage::Loads) + ProcessShutdown::workChanges(ProcessShutdown::Stage::Threads);
}

}  // namespace

bool HeadlessHost::settle(std::string* error) {
    auto loop = NSRunLoop::mainRunLoop();
    const bool stepped = CAMediaClock::isFrozen();
    const double realBound = stepped ? std::max(options_.settleTimeout, options_.steppedSettleRealTimeout) : options_.settleTimeout;
    const auto realDeadline = after(realBound);
    const NSRunLoopActivity before = NSRunLoopActivity::ofMainLoop();
    double steppedSeconds = 0;
    // Whether background work under way still holds the screen: a transfer that is alive (it began
    // or received a byte within the patience), or, while no transfer is under way, the work around
    // them (a feed read or a completion decoded, a screen built from it, a load queued). A transfer
    // begun once the network went silent since the last action is not waited for, nor, while one
    // hangs, the work that waits on it: a hung transfer is waited for once, not at every settle.
    auto backgroundHolds = [this] {
        if (backgroundWorkUnderWay().empty()) return false;
        const auto network = networkState();
        if (network.alive > 0) return true;
        if (network.silent) return false;
        if (network.transfers > 0) return false;
        // Work with no transfer under way: while some of it begins or ends within the patience.
        const auto now = Clock::now();
        if (const uint64_t changes = backgroundWorkChanges(); changes != backgroundChanges_) {
            backgroundChanges_ = changes;
            backgroundChangedAt_ = now;
        }
        return now - backgroundChangedAt_ < std::chrono::duration<double>(options_.backgroundPatience);
    };
    for (;;) {
        layOutKeyWindow();
        if (CAMediaClock::hasPendingWork()) {
            // Something runs on the media clock: let it move on, and keep the main loop turning.
            if (stepped) {
                CAMediaClock::step(options_.frame);
                steppedSeconds += options_.frame;
                loop->runOnceBefore(Clock::now());
            } else {
                loop->runOnceBefore(std::min(realDeadline, after(options_.frame)));
            }
        } else if (backgroundHolds()) {
            // The screen is not yet what it will show (a list behind a spinner while a slow host
            // answers): wait for the work in real time, as loads take real time even when the media
            // clock is stepped, with the main loop turning for what it reports.
            loop->runOnceBefore(std::min(realDeadline, after(options_.frame)));
        } else {
            // Quiet only when a whole horizon passed with nothing run: a wait cut short (by the
            // time-out) proves nothing, and was once taken for quiet, so that a loop kept busy
            // answered "settled" at its time-out. A wake-up that brought no work (a spinner's next
            // spoke, a window's redraw request) only goes on waiting.
            const auto quietUntil = after(options_.settleHorizon);
            bool ran = false;
            while (!ran && Clock::now() < quietUntil) ran = loop->runOnceBefore(quietUntil);
            // Check the media clock and the other threads once more, since the turn before may have
            // started an animation or a load.
            if (!ran && !CAMediaClock::hasPendingWork() && !backgroundHolds()) return true;
        }
        const bool mediaTimeOut = stepped && steppedSeconds >= options_.settleTimeout;
        if (mediaTimeOut || Clock::now() >= realDeadline) {
            const bool animating = CAMediaClock::hasPendingWork();
            const std::string underWay = backgroundWorkUnderWay();
            const std::string bound = mediaTimeOut ? formatNumber(options_.settleTimeout) + " s of media time"
                                                   : formatNumber(realBound) + " s";
            setError(error, "the main loop did not settle within " + bound + " (" +
                                (animating           ? std::string("an animation or media-clock callback keeps running")
                                 : !underWay.empty() ? underWay + " still under way"
                                                     : std::string("main-loop work keeps arriving")) +
                                "; it ran " + NSRunLoopActivity::describeSince(before) + ")");
            return false;
        }
    }
}

std::shared_ptr<UIWindow> HeadlessHost::keyWindow(std::string* error) const {
    UIWindow* window = UIWindow::keyWindow();
    if (!window) {
        setError(error, "there is no key window");
        return nullptr;
    }
    return std::static_pointer_cast<UIWindow>(window->sharedView());
}

std::shared_ptr<UITouch> HeadlessHost::touch(UIWindow& window, UITouchPhase phase, CGPoint point, std::shared_ptr<UITouch> t) {
    lastActionAt_ = NSURLLoadActivity::Clock::now();
    // The window keeps the touch's tap count and hands the event to the application.
    auto keep = window.sharedView();
    // A finger lands on what the screen shows, laid out as every frame lays it out. This host lays
    // views out only when it draws a picture, so a table reloaded since then would still hold its
    // rows' views outside the window, and the touch would miss them.
    if (phase == UITouchPhaseBegan) window.layoutIfNeeded();
    return window.injectTouch(phase, point, t);
}

void HeadlessHost::drag(UIWindow& window, CGPoint from, CGPoint to, unsigned steps, unsigned holdFrames) {
    auto t = touch(window, UITouchPhaseBegan, from, nullptr);
    for (unsigned i = 1; i <= steps; ++i) {
        advance(options_.frame);
        const CGFloat f = static_cast<CGFloat>(i) / steps;
        touch(window, UITouchPhaseMoved, CGPointMake(from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f), t);
    }
    for (unsigned i = 0; i < holdFrames; ++i) {
        advance(options_.frame);
        touch(window, UITouchPhaseMoved, to, t);
    }
    advance(options_.frame);
    touch(window, UITouchPhaseEnded, to, t);
}

bool HeadlessHost::awaitForTouch(const std::function<bool()>& ready) {
    const double step = options_.frame * 6;
    for (double waited = 0;; waited += step) {
        layOutKeyWindow();
        if (ready()) return true;
        if (waited >= options_.touchTimeout) return false;
        advance(step);
    }
}

bool HeadlessHost::tap(CGPoint point, std::string* error) {
    auto window = keyWindow(error);
    if (!window) return false;
    // A window that refuses touches (its views not yet taking them, as while the program waits
    // for its network check) would let the tap fall through unnoticed.
    if (!awaitForTouch([&] { return window->hitTest_withEvent(point, nullptr) != nullptr; })) {
        setError(error, "nothing at " + describe(point) + " took touches within " + formatNumber(options_.touchTimeout) + " s");
        return false;
    }
    auto t = touch(*window, UITouchPhaseBegan, point, nullptr);
    advance(options_.frame);
    touch(*window, UITouchPhaseEnded, point, t);
    return true;
}

UIView* HeadlessHost::findViewWithAccessibilityLabel(UIView* root, const std::string& label) {
    if (!root || root->isHidden()) return nullptr;
    if (root->accessibilityLabel() == label) return root;
    for (const auto& sub : root->subviews()) {
        if (UIView* found = findViewWithAccessibilityLabel(sub.get(), label)) return found;
    }
    return nullptr;
}

bool HeadlessHost::tapAccessibilityLabel(const std::string& label, std::string* error) {
    auto window = keyWindow(error);
    if (!window) return false;
    CGPoint target{};
    const auto found = [&] {
        if (UIView* view = findViewWithAccessibilityLabel(window.get(), label)) {
            const CGRect b = view->bounds();
            target = view->convertPoint_toView(CGPointMake(CGRectGetMidX(b), CGRectGetMidY(b)), window.get());
            return true;
        }
        // An element that is no view of its own (a segment of a segmented control): the middle of
        // where a screen reader finds it (in screen coordinates).
        for (const auto& element : UIAccessibilityReadScreen(window.get())) {
            if (element.label != label || CGRectIsEmpty(element.frame)) continue;
            const CGPoint origin = window->frame().origin;
            target = CGPointMake(CGRectGetMidX(element.frame) - origin.x, CGRectGetMidY(element.frame) - origin.y);
            return true;
        }
        return false;
    };
    if (!awaitForTouch(found)) {
        setError(error, "nothing in the key window has the accessibility label \"" + label + "\" (waited " +
                            formatNumber(options_.touchTimeout) + " s)");
        return false;
    }
    return tap(target, error);
}

bool HeadlessHost::swipe(HostAction::Direction direction, const CGPoint* from, std::string* error) {
    auto window = keyWindow(error);
    if (!window) return false;
    const CGRect b = window->bounds();
    const CGPoint start = from ? *from : CGPointMake(b.size.width / 2, b.size.height / 2);
    const bool horizontal = direction == HostAction::Direction::Left || direction == HostAction::Direction::Right;
    const CGFloat length = std::min<CGFloat>(120, (horizontal ? b.size.width : b.size.height) / 2);
    CGPoint end = start;
    switch (direction) {
    case HostAction::Direction::Left: end.x -= length; break;
    case HostAction::Direction::Right: end.x += length; break;
    case HostAction::Direction::Up: end.y -= length; break;
    case HostAction::Direction::Down: end.y += length; break;
    }
    drag(*window, start, end, 8, 0);
    return true;
}

bool HeadlessHost::scroll(CGPoint delta, const CGPoint* at, std::string* error) {
    auto window = keyWindow(error);
    if (!window) return false;
    const CGRect b = window->bounds();
    const CGPoint start = at ? *at : CGPointMake(b.size.width / 2, b.size.height / 2);
    UIView* hit = window->hitTest_withEvent(start, nullptr);
    while (hit && !dynamic_cast<UIScrollView*>(hit)) hit = hit->superview();
    if (!hit) {
        setError(error, "no scroll view under " + describe(start));
        return false;
    }
    // The content follows the finger, so the finger moves against the scroll. Slow steps and a pause
    // before lifting leave no velocity to fling with.
    const CGFloat distance = std::hypot(delta.x, delta.y);
    const unsigned steps = std::clamp(static_cast<unsigned>(distance / 10), 2u, 120u);
    drag(*window, start, CGPointMake(start.x - delta.x, start.y - delta.y), steps, 10);
    return true;
}

void HeadlessHost::layOutKeyWindow() const {
    if (auto window = keyWindow(nullptr)) window->layoutIfNeeded();
}

void HeadlessHost::setReadyCondition(std::function<bool()> condition, double seconds) {
    readyCondition_ = std::move(condition);
    readyTimeout_ = seconds;
}

NSURLLoadActivity::State HeadlessHost::networkState() const {
    return NSURLLoadActivity::state(
        std::chrono::duration_cast<NSURLLoadActivity::Clock::duration>(std::chrono::duration<double>(options_.backgroundPatience)),
        lastActionAt_);
}

bool HeadlessHost::awaitReady(std::string* error) {
    if (readyCondition_) {
        // In real time even when the media clock is stepped: what a screen waits for (downloads,
        // decoding) comes from other threads. Once the network has gone silent with no transfer
        // alive, what has not come hangs (pictures from a host that never answers, and those queued
        // behind them): each picture or dump waited its whole time for them.
        constexpr double kPoll = 0.05;
        const auto deadline = after(readyTimeout_);
        auto loop = NSRunLoop::mainRunLoop();
        for (;;) {
            layOutKeyWindow();
            if (readyCondition_() || Clock::now() >= deadline) break;
            if (const auto network = networkState(); network.silent && network.alive == 0) break;
            loop->runOnceBefore(std::min(deadline, after(kPoll)));
        }
    }
    return settle(error);
}

namespace {
constexpr size_t kFreeBytesBeforeAPicture = 4 * 1024 * 1024;
}  // namespace

bool HeadlessHost::snapshot(const std::string& path, std::string* error) {
    auto window = keyWindow(error);
    if (!window) return false;
    // A picture takes fresh pages for its bitmaps (the window's, 12.6 MB on a tablet, and the groups
    // of what fades): the pages the heap holds free go back first, when there are more than a few MB
    // of them, so that the two do not stack. A tour's memory peaks while a picture is drawn.
    ProcessMemory::giveBackFreePagesOver(kFreeBytesBeforeAPicture);
    auto png = UIImagePNGRepresentation(window->renderToImage());
    if (!png) {
        setError(error, "the key window could not be encoded as PNG");
        return false;
    }
    NSError writeError;
    if (!NSData::writeToFile_atomically(std::string_view(reinterpret_cast<const char*>(png->data()), png->size()), path, true, &writeError)) {
        setError(error, "cannot write the snapshot to " + path + ": " + writeError.localizedDescription());
        return false;
    }
    return true;
}

// The same keyboard the window host types on, so a script types and submits as a user does.
bool HeadlessHost::dragFrom(CGPoint from, CGPoint to, std::string* error) {
    auto window = keyWindow(error);
    if (!window) return false;
    const unsigned steps = std::clamp(static_cast<unsigned>(std::hypot(to.x - from.x, to.y - from.y) / 10), 2u, 120u);
    drag(*window, from, to, steps, 10);
    return true;
}

bool HeadlessHost::press(CGPoint point, double seconds, std::string* error) {
    auto window = keyWindow(error);
    if (!window) return false;
    auto t = touch(*window, UITouchPhaseBegan, point, nullptr);
    for (double held = 0; held < seconds; held += options_.frame) {
        advance(options_.frame);
        touch(*window, UITouchPhaseMoved, point, t);
    }
    advance(options_.frame);
    touch(*window, UITouchPhaseEnded, point, t);
    return true;
}

bool HeadlessHost::typeOnKeyboard(const HostAction& action, std::string* error) {
    lastActionAt_ = NSURLLoadActivity::Clock::now();
    if (action.kind == HostAction::Kind::Key && action.key == HostAction::KeyName::Escape) {
        auto window = keyWindow(error);
        if (!window) return false;
        if (WindowHostInput::escape(*window)) return true;
        setError(error, "Escape closed nothing");
        return false;
    }
    bool typed = false;
    if (action.kind == HostAction::Kind::Type) typed = UIKeyboard::typeText(action.text);
    else if (action.key == HostAction::KeyName::Return) typed = UIKeyboard::pressReturn();
    else typed = UIKeyboard::deleteBackward();
    if (!typed) setError(error, "nothing is being edited: tap a text field first");
    return typed;
}

bool HeadlessHost::run(const HostScript& script, HostScriptError* error) {
    for (const HostAction& action : script.actions) {
        std::string message;
        bool ok = true;
        switch (action.kind) {
        case HostAction::Kind::Settle:
        case HostAction::Kind::Wait:
        case HostAction::Kind::Snapshot:
        case HostAction::Kind::AxDump:
        case HostAction::Kind::AxWait: break;
        default: lastActionAt_ = NSURLLoadActivity::Clock::now();  // what the screen shows next is its doing
        }
        switch (action.kind) {
        case HostAction::Kind::TapPoint: ok = tap(action.point, &message); break;
        case HostAction::Kind::TapLabel: ok = tapAccessibilityLabel(action.text, &message); break;
        case HostAction::Kind::Swipe: ok = swipe(action.direction, action.hasPoint ? &action.point : nullptr, &message); break;
        case HostAction::Kind::Scroll: ok = scroll(action.amount, action.hasPoint ? &action.point : nullptr, &message); break;
        case HostAction::Kind::Settle: ok = settle(&message); break;
        case HostAction::Kind::Wait: wait(action.seconds); break;
        case HostAction::Kind::Snapshot: ok = awaitReady(&message) && snapshot(action.text, &message); break;
        case HostAction::Kind::AxDump: ok = awaitReady(&message) && accessibilityDump(action.text, &message); break;
        case HostAction::Kind::AxActivate:
            ok = accessibilityInspector().activate(
                action.text, [this](UIWindow&, CGPoint point) { tap(point); }, &message);
            break;
        case HostAction::Kind::AxEscape: ok = accessibilityInspector().escape(&message); break;
        case HostAction::Kind::AxScroll:
            ok = accessibilityInspector().scroll(accessibilityScrollDirection(action.direction), &message);
            break;
        case HostAction::Kind::AxWait: ok = awaitAccessibilityLabel(action.text, action.seconds, &message); break;
        case HostAction::Kind::Type:
        case HostAction::Kind::Key: ok = typeOnKeyboard(action, &message); break;
        case HostAction::Kind::Drag: ok = dragFrom(action.point, action.amount, &message); break;
        case HostAction::Kind::Press: ok = press(action.point, action.seconds, &message); break;
        }
        if (!ok) {
            if (error) *error = {action.line, std::move(message)};
            return false;
        }
    }
    return true;
}

namespace {
// A script of a few hundred actions is a few kilobytes; the limit leaves room for a long tour and
// refuses a device or a runaway file before it fills the memory.
constexpr uint64_t kMaximumScriptFileBytes = uint64_t{4} << 20;
}  // namespace

bool HeadlessHost::runScript(std::string_view source, HostScriptError* error) {
    auto script = HostScript::parse(source, error);
    return script && run(*script, error);
}

int HeadlessHost::readArguments(const std::vector<std::string>& arguments, Arguments* read, std::string* message) {
    std::vector<std::pair<std::string, std::string>> scripts;  // where from, text
    Arguments result;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& name = arguments[i];
        if (name != "--script" && name != "--script-file" && name != "--snapshot" && name != "--ax-dump") {
            setError(message, "unknown option " + name + " (expected --script, --script-file, --snapshot or --ax-dump)");
            return 2;
        }
        if (i + 1 >= arguments.size()) {
            setError(message, name + " needs a value");
            return 2;
        }
        const std::string& value = arguments[++i];
        if (name == "--script") {
            scripts.emplace_back("--script", value);
        } else if (name == "--script-file") {
            NSError readError;
            auto bytes = NSData::dataWithContentsOfRegularFile(value, kMaximumScriptFileBytes, &readError);
            if (!bytes) {
                setError(message, "cannot read the script " + value + ": " + readError.localizedDescription());
                return 2;
            }
            scripts.emplace_back(value, std::string(bytes->begin(), bytes->end()));
        } else {
            // One picture of each kind, written where a folder is: found only once everything had
            // loaded, a path that could not be written failed the run late, and a second one
            // silently took the first one's place.
            std::string& path = name == "--ax-dump" ? result.dumpPath : result.snapshotPath;
            if (!path.empty()) {
                setError(message, name + " is given twice");
                return 2;
            }
            if (value.empty()) {
                setError(message, name + " needs a file path");
                return 2;
            }
            const std::filesystem::path folder = std::filesystem::path(value).parent_path();
            std::error_code looked;
            const auto status = std::filesystem::status(folder.empty() ? std::filesystem::path(".") : folder, looked);
            // Only a folder that is certainly not there is refused: a look that failed for now (a
            // passing error) is left to the write to report.
            const auto type = status.type();
            if (type != std::filesystem::file_type::directory && type != std::filesystem::file_type::none) {
                setError(message, name + ": there is no folder " + folder.string() + " to write " + value + " in");
                return 2;
            }
            path = value;
        }
    }
    for (const auto& [origin, text] : scripts) {
        HostScriptError error;
        auto script = HostScript::parse(text, &error);
        if (!script) {
            setError(message, origin + ": " + error.description());
            return 2;
        }
        result.scripts.emplace_back(origin, std::move(*script));
    }
    if (read) *read = std::move(result);
    return 0;
}

int HeadlessHost::runArguments(const std::vector<std::string>& arguments, std::string* message) {
    Arguments read;
    if (const int status = readArguments(arguments, &read, message); status != 0) return status;
    return runArguments(read, message);
}

int HeadlessHost::runArguments(const Arguments& arguments, std::string* message,
                               const std::function<int(std::string*)>& onceSettled) {
    std::string error;
    if (!settle(&error)) {
        setError(message, error);
        return 1;
    }
    if (onceSettled)
        if (const int status = onceSettled(&error); status != 0) {
            setError(message, error);
            return status;
        }
    for (const auto& [origin, script] : arguments.scripts) {
        HostScriptError failure;
        if (!run(script, &failure)) {
            setError(message, origin + ": " + failure.description());
            return 1;
        }
    }
    const std::string& snapshotPath = arguments.snapshotPath;
    const std::string& dumpPath = arguments.dumpPath;
    if (!snapshotPath.empty() && (!awaitReady(&error) || !snapshot(snapshotPath, &error))) {
        setError(message, error);
        return 1;
    }
    if (!dumpPath.empty() && (!awaitReady(&error) || !accessibilityDump(dumpPath, &error))) {
        setError(message, error);
        return 1;
    }
    return 0;
}
