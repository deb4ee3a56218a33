/*
 * Trims attributed strings, fills templates, imports HTML and appends or styles text in place.
 * Ranges are offsets into the UTF-8 bytes of the string, which is why the trimming code decodes
 * code points but returns byte positions. The HTML path runs in a fixed order: frame tags are cut
 * from the source, the rest is imported, and each imported run is then rebuilt from a short list
 * of permitted attributes. The append functions share trailingAttributes, which reads the style at
 * the end of the string before anything is added.
 */
#include "NSAttributedString+QVAdditions.h"

#include <unicode/utf8.h>

#include <cctype>

#include "Foundation/NSURL.h"
#include "UIKit/NSAttributedStringHTML.h"
#include "UIKit/NSTextAttachment.h"

namespace {

// The byte range from the first to the last code point not in the set (empty when there is none).
NSAttributedString::Range untrimmedRange(const std::string& s, const NSCharacterSet& set) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(s.data());
    const int32_t n = static_cast<int32_t>(s.size());
    // first stays -1 until a code point outside the set turns up, and end is the offset just past
    // the latest one. For " a b " with spaces in the set, first is 1 and end is 4, giving {1, 3};
    // the inner space survives.
    int32_t first = -1, end = 0;
    for (int32_t i = 0; i < n;) {
        const int32_t start = i;
        UChar32 c;
        U8_NEXT(bytes, i, n, c);
        // U8_NEXT reports ill-formed bytes as a negative value. They are tested as U+FFFD, so they
        // are trimmed only if the set contains that character.
        if (c < 0) c = 0xFFFD;
        if (!set.characterIsMember(static_cast<char32_t>(c))) {
            if (first < 0) first = start;
            end = i;
        }
    }
    if (first < 0) return {0, 0};
    return {static_cast<size_t>(first), static_cast<size_t>(end - first)};
}

bool isHTMLSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool matchesFold(std::string_view s, size_t at, std::string_view word) {
    // Only the text is folded, so the word must be given in lower case. This check also keeps the
    // loop from reading past the end.
    if (at + word.size() > s.size()) return false;
    for (size_t k = 0; k < word.size(); ++k)
        if (std::tolower(static_cast<unsigned char>(s[at + k])) != word[k]) return false;
    return true;
}

// Links worth keeping: absolute http and https URLs with a host.
bool isSafeLink(const Value& link) {
    if (!link.isString()) return false;
    auto url = NSURL::URLWithString(link.stringValue());
    if (!url) return false;
    const auto scheme = url->scheme();
    const auto host = url->host();
    // A relative or fragment link fails here for want of a scheme, and a mailto link for want of a
    // host.
    if (!scheme || !host || host->empty()) return false;
    std::string lower = *scheme;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower == "http" || lower == "https";
}

} // namespace

