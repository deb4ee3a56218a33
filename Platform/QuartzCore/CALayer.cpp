/*
 * Keeps a layer's model values and its place in the tree, and turns changes into layout, drawing
 * and redraw requests. A typical setter writes model_ and calls setNeedsRedraw, which marks the
 * root and tells the root's delegate once until clearTreeChanged. Layout and bitmaps are lazy:
 * flags set here are worked off by layoutIfNeeded and displayIfNeeded. Animations are applied to a
 * copy of model_ by presentationProperties, while one shared driver ticks the layers that have
 * some running. Links to the superlayer and mask owner are raw pointers, so code that changes the
 * tree must update both ends.
 */
#include "QuartzCore/CALayer.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "ObjC/ObjCClass.h"
#include "QuartzCore/CALayerRenderer.h"
#include "QuartzCore/CATransaction.h"

OBJC_REGISTER_CLASS(CALayer, NSObject);

namespace {
// Layers with animations, ticked by the media clock while any remain.
struct Driver {
    // Weak, so being animated does not keep a layer alive; an expired entry falls out at the next
    // tick.
    std::vector<std::weak_ptr<CALayer>> layers;
    // The clock's id for driverTick, 0 while none is wanted.
    uint64_t ticker = 0;
};
// Allocated once and not destroyed, so layers can still reach it while other statics are torn down
// at exit.
Driver& driver() {
    static auto& d = *new Driver();
    return d;
}

// Advances the registered layers and keeps those that still have a running animation. The list is
// rebuilt in keep and put back at the end, since callbacks may push to d.layers meanwhile;
// whatever lies past the snapshot's size was added that way.
bool driverTick(CFTimeInterval now) {
    Driver& d = driver();
    auto layers = d.layers; // callbacks may add layers
    std::vector<std::weak_ptr<CALayer>> keep;
    for (auto& weak : layers) {
        auto layer = weak.lock();
        if (layer && layer->advanceAnimations(now)) keep.push_back(weak);
    }
    // Layers added during the callbacks stay registered.
    for (size_t i = layers.size(); i < d.layers.size(); ++i) keep.push_back(d.layers[i]);
    // Weak pointers have no equality, so they are sorted and compared by owner. This leaves one
    // entry for a layer listed twice; it also means layers are not ticked in the order they were
    // registered.
    std::sort(keep.begin(), keep.end(), [](const auto& a, const auto& b) { return a.owner_before(b); });
    keep.erase(std::unique(keep.begin(), keep.end(),
                           [](const auto& a, const auto& b) { return !a.owner_before(b) && !b.owner_before(a); }),
               keep.end());
    d.layers = std::move(keep);
    // With the id at 0, the next registerWithDriver installs a new ticker.
    if (d.layers.empty()) {
        d.ticker = 0;
        return false;
    }
    return true;
}
} // namespace

CALayer::~CALayer() {
    // Sublayers and mask may be owned elsewhere and live on, so their raw pointers back to this
    // layer are cleared.
    for (auto& s : sublayers_) s->superlayer_ = nullptr;
    if (mask_) mask_->maskOwner_ = nullptr;
}

// ---- Geometry

void CALayer::setBounds(CGRect r) {
    if (r == model_.bounds) return;
    const bool resized = r.size != model_.bounds.size;
    model_.bounds = r;
    // Moving only the bounds' origin, as scrolling does, needs a redraw but no layout. A new size
    // also makes an existing bitmap stale, as it was made for the old one.
    if (resized) {
        setNeedsLayout();
        if (drawsContent_ && backing_) needsDisplay_ = true;
    }
    setNeedsRedraw();
}
void CALayer::setPosition(CGPoint p) {
    if (p == model_.position) return;
    model_.position = p;
    setNeedsRedraw();
}
void CALayer::setZPosition(CGFloat z) {
    model_.zPosition = z;
    setNeedsRedraw();
}
void CALayer::setAnchorPoint(CGPoint p) {
    model_.anchorPoint = p;
    setNeedsRedraw();
}
void CALayer::setAnchorPointZ(CGFloat z) { model_.anchorPointZ = z; }
void CALayer::setTransform(const CATransform3D& t) {
    model_.transform = t;
    setNeedsRedraw();
}
void CALayer::setSublayerTransform(const CATransform3D& t) {
    model_.sublayerTransform = t;
    setNeedsRedraw();
}

