#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "CoreGraphics/CGGeometry.h"
#include "Foundation/NSURLLoadActivity.h"
#include "Hosts/HostScript.h"
#include "QuartzCore/CAMediaClock.h"
#include "UIKit/UITouch.h"

class AccessibilityInspector;
class UIView;
class UIWindow;

// Runs the program without a display: drives the main loop, feeds synthetic touches to the key window
// and writes it out as PNG. Main thread only.
//
// Time: when the media clock runs (the program), waits are real and the main loop ticks the clock.
// When it is frozen (tests), the host steps it instead, one 60 Hz frame at a time, and only the main
// loop's own timers wait in real time.
//
// Touches are injected into the key window (UIWindow::injectTouch), which sends them through
// UIApplication::sendEvent to the windows of its touches when there is an application.
class HeadlessHost {
public:
    struct Options {
        // A timer or delayed perform due within this many seconds still counts as pending work.
        double settleHorizon = 0.05;
        // How long settle() waits at most: media seconds when the clock is frozen (a bound a slow
        // machine does not stretch), else real seconds. Settling ends as soon as the loop is quiet, so
        // the bound only decides how soon something that never settles is reported: it is generous,
        // so that a busy machine, on which a launch or a screen's loads take many times their usual
        // time, does not fail a run whose loop would settle.
        double settleTimeout = 60;
        // The real-time bound of settle() when the clock is frozen: only main-loop work that keeps
        // arriving (a timer of the loop's own, work from other threads) reaches it.
        double steppedSettleRealTimeout = 60;
        // How long settle() waits, in real seconds, for a network transfer that receives no byte
        // (and the threads building a screen from what came): a host that never answers leaves its
        // screen as it is by then (a spinner), where one that answers slowly, or a byte at a time,
        // is waited for up to settleTimeout.
        double backgroundPatience = 15;
        // Time between the steps of a touch gesture.
        CFTimeInterval frame = 1.0 / 60;
        // How long a tap waits at most for its target: a view with its label, and a window that
        // takes touches there (seconds as for settleTimeout).
        double touchTimeout = 10;
    };

    HeadlessHost();
    explicit HeadlessHost(Options options);
    ~HeadlessHost();

    // Runs the main loop until it is settled: a turn with a horizon-long wait runs nothing (no blocks
    // or main-queue work queued, no timer or delayed perform due within the horizon) and the media
    // clock has nothing waiting (no running animation, scheduled callback or ticker), and no network
    // load, feed reader or content builder is under way on another thread (or the network went
    // silent: a transfer went Options::backgroundPatience without a byte, a host that never answers;
    // see NSURLLoadActivity). Answers false,
    // with an error, when that does not happen within the time-out (an endless animation, a timer
    // that keeps firing): the error says what ran meanwhile.
    bool settle(std::string* error = nullptr);
    // Lets `seconds` pass: media time stepped in frames when the clock is frozen, real time on the
    // main loop otherwise.
    void wait(double seconds);

    // Touch gestures on the key window, in window coordinates. They answer false, with an error, when
    // there is no key window (or, for the label and the scroll, nothing to act on). A tap waits
    // (Options::touchTimeout at most) for what it acts on: the labelled view to show, and the
    // window to take touches where it lands (a screen coming up, or waiting for its network check,
    // refuses them for a while, and a tap then did nothing).
    bool tap(CGPoint point, std::string* error = nullptr);
    bool tapAccessibilityLabel(const std::string& label, std::string* error = nullptr);
    // A quick 120-point (at most half the window) flick from `from` (the window's centre when null).
    bool swipe(HostAction::Direction direction, const CGPoint* from = nullptr, std::string* error = nullptr);
    // Drags the front-most scroll view under `at` (the window's centre when null) so that its content
    // moves by `delta` (positive y shows what is below), holding still before lifting so that it
    // does not fling.
    bool scroll(CGPoint delta, const CGPoint* at = nullptr, std::string* error = nullptr);
    // A slow drag from one point to another, held still before lifting (no fling).
    bool dragFrom(CGPoint from, CGPoint to, std::string* error = nullptr);
    // A finger held down at a point for `seconds`, then lifted (a long press).
    bool press(CGPoint point, double seconds, std::string* error = nullptr);
    // A Type or Key action on the keyboard (UIKeyboard): false, with an error, when nothing edits.
    // The escape key is the window's Escape (WindowHostInput::escape): false when nothing went back.
    bool typeOnKeyboard(const HostAction& action, std::string* error = nullptr);
    // Renders the key window and writes it as a PNG file (at the screen's scale).
    bool snapshot(const std::string& path, std::string* error = nullptr);
    // What the program counts as a finished screen, e.g. every image in view loaded: the pictures
    // and accessibility dumps of scripts and of the command line wait up to `seconds` for it (then
    // go ahead with what shows), and settle after it. None by default.
    void setReadyCondition(std::function<bool()> condition, double seconds);

