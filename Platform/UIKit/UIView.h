#pragma once

#include <functional>
#include <initializer_list>
#include <optional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "CoreGraphics/CGAffineTransform.h"
#include "QuartzCore/CALayer.h"
#include "UIKit/Accessibility/UIAccessibility.h"
#include "UIKit/NSLayoutConstraint.h"
#include "UIKit/UIColor.h"
#include "UIKit/UIResponder.h"
#include "UIKit/UITraitCollection.h"

class UIWindow;
class UIGestureRecognizer;
class UIViewAppearance;
class UIViewController;
class UILayoutEngine;

using UIViewAutoresizing = unsigned;
inline constexpr UIViewAutoresizing UIViewAutoresizingNone = 0;
inline constexpr UIViewAutoresizing UIViewAutoresizingFlexibleLeftMargin = 1 << 0;
inline constexpr UIViewAutoresizing UIViewAutoresizingFlexibleWidth = 1 << 1;
inline constexpr UIViewAutoresizing UIViewAutoresizingFlexibleRightMargin = 1 << 2;
inline constexpr UIViewAutoresizing UIViewAutoresizingFlexibleTopMargin = 1 << 3;
inline constexpr UIViewAutoresizing UIViewAutoresizingFlexibleHeight = 1 << 4;
inline constexpr UIViewAutoresizing UIViewAutoresizingFlexibleBottomMargin = 1 << 5;

enum UIViewContentMode {
    UIViewContentModeScaleToFill,
    UIViewContentModeScaleAspectFit,
    UIViewContentModeScaleAspectFill,
    UIViewContentModeRedraw,
    UIViewContentModeCenter,
    UIViewContentModeTop,
    UIViewContentModeBottom,
    UIViewContentModeLeft,
    UIViewContentModeRight,
    UIViewContentModeTopLeft,
    UIViewContentModeTopRight,
    UIViewContentModeBottomLeft,
    UIViewContentModeBottomRight,
};

using UIViewAnimationOptions = unsigned;
inline constexpr UIViewAnimationOptions UIViewAnimationOptionLayoutSubviews = 1 << 0;
inline constexpr UIViewAnimationOptions UIViewAnimationOptionAllowUserInteraction = 1 << 1;
inline constexpr UIViewAnimationOptions UIViewAnimationOptionBeginFromCurrentState = 1 << 2;
inline constexpr UIViewAnimationOptions UIViewAnimationOptionRepeat = 1 << 3;
inline constexpr UIViewAnimationOptions UIViewAnimationOptionAutoreverse = 1 << 4;
inline constexpr UIViewAnimationOptions UIViewAnimationOptionOverrideInheritedDuration = 1 << 5;
inline constexpr UIViewAnimationOptions UIViewAnimationOptionOverrideInheritedCurve = 1 << 6;
inline constexpr UIViewAnimationOptions UIViewAnimationOptionAllowAnimatedContent = 1 << 7;
inline constexpr UIViewAnimationOptions UIViewAnimationOptionShowHideTransitionViews = 1 << 8;
inline constexpr UIViewAnimationOptions UIViewAnimationOptionCurveEaseInOut = 0 << 16;
inline constexpr UIViewAnimationOptions UIViewAnimationOptionCurveEaseIn = 1 << 16;
inline constexpr UIViewAnimationOptions UIViewAnimationOptionCurveEaseOut = 2 << 16;
inline constexpr UIViewAnimationOptions UIViewAnimationOptionCurveLinear = 3 << 16;
inline constexpr UIViewAnimationOptions UIViewAnimationOptionTransitionNone = 0 << 20;
inline constexpr UIViewAnimationOptions UIViewAnimationOptionTransitionFlipFromLeft = 1 << 20;
inline constexpr UIViewAnimationOptions UIViewAnimationOptionTransitionFlipFromRight = 2 << 20;
inline constexpr UIViewAnimationOptions UIViewAnimationOptionTransitionCurlUp = 3 << 20;
inline constexpr UIViewAnimationOptions UIViewAnimationOptionTransitionCurlDown = 4 << 20;
inline constexpr UIViewAnimationOptions UIViewAnimationOptionTransitionCrossDissolve = 5 << 20;

enum UIViewAnimationCurve {
    UIViewAnimationCurveEaseInOut,
    UIViewAnimationCurveEaseIn,
    UIViewAnimationCurveEaseOut,
    UIViewAnimationCurveLinear,
};


