#pragma once

#include <memory>
#include <string_view>

#include "UIKit/NSAttributedString.h"

// The HTML import of attributed strings, for the parts of it this program uses: the document's text
// with white space collapsed as a browser shows it, a line break after each block element and for
// each <br>, bold or italic fonts (b, strong, i, em; headings bold; bold wins when both), links (NSLinkAttributeName with
// the href exactly as written), and the default paragraph style on every character. Script, style,
// head, title and template content is not text. Trailing line breaks are dropped.
//
// It reads only the text it is given (UTF-8; ill-formed bytes read as U+FFFD): nothing from the
// network or from files, no external entities or DTDs. Answers nullptr for input the parser cannot
// read at all or larger than the parser takes (2 GiB).
std::shared_ptr<NSAttributedString> NSAttributedStringFromHTML(std::string_view html);
