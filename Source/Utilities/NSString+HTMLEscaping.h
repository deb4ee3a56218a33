#pragma once

#include <string>
#include <string_view>

namespace NSString_HTMLEscaping {

// The text safe inside HTML text and quoted attributes: & < > " ' become character references.
std::string stringByEscapingHTML(std::string_view text);

}  // namespace NSString_HTMLEscaping
