/*
 * Measures and draws plain strings by wrapping each in a temporary NSAttributedString and
 * forwarding the call to it. Nothing is kept between calls, so measuring a string and then drawing
 * it builds that object twice.
 */
#include "UIKit/NSStringDrawing.h"

#include "UIKit/TextLayout.h"
#include "UIKit/UIGraphics.h"

namespace NSStringDrawing {

CGSize sizeWithAttributes(const std::string& string, const NSAttributes& attributes) {
    return NSAttributedString(string, attributes).size();
}

CGRect boundingRectWithSize_options_attributes_context(const std::string& string, CGSize size,
                                                       NSStringDrawingOptions options, const NSAttributes& attributes,
                                                       NSStringDrawingContext* context) {
    return NSAttributedString(string, attributes).boundingRectWithSize_options_context(size, options, context);
}

void drawAtPoint_withAttributes(const std::string& string, CGPoint point, const NSAttributes& attributes) {
    // The temporary lives until the end of this statement, so it outlasts the drawing call.
    NSAttributedString(string, attributes).drawAtPoint(point);
}

void drawInRect_withAttributes(const std::string& string, CGRect rect, const NSAttributes& attributes) {
    NSAttributedString(string, attributes).drawInRect(rect);
}

} // namespace NSStringDrawing
