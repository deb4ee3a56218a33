/*
 * Opens a view controller out of a small card and folds it back by configuring a
 * QVFlipViewTransition, which is also this controller's view. openInView copies the stored
 * settings into that view, adopts the opened controller as a child and starts the turn; the view
 * then reports its midpoints and ends back here, and each report goes on to the delegate. Closing
 * has two routes, close() and a touch on the card, and both pass through the closed-finished
 * callback, where the view leaves its container.
 */
#include "ViewControllers/QVFlipTransitionController.h"

#include "ObjC/ObjCClass.h"
#include "UIKit/UIImageView.h"
#include "Utilities/QVGeometry.h"

OBJC_REGISTER_CLASS(QVFlipTransitionController, UIViewController);

namespace {
// Margins of the opened view inside its container.
constexpr CGFloat kLeftMargin = 26, kRightMargin = 36;
// A view within 12 points of the top is placed 26 down, clear of the status bar.
constexpr CGFloat kBottomMargin = 12, kTopTest = 12, kTopPlacement = 26;
} // namespace

std::shared_ptr<QVFlipViewTransition> QVFlipTransitionController::flipView() {
    return std::dynamic_pointer_cast<QVFlipViewTransition>(view());
}

void QVFlipTransitionController::loadView() {
    auto flip = std::make_shared<QVFlipViewTransition>(startFrame_);
    flip->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    flip->setNoShadow(noShadow_);
    setView(flip);
}

// Each axis is handled alone, and the far edge is tested first. In a container of 768 by 1024 at
// the origin, a rectangle at (400, 5) of 400 by 600 ends at x 800, past 732, so x becomes 332; its
// y of 5 is under 12, so y becomes 26. A rectangle too wide or too tall for the margins is aligned
// to the right or bottom one and sticks out on the opposite side.
CGRect QVFlipTransitionController::modifyRect_inView(CGRect rect, const UIView* view) const {
    const CGRect g = view ? view->frame() : CGRectZero;
    if (CGRectGetMaxX(rect) > CGRectGetMaxX(g) - kRightMargin)
        rect.origin.x = CGRectGetMaxX(g) - kRightMargin - rect.size.width;
    else if (CGRectGetMinX(rect) < CGRectGetMinX(g) + kLeftMargin)
        rect.origin.x = CGRectGetMinX(g) + kLeftMargin;
    if (CGRectGetMaxY(rect) > CGRectGetMaxY(g) - kBottomMargin)
        rect.origin.y = CGRectGetMaxY(g) - kBottomMargin - rect.size.height;
    else if (CGRectGetMinY(rect) < CGRectGetMinY(g) + kTopTest)
        rect.origin.y = CGRectGetMinY(g) + kTopPlacement;
    return rect;
}

void QVFlipTransitionController::openInView(UIView* container) {
    auto flip = flipView();
    if (!flip || !container) return;
    // Both frames are set again from the stored ones on every opening, so whatever
    // updateStartFrame gave the view earlier is replaced here.
    flip->setFromFrame(startFrame_);
    flip->setTransitionDuration(duration_);
    flip->setToFrame(modifyRect_inView(endFrame_, container));
    flip->setUserInteractionEnabled(true);
    flip->setDelegate(std::static_pointer_cast<QVFlipTransitionController>(shared_from_this()));
    flip->setNoShadow(noShadow_);
    flip->setBackgroundViewColor(backgroundColor_);
    auto start = std::make_shared<UIImageView>(startImage_);
    start->setFrame(CGRectZero);
    start->setContentMode(UIViewContentModeScaleToFill);
    flip->setStartView(start);
    if (endViewController_) {
        addChildViewController(endViewController_);
        endViewController_->didMoveToParentViewController(this);
    }
    flip->setEndViewController(endViewController_);
    open_ = true;
    container->addSubview(flip);
    flip->flipOpen();
}

void QVFlipTransitionController::releaseEndViewController() {
    // The parent test makes a second call harmless: after close() the finished callback runs this
    // again and finds no parent. It also leaves alone a controller that has since moved to another
    // parent.
    if (endViewController_ && endViewController_->parentViewController().get() == this) {
        endViewController_->willMoveToParentViewController(nullptr);
        endViewController_->removeFromParentViewController();
    }
}

void QVFlipTransitionController::close() {
    if (auto flip = flipView()) flip->flipClosed();
    releaseEndViewController();
    open_ = false;
}

void QVFlipTransitionController::updateStartFrame(CGRect frame) {
    auto flip = flipView();
    if (!flip) return;
    flip->setFromFrame(frame);
    // An opened frame of 400 by 600 over a card at (100, 100) of 100 by 150 is centred on (150,
    // 175), giving an origin of (-50, -125), which the margins then turn into (26, 26). Without a
    // superview there is nothing to measure margins against, so the centred frame is kept as it
    // is.
    const CGRect centred = CGRectCenterRectInRect(flip->toFrame(), frame);
    flip->setToFrame(flip->superview() ? modifyRect_inView(centred, flip->superview()) : centred);
}

void QVFlipTransitionController::centerFlip() {
    auto flip = flipView();
    if (!flip) return;
    const CGRect b = flip->bounds();
    flip->updateCenterPoint(CGPointMake(CGRectGetMidX(b), CGRectGetMidY(b)));
}

void QVFlipTransitionController::flipViewOpenTransitionMidpoint(QVFlipViewTransition*) {
    if (auto d = delegate()) d->flipTransitionDidReachHalfOpen(this);
}

void QVFlipTransitionController::flipViewOpenTransitionFinished(QVFlipViewTransition*) {
    if (auto d = delegate()) d->flipTransitionDidOpen(this);
}

void QVFlipTransitionController::flipViewClosedTransitionMidpoint(QVFlipViewTransition*) {
    if (auto d = delegate()) d->flipTransitionDidReachHalfClosed(this);
}

void QVFlipTransitionController::flipViewClosedTransitionFinished(QVFlipViewTransition* view) {
    // Holds the controller until the end of the method, since removing the view or telling the
    // delegate may drop its last other owner.
    auto keep = weak_from_this().lock();
    // A touch on the open card closes it without close(): the opened controller leaves here then.
    releaseEndViewController();
    open_ = false;
    if (view) view->removeFromSuperview();
    // Told last, so the delegate finds isOpen() false and the view already out of its container.
    if (auto d = delegate()) d->flipTransitionDidClose(this);
}

void QVFlipTransitionController::willRotateToInterfaceOrientation_duration(UIInterfaceOrientation orientation, double duration) {
    if (auto d = delegate()) d->flipTransition_willRotateToInterfaceOrientation_duration(this, orientation, duration);
    UIViewController::willRotateToInterfaceOrientation_duration(orientation, duration);
}

void QVFlipTransitionController::willAnimateRotationToInterfaceOrientation_duration(UIInterfaceOrientation orientation, double duration) {
    UIViewController::willAnimateRotationToInterfaceOrientation_duration(orientation, duration);
    // UIKit makes this call inside the rotation's animation, so the new centre is reached along
    // with the turn.
    if (keepCenteredOnRotation_) centerFlip();
}

void QVFlipTransitionController::didRotateFromInterfaceOrientation(UIInterfaceOrientation from) {
    UIViewController::didRotateFromInterfaceOrientation(from);
    if (auto d = delegate()) d->flipTransition_didRotateFromInterfaceOrientation(this, from);
}
