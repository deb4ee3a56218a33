#include "UIKit/UIView.h"

#include <algorithm>
#include <typeindex>

#include "ObjC/Methods.h"
#include "ObjC/ObjCClass.h"
#include "UIKit/UIGestureRecognizer.h"
#include "UIKit/UIGraphics.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UIViewAppearance.h"
#include "UIKit/UIViewController.h"
#include "UIKit/UIWindow.h"

OBJC_REGISTER_CLASS(UIView, UIResponder);

namespace {
struct ContainedAppearance {
    std::type_index type;
    bool (*isContainer)(const NSObject*);
    UIViewAppearance* appearance;
};
std::vector<ContainedAppearance>& containedAppearances() {
    static auto* list = new std::vector<ContainedAppearance>();
    return *list;
}

thread_local bool baseDrawRectCalled = false;

std::string gravityFor(UIViewContentMode mode) {
    switch (mode) {
    case UIViewContentModeScaleAspectFit: return kCAGravityResizeAspect;
    case UIViewContentModeScaleAspectFill: return kCAGravityResizeAspectFill;
    case UIViewContentModeCenter: return kCAGravityCenter;
    case UIViewContentModeTop: return kCAGravityTop;
    case UIViewContentModeBottom: return kCAGravityBottom;
    case UIViewContentModeLeft: return kCAGravityLeft;
    case UIViewContentModeRight: return kCAGravityRight;
    case UIViewContentModeTopLeft: return kCAGravityTopLeft;
    case UIViewContentModeTopRight: return kCAGravityTopRight;
    case UIViewContentModeBottomLeft: return kCAGravityBottomLeft;
    case UIViewContentModeBottomRight: return kCAGravityBottomRight;
    default: return kCAGravityResize;
    }
}

// Shares `delta` among the flexible parts in proportion to their current lengths (equally when all are 0).
void distribute(CGFloat delta, bool flexA, CGFloat& a, bool flexB, CGFloat& b, bool flexC, CGFloat& c) {
    const int count = int(flexA) + int(flexB) + int(flexC);
    if (count == 0 || delta == 0) return;
    const CGFloat sum = (flexA ? a : 0) + (flexB ? b : 0) + (flexC ? c : 0);
    auto share = [&](bool flex, CGFloat value) { return !flex ? 0 : sum > 0 ? delta * value / sum : delta / count; };
    const CGFloat da = share(flexA, a), db = share(flexB, b), dc = share(flexC, c);
    a += da;
    b += db;
    c += dc;
}
} // namespace

UIView::UIView() : UIView(CGRectZero) {}
UIView::UIView(CGRect frame) : UIView(frame, CALayer::layer()) {}

UIView::UIView(CGRect frame, std::shared_ptr<CALayer> layer) : layer_(std::move(layer)) {
    if (!layer_) layer_ = CALayer::layer();
    layer_->setDelegate(this);
    layer_->setContentsScale(UIScreen::mainScreen()->scale());
    layer_->setFrame(frame);
    // The first display finds out whether the view draws anything of its own.
    layer_->setNeedsDisplay();
}

UIView::~UIView() {
    layer_->setDelegate(nullptr);
    for (auto& s : subviews_) s->superview_ = nullptr;
    for (auto& r : recognizers_) r->setView(nullptr);
}

// ---- Geometry

void UIView::setFrame(CGRect frame) {
    const CGSize old = bounds().size;
    changeAnimatable({"position", "bounds"}, [&] { layer_->setFrame(frame); });
    if (bounds().size != old) resizeSubviews(old);
}

void UIView::setBounds(CGRect b) {
    const CGSize old = bounds().size;
    changeAnimatable({"bounds"}, [&] { layer_->setBounds(b); });
    if (bounds().size != old) resizeSubviews(old);
}

void UIView::setCenter(CGPoint c) {
    changeAnimatable({"position"}, [&] { layer_->setPosition(c); });
}

void UIView::setTransform(CGAffineTransform t) {
    changeAnimatable({"transform"}, [&] { layer_->setAffineTransform(t); });
}

