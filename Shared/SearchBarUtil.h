#pragma once

#include <memory>
#include <string>

#include "CoreGraphics/CGGeometry.h"
#include "UIKit/UIColor.h"
#include "UIKit/UIImage.h"

class UISearchBar;

// The application's search bar: a minimal black bar tinted with the accent colour, whose field is a
// dark rounded slab with white text and placeholder. Used by every screen that offers a search.
class SearchBarUtil {
public:
    // Corner radius of the field's background, in points.
    static constexpr CGFloat kFieldCornerRadius = 4;

    static std::shared_ptr<UISearchBar> createSearchBar_withPlaceholder(CGRect frame, const std::string& placeholder);
    // An 8-point-wide slab of the colour, `height` points high at the main screen's scale, with rounded
    // corners; only its middle stretches sideways, so the corners keep their shape at any width.
    static UIImageRef searchBackgroundImage_forHeight(const UIColorRef& color, CGFloat height);
};
