/*
 * Supplies the shared default paragraph style, copies of a style, and the line height a style
 * yields.
 */
#include "UIKit/NSParagraphStyle.h"

#include <algorithm>

// Callers share one object; the pointer is not deleted, so it stays valid during program exit.
std::shared_ptr<NSParagraphStyle> NSParagraphStyle::defaultParagraphStyle() {
    static const auto* style = new std::shared_ptr<NSParagraphStyle>(std::make_shared<NSParagraphStyle>());
    return *style;
}

// Copies field by field: a field added to the class must be added here or copies lose it.
std::shared_ptr<NSParagraphStyle> NSParagraphStyle::mutableCopy() const {
    auto copy = std::make_shared<NSParagraphStyle>();
    copy->alignment_ = alignment_;
    copy->lineBreakMode_ = lineBreakMode_;
    copy->lineSpacing_ = lineSpacing_;
    copy->paragraphSpacing_ = paragraphSpacing_;
    copy->paragraphSpacingBefore_ = paragraphSpacingBefore_;
    copy->lineHeightMultiple_ = lineHeightMultiple_;
    copy->minimumLineHeight_ = minimumLineHeight_;
    copy->maximumLineHeight_ = maximumLineHeight_;
    return copy;
}

// Zero means unset. The maximum is applied last and wins over the minimum: natural 20 with
// multiple 1.5 and maximum 24 gives 30, then 24.
CGFloat NSParagraphStyle::lineHeightForNaturalHeight(CGFloat natural) const {
    CGFloat height = lineHeightMultiple_ > 0 ? natural * lineHeightMultiple_ : natural;
    if (minimumLineHeight_ > 0) height = std::max(height, minimumLineHeight_);
    if (maximumLineHeight_ > 0) height = std::min(height, maximumLineHeight_);
    return height;
}
