/*
 * Swaps one child controller's view for another's inside the parent's view, either at once or
 * through a container in which a style animates. The animated path goes through beginTransition,
 * prepareTransition, the style's animation, cleanupTransition and transitionDidEnd, while
 * performNonAnimatedTransition does the whole swap itself. Both paths rely on the same two
 * controllers and the same pair of appearance calls, opened before the controllers' views change
 * superview and closed once the incoming view is in place. Snapshots, when used, stand in for the
 * live views inside the container.
 */
#include "Transitions/QVViewControllerTransition.h"

#include <typeinfo>

#include "Foundation/NSException.h"
#include "Foundation/NSString.h"
#include "ObjC/ObjCClass.h"
#include "UIKit/UIWindow.h"
#include "Utilities/UIView+QVAdditions.h"

OBJC_REGISTER_CLASS(QVViewControllerTransition, QVTransition);

// typeid(*this) gives the run-time class, so a subclass gets true without overriding this.
// storedAnimated() asks only while no flag has been set.
bool QVViewControllerTransition::defaultAnimated() const {
    // The plain class only swaps views; its styles (subclasses) animate.
    return typeid(*this) != typeid(QVViewControllerTransition);
}

std::shared_ptr<QVTransition> QVViewControllerTransition::makeInstance() const {
    return std::make_shared<QVViewControllerTransition>();
}

void QVViewControllerTransition::copyFieldsTo(QVTransition& copy) const {
    QVTransition::copyFieldsTo(copy);
    // The cast is valid only if makeInstance produced this class or a subclass. Controllers and
    // snapshot views are shared with the copy, not duplicated.
    auto& c = static_cast<QVViewControllerTransition&>(copy);
    c.fromViewController_ = fromViewController_;
    c.toViewController_ = toViewController_;
    c.fromViewSnapshot_ = fromViewSnapshot_;
    c.toViewSnapshot_ = toViewSnapshot_;
}

std::string QVViewControllerTransition::description() const {
    return NSString::stringWithFormat("%@\nfromViewController:%@\ntoViewController:%@", QVTransition::description(),
                                      fromViewController_, toViewController_);
}

// ---- Views

UIViewRef QVViewControllerTransition::fromView() {
    if (useSnapshots()) return fromViewSnapshot();
    return fromViewController_ ? fromViewController_->view() : nullptr;
}

UIViewRef QVViewControllerTransition::toView() {
    if (useSnapshots()) return toViewSnapshot();
    return toViewController_ ? toViewController_->view() : nullptr;
}

std::shared_ptr<UIImageView> QVViewControllerTransition::snapshotOf(const std::shared_ptr<UIViewController>& controller,
                                                                    std::shared_ptr<UIImageView>& slot) {
    // A filled slot wins even after the view has changed. A view without area (say 0 x 480) or a
    // failed image leaves the slot empty, so the next call tries again.
    if (slot || !controller) return slot;
    UIView& view = *controller->view();
    if (view.bounds().size.width <= 0 || view.bounds().size.height <= 0) return nullptr;
    if (auto image = UIView_QVAdditions::imageSnapshot(view)) {
        slot = std::make_shared<UIImageView>(image);
        slot->setFrame(view.frame());
    }
    return slot;
}

std::shared_ptr<UIImageView> QVViewControllerTransition::fromViewSnapshot() { return snapshotOf(fromViewController_, fromViewSnapshot_); }
std::shared_ptr<UIImageView> QVViewControllerTransition::toViewSnapshot() { return snapshotOf(toViewController_, toViewSnapshot_); }

void QVViewControllerTransition::setReverse(bool reverse) {
    // Compared before the base overwrites the old direction; setting the same direction again
    // keeps the snapshots.
    const bool changed = reverse != this->reverse();
    QVTransition::setReverse(reverse);
    if (changed) {
        fromViewSnapshot_.reset();
        toViewSnapshot_.reset();
    }
}

void QVViewControllerTransition::loadToView() {
    const UIViewRef& toView = toViewController_->view();
    NSAssert(toView != nullptr, "Invalid parameter not satisfying: %@", "toView");
}

// ---- Life cycle

void QVViewControllerTransition::beginTransition() {
    // Both controllers are required up front because the later steps dereference them without
    // checking.
    NSAssert(fromViewController_ != nullptr, "Invalid parameter not satisfying: %@", "self.fromViewController");
    NSAssert(toViewController_ != nullptr, "Invalid parameter not satisfying: %@", "self.toViewController");
    QVTransition::beginTransition();
}

void QVViewControllerTransition::prepareTransition() {
    QVTransition::prepareTransition();
    UIView* parent = parentView();
    const UIViewRef& container = view();
    UIViewRef from = fromView();
    if (from && parent && from->superview() == parent) parent->insertSubview_aboveSubview(container, from.get());
    loadToView();
    const UIViewRef& fromControllerView = fromViewController_->view();
    const UIViewRef& toControllerView = toViewController_->view();
    container->setFrame(fromControllerView->frame());
    // The container must have its frame before this conversion, which turns parent coordinates
    // into container coordinates: a view at (0, 64, 320, 416) becomes (0, 0, 320, 416) and so
    // stays in the same place on screen.
    const CGRect rect = container->convertRect_fromView(fromControllerView->frame(), parent);
    fromControllerView->setFrame(rect);
    toControllerView->setFrame(rect);
    beginAppearanceTransition();
    // They differ only when a snapshot (or nothing) stands in for the live view, which must then
    // leave the parent or it would show beside its own image.
    if (from != fromControllerView) fromControllerView->removeFromSuperview();
    if (from) container->addSubview(from);
    // An incoming snapshot not made earlier is made here, after the live view got its new frame,
    // so it takes that frame.
    if (UIViewRef to = toView()) container->addSubview(to);
}

