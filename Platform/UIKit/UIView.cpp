/*
 * Each view fronts one CALayer: geometry, colour and opacity are stored in the layer, while the
 * view keeps the tree of subviews and holds the sublayers in matching order. Changes to the tree
 * run in three stages: "will" callbacks while the old links still stand, then the update of list,
 * layer and superview_, then "did" callbacks that see the new state. Constraint layout is shared
 * by a whole tree through one engine kept at its layoutRoot(); setters mark that engine as out of
 * date, and layoutSublayersOfLayer later solves it and places the subviews. Parents own their
 * subviews through shared pointers, while the links back to parent, owner and recognizer view are
 * raw pointers that must be cleared by hand.
 */
#include "UIKit/UIView.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <typeindex>

#include "ObjC/Methods.h"
#include "ObjC/ObjCClass.h"
#include "UIKit/NSValue.h"
#include "UIKit/UIGestureRecognizer.h"
#include "UIKit/UIGraphics.h"
#include "UIKit/UILayoutEngine.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UIViewAppearance.h"
#include "UIKit/UIViewController.h"
#include "UIKit/UIWindow.h"

// "frame" is observable (an NSValue rectangle): observers hear every change of the frame, whether
// made through the frame, the bounds or the centre.
OBJC_REGISTER_CLASS(UIView, UIResponder)
    .property("frame", [](const UIView& view) { return Value(NSValue::valueWithCGRect(view.frame())); },
              [](UIView& view, const Value& value) { view.setFrame(NSValue::CGRectValueOf(value)); })
    .property("isHidden", &UIView::isHidden);

namespace {
// One appearance rule for views of class `type` that sit inside some container. isContainer is
// asked about a view or its controller and answers whether that object is the container.
struct ContainedAppearance {
    std::type_index type;
    bool (*isContainer)(const NSObject*);
    UIViewAppearance* appearance;
};
// The list is allocated once and deliberately not deleted, so it is still usable while other
// static objects are destroyed at exit.
std::vector<ContainedAppearance>& containedAppearances() {
    static auto* list = new std::vector<ContainedAppearance>();
    return *list;
}

// Set by UIView's own drawRect and read by drawLayer_inContext just after it calls drawRect: if it
// is still false, the call did not reach UIView's version. Being per thread, drawing on one thread
// does not disturb the answer on another.
thread_local bool baseDrawRectCalled = false;

// Maps a content mode to the layer's contentsGravity. A mode without a case here falls to plain
// resize, which stretches the contents to the bounds.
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
    // With no flexible part there is nowhere to put the difference, so the lengths stay as they
    // are and the caller's fixed parts no longer add up to the new size.
    const int count = int(flexA) + int(flexB) + int(flexC);
    if (count == 0 || delta == 0) return;
    const CGFloat sum = (flexA ? a : 0) + (flexB ? b : 0) + (flexC ? c : 0);
    // With delta 30 and flexible parts of 10 and 20, the sum is 30 and the shares are 10 and 20.
    // With two flexible parts of 0, each gets 30 / 2 = 15. The test for a positive sum also keeps
    // the division away from zero.
    auto share = [&](bool flex, CGFloat value) { return !flex ? 0 : sum > 0 ? delta * value / sum : delta / count; };
    // The three shares are worked out before a, b or c changes, so that each is measured against
    // the same starting lengths.
    const CGFloat da = share(flexA, a), db = share(flexB, b), dc = share(flexC, c);
    a += da;
    b += db;
    c += dc;
}
} // namespace

UIView::UIView() : UIView(CGRectZero) {}
UIView::UIView(CGRect frame) : UIView(frame, CALayer::layer()) {}

// A null layer is replaced by a plain one, because the methods below use layer_ without checking
// it. The frame goes straight to the layer rather than through setFrame, so construction announces
// no "frame" change and resizes no subviews.
UIView::UIView(CGRect frame, std::shared_ptr<CALayer> layer) : layer_(std::move(layer)) {
    if (!layer_) layer_ = CALayer::layer();
    layer_->setDelegate(this);
    layer_->setContentsScale(UIScreen::mainScreen()->scale());
    layer_->setFrame(frame);
    // The first display finds out whether the view draws anything of its own.
    layer_->setNeedsDisplay();
}

