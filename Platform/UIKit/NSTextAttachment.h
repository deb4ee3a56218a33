#pragma once

#include <memory>

#include "CoreGraphics/CGGeometry.h"
#include "Foundation/NSObject.h"
#include "UIKit/NSAttributedString.h"
#include "UIKit/UIImage.h"

// The text-attribute key of an attachment (an NSTextAttachment object). The text under it is one
// object replacement character (U+FFFC) per attachment.
inline constexpr const char* NSAttachmentAttributeName = "NSAttachment";

// An image inside attributed text. The text layout gives it the width of its bounds and draws the
// image in them, the bounds' origin measured from the start of its place on the line and upward from
// the baseline (a negative y drops the image below the baseline). Zero bounds mean the image's own
// size sitting on the baseline; an attachment without an image takes the room of its bounds and
// draws nothing.
class NSTextAttachment : public NSObject {
public:
    NSTextAttachment() = default;

    const UIImageRef& image() const { return image_; }
    void setImage(UIImageRef image) { image_ = std::move(image); }
    CGRect bounds() const { return bounds_; }
    void setBounds(CGRect bounds) { bounds_ = bounds; }
    // The bounds the layout uses: the bounds, or the image's size at the origin when they are empty.
    CGRect effectiveBounds() const;

    // The one-character string that carries the attachment.
    static std::shared_ptr<NSAttributedString> attributedStringWithAttachment(const std::shared_ptr<NSTextAttachment>& attachment);

private:
    UIImageRef image_;
    CGRect bounds_{};
};
using NSTextAttachmentRef = std::shared_ptr<NSTextAttachment>;

// U+FFFC in UTF-8.
inline constexpr const char* NSAttachmentCharacterUTF8 = "\xEF\xBF\xBC";