void QVViewControllerTransition::cleanupTransition() {
    UIView* parent = parentView();
    const UIViewRef& container = view();
    const UIViewRef& toControllerView = toViewController_->view();
    // The reverse of the conversion in prepareTransition: container bounds (0, 0, 320, 416) become
    // (0, 64, 320, 416) in the parent. It has to happen while the container is still in the
    // parent.
    if (container) toControllerView->setFrame(container->convertRect_toView(container->bounds(), parent));
    if (fromViewSnapshot_) fromViewSnapshot_->removeFromSuperview();
    if (toViewSnapshot_) toViewSnapshot_->removeFromSuperview();
    if (container && parent && container->superview() == parent)
        parent->insertSubview_aboveSubview(toControllerView, container.get());
    else if (parent)
        parent->addSubview(toControllerView);
    // The base removes the container, so the incoming view must already have been moved out of it.
    // The appearance calls close afterwards, when the hierarchy is final.
    QVTransition::cleanupTransition();
    endAppearanceTransition();
}

void QVViewControllerTransition::performNonAnimatedTransition() {
    const auto& parent = parentViewController();
    if (parent && parent->isViewLoaded()) {
        UIView* parentView = parent->view().get();
        beginAppearanceTransition();
        const UIViewRef& fromControllerView = fromViewController_->view();
        const UIViewRef& toControllerView = toViewController_->view();
        // The outgoing view supplies both the frame and the stacking position, so it is removed
        // only after the incoming view is in. If the parent's view is not loaded, the swap is
        // skipped rather than forcing a load.
        toControllerView->setFrame(fromControllerView->frame());
        if (fromControllerView->superview() == parentView)
            parentView->insertSubview_aboveSubview(toControllerView, fromControllerView.get());
        else
            parentView->addSubview(toControllerView);
        fromControllerView->removeFromSuperview();
        endAppearanceTransition();
    }
    QVTransition::performNonAnimatedTransition();
}

void QVViewControllerTransition::transitionDidEnd() {
    // Ending may drop the last outside reference; this one keeps the object alive for the resets
    // below. They follow the base call so that code it runs can still ask for the controllers and
    // their roles.
    auto keep = sharedTransition();
    QVTransition::transitionDidEnd();
    fromViewController_.reset();
    toViewController_.reset();
    fromViewSnapshot_.reset();
    toViewSnapshot_.reset();
}

// ---- Appearance

namespace {
// viewIfLoaded keeps the question from loading the parent's view.
bool parentShows(const std::shared_ptr<UIViewController>& parent) {
    return parent && parent->isViewLoaded() && parent->viewIfLoaded()->window() != nullptr;
}
} // namespace

void QVViewControllerTransition::beginAppearanceTransition() {
    const auto& parent = parentViewController();
    if (!parentShows(parent)) return;
    const bool isAnimated = animated();
    if (parent->automaticallyForwardAppearanceAndRotationMethodsToChildViewControllers()) {
        fromViewController_->beginAppearanceTransition_animated(false, isAnimated);
        toViewController_->beginAppearanceTransition_animated(true, isAnimated);
    } else {
        fromViewController_->viewWillDisappear(isAnimated);
        toViewController_->viewWillAppear(isAnimated);
    }
}

void QVViewControllerTransition::endAppearanceTransition() {
    const auto& parent = parentViewController();
    if (!parentShows(parent)) return;
    const bool isAnimated = animated();
    // Must take the same branch as beginAppearanceTransition, so that each begin call is matched
    // by its end call.
    if (parent->automaticallyForwardAppearanceAndRotationMethodsToChildViewControllers()) {
        fromViewController_->endAppearanceTransition();
        toViewController_->endAppearanceTransition();
    } else {
        fromViewController_->viewDidDisappear(isAnimated);
        toViewController_->viewDidAppear(isAnimated);
    }
}

// ---- Roles and geometry

QVTransitionRole QVViewControllerTransition::roleForViewController(const UIViewController* controller) const {
    // Without this check null would match a controller pointer that is itself null, as after
    // transitionDidEnd, and be given a role.
    if (!controller) return QVTransitionRoleNone;
    if (controller == fromViewController_.get()) return QVTransitionRoleOutgoing;
    if (controller == toViewController_.get()) return QVTransitionRoleIncoming;
    return QVTransition::roleForViewController(controller);
}

CGRect QVViewControllerTransition::fillBoundsTargetRect() const { return view() ? view()->bounds() : CGRectZero; }

CATransform3D QVViewControllerTransition::fillBoundsScaleTransformFromTransform_sourceRect(const CATransform3D& transform,
                                                                                          CGRect source) const {
    const CGRect target = fillBoundsTargetRect();
    // Width and height scale independently, so proportions may change: a 160 x 120 source and a
    // 320 x 480 target give factors 2 and 4. The source needs a nonzero width and height, as both
    // are divisors.
    return CATransform3DScale(transform, target.size.width / source.size.width, target.size.height / source.size.height, 1);
}