// Constraints, guides, subviews and recognizers are shared and may outlive the view. Their raw
// pointers back to it are cleared here, or they would be left pointing at freed memory; the same
// holds for the layer's delegate.
UIView::~UIView() {
    layer_->setDelegate(nullptr);
    for (auto& c : constraints_) c->owner_ = nullptr;
    for (auto& g : layoutGuides_) g->owningView_ = nullptr;
    for (auto& s : subviews_) s->superview_ = nullptr;
    for (auto& r : recognizers_) r->setView(nullptr);
}

// ---- Geometry

void UIView::setFrame(CGRect frame) {
    // `change` lives until the method returns, so it spans the whole update, including the
    // resizing of subviews.
    objc::KeyValueChange change(*this, "frame");
    const CGSize old = bounds().size;
    // Old and new geometry are both read back from the layer instead of trusting the argument.
    // Moving (0, 0, 100, 50) to (10, 0, 100, 50) leaves the size alone: subviews are not resized,
    // and constraints hear of a move with sizeChanged false.
    const CGRect before = this->frame();
    changeAnimatable({"position", "bounds"}, [&] { layer_->setFrame(frame); });
    if (bounds().size != old) resizeSubviews(old);
    if (this->frame() != before) constraintGeometryChanged(bounds().size != old);
}

// Changes the bounds and leaves the layer's position alone. A new bounds origin with the same
// size, as in scrolling, neither resizes subviews nor reports to constraint layout.
void UIView::setBounds(CGRect b) {
    objc::KeyValueChange change(*this, "frame");
    const CGSize old = bounds().size;
    changeAnimatable({"bounds"}, [&] { layer_->setBounds(b); });
    if (bounds().size != old) {
        resizeSubviews(old);
        constraintGeometryChanged(true);
    }
}

// Moving the centre cannot change the size, so the subviews need no resizing and constraint layout
// is told of a move alone.
void UIView::setCenter(CGPoint c) {
    objc::KeyValueChange change(*this, "frame");
    const CGPoint before = center();
    changeAnimatable({"position"}, [&] { layer_->setPosition(c); });
    if (center() != before) constraintGeometryChanged(false);
}

// A transform is handed to the layer without a "frame" notice, subview resizing or a constraint
// pass.
void UIView::setTransform(CGAffineTransform t) {
    changeAnimatable({"transform"}, [&] { layer_->setAffineTransform(t); });
}

// Applies the autoresizing masks after this view's size went from `oldSize` to its present bounds.
// It calls setFrame on the subviews, which resizes their own subviews in turn, so one change
// travels down the tree.
void UIView::resizeSubviews(CGSize oldSize) {
    // Traits are derived from the window's size, so a resized window refreshes them first, even
    // when autoresizing is switched off.
    if (isWindow()) updateTraitsIfNeeded();
    if (!autoresizesSubviews_) return;
    const CGSize now = bounds().size;
    for (auto& sub : subviews_) {
        const UIViewAutoresizing m = sub->autoresizingMask_;
        if (m == UIViewAutoresizingNone) continue;
        CGRect f = sub->frame();
        // `right` is measured against the old width, because the subview's frame still belongs to
        // it. For a parent growing from 100 to 200 and a subview at x 10 with width 80, right is
        // 10; with just a flexible width the subview ends at x 10 with width 180.
        CGFloat left = f.origin.x, width = f.size.width, right = oldSize.width - f.origin.x - f.size.width;
        distribute(now.width - oldSize.width, m & UIViewAutoresizingFlexibleLeftMargin, left,
                   m & UIViewAutoresizingFlexibleWidth, width, m & UIViewAutoresizingFlexibleRightMargin, right);
        CGFloat top = f.origin.y, height = f.size.height, bottom = oldSize.height - f.origin.y - f.size.height;
        distribute(now.height - oldSize.height, m & UIViewAutoresizingFlexibleTopMargin, top,
                   m & UIViewAutoresizingFlexibleHeight, height, m & UIViewAutoresizingFlexibleBottomMargin, bottom);
        // `right` and `bottom` are not needed for the frame itself; they took part above so that
        // flexible far margins absorb their share of the change.
        sub->setFrame(CGRectMake(left, top, width, height));
    }
}

// ---- Appearance

void UIView::setAlpha(CGFloat alpha) {
    changeAnimatable({"opacity"}, [&] { layer_->setOpacity(static_cast<float>(alpha)); });
}

void UIView::setHidden(bool hidden) { layer_->setHidden(hidden); }

