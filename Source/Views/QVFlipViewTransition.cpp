/*
 * Turns a card over from a start picture to an end picture while it moves and grows from one frame
 * to another, and turns it back again. flipOpen() and flipClosed() each set up the whole movement
 * in one transaction, but the bounds run in two legs joined by an animation delegate. When the
 * first leg stops, with the card edge-on, the second-half step swaps the picture and starts the
 * other leg; the end step then reports to the flip view's delegate. The steps share the root view,
 * whose first sublayer is the card, so flipOpen() has to come first.
 */
#include "Views/QVFlipViewTransition.h"

#include <cmath>

#include "ObjC/ObjCClass.h"
#include "QuartzCore/CATransaction.h"
#include "Utilities/UIView+QVAdditions.h"

// Reading "flipClosed" by key flips the card closed, as the accessibility layer's escape does.
OBJC_REGISTER_CLASS(QVFlipViewTransition, UIControl)
    .property("flipClosed", [](const QVFlipViewTransition& card) {
        // The getter receives a const card, while closing changes it; the empty value returned
        // carries no meaning.
        const_cast<QVFlipViewTransition&>(card).flipClosed();
        return Value();
    });
OBJC_REGISTER_CLASS(QVFlipRootView, UIView);

namespace {
constexpr char kFlipClosedAction[] = "flipClosed";

// Runs one of the flip view's steps when its animation stops, finished or not; it keeps the flip
// view alive until then.
class FlipAnimationDelegate : public CAAnimationDelegate {
public:
    FlipAnimationDelegate(int tag, std::shared_ptr<QVFlipViewTransition> view) : tag_(tag), view_(std::move(view)) {}
    void animationDidStop_finished(CAAnimation*, bool) override {
        // Moving the reference out means the step runs at most once and breaks the ownership loop
        // from view to layer to animation to delegate. The local copy keeps the view alive until
        // the step returns.
        auto view = std::move(view_);
        if (!view) return;
        switch (tag_) {
        case QVFlipViewTransition::kOpenMidpointTag: view->startOpenSecondHalf(); break;
        case QVFlipViewTransition::kOpenEndTag: view->endOpenTransition(); break;
        case QVFlipViewTransition::kCloseMidpointTag: view->startCloseSecondHalf(); break;
        case QVFlipViewTransition::kCloseEndTag: view->endCloseTransition(); break;
        default: break;
        }
    }

private:
    int tag_;
    std::shared_ptr<QVFlipViewTransition> view_;
};

CAAnimationRef basic(const char* keyPath, CAValue from, CAValue to, double duration,
                     const char* timing = kCAMediaTimingFunctionEaseInEaseOut) {
    auto animation = CABasicAnimation::animationWithKeyPath(keyPath);
    animation->setFromValue(std::move(from));
    animation->setToValue(std::move(to));
    animation->setDuration(duration);
    animation->setTimingFunction(CAMediaTimingFunction::functionWithName(timing));
    return animation;
}

// The perspective of the turn: the identity with a depth term.
CATransform3D perspective() {
    CATransform3D p = CATransform3DIdentity;
    // This is -1/2000, which puts the viewer 2000 points in front of the card; a larger magnitude
    // would make the turn look deeper.
    p.m34 = -0.0005;
    return p;
}
CATransform3D turned(const CATransform3D& t, CGFloat angle) { return CATransform3DRotate(t, angle, 0, 1, 0); }
// The perspective mirrored horizontally, for the back half of a turn.
CATransform3D mirrored() { return CATransform3DScale(perspective(), -1, 1, 1); }

CGPoint centerOf(CGRect r) { return {CGRectGetMidX(r), CGRectGetMidY(r)}; }
CGRect sized(CGFloat w, CGFloat h) { return CGRectMake(0, 0, w, h); }

CGImageRef cgImageOf(const UIImageRef& image) { return image ? image->CGImage() : nullptr; }
} // namespace

QVFlipViewTransition::QVFlipViewTransition(CGRect frame) : UIControl(frame), fromFrame_(frame) {
    setAccessibilityTraits(UIAccessibilityTraitNotEnabled);
}

CAAnimationRef QVFlipViewTransition::withTag(CAAnimationRef animation, int tag) {
    // shared_from_this() requires the flip view to be owned by a shared_ptr already, so no tagged
    // animation can be made in the constructor.
    animation->setDelegate(std::make_shared<FlipAnimationDelegate>(
        tag, std::static_pointer_cast<QVFlipViewTransition>(shared_from_this())));
    return animation;
}

