#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Foundation/Value.h"

// Hexadecimal text and digests of byte buffers. The letter case is part of the contract: stored
// names are built from md5() (upper case), while sha1() and hexString() write lower case.
namespace NSData_QVAdditions {

// Two hexadecimal digits (either case) per byte, high nibble first. An odd final digit is ignored and
// empty text gives empty data; a pair that is not two hexadecimal digits gives nothing.
std::optional<Value::Data> qvDataFromHexString(std::string_view hexString);

// Two lower-case digits per byte; "" for empty data.
std::string hexString(const Value::Data& data);

// SHA-1 as 40 lower-case hexadecimal digits (empty data gives the digest of no bytes).
std::string sha1(const Value::Data& data);

// MD5 as 32 upper-case hexadecimal digits; nothing for empty data.
std::optional<std::string> md5(const Value::Data& data);

}  // namespace NSData_QVAdditions