// The colour is stored before the change runs, because the lambda reads backgroundColor_ and not
// the argument. A null colour clears the layer's.
void UIView::setBackgroundColor(UIColorRef color) {
    backgroundColor_ = std::move(color);
    changeAnimatable({"backgroundColor"},
                     [&] { layer_->setBackgroundColor(backgroundColor_ ? backgroundColor_->CGColor() : nullptr); });
}

// Looks up the tree for the nearest view with a tint of its own and falls back to a fixed blue at
// the top. The result therefore depends on the view's place in the tree, which is why
// insertSubviewAt compares it before and after a move.
UIColorRef UIView::tintColor() const {
    if (tintColor_) return tintColor_;
    if (superview_) return superview_->tintColor();
    static const auto& systemBlue = *new UIColorRef(UIColor::colorWithRed_green_blue_alpha(0, 122.0 / 255, 1, 1));
    return systemBlue;
}

// Compares the effective tint before and after, not the stored one: setting null returns to the
// inherited colour, and setting a colour equal to the inherited one notifies nobody.
void UIView::setTintColor(UIColorRef color) {
    const UIColorRef before = tintColor();
    tintColor_ = std::move(color);
    const UIColorRef after = tintColor();
    if (before != after && !(before && after && before->isEqual(Value(after)))) notifyTintChanged();
}

// Descends only into subviews that inherit their tint. One with its own colour shields itself and
// everything below it, since what they see has not changed.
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
    // One rule per class: a second request returns the existing object and ignores the new
    // isContainer. The appearance is allocated separately from the vector, so a returned reference
    // stays valid when the vector grows.
    for (auto& rule : containedAppearances())
        if (rule.type == std::type_index(type)) return *rule.appearance;
    containedAppearances().push_back({std::type_index(type), isContainer, new UIViewAppearance()});
    return *containedAppearances().back().appearance;
}

// The search starts at the view itself, so a window is its own window. A tree whose top is not a
// window yields null.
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

// Must run while the old superview links still stand, because the controller is told the current
// window() as the one being left.
void UIView::moveToWindow(UIWindow* newWindow) {
    // A controller's appearance calls come before its subviews move (a parent is told first).
    if (UIViewController* controller = controllerOf(*this)) controller->viewWillMoveToWindow(window(), newWindow);
    willMoveToWindow(newWindow);
    for (auto& s : subviews_) s->moveToWindow(newWindow);
}

namespace {
// Rules apply in the order they were registered, so where two set the same thing the later one has
// the last word. For each rule the walk starts at the view itself and also asks the controllers on
// the way; it stops at the first container, so that a rule is applied once however many containers
// enclose the view.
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

// The counterpart of moveToWindow, run once the new links are in place. Appearances go on before
// didMoveToWindow, so that the callback can override them. The view is kept alive and its subviews
// are copied, because callbacks may change the tree during the walk.
void didMoveToWindowTree(UIView& view) {
    auto keep = view.sharedView();
    if (view.window() && !containedAppearances().empty()) applyContainedAppearances(view);
    view.didMoveToWindow();
    if (UIViewController* controller = controllerOf(view)) controller->viewDidMoveToWindow();
    auto subs = view.subviews();
    for (auto& s : subs) didMoveToWindowTree(*s);
}
// True when the first responder is this view or lies below it. A first responder that is not a
// view, such as a controller, does not count.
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
    // Refuses null, the view itself and its own ancestors: making an ancestor a subview would
    // close the tree into a loop, and the walks up superview_ would not end.
    if (!view || view.get() == this || isDescendantOfView(view.get())) return;
    if (view->superview_ == this) {
        auto it = std::find(subviews_.begin(), subviews_.end(), view);
        const size_t old = static_cast<size_t>(it - subviews_.begin());
        subviews_.erase(it);
        // Taking the view out shifts later places down by one. In [A, B, C], moving A to index 3
        // gives old 0 and index 2, and inserting into [B, C] yields [B, C, A].
        if (old < index) --index;
        index = std::min(index, subviews_.size());
        subviews_.insert(subviews_.begin() + static_cast<ptrdiff_t>(index), view);
        // The layer is placed beside a neighbouring view's layer and not by number, because the
        // sublayers may include layers without a view, so the two lists need not share indexes.
        if (index + 1 < subviews_.size())
            layer_->insertSublayer_below(view->layer_, subviews_[index + 1]->layer_.get());
        else
            layer_->insertSublayer_above(view->layer_, index > 0 ? subviews_[index - 1]->layer_.get() : nullptr);
        return;
    }
    UIWindow* oldWindow = view->window();
    UIWindow* newWindow = window();
    // Recorded only for a view that inherits its tint; one with its own colour is unaffected by
    // the move and leaves this null.
    const UIColorRef oldTint = view->tintColor_ ? nullptr : view->tintColor();
    view->willMoveToSuperview(this);
    // Called before any link changes, so that the subtree still reports the window it is leaving.
    // A move within one window skips the window callbacks altogether.
    if (oldWindow != newWindow) view->moveToWindow(newWindow);
    UIView* oldParent = view->superview_;
    if (oldParent) {
        oldParent->willRemoveSubview(view.get());
        oldParent->subviews_.erase(std::find(oldParent->subviews_.begin(), oldParent->subviews_.end(), view));
        view->layer_->removeFromSuperlayer();
        view->superview_ = nullptr;
        // Leaving the old tree as removeFromSuperview would.
        if (oldParent->layoutRoot()->layoutEngine_) {
            view->removeConstraintsTyingTo(oldParent);
            oldParent->setNeedsConstraintLayout();
        }
    }
    // Clamped after the old parent's list and the callbacks have had their effect, so an index
    // beyond the end appends.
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
    // The subtree's constraints join this tree's, unless it lays them out on its own.
    const bool usedConstraints = !view->laysOutOnItsOwn_ && view->layoutEngine_ != nullptr;
    // The view now belongs to a larger tree whose root holds the engine. An engine left here would
    // go unused, since layoutRoot() passes beyond this view.
    if (!view->laysOutOnItsOwn_) view->layoutEngine_.reset();
    UIView* root = layoutRoot();
    if (usedConstraints || root->layoutEngine_) setNeedsConstraintLayout();
}