    // The host's screen reader, made on first use (from then on a screen reader is running).
    AccessibilityInspector& accessibilityInspector();
    // Writes what the screen reader reads on the key window (JSON for a ".json" path; standard
    // output for an empty one).
    bool accessibilityDump(const std::string& path, std::string* error = nullptr);

    // Runs every action in order, stopping at the first failure (reported with the action's line).
    bool run(const HostScript& script, HostScriptError* error = nullptr);
    // Parses and runs a script.
    bool runScript(std::string_view source, HostScriptError* error = nullptr);

    // The command line of the program's headless mode, after the program's own switches:
    //   --script TEXT        actions to run (may repeat; run in order)
    //   --script-file PATH   actions read from a file (a regular file of at most 4 MB)
    //   --snapshot PATH      once ready and settled after the scripts, write the key window there
    //   --ax-dump PATH       once ready and settled after the scripts, write the accessibility dump there
    struct Arguments {
        std::vector<std::pair<std::string, HostScript>> scripts;  // where each came from, its actions
        std::string snapshotPath, dumpPath;
    };
    // Reads the command line and its scripts, before anything runs (a program reads them before it
    // starts its application, so that a bad one is refused at once). Answers 0, or 2 with the reason
    // in `message`.
    static int readArguments(const std::vector<std::string>& arguments, Arguments* read, std::string* message = nullptr);
    // Settles the main loop once (a screen that does not settle within the bound ends the run), runs
    // `onceSettled` when given (a status other than 0 ends the run with it, its reason in `message`),
    // then the scripts and the pictures. Answers the exit status (0, or 1 when an action fails) and
    // writes the reason of a failure to `message`.
    int runArguments(const Arguments& arguments, std::string* message = nullptr,
                     const std::function<int(std::string*)>& onceSettled = {});
    // Both: answers 2 for a bad command line or script.
    int runArguments(const std::vector<std::string>& arguments, std::string* message = nullptr);

    // The first view of the tree, depth-first from `root` itself, that is not hidden and whose
    // accessibility label is `label`; nullptr when none.
    static UIView* findViewWithAccessibilityLabel(UIView* root, const std::string& label);

    const Options& options() const { return options_; }

private:
    std::shared_ptr<UIWindow> keyWindow(std::string* error) const;
    void advance(CFTimeInterval seconds);
    // Lays the key window out, as a frame on a display would: lists make the cells that come into
    // view then, and those start loading their images.
    void layOutKeyWindow() const;
    // Waits for the ready condition (bounded, and no longer once the network has gone silent: what
    // a screen still waits for then hangs), then settles.
    bool awaitReady(std::string* error);
    // The network transfers as a wait begun at the last action sees them (see NSURLLoadActivity).
    NSURLLoadActivity::State networkState() const;
    // Turns the main loop until the screen reader reads an element labelled `label`, for at most
    // `seconds` (real, or media time when the clock is frozen).
    bool awaitAccessibilityLabel(const std::string& label, double seconds, std::string* error);
    // Turns the main loop, a few frames at a time, until `ready` holds, for at most
    // Options::touchTimeout; false when it never did.
    bool awaitForTouch(const std::function<bool()>& ready);
    std::shared_ptr<UITouch> touch(UIWindow& window, UITouchPhase phase, CGPoint point, std::shared_ptr<UITouch> existing);
    void drag(UIWindow& window, CGPoint from, CGPoint to, unsigned steps, unsigned holdFrames);

    Options options_;
    std::unique_ptr<AccessibilityInspector> inspector_;
    std::function<bool()> readyCondition_;
    double readyTimeout_ = 0;
    // When the script or a caller last acted on the screen (a touch, a key, an accessibility
    // action): a settle waits for the transfers that began since, even while older ones stall.
    std::chrono::steady_clock::time_point lastActionAt_ = std::chrono::steady_clock::now();
    // When the background work with no transfer under way last began or ended, kept from one
    // settle() to the next.
    uint64_t backgroundChanges_ = 0;
    std::chrono::steady_clock::time_point backgroundChangedAt_{};
};