inline constexpr CGFloat UIViewNoIntrinsicMetric = -1;
// Targets for systemLayoutSizeFittingSize: as small as the constraints allow, or as large.
inline constexpr CGSize UILayoutFittingCompressedSize{0, 0};
inline constexpr CGSize UILayoutFittingExpandedSize{100000, 100000};

// A rectangle on screen backed by a layer (the view is the layer's delegate): geometry, appearance,
// subviews, layout, drawing, hit-testing, touches and animations. Make views with std::make_shared.
// A subclass with a layer of its own class passes it to the protected constructor (the platform's
// layerClass). Main thread only.
class UIView : public UIResponder, public CALayerDelegate, public UIAccessibilityProtocol {
public:
    UIView();
    explicit UIView(CGRect frame);
    ~UIView() override;

    const std::shared_ptr<CALayer>& layer() const { return layer_; }

    // --- Geometry (stored in the layer) ---
    CGRect frame() const { return layer_->frame(); }
    virtual void setFrame(CGRect frame);
    CGRect bounds() const { return layer_->bounds(); }
    virtual void setBounds(CGRect bounds);
    CGPoint center() const { return layer_->position(); }
    virtual void setCenter(CGPoint center);
    CGAffineTransform transform() const { return layer_->affineTransform(); }
    virtual void setTransform(CGAffineTransform t);

