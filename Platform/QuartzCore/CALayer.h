#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "CoreGraphics/CGContext.h"
#include "Foundation/NSCoder.h"
#include "Foundation/NSObject.h"
#include "QuartzCore/CAAnimation.h"
#include "QuartzCore/CATransform3D.h"
#include "QuartzCore/CAValue.h"

class CALayer;

inline constexpr const char* kCAGravityResize = "resize";
inline constexpr const char* kCAGravityResizeAspect = "resizeAspect";
inline constexpr const char* kCAGravityResizeAspectFill = "resizeAspectFill";
inline constexpr const char* kCAGravityCenter = "center";
inline constexpr const char* kCAGravityTop = "top";
inline constexpr const char* kCAGravityBottom = "bottom";
inline constexpr const char* kCAGravityLeft = "left";
inline constexpr const char* kCAGravityRight = "right";
inline constexpr const char* kCAGravityTopLeft = "topLeft";
inline constexpr const char* kCAGravityTopRight = "topRight";
inline constexpr const char* kCAGravityBottomLeft = "bottomLeft";
inline constexpr const char* kCAGravityBottomRight = "bottomRight";

// Compositing filters: how a layer (with its sublayers) is blended onto what lies behind it.
inline constexpr const char* kCAFilterPlusD = "plusD";  // plus-darker
inline constexpr const char* kCAFilterPlusL = "plusL";  // plus-lighter
inline constexpr const char* kCAFilterMultiplyBlendMode = "multiplyBlendMode";
inline constexpr const char* kCAFilterScreenBlendMode = "screenBlendMode";
inline constexpr const char* kCAFilterOverlayBlendMode = "overlayBlendMode";
inline constexpr const char* kCAFilterDarkenBlendMode = "darkenBlendMode";
inline constexpr const char* kCAFilterLightenBlendMode = "lightenBlendMode";
inline constexpr const char* kCAFilterSoftLightBlendMode = "softLightBlendMode";
inline constexpr const char* kCAFilterHardLightBlendMode = "hardLightBlendMode";
inline constexpr const char* kCAFilterDifferenceBlendMode = "differenceBlendMode";
// The blend mode of a compositing filter's name; empty for none or a name this renderer does not draw.
std::optional<CGBlendMode> CAFilterBlendMode(std::string_view filter);
// The filter name of a blend mode (normal: none).
std::string CAFilterNameForBlendMode(CGBlendMode mode);

inline constexpr const char* kCAFillRuleNonZero = "non-zero";
inline constexpr const char* kCAFillRuleEvenOdd = "even-odd";
inline constexpr const char* kCALineCapButt = "butt";
inline constexpr const char* kCALineCapRound = "round";
inline constexpr const char* kCALineCapSquare = "square";
inline constexpr const char* kCALineJoinMiter = "miter";
inline constexpr const char* kCALineJoinRound = "round";
inline constexpr const char* kCALineJoinBevel = "bevel";

// Every animatable value of a layer (the model's, or with animations applied: the presentation's).
// Shape and gradient layers keep theirs here too, so one animation engine serves all layers.
struct CALayerProperties {
    CGRect bounds{};
    CGPoint position{};
    CGFloat zPosition = 0;
    CGPoint anchorPoint{0.5, 0.5};
    CGFloat anchorPointZ = 0;
    CATransform3D transform{};
    CATransform3D sublayerTransform{};
    double opacity = 1;
    bool hidden = false;
    bool masksToBounds = false;
    CGColorRef backgroundColor;
    CGFloat cornerRadius = 0;
    CGFloat borderWidth = 0;
    CGColorRef borderColor = CGColorCreateGenericGray(0, 1);
    CGColorRef shadowColor = CGColorCreateGenericGray(0, 1);
    double shadowOpacity = 0;
    CGSize shadowOffset{0, -3};
    CGFloat shadowRadius = 3;
    CGPathRef shadowPath;
    CGImageRef contents;
    CGRect contentsRect{{0, 0}, {1, 1}};
    // Shape layers.
    CGPathRef path;
    CGColorRef fillColor = CGColorCreateGenericGray(0, 1);
    CGColorRef strokeColor;
    CGFloat lineWidth = 1;
    CGFloat strokeStart = 0, strokeEnd = 1;
    // Gradient layers.
    std::vector<CGColorRef> colors;
    std::vector<double> locations;
    CGPoint startPoint{0.5, 0}, endPoint{0.5, 1};

    // By key path: "position", "position.x", "bounds.size.width", "transform.rotation.z",
    // "transform.scale", "contentsRect.origin.x", "shadowPath"... Unknown paths answer monostate / false.
    CAValue valueForKeyPath(const std::string& keyPath) const;
    bool setValueForKeyPath(const std::string& keyPath, const CAValue& value);
};

