#pragma once

#include <string>
#include <string_view>

#include "Foundation/NSString.h"

namespace NSString {

// The form in which strings compare under NSCaseInsensitiveSearch and NSDiacriticInsensitiveSearch
// (other options are ignored): case folded, marks dropped. Two strings are equal under the options
// exactly when their folded forms are equal bytes; with neither option, the string as it is.
std::string foldedString(std::string_view s, NSStringCompareOptions options);

}  // namespace NSString