void UIView::resizeSubviews(CGSize oldSize) {
    if (isWindow()) updateTraitsIfNeeded();
    if (!autoresizesSubviews_) return;
    const CGSize now = bounds().size;
    for (auto& sub : subviews_) {
        const UIViewAutoresizing m = sub->autoresizingMask_;
        if (m == UIViewAutoresizingNone) continue;
        CGRect f = sub->frame();
        CGFloat left = f.origin.x, width = f.size.width, right = oldSize.width - f.origin.x - f.size.width;
        distribute(now.width - oldSize.width, m & UIViewAutoresizingFlexibleLeftMargin, left,
                   m & UIViewAutoresizingFlexibleWidth, width, m & UIViewAutoresizingFlexibleRightMargin, right);
        CGFloat top = f.origin.y, height = f.size.height, bottom = oldSize.height - f.origin.y - f.size.height;
        distribute(now.height - oldSize.height, m & UIViewAutoresizingFlexibleTopMargin, top,
                   m & UIViewAutoresizingFlexibleHeight, height, m & UIViewAutoresizingFlexibleBottomMargin, bottom);
        sub->setFrame(CGRectMake(left, top, width, height));
    }
}

// ---- Appearance

void UIView::setAlpha(CGFloat alpha) {
    changeAnimatable({"opacity"}, [&] { layer_->setOpacity(static_cast<float>(alpha)); });
}

void UIView::setHidden(bool hidden) { layer_->setHidden(hidden); }

void UIView::setBackgroundColor(UIColorRef color) {
    backgroundColor_ = std::move(color);
    changeAnimatable({"backgroundColor"},
                     [&] { layer_->setBackgroundColor(backgroundColor_ ? backgroundColor_->CGColor() : nullptr); });
}

UIColorRef UIView::tintColor() const {
    if (tintColor_) return tintColor_;
    if (superview_) return superview_->tintColor();
    static const UIColorRef systemBlue = UIColor::colorWithRed_green_blue_alpha(0, 122.0 / 255, 1, 1);
    return systemBlue;
}

void UIView::setTintColor(UIColorRef color) {
    const UIColorRef before = tintColor();
    tintColor_ = std::move(color);
    const UIColorRef after = tintColor();
    if (before != after && !(before && after && before->isEqual(Value(after)))) notifyTintChanged();
}

void UIView::notifyTintChanged() {
    tintColorDidChange();
    for (auto& s : subviews_)
        if (!s->tintColor_) s->notifyTintChanged();
}

void UIView::setContentMode(UIViewContentMode mode) {
    contentMode_ = mode;
    layer_->setContentsGravity(gravityFor(mode));
}

// ---- Hierarchy

UIViewAppearance& UIView::appearanceWhenContainedInClass(const std::type_info& type, bool (*isContainer)(const NSObject*)) {
    for (auto& rule : containedAppearances())
        if (rule.type == std::type_index(type)) return *rule.appearance;
    containedAppearances().push_back({std::type_index(type), isContainer, new UIViewAppearance()});
    return *containedAppearances().back().appearance;
}

UIWindow* UIView::window() const {
    for (const UIView* v = this; v; v = v->superview_)
        if (v->isWindow()) return static_cast<UIWindow*>(const_cast<UIView*>(v));
    return nullptr;
}

namespace {
UIViewController* controllerOf(const UIView& view) {
    UIResponder* r = view.viewControllerResponder();
    return r ? dynamic_cast<UIViewController*>(r) : nullptr;
}
} // namespace

void UIView::moveToWindow(UIWindow* newWindow) {
    // A controller's appearance calls come before its subviews move (a parent is told first).
    if (UIViewController* controller = controllerOf(*this)) controller->viewWillMoveToWindow(window(), newWindow);
    willMoveToWindow(newWindow);
    for (auto& s : subviews_) s->moveToWindow(newWindow);
}

namespace {
void applyContainedAppearances(UIView& view) {
    for (const auto& rule : containedAppearances()) {
        if (rule.appearance->isEmpty()) continue;
        for (UIView* v = &view; v; v = v->superview())
            if (rule.isContainer(v) || (v->viewControllerResponder() && rule.isContainer(v->viewControllerResponder()))) {
                rule.appearance->applyTo(view);
                break;
            }
    }
}

void didMoveToWindowTree(UIView& view) {
    auto keep = view.sharedView();
    if (view.window() && !containedAppearances().empty()) applyContainedAppearances(view);
    view.didMoveToWindow();
    if (UIViewController* controller = controllerOf(view)) controller->viewDidMoveToWindow();
    auto subs = view.subviews();
    for (auto& s : subs) didMoveToWindowTree(*s);
}
bool containsFirstResponder(const UIView& view) {
    UIResponder* first = UIResponder::currentFirstResponder();
    if (!first) return false;
    auto* v = dynamic_cast<UIView*>(first);
    return v && (v == &view || v->isDescendantOfView(&view));
}
} // namespace