// The frame is derived, not stored: bounds of 100 x 50 with anchor (0.5, 0.5) at position (60, 40)
// give (10, 15, 100, 50). The bounds' origin plays no part.
CGRect CALayer::frame() const {
    const CGRect b = model_.bounds;
    // Most layers are not transformed, and views ask for their frames on every layout pass: the
    // untransformed frame is worked out directly, with the same arithmetic as the general case
    // below (the origin is the translations' sum, the size the far edge less the origin).
    const CGAffineTransform t = affineTransform();
    if (t.a == 1 && t.b == 0 && t.c == 0 && t.d == 1 && t.tx == 0 && t.ty == 0 && b.size.width >= 0 &&
        b.size.height >= 0) {
        const CGFloat x = -model_.anchorPoint.x * b.size.width + model_.position.x;
        const CGFloat y = -model_.anchorPoint.y * b.size.height + model_.position.y;
        // Adding and subtracting x looks idle but repeats the rounding of the general case, so
        // both ways give the same bits and comparing frames stays reliable.
        return CGRectMake(x, y, (b.size.width + x) - x, (b.size.height + y) - y);
    }
    // Applied from the inside out: the anchor point is moved to the origin, the transform turns or
    // scales about it, and the result is moved to the position. For a rotation this is the box
    // around the turned layer.
    return CGRectApplyAffineTransform(CGRectMake(0, 0, b.size.width, b.size.height),
                                      CGAffineTransformConcat(CGAffineTransformMakeTranslation(
                                                                  -model_.anchorPoint.x * b.size.width,
                                                                  -model_.anchorPoint.y * b.size.height),
                                                              CGAffineTransformConcat(affineTransform(),
                                                                                      CGAffineTransformMakeTranslation(
                                                                                          model_.position.x,
                                                                                          model_.position.y))));
}

void CALayer::setFrame(CGRect f) {
    f = CGRectStandardize(f);
    // With a transform, the frame is the untransformed size placed so that its box centre lands there.
    CGSize size = f.size;
    if (!CATransform3DIsIdentity(model_.transform)) {
        const CGRect current = frame();
        // The bounds grow by the ratio of new to current frame: at scale 2, bounds 50 wide show a
        // frame of 100, so a frame of 200 gives 50 * 200 / 100 = 100. An empty current frame has
        // no ratio, and the given size is taken as it is.
        if (current.size.width > 0 && current.size.height > 0) {
            size.width = model_.bounds.size.width * f.size.width / current.size.width;
            size.height = model_.bounds.size.height * f.size.height / current.size.height;
        }
        const CGPoint center{CGRectGetMidX(f), CGRectGetMidY(f)};
        // The way from the box's centre to the anchor point, after the transform. With anchor (0,
        // 0), size 100 x 40 and scale 2 it is (-100, -40), so a centre at (200, 100) puts the
        // position at (100, 60).
        const CGPoint offset = CGPointApplyAffineTransform(
            CGPointMake((model_.anchorPoint.x - 0.5) * size.width, (model_.anchorPoint.y - 0.5) * size.height),
            affineTransform());
        setPosition({center.x + offset.x, center.y + offset.y});
        setBounds({model_.bounds.origin, size});
        return;
    }
    // The inverse of the untransformed case in frame(). The bounds keep their origin, so setting a
    // frame does not lose a scroll offset.
    setPosition({f.origin.x + model_.anchorPoint.x * size.width, f.origin.y + model_.anchorPoint.y * size.height});
    setBounds({model_.bounds.origin, size});
}

// ---- Appearance

void CALayer::setOpacity(float o) {
    if (model_.opacity == o) return;
    model_.opacity = o;
    setNeedsRedraw();
}
void CALayer::setHidden(bool h) {
    if (model_.hidden == h) return;
    model_.hidden = h;
    setNeedsRedraw();
}
void CALayer::setMasksToBounds(bool m) {
    model_.masksToBounds = m;
    setNeedsRedraw();
}
void CALayer::setBackgroundColor(CGColorRef c) {
    model_.backgroundColor = std::move(c);
    setNeedsRedraw();
}
void CALayer::setCornerRadius(CGFloat r) {
    model_.cornerRadius = r;
    setNeedsRedraw();
}
void CALayer::setBorderWidth(CGFloat w) {
    model_.borderWidth = w;
    setNeedsRedraw();
}
void CALayer::setBorderColor(CGColorRef c) {
    model_.borderColor = std::move(c);
    setNeedsRedraw();
}
void CALayer::setShadowColor(CGColorRef c) {
    model_.shadowColor = std::move(c);
    setNeedsRedraw();
}
void CALayer::setShadowOpacity(float o) {
    model_.shadowOpacity = o;
    setNeedsRedraw();
}
void CALayer::setShadowOffset(CGSize s) {
    model_.shadowOffset = s;
    setNeedsRedraw();
}
void CALayer::setShadowRadius(CGFloat r) {
    model_.shadowRadius = r;
    setNeedsRedraw();
}
void CALayer::setShadowPath(CGPathRef p) {
    model_.shadowPath = std::move(p);
    setNeedsRedraw();
}

// ---- Content

