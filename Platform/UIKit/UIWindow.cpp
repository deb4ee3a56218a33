#include "UIKit/UIWindow.h"

#include <algorithm>
#include <cmath>

#include "CoreGraphics/CGBitmapLimits.h"
#include "ObjC/ObjCClass.h"
#include "QuartzCore/CALayerRenderer.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIControl.h"
#include "UIKit/UIExternalScreen.h"
#include "UIKit/UIGestureRecognizer.h"
#include "UIKit/UIImage.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UITapGestureRecognizer.h"
#include "UIKit/UIViewController.h"

OBJC_REGISTER_CLASS(UIWindow, UIView);

namespace {
std::vector<UIWindow*>& allWindows() {
    static auto& windows = *new std::vector<UIWindow*>();
    return windows;
}
UIWindow*& key() {
    static UIWindow* window = nullptr;
    return window;
}
UIResponder*& applicationResponder() {
    static UIResponder* responder = nullptr;
    return responder;
}
} // namespace

UIWindow::UIWindow() : UIWindow(UIScreen::mainScreen()->bounds()) {}

UIWindow::UIWindow(CGRect frame) : UIView(frame) {
    allWindows().push_back(this);
    setHidden(true);
}

UIWindow::~UIWindow() {
    std::erase(allWindows(), this);
    if (key() == this) key() = nullptr;
}

UIWindow* UIWindow::keyWindow() { return key(); }
std::vector<UIWindow*> UIWindow::windows() { return allWindows(); }

void UIWindow::makeKeyWindow() {
    if (key() == this) return;
    if (UIWindow* old = key()) old->resignKeyWindow();
    key() = this;
    becomeKeyWindow();
}

void UIWindow::makeKeyAndVisible() {
    setHidden(false);
    makeKeyWindow();
    updateTraitsIfNeeded();
}

void UIWindow::setRootViewController(std::shared_ptr<UIViewController> controller) {
    auto keep = sharedView();
    std::shared_ptr<UIViewController> old = std::move(rootViewController_);
    rootViewController_ = std::move(controller);
    UIViewController::installAsRoot(*this, old, rootViewController_);
}

void UIWindow::rotateToInterfaceOrientation_duration(UIInterfaceOrientation orientation, double duration) {
    auto app = UIApplication::sharedApplication();
    const UIInterfaceOrientation from = app->statusBarOrientation();
    if (from == orientation) return;
    auto keep = sharedView();
    // The root passes each call on to its children and to what it presents.
    std::vector<std::shared_ptr<UIViewController>> controllers;
    if (rootViewController_) controllers.push_back(rootViewController_);
    CGRect f = frame();
    if (UIInterfaceOrientationIsLandscape(from) != UIInterfaceOrientationIsLandscape(orientation))
        std::swap(f.size.width, f.size.height);
    for (auto& c : controllers) c->viewWillTransitionToSize_duration(f.size, duration);
    for (auto& c : controllers) c->willRotateToInterfaceOrientation_duration(orientation, duration);
    app->setStatusBarOrientation(orientation);
    setFrame(f);
    for (auto& c : controllers) c->willAnimateRotationToInterfaceOrientation_duration(orientation, duration);
    for (auto& c : controllers) c->didRotateFromInterfaceOrientation(from);
}

UIResponder* UIWindow::nextResponder() const {
    if (viewControllerResponder()) return viewControllerResponder();
    return applicationResponder();
}
void UIWindow::setApplicationResponder(UIResponder* responder) { applicationResponder() = responder; }

// ---- Rendering

void UIWindow::layerTreeDidChange(CALayer*) {
    if (dirty_ || placing_) return;
    dirty_ = true;
    if (needsRenderHandler_) needsRenderHandler_();
}

namespace {

// The pixels per point a window renders at: those of the screen showing it (another display draws at
// its own scale, one pixel a point as the window host connects them, not at the main screen's),
// lowered when the window is too big for one bitmap at that scale.
CGFloat windowRenderScale(const UIWindow& window) {
    auto external = UIExternalScreen::showing(&window);
    return CGBitmapContextFittingScale(window.bounds().size, external ? external->scale() : UIScreen::mainScreen()->scale());
}

}  // namespace