void UIView::insertSubviewAt(const std::shared_ptr<UIView>& given, size_t index) {
    // A copy: `given` may be an element of subviews_, which this changes.
    const std::shared_ptr<UIView> view = given;
    if (!view || view.get() == this || isDescendantOfView(view.get())) return;
    if (view->superview_ == this) {
        auto it = std::find(subviews_.begin(), subviews_.end(), view);
        const size_t old = static_cast<size_t>(it - subviews_.begin());
        subviews_.erase(it);
        if (old < index) --index;
        index = std::min(index, subviews_.size());
        subviews_.insert(subviews_.begin() + static_cast<ptrdiff_t>(index), view);
        if (index + 1 < subviews_.size())
            layer_->insertSublayer_below(view->layer_, subviews_[index + 1]->layer_.get());
        else
            layer_->insertSublayer_above(view->layer_, index > 0 ? subviews_[index - 1]->layer_.get() : nullptr);
        return;
    }
    UIWindow* oldWindow = view->window();
    UIWindow* newWindow = window();
    const UIColorRef oldTint = view->tintColor_ ? nullptr : view->tintColor();
    view->willMoveToSuperview(this);
    if (oldWindow != newWindow) view->moveToWindow(newWindow);
    if (UIView* old = view->superview_) {
        old->willRemoveSubview(view.get());
        old->subviews_.erase(std::find(old->subviews_.begin(), old->subviews_.end(), view));
        view->layer_->removeFromSuperlayer();
    }
    index = std::min(index, subviews_.size());
    subviews_.insert(subviews_.begin() + static_cast<ptrdiff_t>(index), view);
    view->superview_ = this;
    if (index + 1 < subviews_.size())
        layer_->insertSublayer_below(view->layer_, subviews_[index + 1]->layer_.get());
    else if (index > 0)
        layer_->insertSublayer_above(view->layer_, subviews_[index - 1]->layer_.get());
    else
        layer_->addSublayer(view->layer_);
    view->didMoveToSuperview();
    if (oldWindow != newWindow) {
        didMoveToWindowTree(*view);
        if (newWindow) view->updateTraitsIfNeeded();
    }
    didAddSubview(view.get());
    if (oldTint && oldTint != view->tintColor()) view->notifyTintChanged();
}

void UIView::addSubview(const std::shared_ptr<UIView>& view) {
    insertSubviewAt(view, subviews_.size());
}
void UIView::insertSubview_atIndex(const std::shared_ptr<UIView>& view, size_t index) { insertSubviewAt(view, index); }
void UIView::insertSubview_aboveSubview(const std::shared_ptr<UIView>& view, const UIView* sibling) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [sibling](const auto& v) { return v.get() == sibling; });
    insertSubviewAt(view, it == subviews_.end() ? subviews_.size() : static_cast<size_t>(it - subviews_.begin()) + 1);
}
void UIView::insertSubview_belowSubview(const std::shared_ptr<UIView>& view, const UIView* sibling) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [sibling](const auto& v) { return v.get() == sibling; });
    insertSubviewAt(view, it == subviews_.end() ? 0 : static_cast<size_t>(it - subviews_.begin()));
}
void UIView::bringSubviewToFront(const UIView* view) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [view](const auto& v) { return v.get() == view; });
    if (it != subviews_.end()) insertSubviewAt(*it, subviews_.size());
}
void UIView::sendSubviewToBack(const UIView* view) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [view](const auto& v) { return v.get() == view; });
    if (it != subviews_.end()) insertSubviewAt(*it, 0);
}
void UIView::exchangeSubviewAtIndex_withSubviewAtIndex(size_t a, size_t b) {
    if (a >= subviews_.size() || b >= subviews_.size() || a == b) return;
    std::swap(subviews_[a], subviews_[b]);
    CALayer* la = subviews_[a]->layer_.get();
    CALayer* lb = subviews_[b]->layer_.get();
    // Swap the two layers' places among the sublayers.
    auto& subs = layer_->sublayers();
    auto ia = std::find_if(subs.begin(), subs.end(), [lb](const auto& l) { return l.get() == lb; });
    auto ib = std::find_if(subs.begin(), subs.end(), [la](const auto& l) { return l.get() == la; });
    if (ia == subs.end() || ib == subs.end()) return;
    const size_t posA = static_cast<size_t>(ia - subs.begin()), posB = static_cast<size_t>(ib - subs.begin());
    auto layerA = subviews_[a]->layer_, layerB = subviews_[b]->layer_;
    layer_->insertSublayer_atIndex(layerA, posA);
    layer_->insertSublayer_atIndex(layerB, posB);
}

