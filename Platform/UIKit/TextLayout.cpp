#include "UIKit/TextLayout.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string_view>

#include "UIKit/NSParagraphStyle.h"
#include "UIKit/NSTextAttachment.h"
#include "UIKit/UIGraphics.h"
#include "UIKit/PangoSupport.h"
#include "UIKit/UIColor.h"
#include "UIKit/UIFont.h"

namespace {
std::shared_ptr<UIFont> defaultFont() { return UIFont::fontWithName_size("Helvetica", 12); }

std::shared_ptr<NSParagraphStyle> styleOf(const NSAttributedString& text) {
    for (const auto& run : text.runs())
        if (const Value* v = run.attributes.get(NSParagraphStyleAttributeName))
            if (auto style = v->asObject<NSParagraphStyle>()) return style;
    return NSParagraphStyle::defaultParagraphStyle();
}

// A width in Pango units for pango_layout_set_width; a width Pango cannot hold (an unbounded box,
// CGFLOAT_MAX or infinity) sets no limit (-1) instead of overflowing the conversion.
int pangoWidth(CGFloat width) {
    const double units = std::floor(width * PANGO_SCALE);
    return units >= 0 && units < double(G_MAXINT) ? static_cast<int>(units) : -1;
}

// A clip path for the lines between two heights (user space), as wide as what can be drawn at all:
// a fixed width around the layout's left would hide the visible part of a line that is wider (a
// long one-line field moved left to show its caret).
void clipToLines(cairo_t* cr, double top, double bottom) {
    double left = 0, ignoredTop = 0, right = 0, ignoredBottom = 0;
    cairo_clip_extents(cr, &left, &ignoredTop, &right, &ignoredBottom);
    cairo_rectangle(cr, left, top, std::max(0.0, right - left), bottom - top);
}

guint16 channel(CGFloat v) { return static_cast<guint16>(std::lround(std::clamp(v, CGFloat(0), CGFloat(1)) * 65535)); }

// Attachments of the text, in the order their shapes were made: the shape's data is its index + 1.
using Attachments = std::vector<std::pair<CGRect, UIImageRef>>;

PangoRectangle pangoRect(CGFloat x, CGFloat y, CGFloat width, CGFloat height) {
    return {static_cast<int>(std::lround(x * PANGO_SCALE)), static_cast<int>(std::lround(y * PANGO_SCALE)),
            static_cast<int>(std::lround(width * PANGO_SCALE)), static_cast<int>(std::lround(height * PANGO_SCALE))};
}

// `partOfWhole`: an empty range is a paragraph of a text whose one layout it stands for, and its
// line takes the attributes of the place it stands at (its paragraph break), as that layout's empty
// line there does; otherwise an empty layout takes the base font.
PangoLayout* makeLayout(const NSAttributedString& text, size_t begin, size_t end, const UIFont& baseFont,
                        Attachments& attachments, bool rightToLeft, bool partOfWhole = false) {
    // The layout takes the writing direction it is given (see paragraphDirections): Pango's own
    // choice per paragraph would also swap left and right alignment in right-to-left paragraphs.
    PangoLayout* layout = pango_layout_new(UIKitPangoContextForDirection(rightToLeft));
    pango_layout_set_auto_dir(layout, FALSE);
    pango_layout_set_text(layout, text.string().data() + begin, static_cast<int>(end - begin));
    PangoAttrList* attrs = pango_attr_list_new();
    PangoFontDescription* base = UIFontCreatePangoDescription(baseFont);
    pango_layout_set_font_description(layout, base);
    pango_font_description_free(base);
    const bool emptyInWhole = partOfWhole && begin == end;
    for (const auto& run : text.runs()) {
        const size_t rb = std::max(begin, run.range.location), re = std::min(end, run.range.location + run.range.length);
        if (emptyInWhole ? run.range.location > begin || begin >= run.range.location + run.range.length : rb >= re) continue;
        const guint start = emptyInWhole ? 0 : static_cast<guint>(rb - begin);
        // A run that reaches the end of the text reaches past it too: the empty line after a break
        // that ends the text takes its font and height, not the layout's default.
        const bool toTheEnd = emptyInWhole || (re == end && end == text.string().size());
        const guint stop = toTheEnd ? PANGO_ATTR_INDEX_TO_TEXT_END : static_cast<guint>(re - begin);
        auto place = [&](PangoAttribute* a) {
            a->start_index = start;
            a->end_index = stop;
            pango_attr_list_insert(attrs, a);
        };
        std::shared_ptr<UIFont> runFont;
        if (const Value* v = run.attributes.get(NSFontAttributeName))
            if (auto font = v->asObject<UIFont>()) {
                PangoFontDescription* d = UIFontCreatePangoDescription(*font);
                place(pango_attr_font_desc_new(d));
                pango_font_description_free(d);
                runFont = font;
            }
        // A paragraph style's line-height rules give the run's lines a height of their own.
        if (const Value* v = run.attributes.get(NSParagraphStyleAttributeName))
            if (auto style = v->asObject<NSParagraphStyle>()) {
                const CGFloat natural = (runFont ? *runFont : baseFont).lineHeight();
                const CGFloat height = style->lineHeightForNaturalHeight(natural);
                if (std::abs(height - natural) > 0.001)
                    place(pango_attr_line_height_new_absolute(static_cast<int>(std::lround(height * PANGO_SCALE))));
            }
        if (const Value* v = run.attributes.get(NSForegroundColorAttributeName))
            if (auto color = v->asObject<UIColor>()) {
                CGFloat rgba[4];
                color->CGColor()->getRGBA(rgba);
                place(pango_attr_foreground_new(channel(rgba[0]), channel(rgba[1]), channel(rgba[2])));
                place(pango_attr_foreground_alpha_new(std::max<guint16>(1, channel(rgba[3]))));
            }
        if (const Value* v = run.attributes.get(NSKernAttributeName); v && v->isNumber())
            place(pango_attr_letter_spacing_new(static_cast<int>(v->doubleValue() * PANGO_SCALE)));
        if (const Value* v = run.attributes.get(NSAttachmentAttributeName))
            if (auto attachment = v->asObject<NSTextAttachment>()) {
                // The shape's rectangle is in Pango's space: y downward from the baseline.
                const CGRect b = attachment->effectiveBounds();
                const PangoRectangle r = pangoRect(0, -(b.origin.y + b.size.height), b.size.width, b.size.height);
                PangoRectangle logical = r;
                logical.width = static_cast<int>(std::lround((b.origin.x + b.size.width) * PANGO_SCALE));
                attachments.emplace_back(b, attachment->image());
                place(pango_attr_shape_new_with_data(&r, &logical, GSIZE_TO_POINTER(attachments.size()), nullptr, nullptr));
            }
    }
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
    return layout;
}

// Whether a text holds a stretch of more than kLongestWordWrappedByWord characters with no place
// to break a line (a pasted blob, a run of one letter). Pango wraps such a word at its characters
// only after trying each line's words, which costs time growing with the square of its length
// (100,000 letters: some 40 s), where wrapping the whole text at characters takes a fraction of a
// second; a word that long fills its lines at characters either way.
constexpr size_t kLongestWordWrappedByWord = 1000;
bool hasUnbreakableStretchTooLongForWords(std::string_view text) {
    if (text.size() <= kLongestWordWrappedByWord) return false;
    const glong characters = g_utf8_strlen(text.data(), static_cast<gssize>(text.size()));
    if (characters <= static_cast<glong>(kLongestWordWrappedByWord)) return false;
    std::vector<PangoLogAttr> attributes(static_cast<size_t>(characters) + 1);
    pango_get_log_attrs(text.data(), static_cast<int>(text.size()), -1, pango_language_get_default(), attributes.data(),
                        static_cast<int>(attributes.size()));
    // The characters since the last place to break (attributes[i] is the place before character i).
    size_t stretch = 0;
    for (glong i = 0; i < characters; ++i) {
        const PangoLogAttr& a = attributes[static_cast<size_t>(i)];
        if (a.is_line_break || a.is_mandatory_break) stretch = 0;
        stretch = a.is_white ? 0 : stretch + 1;
        if (stretch > kLongestWordWrappedByWord) return true;
    }
    return false;
}

// Bottom of each line of the layout, in points from its top.
std::vector<CGFloat> lineBottoms(PangoLayout* layout) {
    std::vector<CGFloat> bottoms;
    PangoLayoutIter* it = pango_layout_get_iter(layout);
    do {
        int y0 = 0, y1 = 0;
        pango_layout_iter_get_line_yrange(it, &y0, &y1);
        bottoms.push_back(static_cast<CGFloat>(y1) / PANGO_SCALE);
    } while (pango_layout_iter_next_line(it));
    pango_layout_iter_free(it);
    return bottoms;
}

// Whether a text is written right to left: by its first strong character; a text without one takes
// the direction before it.
PangoDirection baseDirectionOf(std::string_view text) {
    // Deprecated for Pango's own automatic direction, which we turn off (see makeLayout).
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    return pango_find_base_dir(text.data(), static_cast<gint>(text.size()));
    G_GNUC_END_IGNORE_DEPRECATIONS
}

bool isRightToLeft(std::string_view text, bool before) {
    switch (baseDirectionOf(text)) {
    case PANGO_DIRECTION_RTL: return true;
    case PANGO_DIRECTION_LTR: return false;
    default: return before;
    }
}

// Where the text a line shows ends (relative to its layout): before an ellipsis that ends it, the
// text it elides.
size_t visibleEnd(PangoLayoutLine* line) {
    size_t end = static_cast<size_t>(line->start_index + line->length);
    if (GSList* last = g_slist_last(line->runs))
        if (const auto* run = static_cast<const PangoLayoutRun*>(last->data);
            run && run->item && (run->item->analysis.flags & PANGO_ANALYSIS_FLAG_IS_ELLIPSIS))
            end = std::min(end, static_cast<size_t>(run->item->offset));
    return end;
}

// Whether a range of text holds more than one paragraph for Pango.
bool hasParagraphBreak(std::string_view text) {
    return text.find_first_of("\n\r") != std::string_view::npos || text.find("\xE2\x80\xA9") != std::string_view::npos;
}

// Pango's alignment for a paragraph of that direction: left and right are where they say, natural
// and justified text start on the side the writing starts from.
PangoAlignment pangoAlignment(NSTextAlignment alignment, bool rightToLeft) {
    switch (alignment) {
    case NSTextAlignmentLeft: return PANGO_ALIGN_LEFT;
    case NSTextAlignmentRight: return PANGO_ALIGN_RIGHT;
    case NSTextAlignmentCenter: return PANGO_ALIGN_CENTER;
    default: return rightToLeft ? PANGO_ALIGN_RIGHT : PANGO_ALIGN_LEFT;
    }
}

// What a paragraph style sets on a layout of one of its paragraphs, written in that direction.
void applyParagraphStyle(PangoLayout* layout, const NSParagraphStyle& style, bool rightToLeft) {
    pango_layout_set_spacing(layout, static_cast<int>(style.lineSpacing() * PANGO_SCALE));
    pango_layout_set_alignment(layout, pangoAlignment(style.alignment(), rightToLeft));
    if (style.alignment() == NSTextAlignmentJustified) pango_layout_set_justify(layout, TRUE);
}

bool hasAttachment(const NSAttributedString& text) {
    for (const auto& run : text.runs())
        if (run.attributes.get(NSAttachmentAttributeName)) return true;
    return false;
}

// Text that one layout does not break into paragraphs where a line feed alone does: a carriage
// return (one layout takes "\r\n" for one break), a line or paragraph separator (a break of its own),
// or a paragraph that opens with a combining mark (one layout sets it against the break before).
// Such text is laid out whole.
bool breaksOtherwiseThanLineFeeds(const std::string& s) {
    for (size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == '\r') return true;
        if (c == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(s[i + 2]) == 0xA8 || static_cast<unsigned char>(s[i + 2]) == 0xA9))
            return true;
        if (c == '\n' && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80) {
            const gunichar next = g_utf8_get_char_validated(s.data() + i + 1, static_cast<gssize>(s.size() - i - 1));
            if (next < 0x110000 && g_unichar_ismark(next)) return true;
        }
    }
    return false;
}

