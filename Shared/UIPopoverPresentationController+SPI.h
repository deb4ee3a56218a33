#pragma once

#include <cstdint>

#include "UIKit/UIPopoverPresentationController.h"

namespace UIPopoverPresentationController_SPI {

// The platform's private background style of the popover (UIPopoverBackgroundStyle...).
inline void spi_setPopoverBackgroundStyle(UIPopoverPresentationController& presentation, int64_t style) {
    presentation._setPopoverBackgroundStyle(style);
}

}  // namespace UIPopoverPresentationController_SPI
