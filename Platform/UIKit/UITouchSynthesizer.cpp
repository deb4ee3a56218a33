/*
 * Plays a finger through the window's injectTouch. One touch is held at a time, from down until up
 * or cancel; in between, moveTo and up advance the media clock by a frame before injecting, and
 * without a held touch they do nothing.
 */
#include "UIKit/UITouchSynthesizer.h"

std::shared_ptr<UITouch> UITouchSynthesizer::down(CGPoint point) {
    last_ = point;
    touch_ = window_->injectTouch(UITouchPhaseBegan, point);
    return touch_;
}

void UITouchSynthesizer::moveTo(CGPoint point) {
    if (!touch_) return;
    CAMediaClock::step(frame_);
    last_ = point;
    window_->injectTouch(UITouchPhaseMoved, point, touch_);
}

void UITouchSynthesizer::up() {
    if (!touch_) return;
    CAMediaClock::step(frame_);
    // Lifts at the last point given to down or moveTo.
    window_->injectTouch(UITouchPhaseEnded, last_, touch_);
    touch_.reset();
}

void UITouchSynthesizer::cancel() {
    if (!touch_) return;
    window_->injectTouch(UITouchPhaseCancelled, last_, touch_);
    touch_.reset();
}

void UITouchSynthesizer::wait(CFTimeInterval seconds) { CAMediaClock::stepInFrames(seconds, frame_); }

void UITouchSynthesizer::tap(CGPoint point, unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
        // Keeps repeated taps apart: three frames, 0.05 seconds at the default rate, plus the
        // frame that each up takes.
        if (i > 0) CAMediaClock::step(frame_ * 3);
        down(point);
        up();
    }
}

void UITouchSynthesizer::drag(const std::vector<CGPoint>& path) {
    if (path.empty()) return;
    down(path.front());
    for (size_t i = 1; i < path.size(); ++i) moveTo(path[i]);
    up();
}

void UITouchSynthesizer::dragFrom(CGPoint from, CGPoint to, unsigned steps, CFTimeInterval duration) {
    if (steps == 0) steps = 1;
    const CFTimeInterval saved = frame_;
    // drag steps the clock by frame_, so it is changed for this drag and restored afterwards. With
    // 10 steps over 0.16 seconds each move takes 0.016, and the lift adds one more.
    frame_ = duration / steps;
    std::vector<CGPoint> path{from};
    for (unsigned i = 1; i <= steps; ++i) {
        const double f = static_cast<double>(i) / steps;
        path.push_back({from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f});
    }
    drag(path);
    frame_ = saved;
}

void UITouchSynthesizer::longPress(CGPoint point, CFTimeInterval duration) {
    down(point);
    wait(duration);
    up();
}