CGFloat widestLine(PangoLayout* layout, int lines) {
    int widest = 0, index = 0;
    PangoLayoutIter* it = pango_layout_get_iter(layout);
    do {
        PangoRectangle logical;
        pango_layout_iter_get_line_extents(it, nullptr, &logical);
        widest = std::max(widest, logical.width);
    } while (++index < lines && pango_layout_iter_next_line(it));
    pango_layout_iter_free(it);
    return static_cast<CGFloat>(widest) / PANGO_SCALE;
}
} // namespace

TextLayout::TextLayout(const NSAttributedString& text, CGSize box, bool multiline, int maximumLines,
                       const std::vector<CGRect>& exclusions, const TextLayout* sameText) {
    layOut(text, box, multiline, maximumLines, exclusions, sameText, false);
}

std::unique_ptr<TextLayout> TextLayout::forEditing(const NSAttributedString& text, CGSize box, int maximumLines) {
    std::unique_ptr<TextLayout> out(new TextLayout());
    out->layOut(text, box, true, maximumLines, {}, nullptr, true);
    return out;
}

void TextLayout::layOut(const NSAttributedString& text, CGSize box, bool multiline, int maximumLines,
                        const std::vector<CGRect>& exclusions, const TextLayout* sameText, bool byParagraph) {
    if (text.string().empty()) return;
    const auto baseFont = defaultFont(); // before the text lock: fonts take it themselves
    std::lock_guard lock(UIKitTextMutex());
    const auto style = styleOf(text);
    const NSLineBreakMode mode = style->lineBreakMode();
    const bool truncates = mode == NSLineBreakByTruncatingHead || mode == NSLineBreakByTruncatingTail ||
                           mode == NSLineBreakByTruncatingMiddle;
    const PangoEllipsizeMode ellipsis = mode == NSLineBreakByTruncatingHead     ? PANGO_ELLIPSIZE_START
                                        : mode == NSLineBreakByTruncatingMiddle ? PANGO_ELLIPSIZE_MIDDLE
                                                                                : PANGO_ELLIPSIZE_END;
    if (!text.runs().empty())
        if (const Value* v = text.runs().front().attributes.get(NSForegroundColorAttributeName))
            if (auto color = v->asObject<UIColor>()) color->CGColor()->getRGBA(color_);

    // Paragraph spacing needs one layout per paragraph, and so do paragraphs written in different
    // directions (a layout has one); otherwise one layout holds all.
    // Lines beside an exclusion go into pieces of their own, narrowed; a piece that continues a
    // paragraph gets no paragraph spacing and keeps the paragraph's direction.
    struct Piece {
        size_t first, second;
        bool continuation;
        CGFloat left, width;
        bool rightToLeft;
        size_t paragraphEnd = 0; // where the text really ends when `second` stops short of it
    };
    width_ = box.width > 0 ? box.width : 0;
    const std::string& s = text.string();
    byParagraph_ = byParagraph && multiline && width_ > 0 && exclusions.empty() && !(maximumLines > 0 && maximumLines < INT32_MAX) &&
                   box.height <= 0 && !truncates && style->lineSpacing() == 0 && !hasAttachment(text) &&
                   !breaksOtherwiseThanLineFeeds(text.string());
    std::vector<Paragraph> facts;
    if (byParagraph_) appendParagraphs(facts, s, 0, s.size());
    const ParagraphRules rules = byParagraph_ ? rulesFor(style, width_, facts) : ParagraphRules{};
    // Paragraphs that stand apart are laid out apart below, as they are.
    byParagraph_ = byParagraph_ && rules.oneLayout;
    apart_ = byParagraph_ && rules.mixed;
    if (byParagraph_) {
        CGFloat y = 0, widest = 0;
        for (size_t p = 0; p < facts.size(); ++p) {
            paragraphs_.push_back(keptParagraph(text, facts[p].begin, facts[p].end, *baseFont, rules, facts[p], y));
            y += paragraphs_.back().height;
            widest = std::max(widest, paragraphs_.back().width);
        }
        textLength_ = s.size();
        laidOut_ = facts.size();
        size_ = {widest, y};
        return;
    }
    std::vector<Piece> ranges;
    bool wholeParagraphs = false;
    if (multiline) {
        bool mixed = false;
        // Paragraphs end where Pango ends them: a line feed, a carriage return (alone or before a line
        // feed) or a paragraph separator.
        auto breakAt = [&s](size_t i) -> size_t {
            if (s[i] == '\n') return 1;
            if (s[i] == '\r') return i + 1 < s.size() && s[i + 1] == '\n' ? 2 : 1;
            return s.compare(i, 3, "\u2029") == 0 ? 3 : 0;
        };
        for (size_t i = 0, start = 0;;) {
            const size_t breakBytes = i < s.size() ? breakAt(i) : 0;
            if (i < s.size() && breakBytes == 0) {
                ++i;
                continue;
            }
            const bool before = ranges.empty() ? false : ranges.back().rightToLeft;
            const bool rightToLeft = isRightToLeft(std::string_view(s).substr(start, i - start), before);
            mixed |= !ranges.empty() && rightToLeft != before;
            ranges.push_back({start, i, false, 0, width_, rightToLeft});
            if (i == s.size()) break;
            i += breakBytes;
            start = i;
        }
        if (style->paragraphSpacing() <= 0 && !mixed) ranges = {{0, s.size(), false, 0, width_, ranges.front().rightToLeft}};
        // Paragraphs laid out apart only for their directions lay out as they would in one layout:
        // a break that ends the text stays with its paragraph (the empty line after it takes that
        // paragraph's font), and an empty paragraph takes the font at its place.
        wholeParagraphs = style->paragraphSpacing() <= 0 && mixed;
        if (wholeParagraphs && ranges.size() > 1 && ranges.back().first == s.size()) {
            ranges.pop_back();
            ranges.back().second = s.size();
        }
    } else {
        ranges.push_back({0, s.size(), false, 0, width_, isRightToLeft(s, false)});
    }
    const bool excluding = multiline && width_ > 0 && !exclusions.empty();
    int redoBudget = 1000; // against a layout that never settles
    // The part of the box's width a line from top to bottom may use.
    auto usable = [&](CGFloat top, CGFloat bottom) {
        CGFloat left = 0, right = width_;
        for (const CGRect& r : exclusions) {
            if (CGRectGetMinY(r) >= bottom || CGRectGetMaxY(r) <= top) continue;
            if (CGRectGetMaxX(r) <= left || CGRectGetMinX(r) >= right) continue;
            if (CGRectGetMidX(r) >= width_ / 2) right = std::min(right, CGRectGetMinX(r));
            else left = std::max(left, CGRectGetMaxX(r));
        }
        // A rectangle that leaves no room is ignored rather than hiding the text.
        if (right - left < 1) return std::pair<CGFloat, CGFloat>(0, width_);
        return std::pair<CGFloat, CGFloat>(left, right - left);
    };
    const CGFloat maxHeight = box.height > 0 ? box.height : INFINITY;
    const bool limited = maximumLines > 0 && maximumLines < INT32_MAX;
    int linesLeft = limited ? maximumLines : INT32_MAX;
    // What the first piece's layout is made from, so that a layout of the same text can start from it.
    const FirstPass firstPass{std::hash<std::string_view>()(s), s.size(), box, multiline, maximumLines};
    CGFloat y = 0, widest = 0;
    for (size_t p = 0; p < ranges.size() && linesLeft > 0; ++p) {
        if (p > 0 && !ranges[p].continuation) {
            if (y + style->paragraphSpacing() >= maxHeight) break;
            y += style->paragraphSpacing();
        }
        const CGFloat pieceWidth = ranges[p].width;
        const bool whole = p == 0 && !ranges[p].continuation && ranges[p].left == 0 && pieceWidth == width_;
        Attachments attachments;
        PangoLayout* layout = nullptr;
        // A layout held by another TextLayout as well: read it, never change it.
        bool shared = false;
        if (whole && sameText && sameText->firstPass_ && sameText->firstPassKey_ == firstPass) {
            layout = static_cast<PangoLayout*>(g_object_ref(sameText->firstPass_));
            shared = true;
        } else {
            layout = makeLayout(text, ranges[p].first, ranges[p].second, *baseFont, attachments, ranges[p].rightToLeft,
                                wholeParagraphs);
            if (multiline && width_ > 0) {
                pango_layout_set_width(layout, pangoWidth(pieceWidth));
                const std::string_view piece = std::string_view(s).substr(ranges[p].first, ranges[p].second - ranges[p].first);
                pango_layout_set_wrap(layout, mode == NSLineBreakByCharWrapping || hasUnbreakableStretchTooLongForWords(piece)
                                                  ? PANGO_WRAP_CHAR
                                                  : PANGO_WRAP_WORD_CHAR);
            } else if (!multiline) {
                pango_layout_set_single_paragraph_mode(layout, TRUE);
                if (width_ > 0 && truncates) pango_layout_set_width(layout, pangoWidth(pieceWidth));
            }
            if (truncates && width_ > 0) {
                pango_layout_set_ellipsize(layout, ellipsis);
                // Truncating text stays on one line per paragraph unless a line limit other than one is
                // given (labels); then it wraps and only the last line shown is truncated. Pango keeps
                // the limit of a single paragraph itself (at most that many lines, the last one
                // truncated) in one pass.
                if (multiline && maximumLines != 1 && maximumLines > 0) {
                    const bool oneParagraph = !hasParagraphBreak(std::string_view(s).substr(ranges[p].first, ranges[p].second - ranges[p].first));
                    pango_layout_set_height(layout, limited && oneParagraph ? -linesLeft : G_MAXINT);
                }
            }
            applyParagraphStyle(layout, *style, ranges[p].rightToLeft);
        }

        // Lines that fit: within the line limit and the height (the text's first line always shows).
        std::vector<CGFloat> bottoms = lineBottoms(layout);
        int available = static_cast<int>(bottoms.size());
        bool continued = false; // the lines after `available` go to the next piece
        if (excluding && redoBudget > 0) {
            // The first line that needs another width than this piece's: the piece takes that width
            // when it is its first line (laid out anew), else the piece ends before it and the rest
            // is laid out at the width that line needs, starting a piece of its own.
            bool redo = false;
            for (size_t i = 0; i < bottoms.size(); ++i) {
                const CGFloat top = y + (i == 0 ? 0 : bottoms[i - 1]), bottom = y + bottoms[i];
                if (top >= maxHeight) break;
                const auto [left, width] = usable(top, bottom);
                if (std::abs(left - ranges[p].left) < 0.01 && std::abs(width - ranges[p].width) < 0.01) continue;
                if (i == 0) {
                    ranges[p].left = left;
                    ranges[p].width = width;
                    // Lay this piece out again (its spacing was added already); p wraps back to itself.
                    ranges[p].continuation = true;
                    redo = true;
                } else {
                    PangoLayoutLine* line = pango_layout_get_line_readonly(layout, static_cast<int>(i));
                    const size_t split = ranges[p].first + static_cast<size_t>(line->start_index);
                    Piece rest{split, ranges[p].second, true, left, width, ranges[p].rightToLeft};
                    // When the rest makes the last line allowed, truncated at its end, only what this
                    // line showed at the full width can show there: the rest's layout gets that and a
                    // little more (the neighbours shaping looks at), unless that all fits, see below.
                    const std::string_view restText = std::string_view(s).substr(split, rest.second - split);
                    if (truncates && ellipsis == PANGO_ELLIPSIZE_END && limited && linesLeft - static_cast<int>(i) == 1 &&
                        !hasParagraphBreak(restText)) {
                        const size_t shownEnd = ranges[p].first + visibleEnd(line) + 32;
                        if (shownEnd < rest.second) {
                            rest.paragraphEnd = rest.second;
                            rest.second = shownEnd;
                            while (rest.second > split && (s[rest.second] & 0xC0) == 0x80) --rest.second; // whole characters
                        }
                    }
                    ranges.insert(ranges.begin() + static_cast<long>(p) + 1, rest);
                    ranges[p].second = split;
                    available = static_cast<int>(i);
                    continued = true;
                }
                --redoBudget;
                break;
            }
            if (redo) {
                g_object_unref(layout);
                --p;
                continue;
            }
        }
        if (ranges[p].paragraphEnd > ranges[p].second && !pango_layout_is_ellipsized(layout)) {
            // The shortened text fits the line: the whole rest may too, so lay that out.
            ranges[p].second = ranges[p].paragraphEnd;
            ranges[p].paragraphEnd = 0;
            g_object_unref(layout);
            --p;
            continue;
        }
        int shown = 0;
        while (shown < available && shown < linesLeft && (y + bottoms[shown] <= maxHeight + 0.01 || (p == 0 && shown == 0)))
            ++shown;
        if (shown == 0) {
            g_object_unref(layout);
            break;
        }
        const bool cut = shown < available;
        // Lines Pango left out itself (a limit it kept) leave the text truncated too.
        truncated_ |= cut || (!continued && truncates && width_ > 0 && pango_layout_is_ellipsized(layout));
        if (cut && truncates && multiline && width_ > 0) {
            // Let Pango end the last shown line with an ellipsis.
            if (shared) {
                PangoLayout* own = pango_layout_copy(layout);
                g_object_unref(layout);
                layout = own;
                shared = false;
            }
            pango_layout_set_height(layout, static_cast<int>(bottoms[shown - 1] * PANGO_SCALE));
            bottoms = lineBottoms(layout);
            shown = std::min<int>(shown, static_cast<int>(bottoms.size()));
        } else if (whole && attachments.empty() && !firstPass_) {
            // Kept as made, for a layout of the same text at the same width with exclusions.
            firstPass_ = static_cast<PangoLayout*>(g_object_ref(layout));
            firstPassKey_ = firstPass;
        }
        const CGFloat height = bottoms[shown - 1];
        widest = std::max(widest, ranges[p].left + widestLine(layout, shown));
        paragraphs_.push_back({layout, ranges[p].first, ranges[p].second, ranges[p].left, y, height, shown});
        if (!attachments.empty()) placeAttachments(paragraphs_.back(), attachments);
        y += height;
        linesLeft -= shown;
        if (cut) break;
    }
    size_ = {widest, y};
}