void UIView::removeFromSuperview() {
    UIView* parent = superview_;
    if (!parent) return;
    auto keep = sharedView();
    if (containsFirstResponder(*this)) UIResponder::currentFirstResponder()->resignFirstResponder();
    UIWindow* oldWindow = window();
    willMoveToSuperview(nullptr);
    if (oldWindow) moveToWindow(nullptr);
    parent->willRemoveSubview(this);
    parent->subviews_.erase(std::find(parent->subviews_.begin(), parent->subviews_.end(), keep));
    layer_->removeFromSuperlayer();
    superview_ = nullptr;
    didMoveToSuperview();
    if (oldWindow) didMoveToWindowTree(*this);
}

bool UIView::isDescendantOfView(const UIView* view) const {
    for (const UIView* v = this; v; v = v->superview_)
        if (v == view) return true;
    return false;
}

UIView* UIView::viewWithTag(int tag) {
    if (tag_ == tag) return this;
    for (auto& s : subviews_)
        if (UIView* found = s->viewWithTag(tag)) return found;
    return nullptr;
}

// ---- Layout and drawing

CGSize UIView::sizeThatFits(CGSize) const { return bounds().size; }

void UIView::sizeToFit() {
    const CGSize size = sizeThatFits(bounds().size);
    CGRect f = frame();
    f.size = size;
    setFrame(f);
}

void UIView::drawRect(CGRect) { baseDrawRectCalled = true; }

bool UIView::drawLayer_inContext(CALayer*, const CGContextRef& context) {
    UIGraphicsPushContext(context);
    baseDrawRectCalled = false;
    drawRect(bounds());
    const bool drew = !baseDrawRectCalled;
    UIGraphicsPopContext();
    return drew;
}

void UIView::layoutSublayersOfLayer(CALayer*) {
    UIViewController* controller = controllerOf(*this);
    if (!controller) {
        layoutSubviews();
        return;
    }
    auto keep = controller->weak_from_this().lock();
    controller->viewWillLayoutSubviews();
    layoutSubviews();
    controller->viewDidLayoutSubviews();
}

// ---- Traits

UITraitCollectionRef UIView::traitCollection() const {
    UIWindow* w = window();
    return UITraitCollection::traitsForSize(w ? static_cast<const UIView*>(w)->bounds().size
                                              : UIScreen::mainScreen()->bounds().size);
}

void UIView::updateTraitsIfNeeded() {
    auto now = traitCollection();
    if (!lastTraits_ || !lastTraits_->sameAs(*now)) {
        auto previous = lastTraits_;
        lastTraits_ = now;
        if (previous) {
            traitCollectionDidChange(previous);
            if (UIViewController* controller = controllerOf(*this)) controller->traitCollectionDidChange(previous);
        }
    }
    auto subs = subviews_;
    for (auto& s : subs) s->updateTraitsIfNeeded();
}

// ---- Hit-testing and coordinates

UIView* UIView::hitTest_withEvent(CGPoint point, UIEvent* event) {
    if (isHidden() || !userInteractionEnabled_ || alpha() < 0.01) return nullptr;
    if (!pointInside_withEvent(point, event)) return nullptr;
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
        const CGPoint local = (*it)->convertPoint_fromView(point, this);
        if (UIView* hit = (*it)->hitTest_withEvent(local, event)) return hit;
    }
    return this;
}

