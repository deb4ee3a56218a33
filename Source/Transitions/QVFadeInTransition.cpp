/*
 * Animates only the incoming view's opacity, from the 0 set in preparation to the 1 set inside the
 * animation block.
 */
#include "Transitions/QVFadeInTransition.h"

#include "ObjC/ObjCClass.h"
#include "QuartzCore/CALayer.h"
#include "UIKit/UIScreen.h"

OBJC_REGISTER_CLASS(QVFadeInTransition, QVViewControllerTransition);

void QVFadeInTransition::prepareTransition() {
    QVViewControllerTransition::prepareTransition();
    if (auto to = toView()) {
        to->setAlpha(0);
        to->layer()->setShouldRasterize(true);
        // A layer's rasterization scale is 1 by default, which would look blurred on a 2x screen.
        to->layer()->setRasterizationScale(UIScreen::mainScreen()->scale());
    }
}

void QVFadeInTransition::performTransition() {
    if (auto to = toView()) to->setAlpha(1);
}

void QVFadeInTransition::cleanupTransition() {
    if (auto from = fromView()) from->setAlpha(1);
    if (auto to = toView()) to->layer()->setShouldRasterize(false);
    QVViewControllerTransition::cleanupTransition();
}
