/*
 * Sets the incoming view transparent before the base class opens its animation block, so that the
 * opacity changes performTransition makes inside that block are animated.
 */
#include "Transitions/QVCrossfadeTransition.h"

#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(QVCrossfadeTransition, QVViewControllerTransition);

void QVCrossfadeTransition::prepareTransition() {
    QVViewControllerTransition::prepareTransition();
    if (auto to = toView()) to->setAlpha(0);
}

void QVCrossfadeTransition::performTransition() {
    if (auto to = toView()) to->setAlpha(1);
    if (auto from = fromView()) from->setAlpha(0);
}

void QVCrossfadeTransition::cleanupTransition() {
    if (auto from = fromView()) from->setAlpha(1);
    QVViewControllerTransition::cleanupTransition();
}
