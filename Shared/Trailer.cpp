/*
 * Registers the trailer class and supplies its factory and its printed form.
 */
#include "Trailer.h"

#include "Foundation/NSString.h"
#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(Trailer, NSObject);

std::shared_ptr<Trailer> Trailer::initWithVideos_withImageLink_withTitle_withHD_withExclusive(
    std::shared_ptr<Videos> videos, std::shared_ptr<NSURL> imageLink, std::string title, bool hd, bool exclusive) {
    // The length and posting date are not parameters: they keep their defaults until the caller
    // sets them.
    auto t = std::make_shared<Trailer>();
    t->videos_ = std::move(videos);
    t->imageLink_ = std::move(imageLink);
    t->title_ = std::move(title);
    t->isHD_ = hd;
    t->isExclusive_ = exclusive;
    return t;
}

std::string Trailer::description() const {
    // Gives class name, address and title.
    return NSString::stringWithFormat("<%@:%p %@>", className(), static_cast<const void*>(this), title_);
}
