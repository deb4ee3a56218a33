// The caret and the selection of every text input (a field and a text view): the caret keys, Delete
// and typing at the caret, through the keyboard that reaches the first responder; a click, a drag and
// a shift-click placed through the text's layout.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "UIKit/UIKeyboard.h"
#include "UIKit/UITextField.h"
#include "UIKit/UITextView.h"
#include "UIKit/UITouchSynthesizer.h"
#include "ViewTestSupport.h"

namespace {

struct EditingReset {
    EditingReset() { UIKeyboard::resetForTesting(); }
    ~EditingReset() {
        if (UIResponder* r = UIResponder::currentFirstResponder()) r->resignFirstResponder();
        UIKeyboard::resetForTesting();
    }
    EditingReset(const EditingReset&) = delete;
    EditingReset& operator=(const EditingReset&) = delete;
};

// One key of a hardware keyboard: a caret key (with Shift or not), Backspace, Delete, or typed text.
struct Move {
    UITextCaretMove move;
    bool shift = false;
};
struct Typed {
    std::string text;
};
enum class Erase { Backward, Forward };
using Key = std::variant<Move, Typed, Erase>;

const Move L{UITextCaretMove::Left}, R{UITextCaretMove::Right}, U{UITextCaretMove::Up}, D{UITextCaretMove::Down};
const Move Home{UITextCaretMove::LineStart}, End{UITextCaretMove::LineEnd};
const Move TextStart{UITextCaretMove::DocumentStart}, TextEnd{UITextCaretMove::DocumentEnd};
const Move SL{UITextCaretMove::Left, true}, SR{UITextCaretMove::Right, true}, SU{UITextCaretMove::Up, true};
const Move SHome{UITextCaretMove::LineStart, true}, SEnd{UITextCaretMove::LineEnd, true};

void press(const Key& key) {
    if (const auto* m = std::get_if<Move>(&key)) ASSERT_TRUE(UIKeyboard::moveCaret(m->move, m->shift));
    else if (const auto* t = std::get_if<Typed>(&key)) ASSERT_TRUE(UIKeyboard::typeText(t->text));
    else if (std::get<Erase>(key) == Erase::Backward) ASSERT_TRUE(UIKeyboard::deleteBackward());
    else ASSERT_TRUE(UIKeyboard::deleteForward());
}

struct KeyCase {
    const char* name;
    std::string text;
    std::vector<Key> keys;
    std::string expected;
    NSRange selection;  // UTF-16 units
};

// Keys over one line, the same in a field and a text view. The caret starts at the end, as after
// typing the text.
const std::vector<KeyCase>& oneLineCases() {
    static const std::vector<KeyCase> cases = {
        {"typing goes in at the caret", "Portland", {L, L, Typed{"X"}}, "PortlaXnd", {7, 0}},
        {"right steps back", "Portland", {L, L, L, R, Typed{"X"}}, "PortlaXnd", {7, 0}},
        {"home and end", "Portland", {Home, Typed{"X"}, End, Typed{"Y"}}, "XPortlandY", {10, 0}},
        {"the ends stop the caret", "ab", {R, Home, L, L, Typed{"X"}}, "Xab", {1, 0}},
        {"up and down go to the ends of one line", "Portland", {U, Typed{"X"}, D, Typed{"Y"}}, "XPortlandY", {10, 0}},
        {"ctrl+home and ctrl+end", "Portland", {TextStart, Typed{"X"}, TextEnd, Typed{"Y"}}, "XPortlandY", {10, 0}},
        {"shift extends from the caret", "Portland", {SL, SL, SL}, "Portland", {5, 3}},
        {"shift back shrinks", "Portland", {SL, SL, SR}, "Portland", {7, 1}},
        {"shift past the anchor turns the selection", "Portland", {L, L, SR, SL, SL, SL}, "Portland", {4, 2}},
        {"typing replaces the selection", "Portland", {SL, SL, SL, Typed{"X"}}, "PortlX", {6, 0}},
        {"left takes the selection's start", "Portland", {SL, SL, L, Typed{"X"}}, "PortlaXnd", {7, 0}},
        {"right takes the selection's end", "Portland", {Home, SR, SR, R, Typed{"X"}}, "PoXrtland", {3, 0}},
        {"shift+home and shift+end", "Portland", {L, SHome}, "Portland", {0, 7}},
        {"shift+end from the start", "Portland", {Home, R, SEnd}, "Portland", {1, 7}},
        {"backspace at the caret", "Portland", {L, L, Erase::Backward}, "Portlnd", {5, 0}},
        {"delete at the caret", "Portland", {L, L, Erase::Forward}, "Portlad", {6, 0}},
        {"delete at the end does nothing", "Portland", {Erase::Forward}, "Portland", {8, 0}},
        {"delete takes the selection", "Portland", {Home, R, SR, SR, Erase::Forward}, "Ptland", {1, 0}},
        {"backspace takes the selection", "Portland", {SHome, Erase::Backward}, "", {0, 0}},
        // A composed character is one step: an accent written apart, a thumb with its skin tone (two
        // surrogate pairs), a flag (two regional indicators).
        {"a combining accent", "ne\u0301e", {L, L, Typed{"X"}}, "nXe\u0301e", {2, 0}},
        {"an emoji with a modifier", "a\U0001F44D\U0001F3FDb", {L, L, Typed{"X"}}, "aX\U0001F44D\U0001F3FDb", {2, 0}},
        {"a flag", "\U0001F1EB\U0001F1F7!", {Home, R, Typed{"X"}}, "\U0001F1EB\U0001F1F7X!", {5, 0}},
        {"delete takes a whole emoji", "a\U0001F44D\U0001F3FDb", {Home, R, Erase::Forward}, "ab", {1, 0}},
        {"shift selects a whole emoji", "a\U0001F44D\U0001F3FDb", {L, SL, Erase::Backward}, "ab", {1, 0}},
        // Right-to-left text moves in its logical order.
        {"right-to-left text", "\u05E9\u05DC\u05D5\u05DD", {L, L, Typed{"X"}}, "\u05E9\u05DCX\u05D5\u05DD", {3, 0}},
        {"text of both directions", "ab \u05E9\u05DC\u05D5\u05DD cd", {Home, R, R, R, R, SR, Erase::Forward},
         "ab \u05E9\u05D5\u05DD cd", {4, 0}},
    };
    return cases;
}

// Keys that move by line, in a text view only.
const std::vector<KeyCase>& manyLineCases() {
    static const std::vector<KeyCase> cases = {
        {"up keeps the x", "abc\nabc", {L, U, Typed{"X"}}, "abXc\nabc", {3, 0}},
        {"down keeps the x", "abc\nabc", {TextStart, R, D, Typed{"X"}}, "abc\naXbc", {6, 0}},
        {"home and end stay on their line", "one\ntwo\nthree", {U, Home, Typed{"X"}, End, Typed{"Y"}},
         "one\nXtwoY\nthree", {9, 0}},
        {"up from the first line goes to the start", "abc\nabc", {U, U, Typed{"X"}}, "Xabc\nabc", {1, 0}},
        {"down from the last line goes to the end", "abc\nabc", {TextStart, D, D, Typed{"X"}}, "abc\nabcX", {8, 0}},
        {"a run of ups keeps its x over a short line", "abcdef\n\nabcdef", {U, U, Typed{"X"}}, "abcdefX\n\nabcdef", {7, 0}},
        {"shift+up extends by a line", "abc\nabc", {SU}, "abc\nabc", {3, 4}},
        {"ctrl+home and ctrl+end", "one\ntwo", {TextStart, Typed{"X"}, TextEnd, Typed{"Y"}}, "Xone\ntwoY", {9, 0}},
        {"delete joins two lines", "one\ntwo", {U, Erase::Forward}, "onetwo", {3, 0}},
        // Every kind of break: End stays before it, Home goes after all of it.
        {"a CR LF is one break", "ab\r\ncd", {U, End, Typed{"X"}, D, Home, Typed{"Y"}}, "abX\r\nYcd", {6, 0}},
        {"a lone CR", "ab\rcd", {U, End, Typed{"X"}, D, Home, Typed{"Y"}}, "abX\rYcd", {5, 0}},
        {"a paragraph separator", "ab\u2029cd", {U, End, Typed{"X"}, D, Home, Typed{"Y"}}, "abX\u2029Ycd", {5, 0}},
        {"a line separator", "ab\u2028cd", {U, End, Typed{"X"}, D, Home, Typed{"Y"}}, "abX\u2028Ycd", {5, 0}},
    };
    return cases;
}

// Runs the cases on an input: its text set, editing begun, each key pressed through the keyboard.
template <class Input>
void runCases(ViewFixture& f, const std::shared_ptr<Input>& input, const std::vector<KeyCase>& cases) {
    f.window->addSubview(input);
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        input->setText(c.text);
        ASSERT_TRUE(input->becomeFirstResponder());
        for (const Key& key : c.keys) press(key);
        EXPECT_EQ(input->text(), c.expected);
        EXPECT_EQ(input->selectedRange().location, c.selection.location);
        EXPECT_EQ(input->selectedRange().length, c.selection.length);
        f.window->renderIfNeeded();  // drawn wherever the caret stands
        input->resignFirstResponder();
    }
    input->removeFromSuperview();
}

} // namespace

