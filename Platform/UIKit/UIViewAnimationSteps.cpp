/*
 * Writes each view's start frame and alpha with animation off, then its end values in one
 * animation block that sets off from them; both passes use the step's view unchecked, so it must
 * not be null.
 */
#include "UIKit/UIViewAnimationSteps.h"

void UIViewRunAnimationSteps(const std::vector<UIViewAnimationStep>& steps, double duration, UIView::Completion completion) {
    UIView::performWithoutAnimation([&] {
        for (const auto& step : steps) {
            step.view->setFrame(step.from);
            step.view->setAlpha(step.fromAlpha);
        }
    });
    UIView::animateWithDuration_delay_options_animations_completion(
        duration, 0, UIViewAnimationOptionCurveEaseInOut,
        [&] {
            for (const auto& step : steps) {
                step.view->setFrame(step.to);
                step.view->setAlpha(step.toAlpha);
            }
        },
        std::move(completion));
}