void UIView::addSubview(const std::shared_ptr<UIView>& view) {
    insertSubviewAt(view, subviews_.size());
}
void UIView::insertSubview_atIndex(const std::shared_ptr<UIView>& view, size_t index) { insertSubviewAt(view, index); }
// Inserts just after the sibling, or in front of everything when the sibling is not a subview.
// Putting A above B in [A, B, C] asks for index 2, which insertSubviewAt lowers to 1 once A is
// out, giving [B, A, C].
void UIView::insertSubview_aboveSubview(const std::shared_ptr<UIView>& view, const UIView* sibling) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [sibling](const auto& v) { return v.get() == sibling; });
    insertSubviewAt(view, it == subviews_.end() ? subviews_.size() : static_cast<size_t>(it - subviews_.begin()) + 1);
}
// Inserts at the sibling's own index, which pushes the sibling up by one. An unknown sibling sends
// the view to the back.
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
// Equal or out-of-range indexes are ignored. Just the order changes: no view leaves its parent, so
// no hierarchy callbacks are sent.
void UIView::exchangeSubviewAtIndex_withSubviewAtIndex(size_t a, size_t b) {
    if (a >= subviews_.size() || b >= subviews_.size() || a == b) return;
    std::swap(subviews_[a], subviews_[b]);
    // Read after the swap, so `la` belongs to the view that has just arrived at `a`. The place it
    // must take is the one `lb` still holds, hence the crossed searches below.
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
    // The parent's list may hold the last reference to this view; without this one, the erase
    // below would destroy it in the middle of the method.
    auto keep = sharedView();
    // The first responder resigns while the subtree is still in place, so its callbacks run with
    // the old window and responder chain.
    if (containsFirstResponder(*this)) UIResponder::currentFirstResponder()->resignFirstResponder();
    UIWindow* oldWindow = window();
    willMoveToSuperview(nullptr);
    if (oldWindow) moveToWindow(nullptr);
    parent->willRemoveSubview(this);
    parent->subviews_.erase(std::find(parent->subviews_.begin(), parent->subviews_.end(), keep));
    layer_->removeFromSuperlayer();
    superview_ = nullptr;
    didMoveToSuperview();
    // By now window() gives null, so this pass sends the "did" callbacks for leaving without
    // applying contained appearances.
    if (oldWindow) didMoveToWindowTree(*this);
    // Both trees lay out again: the old one without this subtree, this one on its own.
    if (parent->layoutRoot()->layoutEngine_) {
        removeConstraintsTyingTo(parent);
        parent->setNeedsConstraintLayout();
        // With superview_ cleared this view is the root of its own tree, so the request creates an
        // engine for it. A subtree that lays out on its own already keeps its own arrangement and
        // needs none.
        if (!laysOutOnItsOwn_) setNeedsConstraintLayout();
    }
}

