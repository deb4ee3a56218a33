#pragma once

#include <memory>
#include <vector>

#include "UIKit/UIWindow.h"

// Synthetic touches for tests and the headless host: every step moves the media clock (one 60 Hz
// frame by default), so timers on it (long press, tap time-outs, scroll deceleration) see real
// durations.
class UITouchSynthesizer {
public:
    explicit UITouchSynthesizer(std::shared_ptr<UIWindow> window, CFTimeInterval frame = 1.0 / 60)
        : window_(std::move(window)), frame_(frame) {}

    // Down and up at a point (window coordinates); `count` quick taps in a row.
    void tap(CGPoint point, unsigned count = 1);
    // Down at the first point, moves through the others one frame apart, up at the last one.
    void drag(const std::vector<CGPoint>& path);
    // A straight drag in `steps` moves over `duration` seconds.
    void dragFrom(CGPoint from, CGPoint to, unsigned steps = 10, CFTimeInterval duration = 0.16);
    // Down, held for `duration` seconds (in frames), up.
    void longPress(CGPoint point, CFTimeInterval duration);

    // The separate steps.
    std::shared_ptr<UITouch> down(CGPoint point);
    void moveTo(CGPoint point);
    void up();
    void cancel();
    // Moves the media clock on in frames.
    void wait(CFTimeInterval seconds);

private:
    std::shared_ptr<UIWindow> window_;
    CFTimeInterval frame_;
    std::shared_ptr<UITouch> touch_;
    CGPoint last_{};
};
