#pragma once

#include <memory>
#include <string>
#include <vector>

#include "CoreGraphics/CGGeometry.h"
#include "Foundation/NSObject.h"
#include "Foundation/Value.h"

// Text attributes: keys below, values objects (UIFont, UIColor, NSParagraphStyle) or numbers.
using NSAttributes = ValueDictionary;
inline constexpr const char* NSFontAttributeName = "NSFont";
inline constexpr const char* NSForegroundColorAttributeName = "NSColor";
inline constexpr const char* NSParagraphStyleAttributeName = "NSParagraphStyle";
inline constexpr const char* NSKernAttributeName = "NSKern";
// A link: the target's absolute URL string.
inline constexpr const char* NSLinkAttributeName = "NSLink";

using NSStringDrawingOptions = unsigned;
inline constexpr NSStringDrawingOptions NSStringDrawingUsesLineFragmentOrigin = 1 << 0;
inline constexpr NSStringDrawingOptions NSStringDrawingUsesFontLeading = 1 << 1;
inline constexpr NSStringDrawingOptions NSStringDrawingUsesDeviceMetrics = 1 << 3;
inline constexpr NSStringDrawingOptions NSStringDrawingTruncatesLastVisibleLine = 1 << 5;

// Extra limits for measuring and drawing. maximumNumberOfLines (0: no limit) is this layer's own
// addition, for labels.
struct NSStringDrawingContext {
    CGFloat minimumScaleFactor = 0;
    CGFloat actualScaleFactor = 1;
    CGRect totalBounds{};
    int maximumNumberOfLines = 0;
};

// A string with attributes over ranges of it. Ranges count bytes of the UTF-8 text. Text without a
// font is in Helvetica 12, without a colour black. The mutable variant is the same class.
class NSAttributedString : public NSObject {
public:
    struct Range {
        size_t location = 0;
        size_t length = 0;
    };
    struct Run {
        Range range;
        NSAttributes attributes;
    };

    explicit NSAttributedString(std::string string = {}, NSAttributes attributes = {});
    // A string with its runs at once (for building long texts without re-merging at every step).
    // Runs are taken in order and clamped to the string; any part no run covers has no attributes.
    NSAttributedString(std::string string, const std::vector<Run>& runs);

    const std::string& string() const { return string_; }
    size_t length() const { return string_.size(); }
    const std::vector<Run>& runs() const { return runs_; }
    // The attributes at a byte index; empty past the end.
    NSAttributes attributesAtIndex_effectiveRange(size_t index, Range* effectiveRange = nullptr) const;

    void addAttribute_value_range(const std::string& name, Value value, Range range);
    void addAttributes_range(const NSAttributes& attributes, Range range);
    void setAttributes_range(const NSAttributes& attributes, Range range);
    void appendAttributedString(const NSAttributedString& other);
    // The part of the string in the range (clamped to the string), with its attributes.
    std::shared_ptr<NSAttributedString> attributedSubstringFromRange(Range range) const;
    // Replaces the range (clamped to the string) by the other string with its attributes.
    void replaceCharactersInRange_withAttributedString(Range range, const NSAttributedString& other);

    CGSize size() const;
    CGRect boundingRectWithSize_options_context(CGSize size, NSStringDrawingOptions options,
                                                NSStringDrawingContext* context) const;
    void drawAtPoint(CGPoint point) const;
    void drawInRect(CGRect rect) const;
    void drawWithRect_options_context(CGRect rect, NSStringDrawingOptions options, NSStringDrawingContext* context) const;

    bool isEqual(const Value& other) const override;
    std::string description() const override { return string_; }

private:
    void splitAt(size_t index);
    void merge();

    std::string string_;
    std::vector<Run> runs_;
};
using NSMutableAttributedString = NSAttributedString;
