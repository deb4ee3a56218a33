/*
 * Adds a cancellable delayed start to the system spinner. A delayed start is a keyed request on
 * the current run loop, which is remembered weakly so that stopping or destroying the spinner can
 * withdraw it. Both constructors give the spinner the same dark translucent colour.
 */
#include "PJActivityIndicatorView.h"

#include <memory>

#include "Foundation/NSRunLoop.h"
#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(PJActivityIndicatorView, UIActivityIndicatorView);

namespace {
// The key of the delayed starts among this spinner's requests on the run loop.
constexpr const char* kDelayedStartKey = "startAnimating";
}  // namespace

PJActivityIndicatorView::PJActivityIndicatorView(UIActivityIndicatorViewStyle style) : UIActivityIndicatorView(style) {
    _updateColor();
}

PJActivityIndicatorView::PJActivityIndicatorView(CGRect frame) : UIActivityIndicatorView(frame) { _updateColor(); }

// A start still pending goes with the spinner rather than waiting on the run loop for nothing.
PJActivityIndicatorView::~PJActivityIndicatorView() { cancelDelayedStarts(); }

void PJActivityIndicatorView::cancelDelayedStarts() {
    if (auto loop = startLoop_.lock()) loop->cancelPreviousPerformRequests(this, kDelayedStartKey);
}

UIColorRef PJActivityIndicatorView::lightModeColor() {
    // Made once and never released, so the colour stays usable while other static objects are
    // being destroyed.
    static const auto* color = new UIColorRef(UIColor::colorWithWhite_alpha(0, 0.6));
    return *color;
}

UIColorRef PJActivityIndicatorView::darkModeColor() {
    static const auto* color = new UIColorRef(UIColor::colorWithWhite_alpha(1, 0.9));
    return *color;
}

void PJActivityIndicatorView::_updateColor() { setColor(lightModeColor()); }

void PJActivityIndicatorView::startAnimatingWithDelay() {
    // Set at once rather than when the delay ends, so callers can tell that a start is on its way.
    willOrIsAnimating_ = true;
    std::weak_ptr<UIView> weak = sharedView();
    auto loop = NSRunLoop::currentRunLoop();
    startLoop_ = loop;
    // The block holds the spinner weakly: a pending start does not keep it alive, and does nothing
    // if it has gone.
    loop->performAfterDelay(this, kDelayedStartKey, kStartDelaySeconds, [weak] {
        if (auto self = std::static_pointer_cast<PJActivityIndicatorView>(weak.lock())) self->startAnimating();
    });
}

void PJActivityIndicatorView::stopAnimating() {
    willOrIsAnimating_ = false;
    // Without this, a start still pending would set the spinner going again after it was stopped.
    cancelDelayedStarts();
    UIActivityIndicatorView::stopAnimating();
}
