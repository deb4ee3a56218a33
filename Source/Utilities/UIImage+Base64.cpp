/*
 * Turns a bundle image into text that HTML can embed directly; a failed lookup or encoding ends
 * the chain before any text is built.
 */
#include "UIImage+Base64.h"

#include "NSData+Base64.h"
#include "UIKit/UIImage.h"

namespace UIImage_Base64 {

std::optional<std::string> base64ImageNamed(const std::string& name) {
    auto image = UIImage::imageNamed(name);
    if (!image) return std::nullopt;
    auto png = UIImagePNGRepresentation(image);
    if (!png) return std::nullopt;
    return "data:image/png;base64," + NSData_Base64::base64Encoding(*png);
}

}  // namespace UIImage_Base64