// Must run after superview_ is cleared. Constraints kept by the former parent and its ancestors
// are dropped if either item lies in this subtree, even when both do.
void UIView::removeConstraintsTyingTo(UIView* formerParent) {
    // Constraints installed above that tie this subtree to the rest mean nothing apart: they go.
    auto inSubtree = [this](const std::shared_ptr<NSObject>& item) {
        const UIView* v = dynamic_cast<const UIView*>(item.get());
        // A layout guide counts as part of the view that owns it. Items that are neither view nor
        // guide, and guides without an owner, are outside the subtree.
        if (!v)
            if (auto* guide = dynamic_cast<const UILayoutGuide*>(item.get())) v = guide->owningView();
        return v && v->isDescendantOfView(this);
    };
    for (UIView* a = formerParent; a; a = a->superview_) {
        // Collected first and removed afterwards, because removeConstraint changes the very list
        // being walked.
        std::vector<NSLayoutConstraintRef> tied;
        for (const auto& c : a->constraints_)
            if (inSubtree(c->firstItem()) || inSubtree(c->secondItem())) tied.push_back(c);
        for (const auto& c : tied) a->removeConstraint(c);
    }
}

// A view counts as a descendant of itself, which insertSubviewAt and the constraint search rely
// on.
bool UIView::isDescendantOfView(const UIView* view) const {
    for (const UIView* v = this; v; v = v->superview_)
        if (v == view) return true;
    return false;
}

// Searches depth first, the view itself before its subviews and those from back to front; with
// duplicate tags the first one met wins.
UIView* UIView::viewWithTag(int tag) {
    if (tag_ == tag) return this;
    for (auto& s : subviews_)
        if (UIView* found = s->viewWithTag(tag)) return found;
    return nullptr;
}

// ---- Layout and drawing

CGSize UIView::sizeThatFits(CGSize) const { return bounds().size; }

// Keeps the origin and goes through setFrame, so observers, subviews and constraints hear of the
// new size. With the default sizeThatFits the size stays as it is.
void UIView::sizeToFit() {
    const CGSize size = sizeThatFits(bounds().size);
    CGRect f = frame();
    f.size = size;
    setFrame(f);
}

void UIView::drawRect(CGRect) { baseDrawRectCalled = true; }

namespace {
// Whether a view's class has drawing code of its own, a drawRect that is not UIView's, read from
// its virtual table as the Itanium C++ ABI lays it out on x86 (GCC and Clang): a pointer to a
// virtual member function holds one plus the byte offset of its slot, and a class that keeps
// UIView's drawRect has UIView's function in that slot. Where that cannot be read, every view is
// taken to draw (and the display finds out, as it always did).
bool hasDrawingCode(const UIView& view) {
#if defined(__GXX_ABI_VERSION) && (defined(__x86_64__) || defined(__i386__))
    using Entry = const void*;
    auto entryOf = [](const UIView& v, std::ptrdiff_t slot) {
        const Entry* table = nullptr;
        std::memcpy(&table, static_cast<const void*>(&v), sizeof table);
        return table[slot];
    };
    // Worked out once. A stored value of 17 with 8-byte entries is odd, hence virtual, and gives
    // (17 - 1) / 8 = slot 2; an even value gives -1, and every view is then taken to draw.
    static const std::ptrdiff_t slot = [] {
        void (UIView::*member)(CGRect) = &UIView::drawRect;
        struct {
            std::uintptr_t pointer;
            std::ptrdiff_t adjustment;
        } raw;
        static_assert(sizeof raw == sizeof member);
        std::memcpy(&raw, &member, sizeof raw);
        return (raw.pointer & 1) ? static_cast<std::ptrdiff_t>((raw.pointer - 1) / sizeof(Entry)) : std::ptrdiff_t(-1);
    }();
    if (slot < 0) return true;
    // A plain UIView is built once to supply the entry that stands for "no drawing code"; later
    // calls just compare two pointers.
    static const Entry own = [&] { return entryOf(*std::make_shared<UIView>(CGRectZero), slot); }();
    return entryOf(view, slot) != own;
#else
    (void)view;
    return true;
#endif
}
} // namespace