namespace NSAttributedString_QVAdditions {

std::shared_ptr<NSAttributedString> attributedStringByTrimmingCharactersInCharacterSet(const NSAttributedString& string,
                                                                                       const NSCharacterSet& set) {
    const auto range = untrimmedRange(string.string(), set);
    if (range.length == 0) return std::make_shared<NSAttributedString>();
    return string.attributedSubstringFromRange(range);
}

std::shared_ptr<NSAttributedString> attributedStringByTrimmingWhitespaceNewlinesAndObjectReplacementCharacters(
    const NSAttributedString& string) {
    // Built once; the set is immutable, so sharing it across threads is safe.
    static const auto* set =
        new NSCharacterSet(NSCharacterSet::whitespaceAndNewlineCharacterSet().setByAddingCharactersInString("\xEF\xBF\xBC"));
    return attributedStringByTrimmingCharactersInCharacterSet(string, *set);
}

std::shared_ptr<NSAttributedString> attributedStringWithTemplateString_baseAttributes_snippetAttributes_snippets(
    std::string_view templateString, const NSAttributes& baseAttributes, const NSAttributes& snippetAttributes,
    const std::vector<std::string>& snippets) {
    auto result = std::make_shared<NSAttributedString>(std::string(templateString), baseAttributes);
    NSAttributes attributes = baseAttributes;
    // The snippet attributes are set last, so they win where both define a key.
    if (!baseAttributes.empty()) {
        for (const auto& [key, value] : snippetAttributes) attributes.set(key, value);
    } else {
        attributes = snippetAttributes;
    }
    for (const std::string& snippet : snippets) {
        // Each pass searches the current result from its start, so a "%@" brought in by a snippet
        // is the next one filled. The template "%@ and %@" with snippets "x%@" and "y" becomes
        // "x%@ and %@", then "xy and %@".
        const size_t at = result->string().find("%@");
        if (at == std::string::npos) continue;
        result->replaceCharactersInRange_withAttributedString({at, 2}, NSAttributedString(snippet, attributes));
    }
    return result;
}

std::string stringByRemovingFrameTags(std::string_view html) {
    // </?\s*i?frame[^>]*>, without regard to case, in one linear pass.
    std::string out;
    out.reserve(html.size());
    size_t copied = 0;
    size_t nextClose = 0;  // the first '>' at or after the current position, or npos
    for (size_t i = html.find('<'); i != std::string_view::npos; i = html.find('<', i + 1)) {
        // The position is looked up again only once i has passed it. Searching afresh for every
        // '<' would make text with many '<' and few '>' take quadratic time.
        if (nextClose != std::string_view::npos && nextClose < i) nextClose = html.find('>', i);
        if (nextClose == std::string_view::npos) break;  // no tag can end any more
        size_t p = i + 1;
        if (p < html.size() && html[p] == '/') ++p;
        while (p < html.size() && isHTMLSpace(html[p])) ++p;
        if (p < html.size() && (html[p] == 'i' || html[p] == 'I')) ++p;
        // Nothing is required after "frame", so longer names such as frameset match as well.
        if (!matchesFold(html, p, "frame")) continue;
        const size_t close = html.find('>', p + 5);
        // Reached for an unclosed tag at index 0, where nextClose still has its initial 0; the tag
        // then stays in the output.
        if (close == std::string_view::npos) break;
        // Only the tags go, not what stands between them. In "a<iframe src=x>b</iframe>c" the
        // first tag spans 1 to 14, so "a" is appended and copied becomes 15; "b" and "c" follow,
        // giving "abc".
        out.append(html.substr(copied, i - copied));
        copied = close + 1;
        i = close;
    }
    out.append(html.substr(copied));
    return out;
}

std::shared_ptr<NSAttributedString> safeAttributedStringWithHTML_attributes(std::string_view html, const NSAttributes& attributes) {
    auto imported = NSAttributedStringFromHTML(stringByRemovingFrameTags(html));
    if (!imported) return nullptr;
    std::vector<NSAttributedString::Run> runs;
    runs.reserve(imported->runs().size());
    // The text isn't changed, so the imported ranges still fit it. Fonts, colours and other
    // imported attributes are dropped by not being copied.
    for (const auto& run : imported->runs()) {
        NSAttributes kept;
        if (const Value* style = run.attributes.get(NSParagraphStyleAttributeName)) kept.set(NSParagraphStyleAttributeName, *style);
        if (const Value* link = run.attributes.get(NSLinkAttributeName); link && isSafeLink(*link))
            kept.set(NSLinkAttributeName, *link);
        // Set after the imported attributes, so the caller's value replaces an imported one under
        // the same key.
        for (const auto& [key, value] : attributes) kept.set(key, value);
        runs.push_back({run.range, std::move(kept)});
    }
    return std::make_shared<NSAttributedString>(imported->string(), runs);
}

}  // namespace NSAttributedString_QVAdditions

namespace NSAttributedString_QVAdditions {

namespace {
NSAttributes trailingAttributes(const NSAttributedString& string) {
    // The empty case must come first, since length() - 1 would have no valid index to name.
    return string.length() == 0 ? NSAttributes{} : string.attributesAtIndex_effectiveRange(string.length() - 1);
}
}  // namespace

void qv_appendString(NSMutableAttributedString& string, std::string_view text) {
    if (text.empty()) return;
    string.appendAttributedString(NSAttributedString(std::string(text), trailingAttributes(string)));
}

void qv_appendImage(NSMutableAttributedString& string, const UIImageRef& image) {
    if (!image) return;
    auto attachment = std::make_shared<NSTextAttachment>();
    attachment->setImage(image);
    NSAttributes attributes = trailingAttributes(string);
    // The attachment is added to the inherited style, replacing any attachment inherited from an
    // image just before it.
    attributes.set(NSAttachmentAttributeName, Value(attachment));
    string.appendAttributedString(NSAttributedString(NSAttachmentCharacterUTF8, std::move(attributes)));
}

void qv_setFont(NSMutableAttributedString& string, const UIFontRef& font) {
    if (!font || string.length() == 0) return;
    string.addAttribute_value_range(NSFontAttributeName, Value(font), {0, string.length()});
}

void qv_setTextColor(NSMutableAttributedString& string, const UIColorRef& color) {
    if (!color || string.length() == 0) return;
    string.addAttribute_value_range(NSForegroundColorAttributeName, Value(color), {0, string.length()});
}

}  // namespace NSAttributedString_QVAdditions