void CALayer::setContents(CGImageRef image) {
    model_.contents = std::move(image);
    setNeedsRedraw();
}
void CALayer::setContentsRect(CGRect r) {
    model_.contentsRect = r;
    setNeedsRedraw();
}
namespace {
// Read in both directions by the two functions below, so a name or a mode should appear once; the
// first match wins.
const std::pair<const char*, CGBlendMode> kFilterModes[] = {
    {kCAFilterPlusD, kCGBlendModePlusDarker},
    {kCAFilterPlusL, kCGBlendModePlusLighter},
    {kCAFilterMultiplyBlendMode, kCGBlendModeMultiply},
    {kCAFilterScreenBlendMode, kCGBlendModeScreen},
    {kCAFilterOverlayBlendMode, kCGBlendModeOverlay},
    {kCAFilterDarkenBlendMode, kCGBlendModeDarken},
    {kCAFilterLightenBlendMode, kCGBlendModeLighten},
    {kCAFilterSoftLightBlendMode, kCGBlendModeSoftLight},
    {kCAFilterHardLightBlendMode, kCGBlendModeHardLight},
    {kCAFilterDifferenceBlendMode, kCGBlendModeDifference},
};
} // namespace

std::optional<CGBlendMode> CAFilterBlendMode(std::string_view filter) {
    for (const auto& [name, mode] : kFilterModes)
        if (filter == name) return mode;
    return std::nullopt;
}

// A mode outside the table, such as the normal one, gives an empty name.
std::string CAFilterNameForBlendMode(CGBlendMode mode) {
    for (const auto& [name, m] : kFilterModes)
        if (m == mode) return name;
    return "";
}

void CALayer::setCompositingFilter(std::string filter) {
    if (filter == compositingFilter_) return;
    compositingFilter_ = std::move(filter);
    setNeedsRedraw();
}

void CALayer::setContentsGravity(std::string g) {
    contentsGravity_ = std::move(g);
    setNeedsRedraw();
}
void CALayer::setContentsScale(CGFloat s) {
    // Sizes are multiplied by the scale to get pixels, so zero and negative values are ignored.
    if (s <= 0 || s == contentsScale_) return;
    contentsScale_ = s;
    if (backing_) needsDisplay_ = true;
    setNeedsRedraw();
}

// Tries to record that only this layer's bitmap changed, so that the root's delegate can learn of
// a smaller change than a whole redraw. It falls back to setNeedsRedraw when the layer has no
// shared owner, is the root itself, or a wider change is already pending.
void CALayer::setNeedsDisplay() {
    needsDisplay_ = true;
    drawsContent_ = true;
    CALayer* root = rootLayer();
    // A root's own drawing is the whole picture; more than a few layers are drawn whole as well.
    constexpr size_t kMostDrawingsTracked = 16;
    auto self = std::static_pointer_cast<CALayer>(weak_from_this().lock());
    // At 16 recorded layers the next call gives up the list, even for a layer already on it.
    // setNeedsRedraw empties it and clears onlyDrawingsChanged_, so later calls take this way too
    // until clearTreeChanged.
    if (!self || root == this || (root->treeChanged_ && !root->onlyDrawingsChanged_) ||
        root->changedDrawings_.size() >= kMostDrawingsTracked) {
        setNeedsRedraw();
        return;
    }
    const bool listed = std::any_of(root->changedDrawings_.begin(), root->changedDrawings_.end(),
                                    [&](const std::weak_ptr<CALayer>& l) { return l.lock() == self; });
    if (!listed) root->changedDrawings_.push_back(self);
    // The delegate has already been told about this round of changes; adding to the list was
    // enough.
    if (root->treeChanged_) return;
    root->treeChanged_ = true;
    root->onlyDrawingsChanged_ = true;
    if (root->delegate_) root->delegate_->layerTreeDidChange(root);
}
void CALayer::setNeedsDisplayInRect(CGRect) { setNeedsDisplay(); }

void CALayer::displayIfNeeded() {
    if (needsDisplay_) display();
}