namespace {
// Whether a text holds anything that would give some of it a bidirectional level other than left
// to right's: a strong right-to-left letter, Arabic digits or an explicit embedding, isolate or mark.
bool hasRightToLeft(std::string_view text) {
    for (const char* c = text.data(); c < text.data() + text.size(); c = g_utf8_next_char(c)) {
        if (static_cast<unsigned char>(*c) < 0x80) continue;
        // Deprecated for Pango's own bidirectional analysis; this asks about one character.
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        switch (pango_bidi_type_for_unichar(g_utf8_get_char(c))) {
        case PANGO_BIDI_TYPE_L:
        case PANGO_BIDI_TYPE_EN:
        case PANGO_BIDI_TYPE_ES:
        case PANGO_BIDI_TYPE_ET:
        case PANGO_BIDI_TYPE_CS:
        case PANGO_BIDI_TYPE_NSM:
        case PANGO_BIDI_TYPE_BN:
        case PANGO_BIDI_TYPE_B:
        case PANGO_BIDI_TYPE_S:
        case PANGO_BIDI_TYPE_WS:
        case PANGO_BIDI_TYPE_ON: break;
        default: return true;
        }
        G_GNUC_END_IGNORE_DEPRECATIONS
    }
    return false;
}

// Whether a text is written in one script (characters shared by scripts, such as digits, spaces
// and punctuation, aside): such characters take the script of the text around them, which differs
// between a line laid out alone and the same line after others.
bool inOneScript(std::string_view text, GUnicodeScript& script) {
    for (const char* c = text.data(); c < text.data() + text.size(); c = g_utf8_next_char(c)) {
        const GUnicodeScript s = g_unichar_get_script(g_utf8_get_char(c));
        if (s == G_UNICODE_SCRIPT_COMMON || s == G_UNICODE_SCRIPT_INHERITED || s == G_UNICODE_SCRIPT_UNKNOWN) continue;
        if (script != G_UNICODE_SCRIPT_INVALID_CODE && s != script) return false;
        script = s;
    }
    return true;
}

// Whether every run of a line is set in one font: a line that falls back to other fonts for some
// of its characters (symbols, emoji, other scripts) can be measured and placed differently where
// it follows other lines than where it stands alone.
bool inOneFont(PangoLayoutLine* line) {
    PangoFont* font = nullptr;
    for (GSList* l = line->runs; l; l = l->next) {
        const auto* run = static_cast<const PangoLayoutRun*>(l->data);
        if (!run || !run->item) continue;
        if (font && run->item->analysis.font != font) return false;
        font = run->item->analysis.font;
    }
    return true;
}

// Whether a layout's lines start at its left: left to right, aligned left, not justified, no indent.
bool flushLeft(PangoLayout* layout) {
    return pango_context_get_base_dir(pango_layout_get_context(layout)) != PANGO_DIRECTION_RTL &&
           pango_layout_get_alignment(layout) == PANGO_ALIGN_LEFT && !pango_layout_get_justify(layout) &&
           pango_layout_get_indent(layout) == 0;
}
} // namespace

