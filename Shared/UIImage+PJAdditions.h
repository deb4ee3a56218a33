#pragma once

#include "UIKit/UIImage.h"

namespace UIImage_PJAdditions {

// A copy of the image redrawn into a bitmap of its pixel width and height, 8 bits per component,
// device RGB, premultiplied alpha first, 32-bit little-endian: the layout the renderer draws from
// without converting, so the first drawing on the main thread costs no decoding. Scale 1. nullptr
// for no image, an image without a bitmap, or a bitmap context that cannot be made (a side of 0 or
// beyond the drawing limits). Safe on any thread.
UIImageRef pj_decodedImage(const UIImageRef& image);

}  // namespace UIImage_PJAdditions
