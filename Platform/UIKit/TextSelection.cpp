#include "UIKit/TextSelection.h"

#include <algorithm>

#include "UIKit/TextLayout.h"

NSRange TextSelection::range() const {
    return NSMakeRange(std::min(anchor_, caret_), std::max(anchor_, caret_) - std::min(anchor_, caret_));
}

void TextSelection::select(NSRange range) {
    anchor_ = range.location;
    caret_ = NSMaxRange(range);
    goalX_.reset();
}

void TextSelection::moveTo(size_t index, bool extending) {
    caret_ = index;
    if (!extending) anchor_ = index;
    goalX_.reset();
}

size_t TextSelection::indexOfByte(std::string_view text, size_t byte) {
    byte = std::min(byte, text.size());
    while (byte > 0 && byte < text.size() && (static_cast<unsigned char>(text[byte]) & 0xC0) == 0x80) --byte;
    return NSString::length(text.substr(0, byte));
}

NSRange TextSelection::clamped(NSRange range, std::string_view text) {
    const size_t n = NSString::length(text);
    range.location = std::min(range.location, n);
    range.length = std::min(range.length, n - range.location);
    return range;
}

namespace {

// The shown line holding a byte index (a caret where one line wraps into the next stands at the
// next one's start, as it is drawn); nullopt when nothing is shown.
std::optional<size_t> lineHolding(const std::vector<TextLayout::Line>& lines, size_t byte) {
    if (lines.empty()) return std::nullopt;
    size_t found = 0;
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].begin <= byte) found = i;
    return found;
}

// Where End puts the caret on a line that runs into the next one without a paragraph break: after
// its last character the caret would stand at the next line's start (and a second End would go on
// to that line's end). Before the white space or line separator (U+2028) it breaks at; a line broken
// inside a word, before its last character, where a click past the line's end goes too.
size_t beforeLineBreak(std::string_view text, size_t begin, size_t end) {
    constexpr std::string_view kLineSeparator = "\xE2\x80\xA8";
    if (end - begin >= kLineSeparator.size() && text.substr(end - kLineSeparator.size(), kLineSeparator.size()) == kLineSeparator)
        return end - kLineSeparator.size();
    if (text[end - 1] == ' ' || text[end - 1] == '\t') return end - 1;
    const size_t last = NSString::rangeOfComposedCharacterSequenceAtIndex(text, TextSelection::indexOfByte(text, end) - 1).location;
    return std::max(begin, NSString::byteOffsetOfIndex(text, last));
}

} // namespace

void TextSelection::move(UITextCaretMove move, bool extending, std::string_view text, const TextLayout* layout) {
    const size_t length = NSString::length(text);
    const NSRange selected = range();
    const bool collapsing = !extending && selected.length > 0;
    std::optional<CGFloat> keptX;
    size_t to = std::min(caret_, length);
    switch (move) {
    case UITextCaretMove::Left:
        if (collapsing) to = selected.location;
        else if (to > 0) to = NSString::rangeOfComposedCharacterSequenceAtIndex(text, to - 1).location;
        break;
    case UITextCaretMove::Right:
        if (collapsing) to = NSMaxRange(selected);
        else if (to < length) to = NSMaxRange(NSString::rangeOfComposedCharacterSequenceAtIndex(text, to));
        break;
    case UITextCaretMove::DocumentStart: to = 0; break;
    case UITextCaretMove::DocumentEnd: to = length; break;
    case UITextCaretMove::LineStart:
    case UITextCaretMove::LineEnd:
    case UITextCaretMove::Up:
    case UITextCaretMove::Down: {
        const bool backward = move == UITextCaretMove::LineStart || move == UITextCaretMove::Up;
        const auto lines = layout ? layout->lines() : std::vector<TextLayout::Line>{};
        const size_t byte = NSString::byteOffsetOfIndex(text, to);
        const std::optional<size_t> line = lineHolding(lines, byte);
        if (!line) {
            to = backward ? 0 : length;
            break;
        }
        if (move == UITextCaretMove::LineStart) {
            to = indexOfByte(text, lines[*line].begin);
            break;
        }
        if (move == UITextCaretMove::LineEnd) {
            size_t end = lines[*line].end;
            // A line that runs into the next ends before the space it wrapped at or the line
            // separator that breaks it: after either, the caret would stand at the next line's start.
            if (*line + 1 < lines.size() && lines[*line + 1].begin == end && end > lines[*line].begin)
                end = beforeLineBreak(text, lines[*line].begin, end);
            to = indexOfByte(text, end);
            break;
        }
        const bool up = move == UITextCaretMove::Up;
        if ((up && *line == 0) || (!up && *line + 1 == lines.size())) {
            to = up ? 0 : length;
            break;
        }
        const CGFloat x = goalX_ ? *goalX_ : layout->caretRectForIndex(byte).origin.x;
        const CGRect target = lines[up ? *line - 1 : *line + 1].rect;
        to = indexOfByte(text, layout->indexAtPoint(CGPointMake(x, CGRectGetMidY(target))));
        keptX = x;
        break;
    }
    }
    moveTo(to, extending);
    goalX_ = keptX;
}
