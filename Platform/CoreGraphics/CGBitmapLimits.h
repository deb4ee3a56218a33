#pragma once

#include <cstddef>

#include "CoreGraphics/CGGeometry.h"

// Bitmaps beyond this many pixels, or wider or taller than kCGImageMaxSide, are refused (nullptr)
// rather than risking the process's memory.
inline constexpr size_t kCGBitmapMaxPixels = size_t(1) << 28;

// The largest scale, at most `scale`, at which `size` (points) makes a bitmap that is not refused: the
// pixels are the size times the scale, rounded up. `scale` itself when it fits or the size is empty.
CGFloat CGBitmapContextFittingScale(CGSize size, CGFloat scale);
