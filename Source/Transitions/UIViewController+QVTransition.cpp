/*
 * Passes a transition's prepare and cleanup calls down a tree of view controllers. At each
 * controller the free functions choose: one that implements QVTransitionPreparing handles the call
 * itself, otherwise its children are visited in list order. The default hooks also go on to the
 * children, so a controller replacing a hook decides whether its subtree hears the call.
 */
#include "Transitions/UIViewController+QVTransition.h"

#include "ViewControllers/ViewControllerContaining/UIViewController+QVViewControllerContaining.h"

namespace UIViewController_QVTransition {

void prepareChildrenForTransition(UIViewController& controller, QVTransition& transition) {
    // A copy: a hook may change the children while the tree hears the call.
    const auto children = UIViewController_QVViewControllerContaining::qv_childViewControllers(controller);
    for (const auto& child : children) prepareForTransition(*child, transition);
}

void cleanupChildrenAfterTransition(UIViewController& controller, QVTransition& transition) {
    // Read afresh, so a child added during the transition gets cleanup without having had prepare.
    const auto children = UIViewController_QVViewControllerContaining::qv_childViewControllers(controller);
    for (const auto& child : children) cleanupAfterTransition(*child, transition);
}

void prepareForTransition(UIViewController& controller, QVTransition& transition) {
    if (auto* hooks = dynamic_cast<QVTransitionPreparing*>(&controller))
        hooks->prepareForTransition(transition);
    else
        prepareChildrenForTransition(controller, transition);
}

void cleanupAfterTransition(UIViewController& controller, QVTransition& transition) {
    if (auto* hooks = dynamic_cast<QVTransitionPreparing*>(&controller))
        hooks->cleanupAfterTransition(transition);
    else
        cleanupChildrenAfterTransition(controller, transition);
}

} // namespace UIViewController_QVTransition

void QVTransitionPreparing::prepareForTransition(QVTransition& transition) {
    // Goes straight to the children: calling the free prepareForTransition on this controller
    // would find the hook again and recurse without end.
    if (auto* controller = dynamic_cast<UIViewController*>(this))
        UIViewController_QVTransition::prepareChildrenForTransition(*controller, transition);
}

void QVTransitionPreparing::cleanupAfterTransition(QVTransition& transition) {
    if (auto* controller = dynamic_cast<UIViewController*>(this))
        UIViewController_QVTransition::cleanupChildrenAfterTransition(*controller, transition);
}
