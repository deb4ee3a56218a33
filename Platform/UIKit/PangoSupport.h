#pragma once

// Pango helpers shared by the font and text code of this layer (needs the Pango headers).
#include <mutex>
#include <pango/pangocairo.h>

#include "UIKit/UIFont.h"

// A font description for the font; the caller frees it.
PangoFontDescription* UIFontCreatePangoDescription(const UIFont& font);
// The process's Pango context: 72 dots per inch (one unit per point), no hinting, so that
// measurements do not depend on the device's scale. Use it, and every layout made from it, only
// while holding UIKitTextMutex(): fontconfig and the font caches behind it are shared by all threads.
PangoContext* UIKitPangoContext();
// Contexts of the same fonts whose paragraphs all take one writing direction: for layouts that
// settle each paragraph's direction themselves (automatic direction off).
PangoContext* UIKitPangoContextForDirection(bool rightToLeft);
std::recursive_mutex& UIKitTextMutex();
