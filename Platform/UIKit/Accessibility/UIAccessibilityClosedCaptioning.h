#pragma once

// Posted (NSNotificationCenter, no object) when the user's closed-caption setting changes.
inline constexpr char UIAccessibilityClosedCaptioningStatusDidChangeNotification[] =
    "UIAccessibilityClosedCaptioningStatusDidChangeNotification";

// Whether the user wants closed captions shown: MB_CLOSED_CAPTIONS=1 in the environment, or as set.
bool UIAccessibilityIsClosedCaptioningEnabled();
// Changes the setting; a change posts UIAccessibilityClosedCaptioningStatusDidChangeNotification.
void UIAccessibilitySetClosedCaptioningEnabled(bool enabled);
