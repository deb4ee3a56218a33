#pragma once

#include <memory>
#include <string>

#include "CoreGraphics/CGGeometry.h"
#include "Foundation/NSObject.h"

// A font at a size in points. Names map to installed families through fontconfig: the system font
// and the Helvetica and Arial families are Liberation Sans, Times and Georgia Liberation Serif,
// Courier and Menlo Liberation Mono; a "-Bold", "-Italic", "-Medium"... suffix picks the face.
class UIFont : public NSObject {
public:
    enum class Weight : int { Light = 300, Regular = 400, Medium = 500, Semibold = 600, Bold = 700 };

    static std::shared_ptr<UIFont> systemFontOfSize(CGFloat size);
    static std::shared_ptr<UIFont> boldSystemFontOfSize(CGFloat size);
    static std::shared_ptr<UIFont> italicSystemFontOfSize(CGFloat size);
    // nullptr for an empty name.
    static std::shared_ptr<UIFont> fontWithName_size(const std::string& name, CGFloat size);
    std::shared_ptr<UIFont> fontWithSize(CGFloat size) const;

    const std::string& fontName() const { return fontName_; }
    // The installed family that draws this font.
    const std::string& familyName() const { return family_; }
    CGFloat pointSize() const { return pointSize_; }
    Weight weight() const { return weight_; }
    bool isItalic() const { return italic_; }

    // Metrics in points: ascender above the baseline (positive), descender below (negative).
    CGFloat ascender() const { return ascender_; }
    CGFloat descender() const { return descender_; }
    CGFloat capHeight() const { return capHeight_; }
    CGFloat xHeight() const { return xHeight_; }
    CGFloat leading() const { return leading_; }
    CGFloat lineHeight() const { return ascender_ - descender_ + leading_; }

    bool isEqual(const Value& other) const override;
    size_t hash() const override;
    std::string description() const override;

    UIFont(std::string fontName, std::string family, Weight weight, bool italic, CGFloat pointSize);

private:
    std::string fontName_, family_;
    Weight weight_;
    bool italic_;
    CGFloat pointSize_;
    CGFloat ascender_ = 0, descender_ = 0, capHeight_ = 0, xHeight_ = 0, leading_ = 0;
};
using UIFontRef = std::shared_ptr<UIFont>;
