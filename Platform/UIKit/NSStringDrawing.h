#pragma once

#include <string>

#include "UIKit/NSAttributedString.h"

// Measuring and drawing plain strings with one set of attributes, into the current context.
namespace NSStringDrawing {
CGSize sizeWithAttributes(const std::string& string, const NSAttributes& attributes);
CGRect boundingRectWithSize_options_attributes_context(const std::string& string, CGSize size,
                                                       NSStringDrawingOptions options, const NSAttributes& attributes,
                                                       NSStringDrawingContext* context);
void drawAtPoint_withAttributes(const std::string& string, CGPoint point, const NSAttributes& attributes);
void drawInRect_withAttributes(const std::string& string, CGRect rect, const NSAttributes& attributes);
} // namespace NSStringDrawing