bool TextLayout::measuresLineAsAlone(size_t lineIndex) const {
    std::lock_guard lock(UIKitTextMutex());
    if (paragraphs_.size() != 1 || joined_ || !images_.empty()) return false;
    const Paragraph& p = paragraphs_.front();
    if (p.begin != 0 || p.x != 0 || lineIndex >= static_cast<size_t>(p.lineCount) || !flushLeft(p.layout)) return false;
    const char* text = pango_layout_get_text(p.layout);
    GUnicodeScript script = G_UNICODE_SCRIPT_INVALID_CODE;
    if (hasRightToLeft(text) || !inOneScript(text, script)) return false;
    PangoLayoutLine* line = pango_layout_get_line_readonly(p.layout, static_cast<int>(lineIndex));
    if (!line || line->length <= 0 || !inOneFont(line)) return false;
    return !g_unichar_isspace(g_utf8_get_char(text + line->start_index)) && text[line->start_index + line->length - 1] == ' ';
}

std::unique_ptr<TextLayout> TextLayout::joiningLines(const TextLayout& above, size_t keptLines, const TextLayout& last) {
    std::lock_guard lock(UIKitTextMutex());
    if (above.paragraphs_.size() != 1 || last.paragraphs_.size() != 1 || !above.images_.empty() || !last.images_.empty() ||
        above.joined_ || last.joined_ || (above.width_ > 0 && last.size_.width > above.width_))
        return nullptr;
    const Paragraph& top = above.paragraphs_.front();
    const Paragraph& bottom = last.paragraphs_.front();
    if (top.begin != 0 || top.x != 0 || bottom.begin != 0 || bottom.x != 0 || !flushLeft(top.layout) || !flushLeft(bottom.layout) ||
        pango_layout_get_line_count(bottom.layout) != 1 || bottom.lineCount != 1 ||
        !inOneFont(pango_layout_get_line_readonly(bottom.layout, 0)) ||
        static_cast<int>(keptLines) >= pango_layout_get_line_count(top.layout) || static_cast<int>(keptLines) > top.lineCount)
        return nullptr;
    // The kept lines' text and last's, as the joined text would hold them.
    PangoLayoutLine* next = pango_layout_get_line_readonly(top.layout, static_cast<int>(keptLines));
    const size_t joint = top.begin + static_cast<size_t>(next->start_index);
    const char* topText = pango_layout_get_text(top.layout);
    const char* bottomText = pango_layout_get_text(bottom.layout);
    if (hasRightToLeft(std::string_view(topText, joint)) || hasRightToLeft(bottomText)) return nullptr;
    GUnicodeScript script = G_UNICODE_SCRIPT_INVALID_CODE;
    if (!inOneScript(std::string_view(topText, joint), script) || !inOneScript(bottomText, script) ||
        g_unichar_isspace(g_utf8_get_char(bottomText)))
        return nullptr;
    // The last kept line ends where it does in the joined text only if that text goes on as above's
    // did up to a place where a line may break: the kept line could not take that much in above, so
    // it takes none of it in the joined text either. A last line that shares no such start with
    // above (a single word cut short) might fit on the kept line and is not joined.
    const std::string_view following(topText + joint, std::strlen(topText + joint)), bottomView(bottomText);
    const size_t shared = static_cast<size_t>(
        std::mismatch(following.begin(), following.end(), bottomView.begin(), bottomView.end()).first - following.begin());
    int attrCount = 0;
    const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(top.layout, &attrCount);
    const long from = g_utf8_pointer_to_offset(topText, topText + joint), to = g_utf8_pointer_to_offset(topText, topText + joint + shared);
    bool mayBreak = false;
    for (long i = from + 1; i < to && i < attrCount && !mayBreak; ++i) mayBreak = attrs[i].is_line_break;
    if (!mayBreak) return nullptr;

    std::unique_ptr<TextLayout> out(new TextLayout());
    out->joined_ = true;
    std::copy(std::begin(above.color_), std::end(above.color_), std::begin(out->color_));
    out->width_ = above.width_;
    // The last line sits where the line after the kept ones starts: its logical top, the spacing
    // above it included in its line as the joined layout's iterator gives it.
    int lastTop = 0, widest = 0, spacingAbove = 0;
    PangoLayoutIter* it = pango_layout_get_iter(top.layout);
    for (size_t i = 0;; ++i) {
        PangoRectangle logical;
        pango_layout_iter_get_line_extents(it, nullptr, &logical);
        if (i == keptLines) {
            int y0 = 0;
            pango_layout_iter_get_line_yrange(it, &y0, nullptr);
            lastTop = logical.y;
            spacingAbove = logical.y - y0;
            break;
        }
        widest = std::max(widest, logical.width);
        pango_layout_iter_next_line(it);
    }
    pango_layout_iter_free(it);
    if (keptLines > 0)
        out->paragraphs_.push_back({static_cast<PangoLayout*>(g_object_ref(top.layout)), top.begin, joint, 0, 0,
                                    static_cast<CGFloat>(lastTop - spacingAbove) / PANGO_SCALE, static_cast<int>(keptLines)});
    const CGFloat y = static_cast<CGFloat>(lastTop) / PANGO_SCALE;
    out->paragraphs_.push_back({static_cast<PangoLayout*>(g_object_ref(bottom.layout)), joint, joint + bottom.end, 0, y, bottom.height, 1,
                                keptLines > 0 ? spacingAbove : 0});
    PangoRectangle logical;
    pango_layout_line_get_extents(pango_layout_get_line_readonly(bottom.layout, 0), nullptr, &logical);
    widest = std::max(widest, logical.width);
    out->size_ = {static_cast<CGFloat>(widest) / PANGO_SCALE, y + bottom.height};
    return out;
}

