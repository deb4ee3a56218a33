#pragma once

#include "UIKit/UIAlertController.h"

namespace UIAlertAction_SPI {

// The check mark the platform can show beside an action of an action sheet.
inline bool spi_isChecked(const UIAlertAction& action) { return action._isChecked(); }
inline void spi_setChecked(UIAlertAction& action, bool checked) { action._setChecked(checked); }

}  // namespace UIAlertAction_SPI