const CGContextRef& UIWindow::renderIfNeeded() {
    if (!needsRender()) return bitmap_;
    const CGFloat scale = windowRenderScale(*this);
    const CGSize size = bounds().size;
    const size_t w = static_cast<size_t>(std::ceil(size.width * scale - 1e-9));
    const size_t h = static_cast<size_t>(std::ceil(size.height * scale - 1e-9));
    // A bitmap that holds the last picture needs only what changed drawn again.
    const bool holdsLastPicture = bitmap_ && bitmap_->width() == w && bitmap_->height() == h;
    if (!holdsLastPicture)
        bitmap_ = CGBitmapContextCreate(nullptr, w, h, 8, w * 4, CGColorSpaceCreateDeviceRGB(),
                                        kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
    // The flag goes first: changes made while rendering (layout, display) dirty it again.
    dirty_ = false;
    if (bitmap_) {
        const CGRect whole = CGRectMake(0, 0, static_cast<CGFloat>(w), static_cast<CGFloat>(h));
        // The window's own placement on the screen does not move its pixels.
        const CGRect f = frame();
        // A spinner's next spoke is its own rectangle, not the window.
        std::optional<CGRect> pixels;
        if (holdsLastPicture) pixels = CALayerRenderer::changedPixels(*layer(), scale, f.origin, whole.size);
        // Moving the root there and back is no change of the picture: a window placed off the origin
        // was otherwise left dirty by every render, and drawn whole on every frame while still.
        const bool moved = f.origin.x != 0 || f.origin.y != 0;
        placing_ = true;
        if (moved) layer()->setPosition({layer()->position().x - f.origin.x, layer()->position().y - f.origin.y});
        placing_ = false;
        if (!CALayerRenderer::renderPixelsIntoBitmap(*layer(), bitmap_, scale, pixels)) {
            pixels.reset();
            CALayerRenderer::renderIntoBitmap(*layer(), bitmap_, scale);
        }
        const bool changedWhileRendering = layer()->treeChanged();
        placing_ = true;
        if (moved) layer()->setPosition({layer()->position().x + f.origin.x, layer()->position().y + f.origin.y});
        placing_ = false;
        if (moved && !changedWhileRendering) layer()->clearTreeChanged();
        ++renderCount_;
        lastRenderedPixels_ = pixels.value_or(whole);
        if (!pixels) ++wholeRenderCount_;
        if (!CGRectIsEmpty(lastRenderedPixels_))
            redrawnPixels_ = CGRectIsEmpty(redrawnPixels_) ? lastRenderedPixels_ : CGRectUnion(redrawnPixels_, lastRenderedPixels_);
    }
    // Animations keep the window dirty until they end.
    dirty_ = layer()->treeChanged();
    layer()->clearTreeChanged();
    return bitmap_;
}

CGRect UIWindow::takeRedrawnPixels() {
    const CGRect redrawn = redrawnPixels_;
    redrawnPixels_ = CGRectZero;
    return redrawn;
}

std::shared_ptr<UIImage> UIWindow::renderToImage() {
    // A window that is only ever pictured (the headless host's) keeps no bitmap between pictures: at a
    // tablet's size it is 12 MB held for nothing, and the next picture draws the window whole anyway.
    // A window shown on a screen renders every frame and keeps its bitmap.
    const bool shownOnScreen = bitmap_ != nullptr;
    const CGContextRef& c = renderIfNeeded();
    if (!c) return nullptr;
    // The pictured-only window hands its bitmap over to the image instead of copying it: the copy was
    // another 12 MB at a tablet's size, held while the picture is encoded.
    CGImageRef pixels = shownOnScreen ? c->makeImage() : c->takeImage();
    auto image = UIImage::imageWithCGImage_scale_orientation(std::move(pixels), windowRenderScale(*this),
                                                             UIImageOrientationUp);
    if (!shownOnScreen) bitmap_ = nullptr;
    return image;
}

// ---- Events

namespace {
std::vector<std::shared_ptr<UIGestureRecognizer>> recognizersFor(UIView* hit, UITouch* touch) {
    std::vector<std::shared_ptr<UIGestureRecognizer>> out;
    const bool onControl = dynamic_cast<UIControl*>(hit) != nullptr;
    for (UIView* v = hit; v; v = v->superview()) {
        for (const auto& r : v->gestureRecognizers()) {
            if (!r->isEnabled()) continue;
            // A control keeps its taps from the tap recognizers of the views around it.
            if (onControl && v != hit && dynamic_cast<UITapGestureRecognizer*>(r.get())) continue;
            if (auto d = r->delegate(); d && !d->gestureRecognizer_shouldReceiveTouch(r.get(), touch)) continue;
            out.push_back(r);
        }
    }
    return out;
}
} // namespace

void UIWindow::sendEvent(UIEvent* event) {
    if (!event) return;
    auto keep = sharedView();
    const UITouchSet mine = event->touchesForWindow(this);
    for (const auto& t : mine) {
        if (t->phase() != UITouchPhaseBegan) continue;
        UIView* hit = hitTest_withEvent(t->locationInWindow(), event);
        t->setView(hit ? hit->sharedView() : nullptr);
        auto recognizers = hit ? recognizersFor(hit, t.get()) : std::vector<std::shared_ptr<UIGestureRecognizer>>{};
        for (auto& r : recognizers) UIGestureRecognizer::addParticipant(r);
        t->setGestureRecognizers(std::move(recognizers));
    }
    for (UITouchPhase phase : {UITouchPhaseBegan, UITouchPhaseMoved, UITouchPhaseEnded, UITouchPhaseCancelled}) {
        UITouchSet touches;
        for (const auto& t : mine)
            if (t->phase() == phase) touches.push_back(t);
        if (touches.empty()) continue;
        // Recognizers first, each with its own touches, in the order the touches list them.
        std::vector<std::shared_ptr<UIGestureRecognizer>> order;
        for (const auto& t : touches)
            for (const auto& r : t->gestureRecognizers())
                if (std::find(order.begin(), order.end(), r) == order.end()) order.push_back(r);
        // A view's own touch handling comes after the gestures, which may cancel it.
        std::stable_partition(order.begin(), order.end(), [](const auto& r) { return !r->standsForViewTouches(); });
        for (auto& r : order) {
            UITouchSet its;
            for (const auto& t : touches)
                if (std::find(t->gestureRecognizers().begin(), t->gestureRecognizers().end(), r) !=
                    t->gestureRecognizers().end())
                    its.push_back(t);
            r->deliver(phase, its, event);
        }
        deliverToViews(phase, touches, event);
    }
}

void UIWindow::deliverToViews(UITouchPhase phase, const UITouchSet& touches, UIEvent* event) {
    // Group by view, keeping order; touches a recognizer took are not delivered.
    std::vector<std::pair<std::shared_ptr<UIView>, UITouchSet>> groups;
    for (const auto& t : touches) {
        if (t->cancelledForView()) continue;
        UIView* v = t->view();
        if (!v) continue;
        auto shared = v->sharedView();
        auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == shared; });
        if (it == groups.end())
            groups.push_back({shared, {t}});
        else
            it->second.push_back(t);
    }
    for (auto& [view, set] : groups) {
        switch (phase) {
        case UITouchPhaseBegan: view->touchesBegan_withEvent(set, event); break;
        case UITouchPhaseMoved: view->touchesMoved_withEvent(set, event); break;
        case UITouchPhaseEnded: view->touchesEnded_withEvent(set, event); break;
        case UITouchPhaseCancelled: view->touchesCancelled_withEvent(set, event); break;
        default: break;
        }
    }
}

