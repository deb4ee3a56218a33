/*
 * Reduces simple HTML to display text in one forward pass. The body stretches are cut out first;
 * then the stripping loop alternates between copying text and asking the tag lookup what a tag
 * stands for, and entities are decoded once all tags are gone. The stack of open lists and the
 * item count belong to the object and are not reset between strings, which is why the static entry
 * point makes a new stripper for each call.
 */
#include "Utilities/QVHTMLStripper.h"

#include "Foundation/NSCharacterSet.h"
#include "Foundation/NSScanner.h"
#include "Foundation/NSString.h"

namespace {

constexpr std::string_view kBodyStart = "<body>";
constexpr std::string_view kBodyEnd = "</body>";

std::string_view trimSpacesAndTabs(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// The searched text must not be empty: an empty match would never move the search position on, and
// the loop would not end. Inserted text is not searched again.
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    if (text.find(from) == std::string::npos) return;
    std::string out;
    out.reserve(text.size());
    size_t start = 0;
    for (size_t found; (found = text.find(from, start)) != std::string::npos; start = found + from.size()) {
        out.append(text, start, found - start).append(to);
    }
    out.append(text, start, std::string::npos);
    text.swap(out);
}

}  // namespace

std::string QVHTMLStripper::extractPlainTextBody(std::string_view html) {
    auto stripper = std::make_shared<QVHTMLStripper>();
    stripper->setConvertListItems(true);
    return stripper->stripHTMLString(htmlBody(html));
}

std::string QVHTMLStripper::htmlBody(std::string_view html) {
    size_t start = html.find(kBodyStart);
    if (start == std::string_view::npos) return std::string(html);
    std::string body;
    while (start != std::string_view::npos) {
        start += kBodyStart.size();
        const size_t end = html.find(kBodyEnd, start);
        // With "<body>a</body>x<body>b" the result is "ab": the "x" between the stretches is
        // dropped, and the unclosed last stretch runs to the end.
        body.append(html.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = html.find(kBodyStart, end + kBodyEnd.size());
    }
    return body;
}

std::string QVHTMLStripper::stripHTMLString(std::string_view html) {
    std::string result;
    result.reserve(html.size());
    NSScanner scanner{std::string(html)};
    // By default a scanner skips whitespace before each scan, which would lose the space in
    // "<b>a</b> b".
    scanner.setCharactersToBeSkipped(std::nullopt);
    scanner.setCaseSensitive(true);
    std::string text;
    std::string tag;
    while (!scanner.isAtEnd()) {
        // The scan fails when a tag comes at once, and the text left from the previous round must
        // not be added again.
        if (scanner.scanUpToString_intoString("<", &text)) result += text;
        if (!scanner.isAtEnd()) scanner.setScanLocation(scanner.scanLocation() + 1);
        if (scanner.scanUpToString_intoString(">", &tag)) {
            std::string_view name = tag;
            bool isStartTag;
            if (name.starts_with('/')) {
                name.remove_prefix(1);
                isStartTag = false;
            } else if (name.ends_with('/')) {
                // A self-closing tag counts as an end tag.
                name = name.substr(0, name.find_first_of(" /"));
                isStartTag = false;
            } else {
                name = name.substr(0, name.find(' '));
                isStartTag = true;
            }
            // Attributes are already cut off here: "img src=x /" has become "img".
            name = trimSpacesAndTabs(name);
            if (auto replacement = replacementStringForTag_isStartTag(name, isStartTag)) {
                // The lookup runs before this test, so the list stack stays right even when the
                // line feed is left out. "a<p><br>b" gives a single line feed between "a" and "b".
                if (result.empty() || result.back() != '\n') result += *replacement;
            }
        }
        if (!scanner.isAtEnd()) scanner.setScanLocation(scanner.scanLocation() + 1);
    }
    replaceAll(result, "&nbsp;", " ");
    replaceAll(result, "&lt;", "<");
    replaceAll(result, "&gt;", ">");
    replaceAll(result, "&amp;", "&");
    return NSString::stringByTrimmingCharactersInSet(result, NSCharacterSet::whitespaceAndNewlineCharacterSet());
}

std::optional<std::string> QVHTMLStripper::replacementStringForTag_isStartTag(std::string_view tag, bool isStartTag) {
    if (isStartTag) {
        if (convertListItems_) {
            if (tag == "ul") {
                enclosingListTags_.emplace_back("ul");
            } else if (tag == "ol") {
                orderedListItemCount_ = 0;
                enclosingListTags_.emplace_back("ol");
            } else if (tag == "li" && !enclosingListTags_.empty() && enclosingListTags_.back() == "ol") {
                // Only items whose innermost open list is "ol" are counted, and each new "ol"
                // starts again from 0.
                ++orderedListItemCount_;
            }
        }
        if (tag == "li" || tag == "p" || tag == "br") return "\n";
    } else if (convertListItems_ && (tag == "ul" || tag == "ol")) {
        // An end tag that does not match the innermost open list changes nothing and gives no line
        // feed.
        if (enclosingListTags_.empty() || enclosingListTags_.back() != tag) return std::nullopt;
        enclosingListTags_.pop_back();
        return "\n";
    }
    // Start and end tags both get here, so "<div>a</div>b" puts "a" and "b" on separate lines.
    if (tag == "div" || tag == "img") return "\n";
    return std::nullopt;
}
