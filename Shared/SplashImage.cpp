/*
 * Equality, hashing and key lookup all go through the image type alone, so a descriptor without a
 * URL matches a full one of the same type.
 */
#include "SplashImage.h"

#include <functional>
#include <string>

#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(SplashImage, NSObject);

std::shared_ptr<SplashImage> SplashImage::splashImageWithType(int64_t type) {
    auto image = std::make_shared<SplashImage>();
    image->setImageType(type);
    return image;
}

bool SplashImage::isEqual(const Value& other) const {
    if (const auto text = other.asString()) return *text == std::to_string(imageType_);
    auto image = other.asObject<SplashImage>();
    return image && image->imageType_ == imageType_;
}

// Hashes the decimal text because isEqual also accepts that text: type 2 equals "2".
size_t SplashImage::hash() const { return std::hash<std::string>()(std::to_string(imageType_)); }

Value SplashImage::valueForKey(std::string_view key) const {
    if (key == std::to_string(imageType_)) {
        if (auto self = std::const_pointer_cast<NSObject>(weak_from_this().lock())) return Value(self);
    }
    return Value();
}
