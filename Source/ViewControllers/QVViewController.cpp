/*
 * Keeps the visibility and rotation flags and drives the queue of child transitions. A request is
 * copied, given its two controllers and queued; processPendingTransitions starts the front entry
 * when nothing is running, and fireTransition checks the hierarchy, adds the incoming controller
 * and begins. The end comes back through childTransitionDidComplete_finished, which removes the
 * entry and processes the queue again. currentTransition_ serves as the busy flag throughout, and
 * the rotation answers depend on it too.
 */
#include "ViewControllers/QVViewController.h"

#include "Foundation/NSException.h"
#include "Foundation/NSString.h"
#include "ObjC/Methods.h"
#include "ObjC/ObjCClass.h"
#include "Themes/QVTheme.h"
#include "ViewControllers/ViewControllerContaining/UIViewController+QVViewControllerContaining.h"

OBJC_REGISTER_CLASS(QVViewController, UIViewController);

using namespace UIViewController_QVViewControllerContaining;

QVViewController::QVViewController() = default;

QVViewController::QVViewController(std::string nibName, std::shared_ptr<NSBundle> bundle)
    : UIViewController(std::move(nibName), std::move(bundle)) {}

QVViewController::~QVViewController() {
    // Only the base's hook can run here: subclasses are already gone, their destructors let go of
    // their own views.
    QVViewController::releaseViews();
}

void QVViewController::viewDidUnload() { releaseViews(); }

void QVViewController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    visible_ = true;
}

void QVViewController::viewDidDisappear(bool animated) {
    visible_ = false;
    UIViewController::viewDidDisappear(animated);
}

bool QVViewController::shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation) const {
    if (!currentTransition_) return true;
    return currentTransition_->shouldAllowInterfaceRotation();
}

bool QVViewController::shouldAutorotate() const {
    // When idle, this question is left to the base class, while the older one above answers true
    // by itself.
    if (!currentTransition_) return UIViewController::shouldAutorotate();
    return currentTransition_->shouldAllowInterfaceRotation();
}

void QVViewController::willRotateToInterfaceOrientation_duration(UIInterfaceOrientation orientation, double duration) {
    // Set before the base call, so the flag already holds during whatever the base does; the end
    // of the rotation clears it in the same order.
    rotating_ = true;
    UIViewController::willRotateToInterfaceOrientation_duration(orientation, duration);
}

void QVViewController::didRotateFromInterfaceOrientation(UIInterfaceOrientation from) {
    rotating_ = false;
    UIViewController::didRotateFromInterfaceOrientation(from);
}

// ---- Transitions

QVViewControllerTransitionRef QVViewController::transitionFromViewController_toViewController_transition_reverse(
    const std::shared_ptr<UIViewController>& from, const std::shared_ptr<UIViewController>& to, const QVTransitionRef& transition,
    bool reverse) {
    // A null `from` is not checked here. fireTransition asserts it when the transition's turn
    // comes.
    NSAssert(to != nullptr, "Invalid parameter not satisfying: %@", "toViewController");
    NSAssert(from != to, "fromViewController must not be equal to toViewController");
    return _transitionFromViewController_toViewController_transition_reverse(from, to, transition, reverse);
}

QVViewControllerTransitionRef QVViewController::_transitionFromViewController_toViewController_transition_reverse(
    const std::shared_ptr<UIViewController>& from, const std::shared_ptr<UIViewController>& to, const QVTransitionRef& transition,
    bool reverse) {
    // A replacement installed at run time takes over the whole call, including the copying and the
    // queueing.
    if (auto imp = objc::lookup<&QVViewController::_transitionFromViewController_toViewController_transition_reverse>(
            this, "_transitionFromViewController:toViewController:transition:reverse:"))
        return (*imp)(*this, from, to, transition, reverse);
    // The caller's object is a template: the queue runs a copy of it.
    QVTransitionRef copy;
    if (transition) {
        copy = transition->copyWithZone();
    } else {
        // A swap without a template still goes through the queue, so it keeps its place behind the
        // transitions already waiting.
        copy = std::make_shared<QVViewControllerTransition>();
        copy->setAnimated(false);
    }
    auto controllerTransition = std::dynamic_pointer_cast<QVViewControllerTransition>(copy);
    // This comes before the type check and the set-up, so the answer is null when the template is
    // not a controller transition, and otherwise a copy whose controllers and parent were not set
    // here.
    if (from == to) return controllerTransition;
    NSAssert(controllerTransition != nullptr,
             "To transition between two ViewControllers a subclass of UIViewControllerTransition must be used");
    // All of this must be set before addTransition, which begins the transition within the same
    // call when nothing else is running.
    controllerTransition->setFromViewController(from);
    controllerTransition->setToViewController(to);
    controllerTransition->setParentViewController(sharedController());
    controllerTransition->setReverse(reverse);
    addTransition(controllerTransition);
    return controllerTransition;
}

