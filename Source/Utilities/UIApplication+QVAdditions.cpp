/*
 * Gives layouts one status bar thickness: a 320 by 20 frame and a 20 by 480 one both yield 20.
 */
#include "UIApplication+QVAdditions.h"

#include <algorithm>

namespace UIApplication_QVAdditions {

CGFloat statusBarHeight(const UIApplication& application) {
    const CGRect frame = application.statusBarFrame();
    if (CGRectEqualToRect(frame, CGRectZero)) return 20;
    return std::min(frame.size.width, frame.size.height);
}

}  // namespace UIApplication_QVAdditions
