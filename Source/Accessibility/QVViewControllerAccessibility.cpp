// QVViewController: once a child transition starts, the reader is told the screen changed, a
// moment later, when the new child's views are in place.
#include "Accessibility/QVAccessibilitySafeCategory.h"
#include "Dispatch/Dispatch.h"
#include "ViewControllers/QVViewController.h"

namespace {

// Multiplied by 1e9 below, because dispatch_time counts in nanoseconds: 0.25 becomes 250,000,000.
constexpr double kQVAXTransitionSettleSeconds = 0.25;

}  // namespace

QVAX_SAFE_CATEGORY(QVViewControllerAccessibility, "QVViewController") {
    const ObjCClass* holder = category.holder();
    category.method<&QVViewController::_transitionFromViewController_toViewController_transition_reverse>(
        "_transitionFromViewController:toViewController:transition:reverse:",
        [holder](QVViewController& controller, const std::shared_ptr<UIViewController>& from,
                 const std::shared_ptr<UIViewController>& to, const QVTransitionRef& transition, bool reverse) {
            // The original transition runs first and its result is returned untouched, so callers
            // see no difference.
            auto result = objc::callSuper<&QVViewController::_transitionFromViewController_toViewController_transition_reverse>(
                holder, "_transitionFromViewController:toViewController:transition:reverse:", controller, from, to, transition,
                reverse);
            // The wait does not block the caller: the post is queued on the main queue, where
            // UIKit work belongs. The block captures nothing, so it neither keeps the controllers
            // alive nor depends on them still existing when it runs. Each transition queues its
            // own post, even when several start within the delay.
            dispatch_after(dispatch_time(DISPATCH_TIME_NOW, static_cast<int64_t>(kQVAXTransitionSettleSeconds * 1e9)),
                           dispatch_get_main_queue(), [] { UIAccessibilityPostNotification(UIAccessibilityScreenChangedNotification); });
            return result;
        });
}
