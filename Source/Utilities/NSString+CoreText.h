#pragma once

#include <string>
#include <string_view>

// The writing direction of a text, as one line of it would be laid out.
namespace NSString_CoreText {

// True when the text, laid out as one line without attributes (the Unicode bidirectional algorithm,
// the paragraph's direction taken from its first strong character), starts with a right-to-left run,
// or its first run on screen does not begin at the text's first character. False for an empty text.
bool writingDirectionIsRTL(std::string_view string);
// "rtl" or "ltr", for a CSS direction property.
std::string CSSWritingDirection(std::string_view string);

}  // namespace NSString_CoreText
