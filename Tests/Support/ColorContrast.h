#pragma once

#include <algorithm>
#include <cmath>

#include "UIKit/UIColor.h"
#include "UIKit/UIView.h"

// How well one colour reads on another: WCAG's relative luminance and contrast ratio (1 to 21), for
// tests that check a text colour against what is drawn behind it.
namespace color_contrast {

// The relative luminance of an opaque colour (RGB or grey).
inline double luminance(const UIColor& color) {
    CGFloat rgb[3] = {0, 0, 0}, alpha = 1;
    if (!color.getRed_green_blue_alpha(&rgb[0], &rgb[1], &rgb[2], &alpha)) {
        CGFloat white = 0;
        color.getWhite_alpha(&white, &alpha);
        rgb[0] = rgb[1] = rgb[2] = white;
    }
    double linear[3];
    for (int i = 0; i < 3; ++i)
        linear[i] = rgb[i] <= 0.03928 ? rgb[i] / 12.92 : std::pow((rgb[i] + 0.055) / 1.055, 2.4);
    return 0.2126 * linear[0] + 0.7152 * linear[1] + 0.0722 * linear[2];
}

inline double contrast(const UIColor& a, const UIColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colour drawn behind a view: its nearest ancestor's (or its own) opaque background.
inline UIColorRef backdropOf(UIView* view) {
    for (; view; view = view->superview()) {
        const UIColorRef color = view->backgroundColor();
        CGFloat r, g, b, a = 0, w;
        if (color && (color->getRed_green_blue_alpha(&r, &g, &b, &a) || color->getWhite_alpha(&w, &a)) && a >= 1) return color;
    }
    return nullptr;
}

}  // namespace color_contrast
