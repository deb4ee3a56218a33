#pragma once

#include "UIKit/UINavigationController.h"

// The Featured tab's navigation controller: the orientations it allows are those of the screen on top.
class PJPassthroughNavController : public UINavigationController {
public:
    using UINavigationController::UINavigationController;
    UIInterfaceOrientationMask supportedInterfaceOrientations() const override;
};