// Serves two questions. Without a context it tells beforehand whether drawing is worth a try; with
// one it draws and tells whether drawRect stayed clear of UIView's empty version.
bool UIView::drawLayer_inContext(CALayer*, const CGContextRef& context) {
    // Asked without a context: a view whose class has no drawing code will not draw.
    if (!context) return hasDrawingCode(*this);
    UIGraphicsPushContext(context);
    // Cleared right before the call, since an earlier draw on this thread may have left it set.
    baseDrawRectCalled = false;
    drawRect(bounds());
    const bool drew = !baseDrawRectCalled;
    UIGraphicsPopContext();
    return drew;
}

// The order matters: the controller's "will" callback and guides come first because they may
// change what the solver reads, then solved frames, then layoutSubviews, then the "did" callback,
// which sees the final frames.
void UIView::layoutSublayersOfLayer(CALayer*) {
    UIViewController* controller = controllerOf(*this);
    std::shared_ptr<void> keep;  // the controller may be let go by its own callbacks
    if (controller) {
        keep = controller->weak_from_this().lock();
        controller->viewWillLayoutSubviews();
        controller->updateLayoutGuides();
    }
    // Constraint layout places the subviews first, so that layoutSubviews sees (and may adjust)
    // the solved frames, as an override that calls the base class first would.
    if (UIView* root = layoutRoot(); root->layoutEngine_) {
        // Solving covers the whole tree and is skipped when nothing changed, but frames are
        // applied for this view alone; deeper views get theirs when their own layers lay out.
        root->layoutEngine_->updateIfNeeded();
        root->layoutEngine_->applyFrames(this);
    }
    layoutSubviews();
    if (controller) controller->viewDidLayoutSubviews();
}

// ---- Constraint layout

namespace {
// The root's size is an input of the layout: it yields only to required constraints.
constexpr double rootSizeStrength = 1e8;
} // namespace

// Finds the view that holds the engine for this one: the nearest view, itself included, that lays
// out on its own, or else the top of the tree. Calling code must look here for layoutEngine_, as
// other views normally have none.
UIView* UIView::layoutRoot() {
    UIView* v = this;
    while (v->superview_ && !v->laysOutOnItsOwn_) v = v->superview_;
    return v;
}

void UIView::setLaysOutConstraintsOnItsOwn(bool own) {
    if (own == laysOutOnItsOwn_) return;
    // The engine that laid the subtree out lets go of it (or takes it in); the subtree's constraints,
    // if it has any, are laid out by the engine it belongs to now.
    UIView* before = layoutRoot();
    // Remembered before the reset, because the old root may be this view and its engine the one
    // discarded.
    const bool usedConstraints = before->layoutEngine_ != nullptr;
    if (usedConstraints) before->setNeedsConstraintLayout();
    if (!own) layoutEngine_.reset();
    laysOutOnItsOwn_ = own;
    if (usedConstraints) setNeedsConstraintLayout();
}

// The engine is created on first need, so a tree without constraints costs nothing. Both the root,
// where solving starts, and this view, whose subviews may move, are marked for layout.
void UIView::setNeedsConstraintLayout() {
    UIView* root = layoutRoot();
    if (!root->layoutEngine_) root->layoutEngine_ = std::make_unique<UILayoutEngine>(root, rootSizeStrength);
    root->layoutEngine_->setNeedsUpdate();
    root->setNeedsLayout();
    setNeedsLayout();
}

// Called when a frame, centre, bounds or mask changed from outside the solver. It asks for a new
// pass just where the engine's inputs are affected, so that views placed by hand do not cause
// repeated solving.
void UIView::constraintGeometryChanged(bool sizeChanged) {
    UIView* root = layoutRoot();
    if (root == this) {
        // The root's own engine never sets the root's frame: a new size from anywhere is news to it.
        if (sizeChanged && layoutEngine_ && !layoutEngine_->needsUpdate()) setNeedsConstraintLayout();
        // A view laying out on its own may still be placed by the tree around it.
        if (!superview_) return;
        // From here the view is treated as a member of the surrounding tree, whose engine may
        // differ from its own.
        root = superview_->layoutRoot();
    }
    // Frames set by the engine itself are its results; reacting to them would make each pass ask
    // for another.
    if (UILayoutEngine::isApplyingFrames()) return;
    // Without an engine there is nothing to inform, and one already waiting for an update will
    // read the new geometry anyway.
    if (!root->layoutEngine_ || root->layoutEngine_->needsUpdate()) return;
    if (root->layoutEngine_->holdsPutBackFrames() || root->layoutEngine_->takesPart(this)) {
        root->setNeedsConstraintLayout();
        setNeedsLayout();
    }
}

