#include "UIPopoverController+PJAdditions.h"

#include "ObjC/ObjCClass.h"
#include "UIPopoverPresentationController+SPI.h"

namespace UIPopoverController_PJAdditions {

void pj_setPopoverBackgroundStyle(UIPopoverController& popover, int64_t style) {
    // Older systems lay popovers out without a presentation controller and have no such style.
    if (!NSClassFromString("UIPopoverPresentationController")) return;
    const auto& content = popover.contentViewController();
    if (!content) return;
    if (auto presentation = content->popoverPresentationController())
        UIPopoverPresentationController_SPI::spi_setPopoverBackgroundStyle(*presentation, style);
}

}  // namespace UIPopoverController_PJAdditions