// The drawing and layout a layer's owner (a view) does for it.
class CALayerDelegate {
public:
    virtual ~CALayerDelegate() = default;
    // Draws the layer's content; the context is flipped to the layer's bounds (origin top left, points).
    // Answer false when there is nothing to draw, so the layer keeps no backing store. A null context
    // asks, before any bitmap is made, whether there would be anything: answer without drawing.
    virtual bool drawLayer_inContext(CALayer* layer, const CGContextRef& context) { (void)layer, (void)context; return false; }
    virtual void layoutSublayersOfLayer(CALayer*) {}
    // Called when anything in the layer tree below a root changed, so the root's owner can redraw.
    virtual void layerTreeDidChange(CALayer*) {}
};

// A rectangle in a tree of layers, with its geometry, appearance, content and animations. Geometry:
// `position` is where the `anchorPoint` (a fraction of the bounds) sits in the superlayer; the
// transform turns about it. Sublayers draw in insertion order, then by zPosition.
//
// Changes take effect at once (implicit animations are off); animations run on the media clock
// (QuartzCore/CAMediaClock.h). Main thread only.
class CALayer : public NSObject, public NSCoding {
public:
    CALayer() = default;
    ~CALayer() override;
    static std::shared_ptr<CALayer> layer() { return std::make_shared<CALayer>(); }

    // --- Geometry ---
    CGRect bounds() const { return model_.bounds; }
    void setBounds(CGRect r);
    CGPoint position() const { return model_.position; }
    void setPosition(CGPoint p);
    CGFloat zPosition() const { return model_.zPosition; }
    void setZPosition(CGFloat z);
    CGPoint anchorPoint() const { return model_.anchorPoint; }
    void setAnchorPoint(CGPoint p);
    CGFloat anchorPointZ() const { return model_.anchorPointZ; }
    void setAnchorPointZ(CGFloat z);
    CATransform3D transform() const { return model_.transform; }
    void setTransform(const CATransform3D& t);
    CGAffineTransform affineTransform() const { return CATransform3DGetAffineTransform(model_.transform); }
    void setAffineTransform(CGAffineTransform t) { setTransform(CATransform3DMakeAffineTransform(t)); }
    CATransform3D sublayerTransform() const { return model_.sublayerTransform; }
    void setSublayerTransform(const CATransform3D& t);
    // The bounding box of the transformed bounds in the superlayer. Setting it with the identity
    // transform sets position and bounds size.
    CGRect frame() const;
    void setFrame(CGRect frame);
    bool isGeometryFlipped() const { return geometryFlipped_; }
    void setGeometryFlipped(bool f) { geometryFlipped_ = f; }

