#pragma once

#include <optional>
#include <string_view>

#include "Foundation/Value.h"

// Key-value coding of untyped values, as the platform's collections answer it: an object answers
// through its valueForKey, a dictionary answers its entry (null when absent), an array answers the
// array of its elements' values, null answers null. "@count" of an array or dictionary is its count.
// Other values (strings, numbers, dates, data) have no keys: NSUndefinedKeyException.
namespace objc {

Value valueForKey(const Value& target, std::string_view key);
Value valueForKeyPath(const Value& target, std::string_view keyPath);
// Without raising: empty for an unknown key.
std::optional<Value> valueForKeyPathIfPresent(const Value& target, std::string_view keyPath);

}  // namespace objc
