/*
 * Settles the room an attachment takes and wraps it in a string for the layout.
 */
#include "UIKit/NSTextAttachment.h"

#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(NSTextAttachment, NSObject);

CGRect NSTextAttachment::effectiveBounds() const {
    // One positive side keeps the set bounds, so 20 by 0 stays; with neither, an image's size
    // replaces them and their origin is dropped.
    if (bounds_.size.width > 0 || bounds_.size.height > 0 || !image_) return bounds_;
    return CGRectMake(0, 0, image_->size().width, image_->size().height);
}

std::shared_ptr<NSAttributedString> NSTextAttachment::attributedStringWithAttachment(
    const std::shared_ptr<NSTextAttachment>& attachment) {
    NSAttributes attributes;
    if (attachment) attributes.set(NSAttachmentAttributeName, Value(std::static_pointer_cast<NSObject>(attachment)));
    return std::make_shared<NSAttributedString>(NSAttachmentCharacterUTF8, std::move(attributes));
}