    // --- Appearance ---
    float opacity() const { return static_cast<float>(model_.opacity); }
    void setOpacity(float o);
    bool isHidden() const { return model_.hidden; }
    void setHidden(bool h);
    bool masksToBounds() const { return model_.masksToBounds; }
    void setMasksToBounds(bool m);
    const CGColorRef& backgroundColor() const { return model_.backgroundColor; }
    void setBackgroundColor(CGColorRef c);
    CGFloat cornerRadius() const { return model_.cornerRadius; }
    void setCornerRadius(CGFloat r);
    CGFloat borderWidth() const { return model_.borderWidth; }
    void setBorderWidth(CGFloat w);
    const CGColorRef& borderColor() const { return model_.borderColor; }
    void setBorderColor(CGColorRef c);
    const CGColorRef& shadowColor() const { return model_.shadowColor; }
    void setShadowColor(CGColorRef c);
    float shadowOpacity() const { return static_cast<float>(model_.shadowOpacity); }
    void setShadowOpacity(float o);
    CGSize shadowOffset() const { return model_.shadowOffset; }
    void setShadowOffset(CGSize s);
    CGFloat shadowRadius() const { return model_.shadowRadius; }
    void setShadowRadius(CGFloat r);
    const CGPathRef& shadowPath() const { return model_.shadowPath; }
    void setShadowPath(CGPathRef p);
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool o) { opaque_ = o; }
    bool shouldRasterize() const { return shouldRasterize_; }
    void setShouldRasterize(bool r) { shouldRasterize_ = r; }
    CGFloat rasterizationScale() const { return rasterizationScale_; }
    void setRasterizationScale(CGFloat s) { rasterizationScale_ = s; }
    const std::string& name() const { return name_; }
    void setName(std::string n) { name_ = std::move(n); }
    // The layer and its sublayers are drawn as one picture blended onto what lies behind by this
    // filter (kCAFilterPlusD...); empty: normal compositing.
    const std::string& compositingFilter() const { return compositingFilter_; }
    void setCompositingFilter(std::string filter);

    // --- Content ---
    const CGImageRef& contents() const { return model_.contents; }
    void setContents(CGImageRef image);
    CGRect contentsRect() const { return model_.contentsRect; }
    void setContentsRect(CGRect r);
    const std::string& contentsGravity() const { return contentsGravity_; }
    void setContentsGravity(std::string g);
    CGFloat contentsScale() const { return contentsScale_; }
    void setContentsScale(CGFloat s);

    // Asks for the content to be drawn again (drawInContext or the delegate) before the next render.
    void setNeedsDisplay();
    void setNeedsDisplayInRect(CGRect r);
    bool needsDisplay() const { return needsDisplay_; }
    // Draws now if needed.
    void displayIfNeeded();
    // Redraws the backing store (drawInContext, which asks the delegate).
    virtual void display();
    // Draws the layer's own content in its bounds (points, origin top left). The base asks the
    // delegate; answer false when nothing was drawn.
    virtual bool drawInContext(const CGContextRef& context);
    // The backing store made by display(), with its scale (pixels per point); nullptr when none.
    const CGImageRef& backingStore() const { return backing_; }

    // --- Hierarchy ---
    CALayer* superlayer() const { return superlayer_; }
    const std::vector<std::shared_ptr<CALayer>>& sublayers() const { return sublayers_; }
    void setSublayers(std::vector<std::shared_ptr<CALayer>> layers);
    void addSublayer(const std::shared_ptr<CALayer>& layer);
    void insertSublayer_atIndex(const std::shared_ptr<CALayer>& layer, size_t index);
    void insertSublayer_below(const std::shared_ptr<CALayer>& layer, const CALayer* sibling);
    void insertSublayer_above(const std::shared_ptr<CALayer>& layer, const CALayer* sibling);
    void replaceSublayer_with(CALayer* old, const std::shared_ptr<CALayer>& replacement);
    void removeFromSuperlayer();
    const std::shared_ptr<CALayer>& mask() const { return mask_; }
    void setMask(std::shared_ptr<CALayer> mask);
    // The root of the tree this layer is in.
    CALayer* rootLayer();

    // Held weakly (the view that owns the layer).
    CALayerDelegate* delegate() const { return delegate_; }
    void setDelegate(CALayerDelegate* d) { delegate_ = d; }

    // --- Layout ---
    void setNeedsLayout();
    bool needsLayout() const { return needsLayout_; }
    // Lays out this layer if needed, then those of its sublayers (top down) that need it or have
    // sublayers that do.
    void layoutIfNeeded();
    // The base asks the delegate.
    virtual void layoutSublayers();

    // --- Coordinates ---
    // Maps points of this layer's bounds space to its superlayer's.
    CGAffineTransform transformToSuperlayer() const;
    // To the root of the tree.
    CGAffineTransform transformToRoot() const;
    CGPoint convertPoint_toLayer(CGPoint p, const CALayer* layer) const;
    CGPoint convertPoint_fromLayer(CGPoint p, const CALayer* layer) const;
    CGRect convertRect_toLayer(CGRect r, const CALayer* layer) const;
    CGRect convertRect_fromLayer(CGRect r, const CALayer* layer) const;
    // Times: media time (nullptr layer) to this layer's local time and back, through speed, timeOffset
    // and beginTime of each layer up the tree.
    CFTimeInterval convertTime_fromLayer(CFTimeInterval t, const CALayer* layer) const;
    CFTimeInterval convertTime_toLayer(CFTimeInterval t, const CALayer* layer) const;
    bool containsPoint(CGPoint p) const;
    // The deepest visible layer containing the point (in the superlayer's coordinates), or nullptr.
    CALayer* hitTest(CGPoint p);

    // --- Timing (of the layer's own time line) ---
    float speed() const { return speed_; }
    void setSpeed(float s);
    CFTimeInterval timeOffset() const { return timeOffset_; }
    void setTimeOffset(CFTimeInterval t);
    CFTimeInterval beginTime() const { return beginTime_; }
    void setBeginTime(CFTimeInterval t);
    // With a duration, the layer's local time runs from 0 to the duration and starts again, for
    // repeatCount rounds (then it stays past the end).
    CFTimeInterval duration() const { return duration_; }
    void setDuration(CFTimeInterval d) { duration_ = d; }
    float repeatCount() const { return repeatCount_; }
    void setRepeatCount(float n) { repeatCount_ = n; }

    // --- Archiving (QuartzCore/CACoding.h) ---
    // Geometry, appearance, timing, contents (as PNG), name, sublayers, mask and animations.
    void encodeWithCoder(NSCoder& coder) const override;
    std::string classNameForCoder() const override { return "CALayer"; }
    std::vector<std::string> classHierarchyForCoder() const override { return {classNameForCoder(), "NSObject"}; }
    // Reads what encodeWithCoder wrote; missing or malformed entries keep their defaults.
    virtual void initWithCoder(NSCoder& coder);

    // --- Animations ---
    // Adds a copy under the key (replacing, and stopping, one already there). Begin time 0 becomes the
    // layer's time now; a basic animation without a from value starts at the presentation value.
    void addAnimation_forKey(const CAAnimationRef& animation, const std::string& key);
    CAAnimationRef animationForKey(const std::string& key) const;
    std::vector<std::string> animationKeys() const;
    void removeAnimationForKey(const std::string& key);
    void removeAllAnimations();
    bool hasAnimations() const { return !animations_.empty(); }
    // Removes the animations of this layer and every layer below it, again for those that ending
    // ones start, so nothing keeps running or keeps alive what its completion captured. Completions
    // may change the tree while it runs.
    void removeAllAnimationsInTree();
    // The model values with the animations applied at the current media time.
    CALayerProperties presentationProperties() const;
    // A detached copy of the layer with presentation values (no sublayers).
    std::shared_ptr<CALayer> presentationLayer() const;
    // The model values.
    const CALayerProperties& modelProperties() const { return model_; }
    CAValue valueForKeyPath_(const std::string& keyPath) const { return model_.valueForKeyPath(keyPath); }
    void setValueForKeyPath_(const std::string& keyPath, const CAValue& v);

    // Runs start and stop callbacks for animations that began or ended by `mediaTime`; answers whether
    // any animation remains. Called by the animation driver on every media-clock tick.
    bool advanceAnimations(CFTimeInterval mediaTime);

    // --- Rendering bookkeeping ---
    // Something in this layer changed: the root is told and the tree redraws on the next render.
    void setNeedsRedraw();
    // True when the tree under this root changed since clearTreeChanged().
    bool treeChanged() const { return treeChanged_; }
    void clearTreeChanged();
    // On a root: whether all that changed since clearTreeChanged() is the drawing of some layers
    // (setNeedsDisplay: nothing moved, came, went or animated), and those layers. A render may then
    // draw only where they are (CALayerRenderer::changedPixels).
    bool onlyDrawingsChanged() const { return treeChanged_ && onlyDrawingsChanged_; }
    std::vector<std::shared_ptr<CALayer>> layersWithChangedDrawings() const;

    std::string description() const override;

    // Subclasses with their own drawing (shape, gradient) draw here; the renderer calls it after the
    // background and contents, in the layer's bounds space, with presentation values.
    virtual void renderOwnContent(_cairo*, const CALayerProperties&) const {}
    // Draws the layer and its sublayers into the context, whose user space is the layer's bounds space.
    void renderInContext(const CGContextRef& context);