TEST(TextSelection, CaretKeysMoveTheCaretAndExtendTheSelectionInEveryTextInput) {
    EditingReset reset;
    ViewFixture f({320, 200});
    auto field = std::make_shared<UITextField>(CGRectMake(10, 10, 300, 30));
    auto secure = std::make_shared<UITextField>(CGRectMake(10, 10, 300, 30));
    secure->setSecureTextEntry(true);
    auto view = std::make_shared<UITextView>(CGRectMake(10, 50, 300, 140));
    view->setFont(UIFont::systemFontOfSize(16));
    {
        SCOPED_TRACE("text field");
        runCases(f, field, oneLineCases());
    }
    {
        SCOPED_TRACE("secure text field");
        runCases(f, secure, oneLineCases());
    }
    {
        SCOPED_TRACE("text view");
        runCases(f, view, oneLineCases());
        runCases(f, view, manyLineCases());
    }
    // Nothing edits: the keys are no one's.
    EXPECT_FALSE(UIKeyboard::moveCaret(UITextCaretMove::Left, false));
    EXPECT_FALSE(UIKeyboard::deleteForward());
}

// Home and End in a text view go to the ends of the line as it wraps, not of its paragraph; End
// stops before the space the line wraps at, so the caret stays on its line.
TEST(TextSelection, HomeAndEndFollowTheWrappedLine) {
    EditingReset reset;
    ViewFixture f({200, 200});
    auto view = std::make_shared<UITextView>(CGRectMake(0, 0, 120, 200));
    view->setFont(UIFont::systemFontOfSize(16));
    f.window->addSubview(view);
    view->setText("alpha beta gamma delta epsilon");
    ASSERT_TRUE(view->becomeFirstResponder());
    const CGFloat lastLine = view->caretRectForPosition(view->endOfDocument()).origin.y;
    ASSERT_GT(lastLine, view->caretRectForPosition(view->beginningOfDocument()).origin.y) << "the text wraps";
    ASSERT_TRUE(UIKeyboard::moveCaret(UITextCaretMove::LineStart, false));
    const size_t lineStart = view->selectedRange().location;
    EXPECT_GT(lineStart, 0u);
    EXPECT_EQ(view->caretRectForPosition({lineStart}).origin.y, lastLine);
    EXPECT_EQ(view->text()[lineStart - 1], ' ');
    ASSERT_TRUE(UIKeyboard::moveCaret(UITextCaretMove::Up, false));
    ASSERT_TRUE(UIKeyboard::moveCaret(UITextCaretMove::LineEnd, false));
    const size_t lineEnd = view->selectedRange().location;
    EXPECT_LT(lineEnd, lineStart);
    EXPECT_EQ(view->text()[lineEnd], ' ');
    EXPECT_LT(view->caretRectForPosition({lineEnd}).origin.y, lastLine);

    // A line broken inside a word: End stays on it (before its last letter, where a click past the
    // line's end goes), and a second End stays there.
    view->setText(std::string(40, 'a'));
    const CGFloat firstLine = view->caretRectForPosition(view->beginningOfDocument()).origin.y;
    ASSERT_GT(view->caretRectForPosition(view->endOfDocument()).origin.y, firstLine) << "the word wraps";
    ASSERT_TRUE(UIKeyboard::moveCaret(UITextCaretMove::DocumentStart, false));
    ASSERT_TRUE(UIKeyboard::moveCaret(UITextCaretMove::LineEnd, false));
    const size_t wordLineEnd = view->selectedRange().location;
    EXPECT_GT(wordLineEnd, 0u);
    EXPECT_EQ(view->caretRectForPosition({wordLineEnd}).origin.y, firstLine);
    EXPECT_GT(view->caretRectForPosition({wordLineEnd + 1}).origin.y, firstLine) << "one letter short of the line's end";
    ASSERT_TRUE(UIKeyboard::moveCaret(UITextCaretMove::LineEnd, false));
    EXPECT_EQ(view->selectedRange().location, wordLineEnd);
}

