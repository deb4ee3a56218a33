/*
 * Slides one view of a modal transition by changing its transform, while its frame stays at the
 * resting place. animateTransition takes the direction from appearing_, tells the delegate just
 * before the animation starts, and completes the context when it ends. The platform's
 * animationEnded call then carries the end to the delegate.
 */
#include "ViewControllers/QVTransitionAnimator.h"

#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(QVTransitionAnimator, NSObject);

double QVTransitionAnimator::transitionDuration(const UIViewControllerContextTransitioning*) {
    return duration_ == 0 ? kDefaultDuration : duration_;
}

void QVTransitionAnimator::willStartAnimation() {
    if (auto delegate = delegate_.lock()) delegate->transitionAnimationWillStart(*this);
}

void QVTransitionAnimator::animationEnded(bool) {
    if (auto delegate = delegate_.lock()) delegate->transitionAnimationEnded(*this);
}

void QVTransitionAnimator::animateTransition(const UIViewControllerContextTransitioningRef& context) {
    // Holds the animator for the whole call, since the delegate told below may drop the last other
    // reference to it. The animator must therefore be owned by a shared_ptr.
    auto keep = std::static_pointer_cast<QVTransitionAnimator>(shared_from_this());
    const UIViewControllerRef to = context->viewControllerForKey(UITransitionContextToViewControllerKey);
    const UIViewControllerRef from = context->viewControllerForKey(UITransitionContextFromViewControllerKey);
    UIView* container = context->containerView();
    const double duration = context->isAnimated() ? transitionDuration(context.get()) : 0;
    // With nothing to slide, the context is still completed, because the platform waits for that
    // call. The delegate gets no start message on this path.
    if (!to || !from || !container) {
        context->completeTransition(true);
        return;
    }
    const UIViewRef& toView = to->view();
    const UIViewRef& fromView = from->view();
    // The frame is set before the slide's offset is added, because a view's frame is not reliable
    // under a transform that is not the identity.
    if (appearing_ && context->presentationStyle() == UIModalPresentationCustom)
        toView->setFrame(fromView->frame());
    else
        toView->setFrame(context->finalFrameForViewController(to.get()));

    if (appearing_) {
        const CGAffineTransform start = toView->transform();
        // The translation is applied after start, so it counts in the superview's points: a view
        // whose frame is 480 high begins 480 lower, even if start scales it by half.
        toView->setTransform(CGAffineTransformConcat(start, CGAffineTransformMakeTranslation(0, toView->frame().size.height)));
        container->addSubview(toView);
        willStartAnimation();
        UIView::animateWithDuration_delay_options_animations_completion(
            duration, 0, 0, [toView, start] { toView->setTransform(start); }, [context](bool) { context->completeTransition(true); });
        return;
    }
    // The presenting view goes back under the presented one, unless it lives inside another view
    // than the container (taking it from there would lose it when the container goes).
    if (!toView->superview() || toView->superview() == container) container->insertSubview_belowSubview(toView, fromView.get());
    const CGAffineTransform start = fromView->transform();
    const CGFloat height = fromView->frame().size.height;
    willStartAnimation();
    UIView::animateWithDuration_delay_options_animations_completion(
        duration, 0, 0,
        [fromView, start, height] { fromView->setTransform(CGAffineTransformConcat(start, CGAffineTransformMakeTranslation(0, height))); },
        [context, fromView, start](bool) {
            // Takes the offset off again. If it stayed, a later presentation of this view would
            // read it as its start transform and come to rest in the wrong place.
            fromView->setTransform(start);
            context->completeTransition(true);
        });
}
