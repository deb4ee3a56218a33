#pragma once

#include <memory>

#include "CoreGraphics/CGContext.h"

class UIImage;

// The calling thread's current drawing context: the top of its own stack of contexts.
CGContextRef UIGraphicsGetCurrentContext();
void UIGraphicsPushContext(const CGContextRef& context);
void UIGraphicsPopContext();

// Pushes a bitmap context of size points at scale (0: the main screen's) with the origin at the top
// left, y downward; not opaque means it starts fully transparent. A size without area pushes no
// drawable context (the current context is then nullptr) but must still be ended.
void UIGraphicsBeginImageContextWithOptions(CGSize size, bool opaque, CGFloat scale);
void UIGraphicsBeginImageContext(CGSize size);
// nullptr unless the current context is an image context.
std::shared_ptr<UIImage> UIGraphicsGetImageFromCurrentImageContext();
void UIGraphicsEndImageContext();
// The image of the current image context, then the context ended: its bitmap becomes the image's
// without a copy. nullptr (the context still ended) unless the current context is an image context.
std::shared_ptr<UIImage> UIGraphicsGetImageAndEndImageContext();

// Fill the rectangle with the current fill colour (copy mode for UIRectFill, like the platform's).
void UIRectFill(CGRect rect);
void UIRectFillUsingBlendMode(CGRect rect, CGBlendMode mode);
void UIRectClip(CGRect rect);
