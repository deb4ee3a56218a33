#include "Annotations/AEAnnotationHTMLGenerator.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "Foundation/NSBundle.h"
#include "Foundation/NSCalendar.h"
#include "Foundation/NSData.h"
#include "Foundation/NSDateFormatter.h"
#include "Utilities/NSString+HTMLEscaping.h"
#include "Utilities/UIImage+Base64.h"

namespace {

using NSString_HTMLEscaping::appendEscapingHTML;
using NSString_HTMLEscaping::stringByEscapingHTML;

std::string loadTemplate(const char* name) {
    auto path = NSBundle::mainBundle()->pathForResource_ofType(name, "html");
    if (!path) return {};
    const auto bytes = NSData::dataWithContentsOfFile(*path);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

std::string escaped(const std::optional<std::string>& text) { return text ? stringByEscapingHTML(*text) : std::string(); }

}  // namespace

namespace {
// The template with each "%@" replaced by the next value, appended to `out`.
void appendFilledTemplate(std::string& out, std::string_view templ, const std::vector<std::string>& values) {
    size_t next = 0, at = 0;
    while (true) {
        const size_t found = templ.find("%@", at);
        if (found == std::string_view::npos) break;
        out.append(templ.substr(at, found - at));
        if (next < values.size()) out += values[next++];
        at = found + 2;
    }
    out.append(templ.substr(at));
}
}  // namespace

std::string AEAnnotationHTMLGenerator::fillTemplate(std::string_view templ, const std::vector<std::string>& values) {
    std::string out;
    size_t total = templ.size();
    for (const auto& v : values) total += v.size();
    out.reserve(total);
    appendFilledTemplate(out, templ, values);
    return out;
}

std::optional<std::string> AEAnnotationHTMLGenerator::replaceNewlines(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::string out;
    out.reserve(text->size());
    for (char c : *text) {
        if (c == '\n') out += "<br>\n";
        else out += c;
    }
    return out;
}

namespace {
std::string_view highlightCSS(int64_t style, bool underline) {
    if (underline) return "text-decoration:underline;";
    switch (style) {
    case 1:
        return "background-color:#dff89b; background: -webkit-gradient(linear, left top, left bottom, from(rgba(217,247,143,.5)), "
               "color-stop(45%, rgba(187,242,67,.75)), to(rgba(203,243,104,.75)));";
    case 2:
        return "background-color: #cae1fe; background: -webkit-gradient(linear, left top, left bottom, from(rgba(163,200,233,.7)), "
               "color-stop(25%, rgba(204,226,255,1)), to(rgba(179,209,253,1)));";
    case 3:
        return "background-color:#fff19f; background:-webkit-gradient(linear, left top, left bottom, from(rgba(255,240,110,1)), "
               "color-stop(65%, rgba(255,241,154,.75)), to(rgba(255,240,120,1)));";
    case 4:
        return "background-color:#ffcee7; background: -webkit-gradient(linear, left top, left bottom, from(rgba(255,163,207,.2)), "
               "color-stop(25%, rgba(255,179,216,.75)), to(rgba(255,163,207,.2)));";
    case 5:
        return "background-color:#ebcdfb; background: -webkit-gradient(linear, left top, left bottom, from(rgba(236,206,251,1)), "
               "color-stop(85%, rgba(227,180,250,.3)), to(rgba(224,168,248,.5)));";
    default: return "background-color:none;";
    }
}
}  // namespace

std::string AEAnnotationHTMLGenerator::highlightCSSForAnnotationStyle_underline(int64_t style, bool underline) {
    return std::string(highlightCSS(style, underline));
}

std::string AEAnnotationHTMLGenerator::cleanString(const std::string& text) {
    if (text.empty()) return text;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t length = static_cast<int32_t>(text.size());
    UChar32 first = 0, last = 0;
    int32_t i = 0;
    U8_NEXT(bytes, i, length, first);
    int32_t j = length;
    U8_PREV(bytes, 0, j, last);
    const std::string ellipsis = NSLocalizedString("Email_Ellipsis");
    std::string out = text;
    if (last < 0 || !u_ispunct(last)) out += ellipsis;
    if (first < 0 || !(u_isupper(first) || u_istitle(first))) out = ellipsis + out;
    return out;
}

std::string AEAnnotationHTMLGenerator::headerSeparator() const {
    if (useInlineImages)
        return "<td colspan=\"2\" height=\"15\" align=\"center\"><img src=\"" +
               stringByEscapingHTML(UIImage_Base64::base64ImageNamed("gray-line-with-diddlydo.png").value_or("")) +
               "\" width=\"508\" height=\"15\" id=\"separator\"></td>";
    return "<td colspan=\"2\" height=\"15\" align=\"center\"><hr color=\"#eeeeee\" width=\"75%\" style:\"-webkit-gradient(linear, 0 0, 100% "
           "100%, from(white), to(black)\"  id=\"separator\"></td>";
}

std::string AEAnnotationHTMLGenerator::footerSeparator() const {
    if (useInlineImages)
        return "<td colspan=\"2\" height=\"30\" align=\"center\"><img src=\"" +
               stringByEscapingHTML(UIImage_Base64::base64ImageNamed("gray-line.png").value_or("")) +
               "\" width=\"508\" height=\"15\" id=\"separator\" style=\"margin: 25px 0px;\"></td>";
    return "<td colspan=\"2\" height=\"15\" align=\"center\" style=\"padding: 15px 0px;\"><hr color=\"#eeeeee\" width=\"75%\"  "
           "style:\"-webkit-gradient(linear, 0 0, 100% 100%, from(white), to(black);\"  id=\"separator\"></td>";
}

std::string AEAnnotationHTMLGenerator::logoRow() const {
    if (!useInlineImages) return {};
    return "<tr><td colspan=\"2\" align=\"center\"><img src=\"" +
           stringByEscapingHTML(UIImage_Base64::base64ImageNamed("HTML-KestrumLogo.png").value_or("")) + "\" width=\"32\" height=\"36\" alt=\"" +
           stringByEscapingHTML(NSLocalizedString("Print_Acknowledgement")) + "\"></td></tr>";
}

std::string AEAnnotationHTMLGenerator::documentString() const {
    const std::string header = loadTemplate("email_header"), highlight = loadTemplate("email_highlight"), footer = loadTemplate("email_footer");
    std::string out = fillTemplate(header, {stringByEscapingHTML(NSLocalizedString("Email_Highlights_And_Notes_From")), escaped(title),
                                            escaped(author), headerSeparator()});
    NSDateFormatter formatter;
    formatter.setDateStyle(NSDateFormatterLongStyle);
    // The date shows only its day, and a book's notes are written in runs on the same days: the text
    // of a day is kept with the day's bounds and made again only for a date outside them.
    auto calendar = NSCalendar::calendarWithIdentifier(NSCalendarIdentifierGregorian);
    calendar->setTimeZone(formatter.timeZone());
    NSDate dayStart, dayEnd;  // empty: no day kept yet
    std::string dayText;
    auto delegate = delegate_.lock();
    const size_t count = delegate ? delegate->annotationHTMLGeneratorNumberOfAnnotations() : 0;
    const size_t headerSize = out.size();
    constexpr size_t kBlocksMeasured = 32;
    // The highlight's template cut at its placeholders once: each block is written straight into the
    // document, its values escaped in place, with no strings of its own to copy from.
    std::vector<std::string_view> pieces;  // the text before each placeholder, then the rest
    for (size_t at = 0;;) {
        const size_t found = std::string_view(highlight).find("%@", at);
        pieces.push_back(std::string_view(highlight).substr(at, found == std::string::npos ? std::string::npos : found - at));
        if (found == std::string::npos) break;
        at = found + 2;
    }
    const size_t holes = pieces.size() - 1;
    // Value `i` of a block: written after its piece of the template, or left out when the template
    // has no place for it (as `fillTemplate` does).
    const auto value = [&](size_t i, const auto& write) {
        if (i >= holes) return;
        out.append(pieces[i]);
        write();
    };
    constexpr size_t kValues = 7;
    // A note's values, read in one go (by name, the look-ups of six values cost about what the rest of
    // a block does), one note ahead of the block being written: the notes' objects and texts lie
    // spread over the heap, and the first read of each waited on memory with nothing else to do.
    struct Read {
        AEAnnotationRef annotation;
        AEAnnotation::NoteValues values;
    };
    const auto read = [&](size_t index) {
        Read r{delegate->annotationHTMLGeneratorAnnotationAtIndex(index), {}};
        if (r.annotation) {
            r.values = r.annotation->noteValues();
            if (r.values.note) __builtin_prefetch(r.values.note->data());
        }
        return r;
    };
    Read next = count > 0 ? read(0) : Read{};
    for (size_t index = 0; index < count; ++index) {
        const Read current = std::move(next);
        if (index + 1 < count) next = read(index + 1);
        const auto& annotation = current.annotation;
        if (!annotation) continue;
        const AEAnnotation::NoteValues& values = current.values;
        if (values.type != AEAnnotationTypeHighlight) continue;
        const auto& note = values.note;
        if (!note) continue;
        const std::string_view css = highlightCSS(values.storedStyle, values.underline);
        if (const auto& created = values.created; created && !(dayStart <= *created && *created < dayEnd)) {
            const auto day = calendar->rangeOfUnit_forDate(NSCalendarUnitDay, *created);
            dayStart = day ? day->start : *created;
            dayEnd = day ? day->start.dateByAddingTimeInterval(day->duration) : *created;
            dayText = stringByEscapingHTML(formatter.stringFromDate(*created));
        }
        auto chapter = delegate->annotationHTMLGeneratorChapterTitleForAnnotation(*annotation);
        // The page is UTF-8: a block whose text is not (stored before such text was refused) is left out.
        if (annotation->leaveOutTextThatIsNotUTF8({note, values.selectedText, chapter ? std::optional<std::string_view>(*chapter) : std::nullopt}))
            continue;
        // Appended in place: ten thousand notes make one document, not ten thousand pieces.
        out += "\n";
        value(0, [&] { out += "date"; });
        value(1, [&] { out += css; });
        value(2, [&] { out += "auto"; });
        value(3, [&] {
            if (values.created) out += dayText;
        });
        value(4, [&] { appendEscapingHTML(out, chapter && !chapter->empty() ? *chapter : NSLocalizedString("Bookmark_NoTitle")); });
        // Escaped, so that only the line breaks are markup.
        value(5, [&] { appendEscapingHTML(out, *note, true); });
        // The passage the note is about, marked in the highlight's colour (the template places it).
        value(6, [&] {
            if (const auto& passage = values.selectedText; passage && !passage->empty()) {
                out += "<blockquote class=\"passage\"><span style=\"";
                out += css;
                out += "\">";
                appendEscapingHTML(out, cleanString(std::string(*passage)), true);
                out += "</span></blockquote>";
            }
        });
        for (size_t i = kValues; i < holes; ++i) out.append(pieces[i]);  // placeholders past the values stay empty
        out.append(pieces.back());
        // A long document is made room for once, from the size of its first blocks: growing it by
        // doubling would write every page of 1, 2 and 4 MB copies before the final one, and fresh
        // pages cost far more than the text written into them.
        if (index + 1 == kBlocksMeasured && count > 2 * kBlocksMeasured) {
            const size_t perBlock = (out.size() - headerSize) / kBlocksMeasured;
            out.reserve(out.size() + (perBlock + perBlock / 8) * (count - kBlocksMeasured) + 4096);
        }
    }
    std::optional<std::string> format = delegate ? delegate->annotationHTMLGeneratorBookFormatString() : std::nullopt;
    const std::string separator = footerSeparator();
    out += "\n";
    out += fillTemplate(footer, {separator, escaped(sortAuthor), escaped(title), publisherLocation ? escaped(publisherLocation) + ", " : "",
                                 publisherName ? escaped(publisherName) + ", " : "", publisherYear ? escaped(publisherYear) + ". " : "",
                                 stringByEscapingHTML(format.value_or("ePub.")), separator, logoRow()});
    return out;
}