// A click in the text places the caret at the place nearest to it, found in the text's layout: the
// first click, that begins editing, too. A drag selects from where it began, and a click with Shift
// held extends the selection to it.
TEST(TextSelection, AClickPlacesTheCaretAndADragOrAShiftClickSelects) {
    EditingReset reset;
    ViewFixture f({320, 200});
    UITouchSynthesizer touches(f.window);
    auto field = std::make_shared<UITextField>(CGRectMake(10, 10, 300, 30));
    field->setText("Portland, Oregon");
    // A password: its places are its bullets'.
    auto secure = std::make_shared<UITextField>(CGRectMake(10, 10, 300, 30));
    secure->setSecureTextEntry(true);
    secure->setText("Portland, Oregon");
    auto view = std::make_shared<UITextView>(CGRectMake(10, 50, 300, 140));
    view->setFont(UIFont::systemFontOfSize(16));
    view->setText("Portland\nOregon");

    // The middle of the caret's place before a UTF-16 index, in the window.
    auto pointIn = [](UITextField& input, size_t index) {
        const NSRange kept = input.selectedRange();
        input.setSelectedRange({index, 0});
        const CGRect caret = input.caretRect();
        input.setSelectedRange(kept);
        return input.convertPoint_toView(CGPointMake(CGRectGetMidX(caret), CGRectGetMidY(caret)), nullptr);
    };
    auto fieldPoint = [&](size_t index) { return pointIn(*field, index); };
    auto securePoint = [&](size_t index) { return pointIn(*secure, index); };
    auto viewPoint = [&](size_t index) {
        const CGRect caret = view->caretRectForPosition({index});
        return view->convertPoint_toView(CGPointMake(CGRectGetMidX(caret), CGRectGetMidY(caret)), nullptr);
    };
    struct Input {
        const char* name;
        std::shared_ptr<UIView> view;
        std::function<CGPoint(size_t)> point;
        std::function<NSRange()> selection;
        std::function<std::string()> text;
        size_t lastLine, lastLineEnd;  // a place on the last line, and the line's end (after the X typed)
    } inputs[] = {
        {"text field", field, fieldPoint, [&] { return field->selectedRange(); }, [&] { return field->text(); }, 12, 17},
        {"secure text field", secure, securePoint, [&] { return secure->selectedRange(); }, [&] { return secure->text(); }, 12, 17},
        {"text view", view, viewPoint, [&] { return view->selectedRange(); }, [&] { return view->text(); }, 12, 16},
    };
    auto rightOf = [](CGPoint p, CGFloat dx) { return CGPointMake(p.x + dx, p.y); };
    for (const Input& input : inputs) {
        SCOPED_TRACE(input.name);
        f.window->addSubview(input.view);
        // The first click begins editing with the caret where it landed, a little into the text.
        touches.tap(rightOf(input.point(4), 1));
        ASSERT_TRUE(input.view->isFirstResponder());
        EXPECT_EQ(input.selection().location, 4u);
        EXPECT_EQ(input.selection().length, 0u);
        UIKeyboard::typeText("X");
        EXPECT_EQ(input.text().substr(0, 9), "PortXland");
        // A click while editing moves it; one past the end of a line goes to the line's end.
        touches.tap(input.point(2));
        EXPECT_EQ(input.selection().location, 2u);
        touches.tap(rightOf(input.point(input.lastLine), 100));
        EXPECT_EQ(input.selection().location, input.lastLineEnd);
        // A drag selects from where it began, either way.
        touches.dragFrom(input.point(1), input.point(5), 4);
        EXPECT_EQ(input.selection().location, 1u);
        EXPECT_EQ(input.selection().length, 4u);
        // (A field's place is found by moving its caret: found before the drag, that is left as it ends.)
        const CGPoint eighth = input.point(8);
        touches.dragFrom(input.point(6), input.point(3), 4);
        EXPECT_EQ(input.selection().location, 3u);
        EXPECT_EQ(input.selection().length, 3u);
        // A shift-click extends from the selection's anchor (where the drag began).
        f.window->injectTouch(UITouchPhaseBegan, eighth, nullptr, UIKeyModifierShift);
        f.window->injectTouch(UITouchPhaseEnded, eighth);
        EXPECT_EQ(input.selection().location, 6u);
        EXPECT_EQ(input.selection().length, 2u);
        input.view->resignFirstResponder();
        input.view->removeFromSuperview();
    }
}