void CALayer::display() {
    // Cleared before drawing, so a setNeedsDisplay made while drawing stays set for the next pass.
    needsDisplay_ = false;
    if (!drawsContent_) return;
    const CGSize size = model_.bounds.size;
    const CGFloat scale = contentsScale_;
    // Rounded up so a partly covered pixel is kept: 10.3 points at scale 2 make 21 pixels. The
    // small amount taken off stops a product like 20.0000000001 from becoming 21.
    const size_t w = static_cast<size_t>(std::ceil(size.width * scale - 1e-9));
    const size_t h = static_cast<size_t>(std::ceil(size.height * scale - 1e-9));
    // An empty bitmap, or one over 16384 pixels on a side, is not made; the layer then has no
    // backing image.
    if (w == 0 || h == 0 || w > 16384 || h > 16384) {
        backing_ = nullptr;
        return;
    }
    // Asked first, a delegate with nothing to draw costs no bitmap: a screen-sized one is megabytes
    // of fresh pages, and most layers (containers, cells, plain views) draw nothing of their own.
    if (delegate_ && !delegate_->drawLayer_inContext(this, nullptr)) {
        drawsContent_ = false;
        backing_ = nullptr;
        return;
    }
    // Four bytes for each pixel, hence w * 4 for a row, with colours already multiplied by alpha.
    auto context = CGBitmapContextCreate(nullptr, w, h, 8, w * 4, CGColorSpaceCreateDeviceRGB(),
                                         kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
    if (!context) return;
    // Puts the origin at the top left with y going down, scales points to pixels, then shifts by
    // the bounds' origin so that drawing code works in bounds coordinates.
    CGContextTranslateCTM(context, 0, static_cast<CGFloat>(h));
    CGContextScaleCTM(context, scale, -scale);
    CGContextTranslateCTM(context, -model_.bounds.origin.x, -model_.bounds.origin.y);
    if (!drawInContext(context)) {
        // Nothing draws here: skip the backing store until someone asks for display again.
        drawsContent_ = false;
        backing_ = nullptr;
        return;
    }
    // The context goes with this call: its pixels become the backing store as they are.
    backing_ = context->takeImage();
    // Remembers the scale this bitmap was made at, as contentsScale_ can change before the next
    // display.
    backingScale_ = scale;
}

bool CALayer::drawInContext(const CGContextRef& context) {
    return delegate_ ? delegate_->drawLayer_inContext(this, context) : false;
}

// ---- Hierarchy

void CALayer::setSublayers(std::vector<std::shared_ptr<CALayer>> layers) {
    // The list came by value, so a caller may pass this layer's own sublayers in a new order. A
    // layer listed twice ends at its last place: A, B, A becomes B, A.
    for (auto& s : sublayers_) s->superlayer_ = nullptr;
    sublayers_.clear();
    for (auto& l : layers) addSublayer(l);
    setNeedsRedraw();
}

void CALayer::detachFromSuperlayer() {
    if (!superlayer_) return;
    CALayer* parent = superlayer_;
    auto& v = parent->sublayers_;
    auto it = std::find_if(v.begin(), v.end(), [this](const auto& l) { return l.get() == this; });
    superlayer_ = nullptr;
    std::shared_ptr<CALayer> keep;  // the caller still holds us; erase may otherwise drop the last owner
    if (it != v.end()) {
        keep = *it;
        v.erase(it);
    }
    // The redraw is asked of the parent, since this layer no longer leads to the old root.
    parent->setNeedsRedraw();
    // Out of its tree nothing shows the layer's drawing, nor that of the layers under it: a closed
    // screen's bitmaps would otherwise stay for as long as something holds its views. Put back in a
    // tree, they draw again when next rendered.
    std::vector<CALayer*> pending{this};
    // An explicit stack, not recursion, visits the layer, its sublayers and their masks.
    // needsDisplay_ is set only where a bitmap was dropped, so layers that draw nothing are not
    // asked again.
    while (!pending.empty()) {
        CALayer* layer = pending.back();
        pending.pop_back();
        if (layer->backing_) {
            layer->backing_ = nullptr;
            layer->needsDisplay_ = true;
        }
        if (layer->mask_) pending.push_back(layer->mask_.get());
        for (const auto& sublayer : layer->sublayers_) pending.push_back(sublayer.get());
    }
}

void CALayer::insertSublayer(const std::shared_ptr<CALayer>& given, size_t index) {
    // A copy: `given` may be an element of sublayers_, which this changes.
    const std::shared_ptr<CALayer> layer = given;
    if (!layer || layer.get() == this) return;
    // A move within the same parent skips detachFromSuperlayer, which would throw away the bitmaps
    // of the whole branch.
    if (layer->superlayer_ == this) {
        auto it = std::find(sublayers_.begin(), sublayers_.end(), layer);
        const size_t old = static_cast<size_t>(it - sublayers_.begin());
        sublayers_.erase(it);
        // The index was counted with the layer still in the list. Moving A to 2 in A, B, C: once A
        // is out, index 1 is the place before C, giving B, A, C.
        if (old < index) --index;
    } else {
        layer->detachFromSuperlayer();
    }
    index = std::min(index, sublayers_.size());
    sublayers_.insert(sublayers_.begin() + static_cast<ptrdiff_t>(index), layer);
    layer->superlayer_ = this;
    // The branch may have been marked while it was outside this tree, so its pending layout is
    // made known to the new ancestors, or the pass would not walk down to it.
    if (layer->needsLayout_ || layer->sublayerNeedsLayout_) {
        sublayerNeedsLayout_ = true;
        markAncestorsForLayout();
    }
    layer->setNeedsRedraw();
}

void CALayer::addSublayer(const std::shared_ptr<CALayer>& layer) {
    insertSublayer(layer, sublayers_.size());
}
void CALayer::insertSublayer_atIndex(const std::shared_ptr<CALayer>& layer, size_t index) {
    insertSublayer(layer, index);
}
// With an unknown sibling the layer goes to the very back here, and to the very front in
// insertSublayer_above.
void CALayer::insertSublayer_below(const std::shared_ptr<CALayer>& layer, const CALayer* sibling) {
    auto it = std::find_if(sublayers_.begin(), sublayers_.end(), [sibling](const auto& l) { return l.get() == sibling; });
    insertSublayer(layer, it == sublayers_.end() ? 0 : static_cast<size_t>(it - sublayers_.begin()));
}
void CALayer::insertSublayer_above(const std::shared_ptr<CALayer>& layer, const CALayer* sibling) {
    auto it = std::find_if(sublayers_.begin(), sublayers_.end(), [sibling](const auto& l) { return l.get() == sibling; });
    insertSublayer(layer, it == sublayers_.end() ? sublayers_.size() : static_cast<size_t>(it - sublayers_.begin()) + 1);
}
void CALayer::replaceSublayer_with(CALayer* old, const std::shared_ptr<CALayer>& replacement) {
    auto it = std::find_if(sublayers_.begin(), sublayers_.end(), [old](const auto& l) { return l.get() == old; });
    if (it == sublayers_.end()) return;
    const size_t index = static_cast<size_t>(it - sublayers_.begin());
    // The index was taken first, so the replacement lands in the same place. The parent may have
    // held the last reference, so old must not be used after this line. A null replacement just
    // removes it.
    old->removeFromSuperlayer();
    insertSublayer(replacement, index);
}
void CALayer::removeFromSuperlayer() { detachFromSuperlayer(); }

void CALayer::setMask(std::shared_ptr<CALayer> mask) {
    if (mask_) mask_->maskOwner_ = nullptr;
    mask_ = std::move(mask);
    if (mask_) {
        // A mask hangs from its owner and is not a sublayer, so it leaves any tree it was in.
        // maskOwner_ then lets rootLayer climb from the mask, so changes inside it redraw the
        // owner's tree.
        mask_->detachFromSuperlayer();
        mask_->maskOwner_ = this;
    }
    setNeedsRedraw();
}

CALayer* CALayer::rootLayer() {
    CALayer* l = this;
    for (;;) {
        if (l->superlayer_)
            l = l->superlayer_;
        else if (l->maskOwner_)
            l = l->maskOwner_;
        else
            return l;
    }
}

// ---- Layout

void CALayer::setNeedsLayout() {
    needsLayout_ = true;
    markAncestorsForLayout();
    setNeedsRedraw();
}

// Ancestors of a layer waiting for layout remember that a sublayer tree below them does, so that a
// layout pass walks only the branches with work in them.
void CALayer::markAncestorsForLayout() {
    // Stops at the first marked ancestor, relying on those above being marked as well. Code that
    // sets sublayerNeedsLayout_ has to go on upwards to keep this true.
    for (CALayer* p = superlayer_; p && !p->sublayerNeedsLayout_; p = p->superlayer_) p->sublayerNeedsLayout_ = true;
}

// Lays out the layer before its sublayers, as its layout may resize them. Each flag is cleared
// before the work it stands for, so a request made during layout is kept and not wiped out
// afterwards.
void CALayer::layoutIfNeeded() {
    if (needsLayout_) {
        needsLayout_ = false;
        layoutSublayers();
    }
    if (!sublayerNeedsLayout_) return;
    sublayerNeedsLayout_ = false;
    // Layout may add or remove sublayers: walk a snapshot.
    auto subs = sublayers_;
    for (auto& s : subs) {
        if (s->needsLayout_ || s->sublayerNeedsLayout_) s->layoutIfNeeded();
    }
}

void CALayer::layoutSublayers() {
    if (delegate_) delegate_->layoutSublayersOfLayer(this);
}

// ---- Coordinates

CGAffineTransform CALayer::transformToSuperlayer() const {
    const CGRect b = model_.bounds;
    // Maps bounds coordinates to the superlayer's. With bounds (0, 30, 100, 100), a centre anchor
    // and position (50, 50), the point (0, 30) goes to (-50, -50) and then to (0, 0): the bounds'
    // origin shows at the top left.
    CGAffineTransform t = CGAffineTransformMakeTranslation(-b.origin.x - model_.anchorPoint.x * b.size.width,
                                                           -b.origin.y - model_.anchorPoint.y * b.size.height);
    t = CGAffineTransformConcat(t, affineTransform());
    t = CGAffineTransformConcat(t, CGAffineTransformMakeTranslation(model_.position.x, model_.position.y));
    if (superlayer_ && !CATransform3DIsIdentity(superlayer_->model_.sublayerTransform)) {
        // The superlayer's sublayer transform turns about its bounds' centre.
        const CGRect sb = superlayer_->model_.bounds;
        // The pivot is the superlayer's anchor point within its bounds, which is the centre for an
        // anchor of (0.5, 0.5).
        const CGPoint c{sb.origin.x + sb.size.width * superlayer_->model_.anchorPoint.x,
                        sb.origin.y + sb.size.height * superlayer_->model_.anchorPoint.y};
        CGAffineTransform st = CGAffineTransformMakeTranslation(-c.x, -c.y);
        st = CGAffineTransformConcat(st, CATransform3DGetAffineTransform(superlayer_->model_.sublayerTransform));
        st = CGAffineTransformConcat(st, CGAffineTransformMakeTranslation(c.x, c.y));
        t = CGAffineTransformConcat(t, st);
    }
    return t;
}

// Ends in the root's bounds coordinates; the root's own position and transform are left out. The
// conversions below go through this space, so both layers should be in the same tree.
CGAffineTransform CALayer::transformToRoot() const {
    CGAffineTransform t = CGAffineTransformIdentity;
    for (const CALayer* l = this; l->superlayer_; l = l->superlayer_) t = CGAffineTransformConcat(t, l->transformToSuperlayer());
    return t;
}

// A null layer stands for the root's space, here and in the three conversions that follow.
CGPoint CALayer::convertPoint_toLayer(CGPoint p, const CALayer* layer) const {
    p = CGPointApplyAffineTransform(p, transformToRoot());
    return layer ? CGPointApplyAffineTransform(p, CGAffineTransformInvert(layer->transformToRoot())) : p;
}
CGPoint CALayer::convertPoint_fromLayer(CGPoint p, const CALayer* layer) const {
    if (layer) p = CGPointApplyAffineTransform(p, layer->transformToRoot());
    return CGPointApplyAffineTransform(p, CGAffineTransformInvert(transformToRoot()));
}
// The two transforms are joined before use, so the rectangle is boxed once; boxing it at each step
// would make it grow under rotations.
CGRect CALayer::convertRect_toLayer(CGRect r, const CALayer* layer) const {
    CGAffineTransform t = transformToRoot();
    if (layer) t = CGAffineTransformConcat(t, CGAffineTransformInvert(layer->transformToRoot()));
    return CGRectApplyAffineTransform(r, t);
}
CGRect CALayer::convertRect_fromLayer(CGRect r, const CALayer* layer) const {
    CGAffineTransform t = layer ? layer->transformToRoot() : CGAffineTransformIdentity;
    t = CGAffineTransformConcat(t, CGAffineTransformInvert(transformToRoot()));
    return CGRectApplyAffineTransform(r, t);
}

CFTimeInterval CALayer::convertTime_fromLayer(CFTimeInterval t, const CALayer* layer) const {
    // To media time first, then down to this layer.
    if (layer) t = layer->convertTime_toLayer(t, nullptr);
    const CFTimeInterval parent = superlayer_ ? superlayer_->convertTime_fromLayer(t, nullptr) : t;
    // With begin time 10, speed 2 and offset 0.5, a parent time of 13 becomes 3 * 2 + 0.5 = 6.5.
    // If the duration is 2 and the count 4, 6.5 lies within the 8 seconds of repeats and wraps to
    // 0.5; times outside them are left alone.
    CFTimeInterval local = (parent - beginTime_) * speed_ + timeOffset_;
    if (duration_ > 0 && repeatCount_ > 0 && local >= 0 && local < duration_ * double(repeatCount_))
        local = std::fmod(local, duration_);
    return local;
}

CFTimeInterval CALayer::convertTime_toLayer(CFTimeInterval t, const CALayer* layer) const {
    // Up from this layer to media time.
    const CALayer* l = this;
    while (l) {
        // Undoes the speed and offset of one layer at a time. At speed 0 all parent times share
        // one local time, so there is no inverse and the begin time stands in.
        t = l->speed_ != 0 ? (t - l->timeOffset_) / l->speed_ + l->beginTime_ : l->beginTime_;
        l = l->superlayer_;
    }
    return layer ? layer->convertTime_fromLayer(t, nullptr) : t;
}

bool CALayer::containsPoint(CGPoint p) const { return CGRectContainsPoint(model_.bounds, p); }

// The point is in the superlayer's coordinates. A hidden or fully transparent layer hides its
// whole branch from hits, and model values are used, not animated ones.
CALayer* CALayer::hitTest(CGPoint p) {
    if (model_.hidden || model_.opacity <= 0) return nullptr;
    const CGPoint local = CGPointApplyAffineTransform(p, CGAffineTransformInvert(transformToSuperlayer()));
    if (model_.masksToBounds && !containsPoint(local)) return nullptr;
    // Later sublayers lie in front, so they are asked first. Without masksToBounds they are asked
    // even for a point outside this layer's bounds.
    for (auto it = sublayers_.rbegin(); it != sublayers_.rend(); ++it)
        if (CALayer* hit = (*it)->hitTest(local)) return hit;
    return containsPoint(local) ? this : nullptr;
}

// ---- Timing

void CALayer::setSpeed(float s) {
    speed_ = s;
    setNeedsRedraw();
}
void CALayer::setTimeOffset(CFTimeInterval t) {
    timeOffset_ = t;
    setNeedsRedraw();
}
void CALayer::setBeginTime(CFTimeInterval t) {
    beginTime_ = t;
    setNeedsRedraw();
}

// ---- Animations

void CALayer::registerWithDriver() {
    Driver& d = driver();
    if (!d.ticker || !CAMediaClock::hasTicker(d.ticker)) {
        // The clock was reset (between tests): start over.
        d.layers.clear();
        d.ticker = CAMediaClock::addTicker(driverTick);
    }
    // The flag alone does not prove a place in the list: the reset above empties the list without
    // touching the flags of the layers, so the list is searched too.
    if (inDriver_) {
        for (const auto& w : d.layers)
            if (w.lock().get() == this) return;
    }
    inDriver_ = true;
    d.layers.push_back(std::static_pointer_cast<CALayer>(shared_from_this()));
}

void CALayer::addAnimation_forKey(const CAAnimationRef& animation, const std::string& givenKey) {
    if (!animation) return;
    // The layer works on its own copy, so the settings filled in below do not show in the caller's
    // object. To act on the running animation, ask animationForKey.
    CAAnimationRef copy = animation->copy();
    const CFTimeInterval now = convertTime_fromLayer(CAMediaClock::now(), nullptr);
    // Inside a transaction, a missing duration or timing function is taken from it; outside one
    // they stay as given.
    if (copy->duration() <= 0 && CATransaction::isInTransaction()) copy->setDuration(CATransaction::animationDuration());
    if (!copy->timingFunction() && CATransaction::isInTransaction())
        copy->setTimingFunction(CATransaction::animationTimingFunction());
    // A begin time of 0 means now, in this layer's own time, so a layer with another speed or
    // offset still starts the animation at once.
    if (copy->beginTime() == 0) copy->setBeginTime(now);
    if (auto* basic = dynamic_cast<CABasicAnimation*>(copy.get())) {
        // With neither a from nor a by value, the animation starts from what is on screen. This is
        // read before an animation under the same key is removed, so replacing one halfway does
        // not jump back to the model value.
        if (std::holds_alternative<std::monostate>(basic->fromValue()) &&
            std::holds_alternative<std::monostate>(basic->byValue()))
            basic->setFromValue(presentationProperties().valueForKeyPath(basic->keyPath()));
    }
    if (auto* transition = dynamic_cast<CATransition*>(copy.get())) {
        const CGFloat scale = CALayerRenderer::lastScale();
        transition->setSnapshot(CALayerRenderer::snapshot(*this, scale), scale);
    }
    std::string key = givenKey;
    // The copy's address makes the key: the list keeps the copy alive, so two unnamed animations
    // in it cannot share one.
    if (key.empty()) key = "<anonymous " + std::to_string(reinterpret_cast<uintptr_t>(copy.get())) + ">";
    auto it = std::find_if(animations_.begin(), animations_.end(), [&](const auto& e) { return e.first == key; });
    if (it != animations_.end()) {
        CAAnimationRef old = it->second;
        // Taken out before it is told to stop, so a callback that looks at the layer no longer
        // finds it. The local reference keeps it alive until then.
        animations_.erase(it);
        stopAnimation(old, false);
    }
    CATransaction::noteAnimationAdded(copy);
    animations_.emplace_back(key, copy);
    registerWithDriver();
    setNeedsRedraw();
}

CAAnimationRef CALayer::animationForKey(const std::string& key) const {
    for (const auto& [k, a] : animations_)
        if (k == key) return a;
    return nullptr;
}

std::vector<std::string> CALayer::animationKeys() const {
    std::vector<std::string> keys;
    for (const auto& [k, a] : animations_) keys.push_back(k);
    return keys;
}

// A start is reported before the stop even for an animation removed before its first tick, so
// delegates get the two in pairs.
void CALayer::stopAnimation(const CAAnimationRef& animation, bool finished) {
    if (!animation->started()) animation->notifyStart();
    animation->notifyStop(finished);
}

void CALayer::removeAnimationForKey(const std::string& key) {
    auto it = std::find_if(animations_.begin(), animations_.end(), [&](const auto& e) { return e.first == key; });
    if (it == animations_.end()) return;
    CAAnimationRef a = it->second;
    animations_.erase(it);
    setNeedsRedraw();
    stopAnimation(a, false);
}

void CALayer::removeAllAnimations() {
    // The list is moved out first: animations that a stop callback adds go into the emptied list
    // and are not ended by this loop.
    auto all = std::move(animations_);
    animations_.clear();
    setNeedsRedraw();
    for (auto& [k, a] : all) stopAnimation(a, false);
}

void CALayer::removeAllAnimationsInTree() {
    // A few passes: ending a two-part animation (a card's first half) may start its next part.
    for (int pass = 0; pass < 8; ++pass) {
        bool any = false;
        if (hasAnimations()) any = true, removeAllAnimations();
        std::vector<std::shared_ptr<CALayer>> layers = sublayers_;  // owned: a completion may drop them
        while (!layers.empty()) {
            const std::shared_ptr<CALayer> layer = std::move(layers.back());
            layers.pop_back();
            if (layer->hasAnimations()) any = true, layer->removeAllAnimations();
            layers.insert(layers.end(), layer->sublayers_.begin(), layer->sublayers_.end());
        }
        if (!any) return;
    }
}

CALayerProperties CALayer::presentationProperties() const {
    if (animations_.empty()) return model_;
    CALayerProperties p = model_;
    const CFTimeInterval t = convertTime_fromLayer(CAMediaClock::now(), nullptr);
    // Applied in the order they were added, each on the result of the one before, so the latest
    // has the last word on a shared property. Replacing a key moves it to the end.
    for (const auto& [k, a] : animations_) a->apply(p, t);
    return p;
}

// A detached plain CALayer with the values of this moment. It has no sublayers, delegate or
// animations and does not follow later changes, so ask again for each reading.
std::shared_ptr<CALayer> CALayer::presentationLayer() const {
    auto copy = std::make_shared<CALayer>();
    copy->model_ = presentationProperties();
    copy->contentsGravity_ = contentsGravity_;
    copy->contentsScale_ = contentsScale_;
    copy->speed_ = speed_;
    copy->timeOffset_ = timeOffset_;
    copy->beginTime_ = beginTime_;
    return copy;
}

void CALayer::setValueForKeyPath_(const std::string& keyPath, const CAValue& v) {
    if (model_.setValueForKeyPath(keyPath, v)) {
        // The prefix also catches paths such as bounds.size.width. A key path the model does not
        // accept changes nothing and asks for no redraw.
        if (keyPath.rfind("bounds", 0) == 0) setNeedsLayout();
        setNeedsRedraw();
    }
}

// Returns whether the driver should keep ticking this layer. inDriver_ is cleared whenever the
// answer is false, so the next added animation registers the layer again.
bool CALayer::advanceAnimations(CFTimeInterval mediaTime) {
    if (animations_.empty()) {
        inDriver_ = false;
        return false;
    }
    // A callback may drop the last outside reference to this layer; this one holds it until the
    // method ends.
    auto keep = std::static_pointer_cast<CALayer>(shared_from_this());
    const CFTimeInterval t = convertTime_fromLayer(mediaTime, nullptr);
    // Asked for on every tick, the last one included, so the state after an animation has ended is
    // drawn as well.
    setNeedsRedraw();
    // Snapshot: callbacks may add or remove animations.
    auto current = animations_;
    for (auto& entry : current) {
        const auto& a = entry.second;
        const CAAnimation::Phase phase = a->phaseAt(t);
        // An animation so short that it starts and ends between two ticks still gets its start
        // here and its stop just below.
        if (phase.kind != CAAnimation::Phase::Before && !a->started()) a->notifyStart();
        if (phase.kind == CAAnimation::Phase::After && !a->stopped()) {
            // Removed before the stop is reported, so the callback sees the layer without it. It
            // is looked up by pointer, as earlier callbacks may have changed the list or reused
            // the key.
            if (a->isRemovedOnCompletion()) {
                auto it = std::find_if(animations_.begin(), animations_.end(),
                                       [&](const auto& e) { return e.second == a; });
                if (it != animations_.end()) animations_.erase(it);
            }
            a->notifyStop(true);
        }
    }
    // Reads the live list, so animations added by callbacks count. One that stays after completion
    // has stopped and does not count: it still shapes the presentation, but needs no more ticks.
    const bool running = std::any_of(animations_.begin(), animations_.end(), [](const auto& e) { return !e.second->stopped(); });
    if (!running) inDriver_ = false;
    return running;
}

// ---- Rendering bookkeeping

void CALayer::setNeedsRedraw() {
    // A whole redraw covers any single drawings recorded so far, so that list is dropped. The
    // delegate hears only of the first change; further ones are silent until clearTreeChanged.
    CALayer* root = rootLayer();
    root->onlyDrawingsChanged_ = false;
    root->changedDrawings_.clear();
    if (!root->treeChanged_) {
        root->treeChanged_ = true;
        if (root->delegate_) root->delegate_->layerTreeDidChange(root);
    }
}

// Call it on the root once the changes are dealt with, and after layersWithChangedDrawings, whose
// list it empties.
void CALayer::clearTreeChanged() {
    treeChanged_ = false;
    onlyDrawingsChanged_ = false;
    changedDrawings_.clear();
}

std::vector<std::shared_ptr<CALayer>> CALayer::layersWithChangedDrawings() const {
    std::vector<std::shared_ptr<CALayer>> layers;
    for (const auto& weak : changedDrawings_)
        if (auto layer = weak.lock()) layers.push_back(std::move(layer));
    return layers;
}

void CALayer::renderInContext(const CGContextRef& context) { CALayerRenderer::renderInContext(*this, context); }

std::string CALayer::description() const {
    return "<" + className() + " frame = " + NSStringFromCGRect(frame()) + ">";
}
