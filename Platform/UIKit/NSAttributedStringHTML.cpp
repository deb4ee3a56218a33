/*
 * Turns HTML into an attributed string with libxml2: the markup is parsed into a tree, the tree is
 * walked depth first, and a builder gathers plain text with fonts and links. The walk calls enter
 * before an element's children and leave after them. The builder's counters and link stack carry
 * the state between the two, so each element entered must also be left. finish comes last and
 * moves the text out, so a builder serves one document.
 */
#include "UIKit/NSAttributedStringHTML.h"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>

#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "Foundation/NSString.h"
#include "UIKit/NSParagraphStyle.h"
#include "UIKit/UIFont.h"

namespace {

// One size for all text: headings stand out only by weight and line breaks.
constexpr CGFloat kFontSize = 12;

// Exact comparison is enough because libxml2's HTML parser gives known element names in lower
// case.
bool isOneOf(const char* name, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (std::strcmp(name, n) == 0) return true;
    return false;
}

bool isBlock(const char* name) {
    return isOneOf(name, {"p", "div", "h1", "h2", "h3", "h4", "h5", "h6", "li", "ul", "ol", "dl", "dt", "dd", "tr", "table",
                          "blockquote", "pre", "section", "article", "header", "footer", "nav", "aside", "address", "figure",
                          "figcaption", "hr", "form", "fieldset", "main"});
}

bool isHidden(const char* name) { return isOneOf(name, {"script", "style", "head", "title", "template"}); }

bool isHTMLSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Builds the text and its runs in one pass; attributes change only at element edges.
class Builder {
public:
    void enter(xmlNodePtr node) {
        if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
            if (hidden_ == 0 && node->content) appendText(reinterpret_cast<const char*>(node->content));
            return;
        }
        if (node->type != XML_ELEMENT_NODE || !node->name) return;
        const char* name = reinterpret_cast<const char*>(node->name);
        if (isHidden(name)) ++hidden_;
        if (isOneOf(name, {"b", "strong", "h1", "h2", "h3", "h4", "h5", "h6", "th"})) ++bold_;
        if (isOneOf(name, {"i", "em", "cite", "var", "dfn"})) ++italic_;
        if (hidden_ == 0 && std::strcmp(name, "br") == 0) lineBreak(true);
        if (hidden_ == 0 && isBlock(name)) lineBreak(false);
        std::string href;
        if (std::strcmp(name, "a") == 0) {
            if (xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>("href"))) {
                href = NSString::stringByTrimmingCharactersInSet(reinterpret_cast<const char*>(value),
                                                                  NSCharacterSet::whitespaceAndNewlineCharacterSet());
                xmlFree(value);
            }
        }
        // Every element pushes an entry, empty when it has no link, so that leave can pop one
        // without looking at the name.
        links_.push_back(std::move(href));
    }

    void leave(xmlNodePtr node) {
        if (node->type != XML_ELEMENT_NODE || !node->name) return;
        const char* name = reinterpret_cast<const char*>(node->name);
        // The counters drop before the closing break, so the break already has the outer style: an
        // h1 holding "A" and then "B" give "A" in bold and "\nB" in regular.
        if (isHidden(name)) --hidden_;
        if (isOneOf(name, {"b", "strong", "h1", "h2", "h3", "h4", "h5", "h6", "th"})) --bold_;
        if (isOneOf(name, {"i", "em", "cite", "var", "dfn"})) --italic_;
        if (hidden_ == 0 && isBlock(name)) lineBreak(false);
        if (!links_.empty()) links_.pop_back();
    }

    std::shared_ptr<NSAttributedString> finish() {
        while (!text_.empty() && (text_.back() == '\n' || text_.back() == ' ')) text_.pop_back();
        std::vector<NSAttributedString::Run> runs;
        for (auto& run : runs_) {
            if (run.range.location >= text_.size()) break;
            // Trimming may end the text inside a run: "Hi\n" with run {0,3} becomes "Hi" with
            // {0,2}. Runs are in text order, so the first one starting past the end stops the
            // loop.
            run.range.length = std::min(run.range.length, text_.size() - run.range.location);
            runs.push_back(std::move(run));
        }
        return std::make_shared<NSAttributedString>(std::move(text_), runs);
    }

