#pragma once

#include "CoreGraphics/CGGeometry.h"
#include "UIKit/UIBarItem.h"
#include "UIKit/UIColor.h"

class UINavigationBar;

// The backdrop of the bars (not a platform interface). A translucent bar without a background image
// blurs what lies behind it (its layer is a CABackdropLayer) under a tint, so content scrolled under
// a bar never reads through as text over text.

// The blur of a translucent bar, in points.
inline constexpr CGFloat kUIBarBackdropBlurRadius = 20;

// The tint drawn over the blur: the bar tint colour at 85 %, else the backdrop view's light tint, or
// its dark tint for the black styles.
UIColorRef UIBarBackdropTint(UIBarStyle style, const UIColorRef& barTintColor);

// A navigation bar placed below the status strip blurs and tints what lies under the strip too, as
// one band: `height` is how far above the bar its backdrop reaches (0: not at all). Its navigation
// controller sets it whenever it places the bar.
void UINavigationBarSetBackdropExtensionAbove(UINavigationBar& bar, CGFloat height);