namespace {

// A delegate that, the first time it is asked about an edit, sets a shorter text first, then allows
// the edit or not; it allows every edit after that.
struct SettingDelegate : UITextFieldDelegate, UITextViewDelegate {
    std::optional<std::string> setOnce;
    bool allowsIt = true;
    bool allows(const std::function<void(const std::string&)>& setText) {
        if (!setOnce) return true;
        setText(*std::exchange(setOnce, std::nullopt));
        return allowsIt;
    }
    bool textField_shouldChangeCharactersInRange_replacementString(UITextField* field, NSRange, const std::string&) override {
        return allows([&](const std::string& text) { field->setText(text); });
    }
    bool textView_shouldChangeTextInRange_replacementText(UITextView* view, NSRange, const std::string&) override {
        return allows([&](const std::string& text) { view->setText(text); });
    }
};

} // namespace

// An edit that its delegate allows after setting the text goes into the text as it is then: the
// selection stays inside the text, and the keys after it work on that text.
TEST(TextSelection, AnEditWhoseDelegateSetsTheTextKeepsTheSelectionInIt) {
    EditingReset reset;
    ViewFixture f({320, 200});
    auto field = std::make_shared<UITextField>(CGRectMake(10, 10, 300, 30));
    auto view = std::make_shared<UITextView>(CGRectMake(10, 50, 300, 140));
    struct Input {
        const char* name;
        std::shared_ptr<UIView> view;
        std::function<void(const std::string&)> setText;
        std::function<std::string()> text;
        std::function<NSRange()> selection;
    } inputs[] = {
        {"text field", field, [&](const std::string& t) { field->setText(t); }, [&] { return field->text(); },
         [&] { return field->selectedRange(); }},
        {"text view", view, [&](const std::string& t) { view->setText(t); }, [&] { return view->text(); },
         [&] { return view->selectedRange(); }},
    };
    // "XY" typed over the last letter of "Portland" selected, the delegate setting "a" as it is asked
    // about the "X" (the keys come one at a time); then Backspace and "Z".
    struct Row {
        bool allowed;
        std::string afterXY, expected;
        size_t caret;
    } rows[] = {{true, "aXY", "aXZ", 3}, {false, "aY", "aZ", 2}};
    for (const Row& row : rows)
        for (const Input& input : inputs) {
            SCOPED_TRACE(std::string(input.name) + (row.allowed ? ", allowed" : ", refused"));
            auto delegate = std::make_shared<SettingDelegate>();
            field->setDelegate(delegate);
            view->setDelegate(delegate);
            f.window->addSubview(input.view);
            input.setText("Portland");
            ASSERT_TRUE(input.view->becomeFirstResponder());
            press(SL);
            delegate->setOnce = "a";
            delegate->allowsIt = row.allowed;
            press(Typed{"XY"});
            EXPECT_EQ(input.text(), row.afterXY);
            EXPECT_EQ(input.selection().location, NSString::length(row.afterXY));
            EXPECT_EQ(input.selection().length, 0u);
            f.window->renderIfNeeded();
            press(Erase::Backward);
            press(Typed{"Z"});
            EXPECT_EQ(input.text(), row.expected);
            EXPECT_EQ(input.selection().location, row.caret);
            EXPECT_EQ(input.selection().length, 0u);
            input.view->resignFirstResponder();
            input.view->removeFromSuperview();
        }
}
