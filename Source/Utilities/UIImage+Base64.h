#pragma once

#include <optional>
#include <string>

// Bundle images as data URLs, for HTML built in code.
namespace UIImage_Base64 {

// "data:image/png;base64," followed by the named bundle image (UIImage::imageNamed) as PNG in base64;
// nothing when there is no such image or it cannot be encoded.
std::optional<std::string> base64ImageNamed(const std::string& name);

}  // namespace UIImage_Base64