    // --- Appearance ---
    CGFloat alpha() const { return layer_->opacity(); }
    virtual void setAlpha(CGFloat alpha);
    bool isHidden() const { return layer_->isHidden(); }
    virtual void setHidden(bool hidden);
    bool clipsToBounds() const { return layer_->masksToBounds(); }
    void setClipsToBounds(bool clips) { layer_->setMasksToBounds(clips); }
    const UIColorRef& backgroundColor() const { return backgroundColor_; }
    virtual void setBackgroundColor(UIColorRef color);
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool opaque) { opaque_ = opaque; }
    // The own tint colour, else the superview's, else the system blue.
    UIColorRef tintColor() const;
    void setTintColor(UIColorRef color);
    // Called when the tint colour this view shows changes (its own or an inherited one).
    virtual void tintColorDidChange() {}
    UIViewContentMode contentMode() const { return contentMode_; }
    virtual void setContentMode(UIViewContentMode mode);
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }

    // --- Hierarchy ---
    UIView* superview() const { return superview_; }
    const std::vector<std::shared_ptr<UIView>>& subviews() const { return subviews_; }
    // The window this view is in, or nullptr.
    UIWindow* window() const;
    void addSubview(const std::shared_ptr<UIView>& view);
    void insertSubview_atIndex(const std::shared_ptr<UIView>& view, size_t index);
    void insertSubview_aboveSubview(const std::shared_ptr<UIView>& view, const UIView* sibling);
    void insertSubview_belowSubview(const std::shared_ptr<UIView>& view, const UIView* sibling);
    void bringSubviewToFront(const UIView* view);
    void sendSubviewToBack(const UIView* view);
    void exchangeSubviewAtIndex_withSubviewAtIndex(size_t a, size_t b);
    void removeFromSuperview();
    bool isDescendantOfView(const UIView* view) const;
    // This view or the first descendant (depth first) with the tag.
    UIView* viewWithTag(int tag);
    std::shared_ptr<UIView> sharedView() { return std::static_pointer_cast<UIView>(shared_from_this()); }

    virtual void willMoveToSuperview(UIView*) {}
    virtual void didMoveToSuperview() {}
    virtual void willMoveToWindow(UIWindow*) {}
    virtual void didMoveToWindow() {}
    virtual void didAddSubview(UIView*) {}
    virtual void willRemoveSubview(UIView*) {}

    // --- Layout ---
    UIViewAutoresizing autoresizingMask() const { return autoresizingMask_; }
    void setAutoresizingMask(UIViewAutoresizing mask);
    bool autoresizesSubviews() const { return autoresizesSubviews_; }
    void setAutoresizesSubviews(bool a) { autoresizesSubviews_ = a; }
    virtual void layoutSubviews() {}
    void setNeedsLayout() { layer_->setNeedsLayout(); }
    void layoutIfNeeded() { layer_->layoutIfNeeded(); }
    // The base answers the current bounds size.
    virtual CGSize sizeThatFits(CGSize size) const;
    void sizeToFit();
    virtual CGSize intrinsicContentSize() const { return {UIViewNoIntrinsicMetric, UIViewNoIntrinsicMetric}; }

    // --- Constraint layout (docs/views.md, "Auto Layout") ---
    // The constraints installed on this view; they may relate any views and guides below it. The
    // tree's constraints are solved together, and each view's frame is set from the solution just
    // before its superview's layoutSubviews runs.
    const std::vector<NSLayoutConstraintRef>& constraints() const { return constraints_; }
    // Installs the constraint here (moving it from the view it was installed on).
    void addConstraint(const NSLayoutConstraintRef& constraint);
    void addConstraints(const std::vector<NSLayoutConstraintRef>& constraints);
    void removeConstraint(const NSLayoutConstraintRef& constraint);
    void removeConstraints(const std::vector<NSLayoutConstraintRef>& constraints);
    // True (the default): where this view takes part in constraint layout, its frame is kept relative
    // to its superview as the autoresizing mask says. False: constraints and its intrinsic size place it.
    bool translatesAutoresizingMaskIntoConstraints() const { return translatesAutoresizingMask_; }
    void setTranslatesAutoresizingMaskIntoConstraints(bool translates);
    // How strongly the view resists growing beyond (hugging, default 250) or shrinking below
    // (compression resistance, default 750) its intrinsic content size.
    UILayoutPriority contentHuggingPriorityForAxis(UILayoutConstraintAxis axis) const { return hugging_[axis != 0]; }
    void setContentHuggingPriority_forAxis(UILayoutPriority priority, UILayoutConstraintAxis axis);
    UILayoutPriority contentCompressionResistancePriorityForAxis(UILayoutConstraintAxis axis) const {
        return compressionResistance_[axis != 0];
    }
    void setContentCompressionResistancePriority_forAxis(UILayoutPriority priority, UILayoutConstraintAxis axis);
    // Tells constraint layout that intrinsicContentSize answers something new.
    void invalidateIntrinsicContentSize();
    // Called before a constraint layout pass on views that asked for it (children before parents);
    // an override changes its constraints here. Every view is asked once, on its tree's first pass.
    virtual void updateConstraints() {}
    void setNeedsUpdateConstraints();
    bool needsUpdateConstraints() const { return needsUpdateConstraints_; }
    // Runs updateConstraints where needed in this view's subtree.
    void updateConstraintsIfNeeded();
    // The size the constraints inside this view give it when it is pulled (at the fitting size
    // priority, 50) towards `target`: UILayoutFittingCompressedSize for the smallest.
    CGSize systemLayoutSizeFittingSize(CGSize target);
    const std::vector<UILayoutGuideRef>& layoutGuides() const { return layoutGuides_; }
    void addLayoutGuide(const UILayoutGuideRef& guide);
    void removeLayoutGuide(const UILayoutGuide* guide);
    // Constraints of this view's tree left out of the last pass because they conflicted with
    // required ones (each was logged).
    std::vector<NSLayoutConstraintRef> brokenConstraints();
    // The constraint layout this view keeps as the root of its tree (nullptr on other views, and
    // before any constraint was installed in the tree).
    const UILayoutEngine* layoutEngine() const { return layoutEngine_.get(); }
    // Asks for a new constraint layout pass of the tree (a constraint or an input of it changed).
    void setNeedsConstraintLayout();
    // True: the constraints in this view's subtree relate only views of the subtree (and the view
    // itself), and the view's frame is set from outside, as a list's cells are. The subtree is then
    // laid out by an engine of its own with this view as its root: a change inside re-solves only
    // the subtree, and passes of the tree around it never look inside. A constraint tying a view
    // inside to one outside takes part in neither. False (the default): one engine for the tree.
    bool laysOutConstraintsOnItsOwn() const { return laysOutOnItsOwn_; }
    void setLaysOutConstraintsOnItsOwn(bool own);

    // --- Drawing ---
    // Draws into the current context (UIGraphicsGetCurrentContext), in bounds coordinates. Only
    // views that override it get a backing store.
    virtual void drawRect(CGRect rect);
    void setNeedsDisplay() { layer_->setNeedsDisplay(); }
    void setNeedsDisplayInRect(CGRect r) { layer_->setNeedsDisplayInRect(r); }

    // --- Traits ---
    // From the window's size and the device idiom (the screen's size when not in a window).
    UITraitCollectionRef traitCollection() const;
    virtual void traitCollectionDidChange(const UITraitCollectionRef&) {}
    // Tells this view and its subviews to compare their traits with what they last saw.
    void updateTraitsIfNeeded();

    // --- Hit-testing and coordinates ---
    // The deepest visible, interactive descendant (or this view) containing the point (in this view's
    // coordinates), or nullptr.
    virtual UIView* hitTest_withEvent(CGPoint point, UIEvent* event);
    virtual bool pointInside_withEvent(CGPoint point, UIEvent* event) const;
    // A nullptr view means the window's coordinates.
    CGPoint convertPoint_toView(CGPoint p, const UIView* view) const;
    CGPoint convertPoint_fromView(CGPoint p, const UIView* view) const;
    CGRect convertRect_toView(CGRect r, const UIView* view) const;
    CGRect convertRect_fromView(CGRect r, const UIView* view) const;

    // --- Interaction ---
    bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
    void setUserInteractionEnabled(bool e) { userInteractionEnabled_ = e; }
    bool isMultipleTouchEnabled() const { return multipleTouchEnabled_; }
    void setMultipleTouchEnabled(bool e) { multipleTouchEnabled_ = e; }
    bool isExclusiveTouch() const { return exclusiveTouch_; }
    void setExclusiveTouch(bool e) { exclusiveTouch_ = e; }
    const std::vector<std::shared_ptr<UIGestureRecognizer>>& gestureRecognizers() const { return recognizers_; }
    void addGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& recognizer);
    void removeGestureRecognizer(const UIGestureRecognizer* recognizer);
    virtual bool gestureRecognizerShouldBegin(UIGestureRecognizer*) { return true; }

    // The view controller whose view this is answers next; then the superview.
    UIResponder* nextResponder() const override;
    // The view controller managing this view (set by view controllers).
    UIResponder* viewControllerResponder() const { return viewController_; }
    void setViewControllerResponder(UIResponder* controller) { viewController_ = controller; }

    // --- Accessibility (stored; the accessibility layer may install replacements) ---
    // Subclasses that override one of these ask the table with UIView's member
    // (objc::lookup<&UIView::accessibilityLabel>), so one installed method serves the whole tree.
    bool isAccessibilityElement() const override;
    void setIsAccessibilityElement(bool v) { isAccessibilityElement_ = v; }
    std::string accessibilityLabel() const override;
    void setAccessibilityLabel(std::string v) { accessibilityLabel_ = std::move(v); }
    std::string accessibilityHint() const override;
    void setAccessibilityHint(std::string v) { accessibilityHint_ = std::move(v); }
    std::string accessibilityValue() const override;
    void setAccessibilityValue(std::string v) { accessibilityValue_ = std::move(v); }
    UIAccessibilityTraits accessibilityTraits() const override;
    void setAccessibilityTraits(UIAccessibilityTraits v) { accessibilityTraits_ = v; }
    // In screen (window) coordinates; the view's frame there unless set.
    CGRect accessibilityFrame() const override;
    void setAccessibilityFrame(CGRect v) { accessibilityFrame_ = v, hasAccessibilityFrame_ = true; }
    // The elements this view stands for, in reading order (empty: the view is no such container).
    virtual std::vector<std::shared_ptr<NSObject>> accessibilityElements() const;
    void setAccessibilityElements(std::vector<std::shared_ptr<NSObject>> v) { accessibilityElements_ = std::move(v); }
    std::string accessibilityIdentifier() const override;
    void setAccessibilityIdentifier(std::string v) { accessibilityIdentifier_ = std::move(v); }
    bool accessibilityElementsHidden() const override;
    void setAccessibilityElementsHidden(bool v) { accessibilityElementsHidden_ = v; }
    bool accessibilityViewIsModal() const override;
    void setAccessibilityViewIsModal(bool v) { accessibilityViewIsModal_ = v; }
    // The rest of the reader's questions (UIKit/Accessibility/UIViewAccessibility.cpp).
    CGPoint accessibilityActivationPoint() const override;
    void setAccessibilityActivationPoint(CGPoint p) { accessibilityActivationPoint_ = p, hasActivationPoint_ = true; }
    int64_t accessibilityElementCount() const override;
    std::shared_ptr<NSObject> accessibilityElementAtIndex(int64_t index) const override;
    int64_t indexOfAccessibilityElement(const NSObject* element) const override;
    NSObject* accessibilityContainer() const override;
    bool accessibilityActivate() override;
    bool accessibilityPerformEscape() override;
    bool accessibilityScroll(UIAccessibilityScrollDirection direction) override;
    bool accessibilityScrollToVisible() override;
    void accessibilityElementDidBecomeFocused() override;
    // The elements a container shows the reader; accessibilityElements unless replaced.
    virtual std::vector<std::shared_ptr<NSObject>> accessibilityContainerElements() const;
    // --- The reader's private hooks (each answers the platform's default until a category replaces it) ---
    // Keeps this view's elements together in reading order, sorted among themselves (cells, grouped views).
    virtual bool _accessibilityServesAsContainingParentForOrdering() const;
    // The elements in this view, in reading order (docs/accessibility.md, "Reading order").
    virtual std::vector<std::shared_ptr<NSObject>> _accessibilitySortedElementsWithin() const;
    // How far (in points) two elements may overlap vertically and still be read as separate lines.
    virtual CGFloat _accessibilityAllowedGeometryOverlap() const;
    // Scrolls the nearest enclosing scroll view so that the view shows; false when nothing moved.
    virtual bool _accessibilityScrollToVisible();
    // The older name of the escape; forwards to accessibilityPerformEscape.
    virtual bool _accessibilityEscape();
    // The element at a point in this view's coordinates, or nullptr to let the reader search.
    virtual NSObject* _accessibilityHitTest_withEvent(CGPoint point, UIEvent* event);
    // Makes sure the views of the rectangle (bounds coordinates) exist; collections load cells.
    virtual void _ensureViewsAreLoadedInRect(CGRect rect);
    // Cells: no mock containers for their parts, a label distinct from its neighbours', text made of
    // their internal labels (nullopt: none), internal labels left out of the reading.
    virtual bool _accessibilityAvoidsMockViewContainers() const;
    virtual bool _accessibilityLabelShouldBeDistinct(const NSObject* other) const;
    virtual std::optional<std::string> _accessibilityRetrieveTableViewCellText() const;
    virtual bool _accessibilityIgnoreInternalLabels() const;
    // Collections: read like a plain view (their sorted elements) rather than cell by cell.
    virtual bool accessibilityCollectionViewBehavesLikeUIViewAccessibility() const;
    // Views read after this one's elements (footers of a grouped view).
    virtual std::vector<std::shared_ptr<NSObject>> _accessibilitySupplementaryFooterViews() const;

    // --- Appearance proxies (UIViewAppearance.h) ---
    // The proxy for views inside a container of class Container: a view controller whose view, or a
    // view that, is the view or one of its ancestors. Its setters apply to each view that joins a
    // window inside such a container and has no value of its own for that property.
    template <class Container>
    static UIViewAppearance& appearanceWhenContainedIn() {
        return appearanceWhenContainedInClass(typeid(Container), [](const NSObject* object) {
            return dynamic_cast<const Container*>(object) != nullptr;
        });
    }
    static UIViewAppearance& appearanceWhenContainedInClass(const std::type_info& type,
                                                            bool (*isContainer)(const NSObject*));
    bool hasOwnTintColor() const { return tintColor_ != nullptr; }

    // --- Animations (UIViewAnimation.cpp) ---
    using Animations = std::function<void()>;
    using Completion = std::function<void(bool finished)>;
    static void animateWithDuration_animations(double duration, Animations animations);
    static void animateWithDuration_animations_completion(double duration, Animations animations, Completion completion);
    static void animateWithDuration_delay_options_animations_completion(double duration, double delay,
                                                                        UIViewAnimationOptions options,
                                                                        Animations animations, Completion completion);
    // The spring is approximated by an ease-out curve of the same duration.
    static void animateWithDuration_delay_usingSpringWithDamping_initialSpringVelocity_options_animations_completion(
        double duration, double delay, CGFloat damping, CGFloat velocity, UIViewAnimationOptions options,
        Animations animations, Completion completion);
    static void performWithoutAnimation(const Animations& actions);
    static void setAnimationsEnabled(bool enabled);
    // False inside performWithoutAnimation too.
    static bool areAnimationsEnabled();
    // Cross-fades the view from how it looks now to how the block leaves it.
    static void transitionWithView_duration_options_animations_completion(const std::shared_ptr<UIView>& view,
                                                                          double duration,
                                                                          UIViewAnimationOptions options,
                                                                          Animations animations, Completion completion);
    // Replaces `from` by `to` in from's superview (or hides and shows them with
    // UIViewAnimationOptionShowHideTransitionViews), cross-fading the superview.
    static void transitionFromView_toView_duration_options_completion(const std::shared_ptr<UIView>& from,
                                                                      const std::shared_ptr<UIView>& to, double duration,
                                                                      UIViewAnimationOptions options,
                                                                      Completion completion);
    // The older begin/commit form. The delegate's will-start and did-stop selectors are the two blocks.
    using AnimationWillStart = std::function<void(const std::string& animationID, void* context)>;
    using AnimationDidStop = std::function<void(const std::string& animationID, bool finished, void* context)>;
    static void beginAnimations_context(const std::string& animationID, void* context);
    static void commitAnimations();
    static void setAnimationDuration(double duration);
    static void setAnimationDelay(double delay);
    static void setAnimationCurve(UIViewAnimationCurve curve);
    static void setAnimationRepeatCount(float count);
    static void setAnimationRepeatAutoreverses(bool autoreverses);
    static void setAnimationBeginsFromCurrentState(bool fromCurrent);
    // The delegate object is kept alive until the animations stop.
    static void setAnimationDelegate(std::shared_ptr<NSObject> delegate);
    static void setAnimationWillStartSelector(AnimationWillStart block);
    static void setAnimationDidStopSelector(AnimationDidStop block);

    // --- CALayerDelegate ---
    bool drawLayer_inContext(CALayer* layer, const CGContextRef& context) override;
    void layoutSublayersOfLayer(CALayer* layer) override;

    std::string description() const override;