void QVFlipViewTransition::setStartView(UIViewRef view) {
    if (view == startView_) return;
    startView_ = std::move(view);
    if (!startView_) return;
    startView_->setHidden(false);
    startView_->setAlpha(1);
    startView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    startView_->setFrame(bounds());
}

void QVFlipViewTransition::setEndView(UIViewRef view) {
    if (view == endView_) return;
    endView_ = std::move(view);
    if (!endView_) return;
    // The end view stays hidden because the turn draws its image on the card layer, not the view
    // itself.
    endView_->setHidden(true);
    endView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    endView_->setUserInteractionEnabled(true);
    endView_->setFrame(bounds());
}

void QVFlipViewTransition::setEndViewController(std::shared_ptr<UIViewController> controller) {
    if (controller == endViewController_) return;
    endViewController_ = std::move(controller);
    if (!endViewController_) return;
    // The controller takes part in the turn as a picture: its snapshot becomes an image view,
    // which is where endImage() looks. The live view joins only in endOpenTransition().
    auto imageView = std::make_shared<UIImageView>(imageFromViewController(*endViewController_));
    imageView->setContentMode(UIViewContentModeScaleToFill);
    setEndView(imageView);
    endViewController_->view()->setFrame(sized(toFrame_.size.width, toFrame_.size.height));
}

UIImageRef QVFlipViewTransition::imageFromViewController(UIViewController& controller) {
    return UIView_QVAdditions::imageSnapshot(*controller.view());
}

UIImageRef QVFlipViewTransition::startImage() const {
    auto imageView = std::dynamic_pointer_cast<UIImageView>(startView_);
    // A start view that is not an image view gives null, and the card then has no contents to
    // draw.
    return imageView ? imageView->image() : nullptr;
}

UIImageRef QVFlipViewTransition::endImage() const {
    auto imageView = std::dynamic_pointer_cast<UIImageView>(endView_);
    return imageView ? imageView->image() : nullptr;
}

void QVFlipViewTransition::setToFrame(CGRect frame) {
    toFrame_ = frame;
    if (rootView_) rootView_->setFrame(frame);
    if (endViewController_) endViewController_->view()->setFrame(frame);
}

void QVFlipViewTransition::updateCenterPoint(CGPoint point) {
    if (rootView_) rootView_->setCenter(point);
    updateShadowPath();
}

void QVFlipViewTransition::updateShadowPath() {
    if (noShadow_ || !rootView_) return;
    // The shadow belongs to the flip view's own layer, and the root view's frame is already in
    // that layer's coordinates, so it needs no conversion.
    layer()->setShadowPath(CGPathCreateWithRect(rootView_->frame(), nullptr));
    layer()->setShadowOffset({0, 10});
    layer()->setShadowRadius(20);
}

CALayer* QVFlipViewTransition::cardLayer() const {
    if (!rootView_ || rootView_->layer()->sublayers().empty()) return nullptr;
    // flipOpen() adds the card to a new root view before anything else, so it stays first even
    // after the end controller's view is added above it.
    return rootView_->layer()->sublayers().front().get();
}

