#pragma once

#include "CoreGraphics/CGGeometry.h"
#include "UIKit/UIApplication.h"

namespace UIApplication_QVAdditions {

// The status bar's thickness in either orientation: the smaller side of its frame, or 20 while it is
// hidden (a zero frame), so layouts keep room for it.
CGFloat statusBarHeight(const UIApplication& application);

}  // namespace UIApplication_QVAdditions
