#include "UIKit/NSParagraphStyle.h"

std::shared_ptr<NSParagraphStyle> NSParagraphStyle::defaultParagraphStyle() {
    static const auto* style = new std::shared_ptr<NSParagraphStyle>(std::make_shared<NSParagraphStyle>());
    return *style;
}

std::shared_ptr<NSParagraphStyle> NSParagraphStyle::mutableCopy() const {
    auto copy = std::make_shared<NSParagraphStyle>();
    copy->alignment_ = alignment_;
    copy->lineBreakMode_ = lineBreakMode_;
    copy->lineSpacing_ = lineSpacing_;
    copy->paragraphSpacing_ = paragraphSpacing_;
    copy->paragraphSpacingBefore_ = paragraphSpacingBefore_;
    return copy;
}
