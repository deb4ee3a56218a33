#pragma once

#include "Foundation/NSNotification.h"
#include "CoreGraphics/CGGeometry.h"

// The insets of a tablet showtimes pane under the navigation bar and over the tab bar, taller by the
// keyboard while it is up. The keyboard's frame is in screen coordinates that do not turn with the
// interface, so in landscape its height on screen is the rectangle's width.
struct ShowtimesKeyboardInsets {
    static constexpr CGFloat kTop = 64;
    // The tab bar: 54 on a tablet, 49 elsewhere.
    static CGFloat barHeight();
    // For UIKeyboardDidShowNotification (shown) or UIKeyboardDidHideNotification.
    static UIEdgeInsets insetsForKeyboardNotification(const NSNotification& notification, bool shown);
};
