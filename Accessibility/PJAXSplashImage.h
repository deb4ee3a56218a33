#pragma once

#include "Accessibility/QVAccessibilityHelpers.h"
#include "Foundation/NSString.h"
#include "PJAccessibilitySupport.h"
#include "UIKit/UIView.h"

// A movie page's large picture is a button that speaks the movie's title ("Featured movie, ...") and
// plays the latest trailer, as a tap on it does.
inline void PJAXMakeSplashButton(UIView& splash, const std::string& title) {
    splash.setIsAccessibilityElement(true);
    splash.setAccessibilityTraits(UIAccessibilityTraitButton);
    splash.setAccessibilityHint(PJAXPlainLocString("splash.movie.play.hint"));
    if (const auto format = PJAXLocString("splash.movie.label")) splash.setAccessibilityLabel(NSString::stringWithFormat(*format, title));
}