void QVFlipViewTransition::flipOpen() {
    const double d = transitionDuration_;
    const CGFloat fw = fromFrame_.size.width, fh = fromFrame_.size.height;
    const CGFloat tw = toFrame_.size.width, th = toFrame_.size.height;
    // Filling the superview gives both frames a common space to move in, and lets a touch down on
    // the control around the card close it.
    if (superview()) setFrame(superview()->bounds());
    CATransaction::begin();
    // The end values are set right beside the explicit animations. With implicit actions on, the
    // card, a plain layer with no view, would add its own animations under the same keys and
    // replace them.
    CATransaction::setDisableActions(true);

    setBackgroundColor(UIColor::clearColor());
    if (backgroundViewColor_) {
        auto color = backgroundViewColor_;
        UIView::animateWithDuration_delay_options_animations_completion(
            d, 0, UIViewAnimationOptionCurveEaseInOut, [this, color] { setBackgroundColor(color); }, nullptr);
    }

    if (rootView_) rootView_->removeFromSuperview();
    rootView_ = std::make_shared<QVFlipRootView>(fromFrame_);
    rootView_->setClipsToBounds(false);
    rootView_->setOpaque(false);
    addSubview(rootView_);
    addTarget_action_forControlEvents(
        this, kFlipClosedAction, [](UIControl& control, UIEvent*) { static_cast<QVFlipViewTransition&>(control).flipClosed(); },
        UIControlEventTouchDown);

    CALayer* root = rootView_->layer().get();
    auto card = CALayer::layer();
    card->setFrame(fromFrame_);
    card->setContents(cgImageOf(startImage()));
    card->setContentsGravity(kCAGravityResizeAspect);
    card->setContentsScale(startImage() ? startImage()->scale() : 1);
    const CGPoint fromCenter = centerOf(fromFrame_), toCenter = centerOf(toFrame_);
    card->setFrame(root->bounds());
    root->addSublayer(card);

    // The layer holds its final position from the start and the animation only covers it, so
    // nothing jumps back when the animation is removed. The other properties follow the same
    // pattern.
    root->addAnimation_forKey(basic("position", fromCenter, toCenter, d), "position");
    root->setPosition(toCenter);

    if (!noShadow_) {
        CALayer* own = layer().get();
        // The fade lasts twice as long as the flip, so when the card lands the shadow is only half
        // way, at 0.375.
        own->addAnimation_forKey(basic("shadowOpacity", 0.0, 0.75, 2 * d), "shadowOpacity");
        own->setShadowOpacity(0.75f);
        own->setShadowOffset({0, 10});
        own->setShadowRadius(20);
        const CGPathRef toPath = CGPathCreateWithRect(toFrame_, nullptr);
        own->addAnimation_forKey(basic("shadowPath", CGPathCreateWithRect(fromFrame_, nullptr), toPath, d), "shadowPath");
        own->setShadowPath(toPath);
    }

    // Growing from 100x150 to 300x450, the root passes 200x300 at d / 2. This leg eases in and the
    // next eases out, so the two read as one movement; its tag starts startOpenSecondHalf().
    const CGRect halfway = sized((fw + tw) / 2, (fh + th) / 2);
    root->addAnimation_forKey(withTag(basic("bounds", sized(fw, fh), halfway, d / 2, kCAMediaTimingFunctionEaseIn),
                                      kOpenMidpointTag),
                              "bounds");
    root->setBounds(halfway);

    card->addAnimation_forKey(basic("bounds", sized(fw, fh), sized(tw, th), d), "bounds");
    card->setBounds(sized(tw, th));
    // The start value is read from the layer, so this has to come before setPosition().
    card->addAnimation_forKey(basic("position", card->position(), CGPoint{tw / 2, th / 2}, d), "position");
    card->setPosition({tw / 2, th / 2});

    // The first half turns from 0 to -90 degrees, the second from 90 to 180 in the mirrored
    // perspective. The card is edge-on at the join, which hides the jump. At 180 degrees the
    // mirroring cancels the turn, so the end picture reads the right way round and looks the same
    // once the animation is gone.
    auto first = basic("sublayerTransform", turned(perspective(), 0), turned(perspective(), -M_PI / 2), d / 2);
    auto second = basic("sublayerTransform", turned(mirrored(), M_PI / 2), turned(mirrored(), M_PI), d / 2);
    // Begin times count in the group's own time. The group's timing curve is symmetric, so the
    // second half starts at d / 2 on the clock too, together with the midpoint of the bounds.
    second->setBeginTime(d / 2);
    auto group = CAAnimationGroup::animation();
    group->setAnimations({first, second});
    group->setDuration(d);
    group->setTimingFunction(CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionEaseInEaseOut));
    // Turning the sublayers rather than the root itself leaves the root's frame a plain rectangle.
    root->addAnimation_forKey(group, "flipTransition");
    CATransaction::commit();
}

void QVFlipViewTransition::startOpenSecondHalf() {
    if (!rootView_) return;
    const double d = transitionDuration_;
    CATransaction::begin();
    CATransaction::setDisableActions(true);
    // The picture changes while the card is edge-on, so the swap is not seen.
    if (CALayer* card = cardLayer()) card->setContents(cgImageOf(endImage()));
    CALayer* root = rootView_->layer().get();
    const CGRect full = sized(toFrame_.size.width, toFrame_.size.height);
    // Starts from the halfway size that flipOpen() left on the layer. The end tag sits on this leg
    // because the opening turn's group carries none.
    root->addAnimation_forKey(withTag(basic("bounds", root->bounds(), full, d / 2, kCAMediaTimingFunctionEaseOut),
                                      kOpenEndTag),
                              "bounds");
    root->setBounds(full);
    CATransaction::commit();
    if (auto d2 = delegate()) d2->flipViewOpenTransitionMidpoint(this);
}

void QVFlipViewTransition::endOpenTransition() {
    if (rootView_ && endViewController_) {
        endViewController_->view()->setFrame(rootView_->bounds());
        // The live view covers the card's still picture only now that the turn is over, so the
        // user can work with it.
        rootView_->addSubview(endViewController_->view());
    }
    if (auto d = delegate()) d->flipViewOpenTransitionFinished(this);
}