void QVViewController::addTransition(const QVViewControllerTransitionRef& transition) {
    pendingTransitions_.push_back(transition);
    processPendingTransitions();
}

void QVViewController::processPendingTransitions() {
    // The running transition's completion calls this method again, so a new entry only has to
    // wait.
    if (currentTransition_) return;
    if (!pendingTransitions_.empty()) {
        // The entry is marked as current before it fires, so one added meanwhile just queues. With
        // A running and B and C added, the queue holds A, B, C; A's completion erases A, and B is
        // then at the front.
        currentTransition_ = pendingTransitions_.front();
        fireTransition(currentTransition_);
        return;
    }
    if (isViewLoaded()) {
        viewIfLoaded()->setUserInteractionEnabled(true);
        // A rotation refused while the transitions ran may happen now.
        UIViewController::attemptRotationToDeviceOrientation();
    }
}

void QVViewController::fireTransition(const QVViewControllerTransitionRef& transition) {
    const auto& from = transition->fromViewController();
    // The touch lock and the hierarchy checks need a view, and an unloaded one is not loaded just
    // for them.
    if (isViewLoaded()) {
        viewIfLoaded()->setUserInteractionEnabled(false);
        if (from) {
            auto fromParent = qv_parentViewController(*from);
            NSAssert(fromParent.get() == this,
                     "QVViewControllerTransition Failed because: fromViewController.qv_parentViewController == %@ when it should be %@",
                     fromParent, static_cast<const UIViewController&>(*this));
            NSAssert(from->view()->isDescendantOfView(viewIfLoaded().get()),
                     "QVViewControllerTransition Failed because: %@'s view must be a descendant of %@'s view", *from,
                     static_cast<const UIViewController&>(*this));
        }
    }
    NSAssert(from != nullptr, "transition: %@ expected to have a fromViewController", *transition);
    NSAssert(transition->toViewController() != nullptr, "transition: %@ expected to have a toViewController", *transition);
    // The incoming controller is added before the transition begins, so it already has its parent
    // while the transition runs.
    qv_addChildViewController(*this, transition->toViewController());
    transition->beginTransition();
}

// ---- QVTransitionParent

bool QVViewController::shouldPerformChildTransition(QVTransition&) { return true; }
void QVViewController::childTransitionWillStart(QVTransition&) {}
void QVViewController::childTransitionDidStart(QVTransition&) {}

// The finished flag is not looked at: an interrupted or refused transition moves the queue on just
// as a finished one does.
void QVViewController::childTransitionDidComplete_finished(QVTransition& transition, bool) {
    // Keeps this controller alive while other code is called below. Unlike shared_from_this, this
    // gives null instead of throwing when no shared_ptr owns the controller.
    auto keep = weak_from_this().lock();
    transition.setParentViewController(nullptr);
    // Other kinds of transition have no incoming controller to tell and go straight on to the
    // queue.
    if (auto* controllerTransition = dynamic_cast<QVViewControllerTransition*>(&transition))
        if (const auto& to = controllerTransition->toViewController()) to->didMoveToParentViewController(this);
    // From here on only the address is compared, because the reset and the erase may release the
    // last references to the transition.
    const QVTransition* ended = &transition;
    if (currentTransition_.get() == ended) currentTransition_.reset();
    std::erase_if(pendingTransitions_, [ended](const auto& t) { return t.get() == ended; });
    // Starts the next entry from within this completion, or gives touches back if none is left. If
    // a different transition is still current, it does nothing.
    processPendingTransitions();
}
