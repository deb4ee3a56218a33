/*
 * Backs a sheet entry whose behaviour is supplied as blocks: with no condition the entry counts as
 * available, and with no action block performing it does nothing.
 */
#include "Actions/QVAction.h"

#include "ObjC/ObjCClass.h"
#include "UIKit/UIImage.h"

OBJC_REGISTER_CLASS(QVAction, NSObject).property("title", &QVAction::title);

QVAction::QVAction(std::string title, std::shared_ptr<UIImage> icon) : title_(std::move(title)), icon_(std::move(icon)) {}

bool QVAction::isAvailableForController(QVActionController& controller) const {
    // The left side is tested first, so an unset condition is not called.
    return !condition_ || condition_(controller);
}

void QVAction::performWithController_sender(QVActionController& controller, const std::shared_ptr<NSObject>& sender) const {
    // A copy: the block may replace this action's blocks while it runs.
    if (auto block = action_) block(controller, sender);
}

std::string QVAction::description() const { return "<QVAction \"" + title_ + "\">"; }