protected:
    UIView(CGRect frame, std::shared_ptr<CALayer> layer);
    // Runs `change` on the layer's model; inside an animation block, each of the key paths that it
    // changed is then animated from its presentation value before the change.
    void changeAnimatable(std::initializer_list<const char*> keyPaths, const std::function<void()>& change);
    virtual bool isWindow() const { return false; }
    friend class UIWindow;

private:
    void insertSubviewAt(const std::shared_ptr<UIView>& view, size_t index);
    void moveToWindow(UIWindow* window);
    void notifyTintChanged();
    void resizeSubviews(CGSize oldSize);
    void updateTraits(const UITraitCollectionRef& now);
    // The view whose engine lays this view out: the topmost view, or the nearest one (this view
    // included) that lays out on its own.
    UIView* layoutRoot();
    void removeConstraintsTyingTo(UIView* formerParent);
    // Frames of views taking part in constraint layout are inputs when set from outside; a root's
    // own frame matters to its engine only by its size.
    void constraintGeometryChanged(bool sizeChanged);
    // Takes a constraint in (from its former view) or lets it go; whether anything changed. The
    // public calls ask for one layout pass however many they change.
    bool adoptConstraint(const NSLayoutConstraintRef& constraint);
    bool dropConstraint(const NSLayoutConstraintRef& constraint);

    std::vector<NSLayoutConstraintRef> constraints_;
    std::vector<UILayoutGuideRef> layoutGuides_;
    std::unique_ptr<UILayoutEngine> layoutEngine_;  // on the root of a tree that uses constraints
    UILayoutPriority hugging_[2] = {UILayoutPriorityDefaultLow, UILayoutPriorityDefaultLow};
    UILayoutPriority compressionResistance_[2] = {UILayoutPriorityDefaultHigh, UILayoutPriorityDefaultHigh};
    bool translatesAutoresizingMask_ = true;
    bool needsUpdateConstraints_ = true;
    bool laysOutOnItsOwn_ = false;

    std::shared_ptr<CALayer> layer_;
    UIView* superview_ = nullptr;
    std::vector<std::shared_ptr<UIView>> subviews_;
    std::vector<std::shared_ptr<UIGestureRecognizer>> recognizers_;
    UIResponder* viewController_ = nullptr;
    UIColorRef backgroundColor_;
    UIColorRef tintColor_;
    UIViewContentMode contentMode_ = UIViewContentModeScaleToFill;
    UIViewAutoresizing autoresizingMask_ = UIViewAutoresizingNone;
    bool autoresizesSubviews_ = true;
    bool opaque_ = true;
    bool userInteractionEnabled_ = true;
    bool multipleTouchEnabled_ = false;
    bool exclusiveTouch_ = false;
    int tag_ = 0;
    mutable UITraitCollectionRef lastTraits_;

    bool isAccessibilityElement_ = false;
    std::string accessibilityLabel_, accessibilityHint_, accessibilityValue_, accessibilityIdentifier_;
    UIAccessibilityTraits accessibilityTraits_ = UIAccessibilityTraitNone;
    CGRect accessibilityFrame_{};
    bool hasAccessibilityFrame_ = false;
    std::vector<std::shared_ptr<NSObject>> accessibilityElements_;
    bool accessibilityElementsHidden_ = false;
    bool accessibilityViewIsModal_ = false;
    CGPoint accessibilityActivationPoint_{};
    bool hasActivationPoint_ = false;
};
using UIViewRef = std::shared_ptr<UIView>;