bool UIView::pointInside_withEvent(CGPoint point, UIEvent*) const { return CGRectContainsPoint(bounds(), point); }

CGPoint UIView::convertPoint_toView(CGPoint p, const UIView* view) const {
    return layer_->convertPoint_toLayer(p, view ? view->layer_.get() : nullptr);
}
CGPoint UIView::convertPoint_fromView(CGPoint p, const UIView* view) const {
    return layer_->convertPoint_fromLayer(p, view ? view->layer_.get() : nullptr);
}
CGRect UIView::convertRect_toView(CGRect r, const UIView* view) const {
    return layer_->convertRect_toLayer(r, view ? view->layer_.get() : nullptr);
}
CGRect UIView::convertRect_fromView(CGRect r, const UIView* view) const {
    return layer_->convertRect_fromLayer(r, view ? view->layer_.get() : nullptr);
}

// ---- Interaction

void UIView::addGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& recognizer) {
    if (!recognizer) return;
    if (UIView* old = recognizer->view(); old && old != this) old->removeGestureRecognizer(recognizer.get());
    if (std::find(recognizers_.begin(), recognizers_.end(), recognizer) != recognizers_.end()) return;
    recognizers_.push_back(recognizer);
    recognizer->setView(this);
}

void UIView::removeGestureRecognizer(const UIGestureRecognizer* recognizer) {
    auto it = std::find_if(recognizers_.begin(), recognizers_.end(), [recognizer](const auto& r) { return r.get() == recognizer; });
    if (it == recognizers_.end()) return;
    (*it)->setView(nullptr);
    recognizers_.erase(it);
}

UIResponder* UIView::nextResponder() const {
    if (viewController_) return viewController_;
    return superview_;
}

// ---- Accessibility

bool UIView::isAccessibilityElement() const {
    if (auto imp = objc::lookup<&UIView::isAccessibilityElement>(this, "isAccessibilityElement")) return (*imp)(*this);
    return isAccessibilityElement_;
}
std::string UIView::accessibilityLabel() const {
    if (auto imp = objc::lookup<&UIView::accessibilityLabel>(this, "accessibilityLabel")) return (*imp)(*this);
    return accessibilityLabel_;
}
std::string UIView::accessibilityHint() const {
    if (auto imp = objc::lookup<&UIView::accessibilityHint>(this, "accessibilityHint")) return (*imp)(*this);
    return accessibilityHint_;
}
std::string UIView::accessibilityValue() const {
    if (auto imp = objc::lookup<&UIView::accessibilityValue>(this, "accessibilityValue")) return (*imp)(*this);
    return accessibilityValue_;
}
UIAccessibilityTraits UIView::accessibilityTraits() const {
    if (auto imp = objc::lookup<&UIView::accessibilityTraits>(this, "accessibilityTraits")) return (*imp)(*this);
    return accessibilityTraits_;
}
CGRect UIView::accessibilityFrame() const {
    if (auto imp = objc::lookup<&UIView::accessibilityFrame>(this, "accessibilityFrame")) return (*imp)(*this);
    if (hasAccessibilityFrame_) return accessibilityFrame_;
    return convertRect_toView(bounds(), nullptr);
}
std::vector<std::shared_ptr<NSObject>> UIView::accessibilityElements() const {
    if (auto imp = objc::lookup<&UIView::accessibilityElements>(this, "accessibilityElements")) return (*imp)(*this);
    return accessibilityElements_;
}
std::string UIView::accessibilityIdentifier() const {
    if (auto imp = objc::lookup<&UIView::accessibilityIdentifier>(this, "accessibilityIdentifier")) return (*imp)(*this);
    return accessibilityIdentifier_;
}
bool UIView::accessibilityElementsHidden() const {
    if (auto imp = objc::lookup<&UIView::accessibilityElementsHidden>(this, "accessibilityElementsHidden"))
        return (*imp)(*this);
    return accessibilityElementsHidden_;
}
bool UIView::accessibilityViewIsModal() const {
    if (auto imp = objc::lookup<&UIView::accessibilityViewIsModal>(this, "accessibilityViewIsModal")) return (*imp)(*this);
    return accessibilityViewIsModal_;
}

std::string UIView::description() const {
    return "<" + className() + ": frame = " + NSStringFromCGRect(frame()) + ">";
}
