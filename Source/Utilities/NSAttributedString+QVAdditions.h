#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/NSCharacterSet.h"
#include "UIKit/NSAttributedString.h"
#include "UIKit/UIColor.h"
#include "UIKit/UIFont.h"
#include "UIKit/UIImage.h"

// Trimming, templates and HTML import for attributed strings, and building one piece by piece.
namespace NSAttributedString_QVAdditions {

// Appends text carrying the attributes of the string's last character (none when it is empty), so
// that a text built piece by piece keeps one style.
void qv_appendString(NSMutableAttributedString& string, std::string_view text);
// Appends the image inline (an NSTextAttachment of the image's size on the baseline), with the
// attributes of the string's last character. A nil image appends nothing.
void qv_appendImage(NSMutableAttributedString& string, const UIImageRef& image);
// The font, or the text colour, over the whole string.
void qv_setFont(NSMutableAttributedString& string, const UIFontRef& font);
void qv_setTextColor(NSMutableAttributedString& string, const UIColorRef& color);

// The part from the first to the last character not in the set, with its attributes; an empty string
// without attributes when every character is in the set.
std::shared_ptr<NSAttributedString> attributedStringByTrimmingCharactersInCharacterSet(const NSAttributedString& string,
                                                                                       const NSCharacterSet& set);
// The same with white space, newlines and U+FFFC (the object replacement character).
std::shared_ptr<NSAttributedString> attributedStringByTrimmingWhitespaceNewlinesAndObjectReplacementCharacters(
    const NSAttributedString& string);

// The template with the base attributes over it, each "%@" (the first one left, searching from the
// start each time) replaced by the next snippet carrying the snippet attributes (the base attributes
// with the snippet attributes over them). Snippets left over when no "%@" remains are skipped.
std::shared_ptr<NSAttributedString> attributedStringWithTemplateString_baseAttributes_snippetAttributes_snippets(
    std::string_view templateString, const NSAttributes& baseAttributes, const NSAttributes& snippetAttributes,
    const std::vector<std::string>& snippets);

// Untrusted HTML as an attributed string: frame and iframe tags removed, the HTML imported
// (NSAttributedStringFromHTML: nothing fetched, no external entities), then only the paragraph style
// and links to http and https URLs with a host kept (relative, fragment, script and every other kind
// of link dropped); the attributes given are added over the whole text. nullptr when the HTML cannot
// be read.
std::shared_ptr<NSAttributedString> safeAttributedStringWithHTML_attributes(std::string_view html, const NSAttributes& attributes = {});

// The HTML with every frame and iframe tag (opening or closing, any case) removed; the first step above.
std::string stringByRemovingFrameTags(std::string_view html);

}  // namespace NSAttributedString_QVAdditions