void TextLayout::placeAttachments(const Paragraph& paragraph, const std::vector<std::pair<CGRect, UIImageRef>>& attachments) {
    PangoLayoutIter* it = pango_layout_get_iter(paragraph.layout);
    do {
        int lineTop = 0, lineBottom = 0;
        pango_layout_iter_get_line_yrange(it, &lineTop, &lineBottom);
        if (static_cast<CGFloat>(lineTop) / PANGO_SCALE >= paragraph.height - 0.01) break; // lines not shown
        PangoLayoutRun* run = pango_layout_iter_get_run_readonly(it);
        if (!run) continue;
        size_t index = 0;
        for (GSList* l = run->item->analysis.extra_attrs; l; l = l->next) {
            const auto* attribute = static_cast<const PangoAttribute*>(l->data);
            if (attribute->klass->type == PANGO_ATTR_SHAPE)
                index = GPOINTER_TO_SIZE(reinterpret_cast<const PangoAttrShape*>(attribute)->data);
        }
        if (index == 0 || index > attachments.size()) continue;
        const auto& [bounds, image] = attachments[index - 1];
        if (!image) continue;
        PangoRectangle logical;
        pango_layout_iter_get_run_extents(it, nullptr, &logical);
        const CGFloat baseline = static_cast<CGFloat>(pango_layout_iter_get_baseline(it)) / PANGO_SCALE;
        // One glyph per replacement character, each as wide as its attachment.
        int x = logical.x;
        for (int g = 0; g < run->glyphs->num_glyphs; ++g) {
            images_.push_back({CGRectMake(paragraph.x + static_cast<CGFloat>(x) / PANGO_SCALE + bounds.origin.x,
                                          paragraph.y + baseline - bounds.origin.y - bounds.size.height, bounds.size.width,
                                          bounds.size.height),
                               image});
            x += run->glyphs->glyphs[g].geometry.width;
        }
    } while (pango_layout_iter_next_run(it));
    pango_layout_iter_free(it);
}

