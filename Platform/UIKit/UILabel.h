#pragma once

#include <memory>
#include <string>

#include "UIKit/NSAttributedString.h"
#include "UIKit/NSParagraphStyle.h"
#include "UIKit/UIFont.h"
#include "UIKit/UIView.h"

// Text drawn with the text functions of this layer: one font, colour, alignment and line-break mode,
// or an attributed text. The text is centred vertically in the bounds; numberOfLines 0 means no limit.
// With adjustsFontSizeToFitWidth, one-line text shrinks down to minimumScaleFactor to fit the width.
class UILabel : public UIView {
public:
    UILabel() : UILabel(CGRectZero) {}
    explicit UILabel(CGRect frame);

    const std::string& text() const { return text_; }
    void setText(std::string text);
    // The attributed text when one was set, else the text with the label's attributes.
    std::shared_ptr<NSAttributedString> attributedText() const;
    void setAttributedText(std::shared_ptr<NSAttributedString> text);
    const UIFontRef& font() const { return font_; }
    void setFont(UIFontRef font);
    const UIColorRef& textColor() const { return textColor_; }
    void setTextColor(UIColorRef color);
    const UIColorRef& highlightedTextColor() const { return highlightedTextColor_; }
    void setHighlightedTextColor(UIColorRef color);
    NSTextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(NSTextAlignment alignment);
    NSLineBreakMode lineBreakMode() const { return lineBreakMode_; }
    void setLineBreakMode(NSLineBreakMode mode);
    int numberOfLines() const { return numberOfLines_; }
    void setNumberOfLines(int lines);
    bool adjustsFontSizeToFitWidth() const { return adjustsFontSize_; }
    void setAdjustsFontSizeToFitWidth(bool adjusts);
    CGFloat minimumScaleFactor() const { return minimumScaleFactor_; }
    void setMinimumScaleFactor(CGFloat factor);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted);
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    const UIColorRef& shadowColor() const { return shadowColor_; }
    void setShadowColor(UIColorRef color);
    CGSize shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(CGSize offset);
    CGFloat preferredMaxLayoutWidth() const { return preferredMaxLayoutWidth_; }
    void setPreferredMaxLayoutWidth(CGFloat w) { preferredMaxLayoutWidth_ = w; }

    // The rectangle the text takes inside bounds with at most `lines` lines (0: any).
    virtual CGRect textRectForBounds_limitedToNumberOfLines(CGRect bounds, int lines) const;
    virtual void drawTextInRect(CGRect rect);
    CGSize sizeThatFits(CGSize size) const override;
    CGSize intrinsicContentSize() const override;
    void drawRect(CGRect rect) override;

    std::string accessibilityLabel() const override;
    UIAccessibilityTraits accessibilityTraits() const override;

private:
    std::shared_ptr<NSAttributedString> drawnText(CGFloat fontScale) const;
    void changed();

    std::string text_;
    std::shared_ptr<NSAttributedString> attributed_;
    UIFontRef font_;
    UIColorRef textColor_;
    UIColorRef highlightedTextColor_;
    UIColorRef shadowColor_;
    CGSize shadowOffset_{0, -1};
    NSTextAlignment alignment_ = NSTextAlignmentNatural;
    NSLineBreakMode lineBreakMode_ = NSLineBreakByTruncatingTail;
    int numberOfLines_ = 1;
    bool adjustsFontSize_ = false;
    CGFloat minimumScaleFactor_ = 0;
    bool highlighted_ = false, enabled_ = true;
    CGFloat preferredMaxLayoutWidth_ = 0;
    // The last size measured for plain text, by the width it was measured at.
    struct Measured {
        bool valid = false;
        CGFloat width = 0;
        CGSize size{0, 0};
    };
    mutable Measured measured_;
};