void UIView::setAutoresizingMask(UIViewAutoresizing mask) {
    if (mask == autoresizingMask_) return;
    autoresizingMask_ = mask;
    constraintGeometryChanged(false);
}

// Makes this view the single owner, taking the constraint from a former one first, and reports
// whether anything changed. It asks for no layout pass here, which lets addConstraints make one
// request for many. Null and already owned constraints give false.
bool UIView::adoptConstraint(const NSLayoutConstraintRef& constraint) {
    if (!constraint || constraint->owner_ == this) return false;
    if (constraint->owner_) constraint->owner_->removeConstraint(constraint);
    constraints_.push_back(constraint);
    constraint->owner_ = this;
    return true;
}

bool UIView::dropConstraint(const NSLayoutConstraintRef& constraint) {
    auto it = std::find(constraints_.begin(), constraints_.end(), constraint);
    if (it == constraints_.end()) return false;
    // Cleared before the erase, because `constraint` may refer to the very element being erased.
    constraint->owner_ = nullptr;
    constraints_.erase(it);
    return true;
}

void UIView::addConstraint(const NSLayoutConstraintRef& constraint) {
    if (adoptConstraint(constraint)) setNeedsConstraintLayout();
}

void UIView::addConstraints(const std::vector<NSLayoutConstraintRef>& constraints) {
    // One request for a pass for the lot: rows put back dozens at a time.
    bool added = false;
    constraints_.reserve(constraints_.size() + constraints.size());
    // The call stands before `||` on purpose: the other way round, the first success would skip
    // the remaining constraints.
    for (const auto& c : constraints) added = adoptConstraint(c) || added;
    if (added) setNeedsConstraintLayout();
}

void UIView::removeConstraint(const NSLayoutConstraintRef& constraint) {
    if (dropConstraint(constraint)) setNeedsConstraintLayout();
}

void UIView::removeConstraints(const std::vector<NSLayoutConstraintRef>& constraints) {
    if (constraints.empty()) return;
    // All of them (rows take out everything on reuse) is a swap; else one at a time.
    if (&constraints == &constraints_) {
        std::vector<NSLayoutConstraintRef> all;
        all.swap(constraints_);
        for (const auto& c : all) c->owner_ = nullptr;
        setNeedsConstraintLayout();
        return;
    }
    bool removed = false;
    // As in addConstraints, the call comes first so that no constraint is skipped after the first
    // success.
    for (const auto& c : constraints) removed = dropConstraint(c) || removed;
    if (removed) setNeedsConstraintLayout();
}

void UIView::setTranslatesAutoresizingMaskIntoConstraints(bool translates) {
    if (translates == translatesAutoresizingMask_) return;
    translatesAutoresizingMask_ = translates;
    // A tree that has no engine yet is left without one; the flag is simply there when one is
    // created.
    if (layoutRoot()->layoutEngine_) setNeedsConstraintLayout();
}

void UIView::setContentHuggingPriority_forAxis(UILayoutPriority priority, UILayoutConstraintAxis axis) {
    // Axis 0 uses the first slot and other values the second. Priorities are held between 1 and
    // required, so 0 is stored as 1.
    hugging_[axis != 0] = std::clamp(priority, 1.0f, UILayoutPriorityRequired);
    invalidateIntrinsicContentSize();
}

void UIView::setContentCompressionResistancePriority_forAxis(UILayoutPriority priority, UILayoutConstraintAxis axis) {
    compressionResistance_[axis != 0] = std::clamp(priority, 1.0f, UILayoutPriorityRequired);
    invalidateIntrinsicContentSize();
}

// A lighter request than setNeedsConstraintLayout: the engine is not marked for a full update. The
// superview is marked too, because it is the one that places this view at its new size.
void UIView::invalidateIntrinsicContentSize() {
    UIView* root = layoutRoot();
    // An engine holding put-back frames takes in any change: asked first, it spares the lookup.
    if (!root->layoutEngine_ || !(root->layoutEngine_->holdsPutBackFrames() || root->layoutEngine_->takesPart(this))) return;
    // The engine looks at this view alone unless something else changed too.
    root->layoutEngine_->intrinsicSizeChanged(this);
    root->setNeedsLayout();
    setNeedsLayout();
    if (superview_) superview_->setNeedsLayout();
}

void UIView::setNeedsUpdateConstraints() {
    needsUpdateConstraints_ = true;
    setNeedsConstraintLayout();
}