TextLayout::~TextLayout() {
    std::lock_guard lock(UIKitTextMutex());
    for (const Paragraph& p : paragraphs_) g_object_unref(p.layout);
    if (firstPass_) g_object_unref(firstPass_);
}

void TextLayout::draw(const CGContextRef& context, CGPoint origin) const {
    if (!context) return;
    drawInColor(context, origin, color_[0], color_[1], color_[2], color_[3] * context->state().alpha);
}

void TextLayout::draw(const CGContextRef& context, CGPoint origin, const CGFloat rgba[4]) const {
    if (!context) return;
    // In 16-bit channels, as Pango sets a colour attribute's, so that the pixels are those of the
    // same text coloured by its attributes.
    auto quantized = [](CGFloat v) { return channel(v) / 65535.0; };
    drawInColor(context, origin, quantized(rgba[0]), quantized(rgba[1]), quantized(rgba[2]),
                std::max<guint16>(1, channel(rgba[3])) / 65535.0 * context->state().alpha);
}

void TextLayout::drawInColor(const CGContextRef& context, CGPoint origin, double r, double g, double b, double a) const {
    if (paragraphs_.empty()) return;
    std::lock_guard lock(UIKitTextMutex());
    if (joined_ || byParagraph_) {
        context->draw([=](_cairo* cr) { cairo_set_source_rgba(cr, r, g, b, a); }, false, [this, origin](_cairo* cr, double) {
            if (joined_) drawJoined(cr, origin);
            else drawByParagraph(cr, origin);
        });
        return;
    }
    context->draw([=](_cairo* cr) { cairo_set_source_rgba(cr, r, g, b, a); }, false,
                  [this, origin](_cairo* cr, double) {
                      for (const Paragraph& p : paragraphs_) {
                          // The clip hides the lines not shown; a shown line's glyphs stay whole even where
                          // they stand out of its box (a line height under the font's).
                          CGFloat top = 0, bottom = p.height;
                          PangoLayoutIter* it = pango_layout_get_iter(p.layout);
                          do {
                              int lineTop = 0, lineBottom = 0;
                              pango_layout_iter_get_line_yrange(it, &lineTop, &lineBottom);
                              if (static_cast<CGFloat>(lineTop) / PANGO_SCALE >= p.height - 0.01) break;
                              PangoRectangle ink{};
                              pango_layout_iter_get_line_extents(it, &ink, nullptr);
                              top = std::min(top, static_cast<CGFloat>(ink.y) / PANGO_SCALE);
                              bottom = std::max(bottom, static_cast<CGFloat>(ink.y + ink.height) / PANGO_SCALE);
                          } while (pango_layout_iter_next_line(it));
                          pango_layout_iter_free(it);
                          cairo_save(cr);
                          clipToLines(cr, origin.y + p.y + top, origin.y + p.y + bottom);
                          cairo_clip(cr);
                          cairo_move_to(cr, origin.x + p.x, origin.y + p.y);
                          pango_cairo_show_layout(cr, p.layout);
                          cairo_restore(cr);
                      }
                  });
    if (images_.empty()) return;
    UIGraphicsPushContext(context);
    for (const PlacedImage& placed : images_)
        placed.image->drawInRect(CGRectOffset(placed.rect, origin.x, origin.y));
    UIGraphicsPopContext();
}

void TextLayout::drawJoined(_cairo* cr, CGPoint origin) const {
    // As the joined text's one layout draws: one clip over the ink of every line shown and the
    // lines' boxes, each line at its baseline (positions in Pango units added before converting,
    // as Pango adds them).
    struct Placed {
        PangoLayoutLine* line;
        int x, baseline; // in the joined layout, Pango units
    };
    std::vector<Placed> placed;
    CGFloat top = 0, bottom = 0;
    for (const Paragraph& p : paragraphs_) {
        const int dy = static_cast<int>(std::lround(p.y * PANGO_SCALE));
        PangoLayoutIter* it = pango_layout_get_iter(p.layout);
        do {
            int lineTop = 0, lineBottom = 0;
            pango_layout_iter_get_line_yrange(it, &lineTop, &lineBottom);
            if (static_cast<CGFloat>(lineTop) / PANGO_SCALE >= p.height - 0.01) break;
            PangoRectangle ink{}, logical{};
            pango_layout_iter_get_line_extents(it, &ink, &logical);
            top = std::min(top, static_cast<CGFloat>(dy + ink.y) / PANGO_SCALE);
            bottom = std::max(bottom, static_cast<CGFloat>(dy + ink.y + ink.height) / PANGO_SCALE);
            bottom = std::max(bottom, static_cast<CGFloat>(dy + lineBottom) / PANGO_SCALE);
            placed.push_back({pango_layout_iter_get_line_readonly(it), logical.x, dy + pango_layout_iter_get_baseline(it)});
        } while (pango_layout_iter_next_line(it));
        pango_layout_iter_free(it);
    }
    cairo_save(cr);
    clipToLines(cr, origin.y + top, origin.y + bottom);
    cairo_clip(cr);
    for (const Placed& l : placed) {
        cairo_move_to(cr, origin.x + static_cast<double>(l.x) / PANGO_SCALE, origin.y + static_cast<double>(l.baseline) / PANGO_SCALE);
        pango_cairo_show_layout_line(cr, l.line);
    }
    cairo_restore(cr);
}

const TextLayout::Paragraph* TextLayout::paragraphFor(size_t index, int* local) const {
    if (paragraphs_.empty()) return nullptr;
    // The last one starting at or before the index (paragraphs are in the order of their text).
    const auto after = std::upper_bound(paragraphs_.begin(), paragraphs_.end(), index,
                                        [](size_t i, const Paragraph& candidate) { return i < candidate.begin; });
    const Paragraph* p = after == paragraphs_.begin() ? &paragraphs_.front() : &*(after - 1);
    // Clamp to the text of the lines shown.
    int shownEnd = 0;
    PangoLayoutIter* it = pango_layout_get_iter(p->layout);
    do {
        int y0 = 0, y1 = 0;
        pango_layout_iter_get_line_yrange(it, &y0, &y1);
        if (static_cast<CGFloat>(y0) / PANGO_SCALE >= p->height - 0.01) break;
        PangoLayoutLine* line = pango_layout_iter_get_line_readonly(it);
        shownEnd = line->start_index + line->length;
    } while (pango_layout_iter_next_line(it));
    pango_layout_iter_free(it);
    const size_t inside = index < p->begin ? 0 : index - p->begin;
    *local = static_cast<int>(std::min<size_t>(inside, static_cast<size_t>(shownEnd)));
    return p;
}