void QVFlipViewTransition::flipClosed() {
    // Removed first, so that another touch during the closing turn does not start it again.
    removeTarget_action_forControlEvents(this, kFlipClosedAction, UIControlEventTouchDown);
    if (!rootView_) return;
    const double d = transitionDuration_;
    const CGFloat fw = fromFrame_.size.width, fh = fromFrame_.size.height;
    const CGFloat tw = toFrame_.size.width, th = toFrame_.size.height;
    UIImageRef snapshot;
    if (endViewController_) {
        endViewController_->view()->removeFromSuperview();
        // A new snapshot is taken so that the card turns back showing what the controller displays
        // now, not how it looked before opening.
        snapshot = imageFromViewController(*endViewController_);
    }
    if (CALayer* card = cardLayer()) card->setContents(cgImageOf(snapshot));

    if (backgroundViewColor_)
        UIView::animateWithDuration_delay_options_animations_completion(
            d, 0, UIViewAnimationOptionCurveEaseInOut, [this] { setBackgroundColor(UIColor::clearColor()); }, nullptr);

    CATransaction::begin();
    CATransaction::setDisableActions(true);
    CALayer* root = rootView_->layer().get();
    root->addAnimation_forKey(basic("position", root->position(), centerOf(fromFrame_), d), "position");
    root->setPosition(centerOf(fromFrame_));

    if (!noShadow_) {
        CALayer* own = layer().get();
        const CGPathRef fromPath = CGPathCreateWithRect(fromFrame_, nullptr);
        // Starts from the opacity on screen, because the opening fade may still be running: closed
        // just as the card lands, it begins near 0.375, not 0.75. It is gone by d / 2, when the
        // card is edge-on.
        own->addAnimation_forKey(basic("shadowOpacity", double(own->presentationProperties().shadowOpacity), 0.0, d / 2),
                                 "shadowOpacity");
        own->addAnimation_forKey(basic("shadowPath", own->shadowPath(), fromPath, d), "shadowPathClose");
        own->setShadowOpacity(0);
        own->setShadowPath(fromPath);
    }

    const CGRect halfway = sized((tw + fw) / 2, (th + fh) / 2);
    root->addAnimation_forKey(withTag(basic("bounds", sized(tw, th), halfway, d / 2, kCAMediaTimingFunctionEaseIn),
                                      kCloseMidpointTag),
                              "bounds");
    root->setBounds(halfway);
    if (CALayer* card = cardLayer()) {
        card->addAnimation_forKey(basic("bounds", card->bounds(), sized(fw, fh), d), "bounds");
        card->setBounds(sized(fw, fh));
        card->addAnimation_forKey(basic("position", card->position(), CGPoint{fw / 2, fh / 2}, d), "position");
        card->setPosition({fw / 2, fh / 2});
    }

    // The opening turn in reverse: mirrored from 180 to 90 degrees, then plain from -90 to 0,
    // again joined edge-on.
    auto first = basic("sublayerTransform", turned(mirrored(), M_PI), turned(mirrored(), M_PI / 2), d / 2);
    auto second = basic("sublayerTransform", turned(perspective(), -M_PI / 2), turned(perspective(), 0), d / 2);
    second->setBeginTime(d / 2);
    auto group = CAAnimationGroup::animation();
    group->setAnimations({first, second});
    group->setDuration(d);
    group->setTimingFunction(CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionEaseInEaseOut));
    // Here the group carries the end tag, since the second bounds leg of the closing turn has
    // none.
    root->addAnimation_forKey(withTag(group, kCloseEndTag), "flipTransition");
    CATransaction::commit();
}

void QVFlipViewTransition::startCloseSecondHalf() {
    if (!rootView_) return;
    const double d = transitionDuration_;
    CATransaction::begin();
    CATransaction::setDisableActions(true);
    CALayer* root = rootView_->layer().get();
    const CGRect small = sized(fromFrame_.size.width, fromFrame_.size.height);
    root->addAnimation_forKey(basic("bounds", root->bounds(), small, d / 2, kCAMediaTimingFunctionEaseOut), "bounds");
    root->setBounds(small);
    // From here the card shows the start picture again, changed edge-on as in the opening.
    if (CALayer* card = cardLayer()) card->setContents(cgImageOf(startImage()));
    CATransaction::commit();
    if (auto d2 = delegate()) d2->flipViewClosedTransitionMidpoint(this);
}

void QVFlipViewTransition::endCloseTransition() {
    // Only reports the end: the root view and its card stay in place at the start frame, and the
    // next flipOpen() replaces them.
    if (auto d = delegate()) d->flipViewClosedTransitionFinished(this);
}