private:
    NSAttributes currentAttributes() const {
        NSAttributes attributes;
        // Bold wins where both apply; the two are not combined.
        if (bold_ > 0) attributes.set(NSFontAttributeName, Value(UIFont::boldSystemFontOfSize(kFontSize)));
        else if (italic_ > 0) attributes.set(NSFontAttributeName, Value(UIFont::italicSystemFontOfSize(kFontSize)));
        else attributes.set(NSFontAttributeName, Value(UIFont::systemFontOfSize(kFontSize)));
        attributes.set(NSParagraphStyleAttributeName, Value(NSParagraphStyle::defaultParagraphStyle()));
        // The innermost link counts. Empty entries are passed over, so bold text inside a link
        // keeps the link.
        for (auto it = links_.rbegin(); it != links_.rend(); ++it)
            if (!it->empty()) {
                attributes.set(NSLinkAttributeName, Value(*it));
                break;
            }
        return attributes;
    }

    void append(std::string_view piece) {
        if (piece.empty()) return;
        const size_t start = text_.size();
        text_.append(piece);
        NSAttributes attributes = currentAttributes();
        // Text pieces with equal attributes share a run, even when they come from different nodes.
        if (!runs_.empty() && runs_.back().attributes == attributes && runs_.back().range.location + runs_.back().range.length == start) {
            runs_.back().range.length += piece.size();
        } else {
            runs_.push_back({{start, piece.size()}, std::move(attributes)});
        }
    }

    // White space collapses to one space, and none at the start of a line.
    void appendText(const char* content) {
        std::string collapsed;
        // Starts from the last character already gathered, so spaces collapse across elements: "a
        // " followed by a bold " b" gives "a b", the space staying in the first run.
        bool space = text_.empty() || text_.back() == ' ' || text_.back() == '\n';
        for (const char* p = content; *p; ++p) {
            if (isHTMLSpace(*p)) {
                if (!space) collapsed.push_back(' ');
                space = true;
            } else {
                collapsed.push_back(*p);
                space = false;
            }
        }
        append(collapsed);
    }

    // A <br> always breaks; a block edge only ends a line that has text.
    void lineBreak(bool always) {
        if (!always && (text_.empty() || text_.back() == '\n')) return;
        // Trailing spaces leave the text and its last run together, which keeps their lengths in
        // step. No run is cut to zero, so a space alone in its run stays.
        while (!text_.empty() && text_.back() == ' ' && !runs_.empty() && runs_.back().range.length > 1) {
            text_.pop_back();
            runs_.back().range.length -= 1;
        }
        append("\n");
    }

    std::string text_;
    std::vector<NSAttributedString::Run> runs_;
    std::vector<std::string> links_;
    int hidden_ = 0, bold_ = 0, italic_ = 0;
};

} // namespace

std::shared_ptr<NSAttributedString> NSAttributedStringFromHTML(std::string_view html) {
    // The parser takes the size as an int. Larger input gives nullptr, as a failed parse does,
    // while empty input gives an empty string.
    if (html.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return nullptr;
    if (html.empty()) return std::make_shared<NSAttributedString>();
    static std::once_flag initialized;
    std::call_once(initialized, [] { xmlInitParser(); });
    // Declared outside the block below because html points into it until the parse is done.
    std::string repaired;
    if (!NSString::isValidUTF8(html)) {
        repaired = NSString::fromUTF16(NSString::toUTF16(html));
        html = repaired;
    }
    // No network, no error reports, no entity substitution or DTD loading (the HTML parser never
    // fetches external entities without them).
    constexpr int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET;
    htmlParserCtxtPtr context = htmlNewParserCtxt();
    if (!context) return nullptr;
    htmlDocPtr document = htmlCtxtReadMemory(context, html.data(), static_cast<int>(html.size()), nullptr, "UTF-8", options);
    // The document does not depend on the parser context, which can go first.
    htmlFreeParserCtxt(context);
    if (!document) return nullptr;

    Builder builder;
    // Depth first without recursion: a deeply nested page must not exhaust the stack.
    xmlNodePtr top = reinterpret_cast<xmlNodePtr>(document);
    for (xmlNodePtr node = document->children; node;) {
        builder.enter(node);
        const bool descend = node->type == XML_ELEMENT_NODE && node->children;
        if (descend) {
            node = node->children;
            continue;
        }
        builder.leave(node);
        // Climbs until a node has a next sibling, leaving each parent on the way since its last
        // child is done; reaching the document ends the walk. With text in a b in a p, the text is
        // followed by leave for b, then for p.
        while (node && !node->next) {
            node = node->parent;
            if (!node || node == top) {
                node = nullptr;
                break;
            }
            builder.leave(node);
        }
        if (node) node = node->next;
    }
    // The builder holds copies only, so the tree can go before finish.
    xmlFreeDoc(document);
    return builder.finish();
}
