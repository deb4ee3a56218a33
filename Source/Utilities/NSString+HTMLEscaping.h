#pragma once

#include <string>
#include <string_view>

namespace NSString_HTMLEscaping {

// The text safe inside HTML text and quoted attributes: & < > " ' become character references.
std::string stringByEscapingHTML(std::string_view text);

// The same, appended to `out`; with `lineBreaks`, each "\n" also becomes "<br>\n" (the only markup
// then in the text). For a document built from many values in one string, without a string each.
void appendEscapingHTML(std::string& out, std::string_view text, bool lineBreaks = false);

}  // namespace NSString_HTMLEscaping