protected:
    CALayerProperties model_;

private:
    void insertSublayer(const std::shared_ptr<CALayer>& layer, size_t index);
    void markAncestorsForLayout();
    void detachFromSuperlayer();
    void registerWithDriver();
    void stopAnimation(const CAAnimationRef& animation, bool finished);

    CALayer* superlayer_ = nullptr;
    std::vector<std::shared_ptr<CALayer>> sublayers_;
    std::shared_ptr<CALayer> mask_;
    CALayer* maskOwner_ = nullptr;
    CALayerDelegate* delegate_ = nullptr;
    std::string contentsGravity_ = kCAGravityResize;
    CGFloat contentsScale_ = 1;
    bool geometryFlipped_ = false;
    bool opaque_ = false;
    bool shouldRasterize_ = false;
    CGFloat rasterizationScale_ = 1;
    std::string name_;
    std::string compositingFilter_;
    bool needsDisplay_ = false;
    bool needsLayout_ = false;
    bool sublayerNeedsLayout_ = false; // a layer below waits for layout
    bool treeChanged_ = true;
    // On a root: see onlyDrawingsChanged().
    bool onlyDrawingsChanged_ = false;
    std::vector<std::weak_ptr<CALayer>> changedDrawings_;
    bool drawsContent_ = true; // until a display finds nothing drawn
    CGImageRef backing_;
    CGFloat backingScale_ = 0;
    float speed_ = 1;
    CFTimeInterval timeOffset_ = 0, beginTime_ = 0, duration_ = 0;
    float repeatCount_ = 0;
    std::vector<std::pair<std::string, CAAnimationRef>> animations_;
    bool inDriver_ = false;
};
using CALayerRef = std::shared_ptr<CALayer>;