CGRect TextLayout::caretRectForIndex(size_t index) const {
    std::lock_guard lock(UIKitTextMutex());
    int local = 0;
    const Paragraph* p = paragraphFor(index, &local);
    if (!p) return CGRectZero;
    PangoRectangle strong;
    pango_layout_get_cursor_pos(p->layout, local, &strong, nullptr);
    return CGRectMake(p->x + static_cast<CGFloat>(strong.x) / PANGO_SCALE, p->y + static_cast<CGFloat>(strong.y) / PANGO_SCALE, 0,
                      static_cast<CGFloat>(strong.height) / PANGO_SCALE);
}

size_t TextLayout::indexAtPoint(CGPoint point) const {
    std::lock_guard lock(UIKitTextMutex());
    if (paragraphs_.empty()) return 0;
    // The paragraph whose lines reach down to the point (the last one for a point below them all).
    const Paragraph* p = &paragraphs_.front();
    for (const Paragraph& candidate : paragraphs_)
        if (candidate.y <= point.y) p = &candidate;
    // Inside the lines it shows (a point below them goes to the last one shown), so the place found
    // is one shown.
    const CGFloat y = std::clamp<CGFloat>(point.y - p->y, 0, std::max<CGFloat>(0, p->height - 0.5));
    int index = 0, trailing = 0;
    pango_layout_xy_to_index(p->layout, static_cast<int>(std::lround((point.x - p->x) * PANGO_SCALE)),
                             static_cast<int>(std::lround(y * PANGO_SCALE)), &index, &trailing);
    // Past the character found by the characters of it that lie before the point (all of a
    // composed one, or none).
    const char* text = pango_layout_get_text(p->layout);
    return p->begin + static_cast<size_t>(g_utf8_offset_to_pointer(text + index, trailing) - text);
}

CGRect TextLayout::firstRectForRange(size_t begin, size_t end) const {
    const CGRect start = caretRectForIndex(begin);
    if (end <= begin) return start;
    std::lock_guard lock(UIKitTextMutex());
    int from = 0, to = 0;
    const Paragraph* p = paragraphFor(begin, &from);
    if (!p) return CGRectZero;
    paragraphFor(std::min(end, p->end), &to);
    // The first line the range touches, up to its end or the range's.
    int line = 0, x0 = 0;
    pango_layout_index_to_line_x(p->layout, from, FALSE, &line, &x0);
    PangoLayoutLine* l = pango_layout_get_line_readonly(p->layout, line);
    if (!l) return start;
    const int lineEnd = l->start_index + l->length;
    int* ranges = nullptr;
    int count = 0;
    pango_layout_line_get_x_ranges(l, from, std::min(to, lineEnd), &ranges, &count);
    CGFloat left = start.origin.x, right = start.origin.x;
    if (count > 0) {
        left = p->x + static_cast<CGFloat>(ranges[0]) / PANGO_SCALE;
        right = p->x + static_cast<CGFloat>(ranges[2 * count - 1]) / PANGO_SCALE;
    }
    g_free(ranges);
    return CGRectMake(left, start.origin.y, std::max<CGFloat>(0, right - left), start.size.height);
}

std::vector<TextLayout::Line> TextLayout::lines() const {
    std::lock_guard lock(UIKitTextMutex());
    std::vector<Line> out;
    for (const Paragraph& p : paragraphs_) {
        PangoLayoutIter* it = pango_layout_get_iter(p.layout);
        const bool rtl = pango_context_get_base_dir(pango_layout_get_context(p.layout)) == PANGO_DIRECTION_RTL;
        do {
            int y0 = 0, y1 = 0;
            pango_layout_iter_get_line_yrange(it, &y0, &y1);
            if (static_cast<CGFloat>(y0) / PANGO_SCALE >= p.height - 0.01) break;
            PangoLayoutLine* line = pango_layout_iter_get_line_readonly(it);
            PangoRectangle logical;
            pango_layout_iter_get_line_extents(it, nullptr, &logical);
            Line l;
            l.begin = p.begin + static_cast<size_t>(line->start_index);
            l.end = p.begin + visibleEnd(line);
            if (line->start_index == 0) y0 -= p.spacingAbove;
            l.rect = CGRectMake(p.x + static_cast<CGFloat>(logical.x) / PANGO_SCALE, p.y + static_cast<CGFloat>(y0) / PANGO_SCALE,
                                static_cast<CGFloat>(logical.width) / PANGO_SCALE, static_cast<CGFloat>(y1 - y0) / PANGO_SCALE);
            l.baseline = p.y + static_cast<CGFloat>(pango_layout_iter_get_baseline(it)) / PANGO_SCALE;
            l.rightToLeft = rtl;
            out.push_back(l);
        } while (pango_layout_iter_next_line(it));
        pango_layout_iter_free(it);
    }
    return out;
}

std::vector<std::pair<CGFloat, CGFloat>> TextLayout::xRangesOfLine(size_t lineIndex, size_t begin, size_t end) const {
    std::lock_guard lock(UIKitTextMutex());
    std::vector<std::pair<CGFloat, CGFloat>> out;
    size_t index = 0;
    for (const Paragraph& p : paragraphs_) {
        // Only the lines shown count: a joined layout shows some lines of a layout that has more.
        const int count = p.lineCount;
        for (int i = 0; i < count; ++i, ++index) {
            if (index != lineIndex) continue;
            PangoLayoutLine* line = pango_layout_get_line_readonly(p.layout, i);
            const size_t lineBegin = p.begin + static_cast<size_t>(line->start_index);
            const size_t lineEnd = p.begin + visibleEnd(line);
            const size_t from = std::max(begin, lineBegin), to = std::min(end, lineEnd);
            if (from >= to) return out;
            int* ranges = nullptr;
            int n = 0;
            pango_layout_line_get_x_ranges(line, static_cast<int>(from - p.begin), static_cast<int>(to - p.begin), &ranges, &n);
            for (int k = 0; k < n; ++k)
                out.emplace_back(p.x + static_cast<CGFloat>(ranges[2 * k]) / PANGO_SCALE, p.x + static_cast<CGFloat>(ranges[2 * k + 1]) / PANGO_SCALE);
            g_free(ranges);
            return out;
        }
    }
    return out;
}

std::vector<CGRect> TextLayout::rectsForRange(size_t begin, size_t end) const {
    std::vector<CGRect> out;
    const auto shown = lines();
    for (size_t i = 0; i < shown.size(); ++i) {
        if (shown[i].end <= begin || shown[i].begin >= end) continue;
        for (const auto& [left, right] : xRangesOfLine(i, begin, end))
            out.push_back(CGRectMake(left, shown[i].rect.origin.y, right - left, shown[i].rect.size.height));
    }
    return out;
}

// ---- Kept by paragraph

TextLayout::Paragraph TextLayout::paragraphFacts(std::string_view text, size_t begin, size_t end, bool rightToLeftBefore) {
    Paragraph facts{};
    facts.begin = begin;
    facts.end = end;
    const std::string_view piece = text.substr(begin, end - begin);
    const PangoDirection direction = baseDirectionOf(piece);
    facts.neutral = direction != PANGO_DIRECTION_RTL && direction != PANGO_DIRECTION_LTR;
    facts.rightToLeft = facts.neutral ? rightToLeftBefore : direction == PANGO_DIRECTION_RTL;
    facts.longStretch = hasUnbreakableStretchTooLongForWords(piece);
    return facts;
}

