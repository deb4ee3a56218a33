#pragma once

#include <optional>
#include <string_view>

#include "CoreGraphics/CGGeometry.h"
#include "Foundation/NSString.h"

class TextLayout;

// The keys of a hardware keyboard that move the caret: the arrows, Home and End (to the ends of
// the caret's line), Ctrl+Home and Ctrl+End (to the ends of the text).
enum class UITextCaretMove { Left, Right, Up, Down, LineStart, LineEnd, DocumentStart, DocumentEnd };

// The selection of a text being edited, as text fields and text views keep it, in UTF-16 units of
// the text: the end that stays where the selection began (the anchor) and the end that the keys, a
// drag or a shift-click move (the caret). Empty, it is the caret alone.
class TextSelection {
public:
    NSRange range() const;
    size_t caret() const { return caret_; }
    size_t anchor() const { return anchor_; }
    // A whole range: anchored at its start, the caret at its end.
    void select(NSRange range);
    // The caret to `index`; extending keeps the anchor (the selection runs from it), else the
    // selection is the caret alone.
    void moveTo(size_t index, bool extending);

    // What a caret key does in `text`, laid out in `layout` (byte indexes of `text`; nullptr for
    // one line, where Up and Down go to its ends as Home and End do). Left and Right step over one
    // composed character, never into one, in the text's logical order; without extending, from a
    // selection they go to its start and end. Up and Down go to the nearest place on the line above
    // or below, keeping the x the caret had over a run of them (past the first line Up goes to the
    // start, past the last Down to the end).
    void move(UITextCaretMove move, bool extending, std::string_view text, const TextLayout* layout);

    // The UTF-16 index of a byte index of `text` (the start of the character holding it).
    static size_t indexOfByte(std::string_view text, size_t byte);
    // `range` cut to the UTF-16 units `text` has.
    static NSRange clamped(NSRange range, std::string_view text);

private:
    size_t anchor_ = 0, caret_ = 0;
    std::optional<CGFloat> goalX_;  // the x Up and Down keep to
};
