#pragma once

#include <memory>

#include "CoreGraphics/CGGeometry.h"
#include "Foundation/NSObject.h"

enum NSTextAlignment {
    NSTextAlignmentLeft = 0,
    NSTextAlignmentCenter = 1,
    NSTextAlignmentRight = 2,
    NSTextAlignmentJustified = 3,
    NSTextAlignmentNatural = 4,
};

enum NSLineBreakMode {
    NSLineBreakByWordWrapping = 0,
    NSLineBreakByCharWrapping,
    NSLineBreakByClipping,
    NSLineBreakByTruncatingHead,
    NSLineBreakByTruncatingTail,
    NSLineBreakByTruncatingMiddle,
};

// Layout of the paragraphs of a text. The mutable variant is the same class; its setters are used
// before the style is shared.
class NSParagraphStyle : public NSObject {
public:
    static std::shared_ptr<NSParagraphStyle> defaultParagraphStyle();
    std::shared_ptr<NSParagraphStyle> mutableCopy() const;

    NSTextAlignment alignment() const { return alignment_; }
    NSLineBreakMode lineBreakMode() const { return lineBreakMode_; }
    CGFloat lineSpacing() const { return lineSpacing_; }
    CGFloat paragraphSpacing() const { return paragraphSpacing_; }
    CGFloat paragraphSpacingBefore() const { return paragraphSpacingBefore_; }
    // Line heights: a line is its font's natural height times the multiple (0: 1), then at least the
    // minimum and at most the maximum (0: no bound); the text is centred in any extra space.
    CGFloat lineHeightMultiple() const { return lineHeightMultiple_; }
    CGFloat minimumLineHeight() const { return minimumLineHeight_; }
    CGFloat maximumLineHeight() const { return maximumLineHeight_; }

    void setAlignment(NSTextAlignment v) { alignment_ = v; }
    void setLineBreakMode(NSLineBreakMode v) { lineBreakMode_ = v; }
    void setLineSpacing(CGFloat v) { lineSpacing_ = v; }
    void setParagraphSpacing(CGFloat v) { paragraphSpacing_ = v; }
    void setParagraphSpacingBefore(CGFloat v) { paragraphSpacingBefore_ = v; }
    void setLineHeightMultiple(CGFloat v) { lineHeightMultiple_ = v; }
    void setMinimumLineHeight(CGFloat v) { minimumLineHeight_ = v; }
    void setMaximumLineHeight(CGFloat v) { maximumLineHeight_ = v; }
    // The height of a line of a font whose natural line height is `natural`, under these rules.
    CGFloat lineHeightForNaturalHeight(CGFloat natural) const;

private:
    NSTextAlignment alignment_ = NSTextAlignmentNatural;
    NSLineBreakMode lineBreakMode_ = NSLineBreakByWordWrapping;
    CGFloat lineSpacing_ = 0, paragraphSpacing_ = 0, paragraphSpacingBefore_ = 0;
    CGFloat lineHeightMultiple_ = 0, minimumLineHeight_ = 0, maximumLineHeight_ = 0;
};
using NSMutableParagraphStyle = NSParagraphStyle;