void TextLayout::appendParagraphs(std::vector<Paragraph>& out, std::string_view text, size_t from, size_t to) {
    // A break that ends the text stays with its paragraph: the empty line after it, and the caret
    // there, are what one layout of the text makes of them.
    for (size_t i = from, start = from; i <= to; ++i)
        if (i == to || (text[i] == '\n' && i + 1 < text.size())) {
            out.push_back(paragraphFacts(text, start, i, !out.empty() && out.back().rightToLeft));
            start = i + 1;
        }
}

TextLayout::ParagraphRules TextLayout::rulesFor(std::shared_ptr<NSParagraphStyle> style, CGFloat width,
                                                const std::vector<Paragraph>& paragraphs) {
    ParagraphRules rules;
    rules.allCharWrap = style->lineBreakMode() == NSLineBreakByCharWrapping;
    bool mixed = false;
    for (size_t i = 0; i < paragraphs.size(); ++i) {
        mixed |= i > 0 && paragraphs[i].rightToLeft != paragraphs[i - 1].rightToLeft;
        rules.anyLongStretch |= paragraphs[i].longStretch;
    }
    rules.oneLayout = style->paragraphSpacing() <= 0;
    rules.mixed = mixed;
    rules.width = width;
    rules.style = std::move(style);
    return rules;
}

TextLayout::Paragraph TextLayout::keptParagraph(const NSAttributedString& text, size_t begin, size_t end, const UIFont& baseFont,
                                                const ParagraphRules& rules, Paragraph facts, CGFloat y) {
    Attachments attachments;
    PangoLayout* layout = makeLayout(text, begin, end, baseFont, attachments, facts.rightToLeft, true);
    pango_layout_set_width(layout, pangoWidth(rules.width));
    facts.charWrap = rules.wrapsByCharacters(facts);
    pango_layout_set_wrap(layout, facts.charWrap ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR);
    applyParagraphStyle(layout, *rules.style, facts.rightToLeft);
    const std::vector<CGFloat> bottoms = lineBottoms(layout);
    facts.layout = layout;
    facts.begin = begin;
    facts.end = end;
    facts.x = 0;
    facts.y = y;
    facts.height = bottoms.back();
    facts.lineCount = static_cast<int>(bottoms.size());
    facts.width = widestLine(layout, facts.lineCount);
    // How far its glyphs reach past its lines, for the clip drawing sets as one layout's would.
    facts.inkTop = 0;
    facts.inkBottom = facts.height;
    PangoLayoutIter* it = pango_layout_get_iter(layout);
    do {
        PangoRectangle ink{};
        pango_layout_iter_get_line_extents(it, &ink, nullptr);
        facts.inkTop = std::min(facts.inkTop, static_cast<CGFloat>(ink.y) / PANGO_SCALE);
        facts.inkBottom = std::max(facts.inkBottom, static_cast<CGFloat>(ink.y + ink.height) / PANGO_SCALE);
    } while (pango_layout_iter_next_line(it));
    pango_layout_iter_free(it);
    return facts;
}

std::unique_ptr<TextLayout> TextLayout::afterEdit(const TextLayout& before, const NSAttributedString& text, size_t begin,
                                                  size_t removedEnd, size_t insertedEnd) {
    const std::string& s = text.string();
    if (!before.byParagraph_ || before.paragraphs_.empty() || s.empty() || removedEnd < begin || insertedEnd < begin ||
        removedEnd > before.textLength_ || s.size() + removedEnd != before.textLength_ + insertedEnd ||
        breaksOtherwiseThanLineFeeds(s))
        return nullptr;
    const auto baseFont = defaultFont(); // before the text lock: fonts take it themselves
    std::lock_guard lock(UIKitTextMutex());
    const std::vector<Paragraph>& old = before.paragraphs_;
    auto holding = [&](size_t index) {
        return static_cast<size_t>(std::upper_bound(old.begin(), old.end(), index, [](size_t i, const Paragraph& p) { return i < p.begin; }) -
                                   old.begin()) - 1;
    };
    // The paragraphs the edit touches (a paragraph break it removes joins two), laid out again; the
    // rest keep their layouts, the ones after moved by the edit's length.
    size_t first = holding(begin);
    const size_t last = holding(removedEnd), to = old[last].end + insertedEnd - removedEnd;
    // What is left of a last paragraph edited away joins the one before, which ends the text with its break.
    if (first > 0 && old[first].begin == s.size()) --first;
    std::vector<Paragraph> made(old.begin(), old.begin() + static_cast<long>(first));
    appendParagraphs(made, s, old[first].begin, to);
    for (size_t k = last + 1; k < old.size(); ++k) {
        Paragraph p = old[k];
        p.begin = p.begin + insertedEnd - removedEnd;
        p.end = p.end + insertedEnd - removedEnd;
        // One without a direction of its own follows a paragraph before it that changed direction.
        if (p.neutral && p.rightToLeft != made.back().rightToLeft) p = paragraphFacts(s, p.begin, p.end, made.back().rightToLeft);
        made.push_back(p);
    }
    const ParagraphRules rules = rulesFor(styleOf(text), before.width_, made);
    if (!rules.oneLayout) return nullptr;
    for (const Paragraph& p : made)
        if (p.layout && rules.wrapsByCharacters(p) != p.charWrap) return nullptr;

    std::unique_ptr<TextLayout> out(new TextLayout());
    out->byParagraph_ = true;
    out->apart_ = rules.mixed;
    out->width_ = before.width_;
    out->textLength_ = s.size();
    std::copy(std::begin(before.color_), std::end(before.color_), std::begin(out->color_));
    out->paragraphs_.reserve(made.size());
    CGFloat y = 0, widest = 0;
    for (size_t k = 0; k < made.size(); ++k) {
        Paragraph p = made[k];
        if (p.layout) {
            g_object_ref(p.layout);
            p.y = y;
        } else {
            p = keptParagraph(text, p.begin, p.end, *baseFont, rules, p, y);
            ++out->laidOut_;
        }
        out->paragraphs_.push_back(p);
        y += p.height;
        widest = std::max(widest, p.width);
    }
    out->size_ = {widest, y};
    return out;
}

void TextLayout::drawByParagraph(_cairo* cr, CGPoint origin) const {
    // One clip over every line's ink and box, as one layout of the text sets it (paragraphs running
    // both ways: one each, as their layouts apart set them); of the paragraphs only those that reach
    // into what the context draws are drawn.
    CGFloat top = 0, bottom = 0;
    for (const Paragraph& p : paragraphs_) {
        top = std::min(top, p.y + p.inkTop);
        bottom = std::max(bottom, p.y + p.inkBottom);
    }
    cairo_save(cr);
    if (!apart_) {
        clipToLines(cr, origin.y + top, origin.y + bottom);
        cairo_clip(cr);
    }
    double left = 0, clipTop = 0, right = 0, clipBottom = 0;
    cairo_clip_extents(cr, &left, &clipTop, &right, &clipBottom);
    for (const Paragraph& p : paragraphs_) {
        if (origin.y + p.y + p.inkBottom < clipTop || origin.y + p.y + p.inkTop > clipBottom) continue;
        if (apart_) {
            cairo_save(cr);
            clipToLines(cr, origin.y + p.y + p.inkTop, origin.y + p.y + p.inkBottom);
            cairo_clip(cr);
        }
        cairo_move_to(cr, origin.x + p.x, origin.y + p.y);
        pango_cairo_show_layout(cr, p.layout);
        if (apart_) cairo_restore(cr);
    }
    cairo_restore(cr);
}