std::shared_ptr<UITouch> UIWindow::injectTouch(UITouchPhase phase, CGPoint point, const std::shared_ptr<UITouch>& given,
                                               UIKeyModifierFlags modifiers) {
    const CFTimeInterval now = CAMediaClock::now();
    std::shared_ptr<UITouch> touch = given;
    if (phase == UITouchPhaseBegan) {
        touch = std::make_shared<UITouch>();
        touch->setWindow(this);
        touch->setLocationInWindow(point);
        touch->setLocationInWindow(point);
        const bool repeat = now - lastTapTime_ <= 0.35 && std::hypot(point.x - lastTapPoint_.x, point.y - lastTapPoint_.y) <= 40;
        touch->setTapCount(repeat ? lastTapCount_ + 1 : 1);
        activeTouches_.push_back(touch);
    } else {
        if (!touch && !activeTouches_.empty()) touch = activeTouches_.back();
        if (!touch || std::find(activeTouches_.begin(), activeTouches_.end(), touch) == activeTouches_.end()) return nullptr;
        touch->setLocationInWindow(point);
    }
    touch->setPhase(phase);
    touch->setTimestamp(now);
    for (const auto& t : activeTouches_)
        if (t != touch) t->setPhase(UITouchPhaseStationary);
    auto event = std::make_shared<UIEvent>();
    event->setTimestamp(now);
    event->setTouches(activeTouches_);
    event->setModifierFlags(modifiers);
    // Through the application when there is one, as the system delivers touches.
    if (auto application = UIApplication::sharedApplication()) application->sendEvent(*event);
    else sendEvent(event.get());
    if (phase == UITouchPhaseEnded || phase == UITouchPhaseCancelled) {
        std::erase(activeTouches_, touch);
        if (phase == UITouchPhaseEnded) {
            lastTapPoint_ = point;
            lastTapTime_ = now;
            lastTapCount_ = touch->tapCount();
        }
    }
    return touch;
}
