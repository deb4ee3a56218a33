#pragma once

#include <cstdint>

#include "UIKit/UIPopoverController.h"

namespace UIPopoverController_PJAdditions {

// Gives the popover's content a private background style (the genre popovers use 7) through its
// popover presentation controller. Nothing happens where the platform has no popover presentation
// controller class, or the popover no content.
void pj_setPopoverBackgroundStyle(UIPopoverController& popover, int64_t style);

}  // namespace UIPopoverController_PJAdditions
