#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Foundation/Value.h"

// Base64 text of the standard alphabet ("A-Za-z0-9+/") with "=" padding.
namespace NSData_Base64 {

// Decodes leniently: white space and "=" are skipped wherever they stand, so the padding is
// optional. Any other character outside the alphabet (non-ASCII included), or a final group of a
// single letter, gives nothing. Empty text gives empty data.
std::optional<Value::Data> dataWithBase64EncodedString(std::string_view text);

// The text of the bytes, padded with "=" to a multiple of four characters, without line breaks;
// "" for empty data.
std::string base64Encoding(const Value::Data& data);

}  // namespace NSData_Base64
