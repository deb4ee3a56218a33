#pragma once

#include "Accessibility/QVAccessibilityHelpers.h"

// A strip's cell that the reader moves to asks it to read the strip again, so the cells scrolled in
// with it are read too.
inline void PJAXForceLayoutUpdate() {
    UIAccessibilityPostNotification(UIAccessibilityLayoutChangedNotification, Value(std::string(kQVAXForceUpdateToken)));
}