// Subviews go first, so a parent's updateConstraints sees its children finished. The list is
// copied because an override may add or remove views.
void UIView::updateConstraintsIfNeeded() {
    auto subs = subviews_;
    for (auto& s : subs) s->updateConstraintsIfNeeded();
    if (!needsUpdateConstraints_) return;
    // Cleared before the call, so that a request made inside updateConstraints survives for the
    // next round.
    needsUpdateConstraints_ = false;
    updateConstraints();
}

// The engine is local, so measuring leaves the tree's own engine untouched.
CGSize UIView::systemLayoutSizeFittingSize(CGSize target) {
    // A separate engine with this view as its root, its size only weakly held at the target.
    UILayoutEngine engine(this, cassowary::strength::fromPriority(UILayoutPriorityFittingSizeLevel));
    return engine.fittingSize(target);
}

void UIView::addLayoutGuide(const UILayoutGuideRef& guide) {
    if (!guide || guide->owningView_ == this) return;
    // The former owner lets go first, as its removal clears owningView_; done after the next line,
    // it would wipe out the new owner.
    if (guide->owningView_) guide->owningView_->removeLayoutGuide(guide.get());
    guide->owningView_ = this;
    layoutGuides_.push_back(guide);
    setNeedsConstraintLayout();
}

void UIView::removeLayoutGuide(const UILayoutGuide* guide) {
    auto it = std::find_if(layoutGuides_.begin(), layoutGuides_.end(), [guide](const auto& g) { return g.get() == guide; });
    if (it == layoutGuides_.end()) return;
    (*it)->owningView_ = nullptr;
    layoutGuides_.erase(it);
    setNeedsConstraintLayout();
}

// Starts at the layout root and not at this view, so the answer is the same from anywhere in that
// tree. A list of pending views replaces recursion.
std::vector<NSLayoutConstraintRef> UIView::brokenConstraints() {
    // The tree's engine and those of the subtrees below that lay out on their own.
    std::vector<NSLayoutConstraintRef> broken;
    std::vector<UIView*> stack{layoutRoot()};
    while (!stack.empty()) {
        UIView* v = stack.back();
        stack.pop_back();
        if (v->layoutEngine_) {
            auto more = v->layoutEngine_->brokenConstraints();
            broken.insert(broken.end(), more.begin(), more.end());
        }
        for (const auto& sub : v->subviews_) stack.push_back(sub.get());
    }
    return broken;
}

// ---- Traits

UITraitCollectionRef UIView::traitCollection() const {
    UIWindow* w = window();
    return UITraitCollection::traitsForSize(w ? static_cast<const UIView*>(w)->bounds().size
                                              : UIScreen::mainScreen()->bounds().size);
}

void UIView::updateTraitsIfNeeded() { updateTraits(traitCollection()); }

// Every view of a window has the window's traits: they are worked out once for the whole subtree.
void UIView::updateTraits(const UITraitCollectionRef& now) {
    if (!lastTraits_ || !lastTraits_->sameAs(*now)) {
        auto previous = lastTraits_;
        lastTraits_ = now;
        if (previous) {
            traitCollectionDidChange(previous);
            if (UIViewController* controller = controllerOf(*this)) controller->traitCollectionDidChange(previous);
        }
    }
    auto subs = subviews_;
    for (auto& s : subs) s->updateTraits(now);
}

// ---- Hit-testing and coordinates

UIView* UIView::hitTest_withEvent(CGPoint point, UIEvent* event) {
    if (isHidden() || !userInteractionEnabled_ || alpha() < 0.01) return nullptr;
    if (!pointInside_withEvent(point, event)) return nullptr;
    // Walks from front to back, because later subviews lie on top; the deepest hit wins, and the
    // view itself is the answer when no subview claims the point.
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
    // The old view lets go before setView below, since its removal sets the recognizer's view to
    // null. Adding a recognizer twice to one view has no effect.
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

// A view with a controller passes events to it before the superview, so the controller stands
// between its view and the rest of the chain.
UIResponder* UIView::nextResponder() const {
    if (viewController_) return viewController_;
    return superview_;
}

// ---- Accessibility

bool UIView::isAccessibilityElement() const {
    // The accessibility getters here share this pattern: an implementation found under the
    // method's name comes first, and the stored field answers when there is none.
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
    // A separate flag marks a frame that was set, so even an empty rectangle can be given
    // explicitly. Otherwise the frame is worked out from the current bounds at each call and
    // follows the view as it moves.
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
