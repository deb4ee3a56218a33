/*
 * Drives text fields, text views, search bars and segmented controls with synthesized taps and
 * UIKeyboard calls, then checks what they report and draw. A typical test puts a control into a
 * ViewFixture window, makes it first responder, sends keys, and compares the recorded delegate
 * calls, control events, notifications, geometry or window pixels with expected values. The
 * keyboard, the first responder, the notification centre and the pasteboard are shared by the
 * whole process, so the editing tests open with a KeyboardReset, and the logs unsubscribe when
 * they go. Call order is part of what is tested: most expectations are complete lists, so one
 * extra or missing callback fails them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "Foundation/NSNotificationCenter.h"
#include "UIKit/NSValue.h"
#include "UIKit/UIGraphics.h"
#include "UIKit/UIKeyboard.h"
#include "UIKit/UIPasteboard.h"
#include "UIKit/UISearchBar.h"
#include "UIKit/UISegmentedControl.h"
#include "UIKit/UITextField.h"
#include "UIKit/UITextView.h"
#include "UIKit/UITouchSynthesizer.h"
#include "ViewTestSupport.h"

namespace {
// Records the delegate calls; refuses any change that would put a digit into the text.
class FieldLog : public UITextFieldDelegate {
public:
    // Shared by all callbacks, so one list shows their order relative to each other.
    std::vector<std::string> calls;
    // Answers for the "should" callbacks. Tests flip them midway to refuse one step while the
    // field stays in its current state.
    bool allowBegin = true, allowEnd = true, allowReturn = true;
    bool textFieldShouldBeginEditing(UITextField*) override { calls.push_back("shouldBegin"); return allowBegin; }
    void textFieldDidBeginEditing(UITextField*) override { calls.push_back("didBegin"); }
    bool textFieldShouldEndEditing(UITextField*) override { calls.push_back("shouldEnd"); return allowEnd; }
    void textFieldDidEndEditing(UITextField*) override { calls.push_back("didEnd"); }
    bool textField_shouldChangeCharactersInRange_replacementString(UITextField*, NSRange range,
                                                                   const std::string& s) override {
        // Logged before the verdict, so a refused change shows up too: typing "1" after "a" leaves
        // "change 1,0 '1'" in the list although the text stays "a".
        calls.push_back("change " + std::to_string(range.location) + "," + std::to_string(range.length) + " '" + s + "'");
        // One digit anywhere refuses the whole replacement. A deletion passes, because its
        // replacement is the empty string and holds no digit.
        return s.find_first_of("0123456789") == std::string::npos;
    }
    bool textFieldShouldReturn(UITextField* field) override {
        calls.push_back("return");
        // The field resigns inside this callback, so "shouldEnd" and "didEnd" come after "return"
        // in the log.
        if (allowReturn) field->resignFirstResponder();
        return allowReturn;
    }
};

// Keyboard notifications in the order they came, with their user info.
class KeyboardLog {
public:
    // One received notification; the user info is kept so that frames and timing can be checked
    // after the keyboard is gone again.
    struct Entry {
        std::string name;
        Value info;
    };
    std::vector<Entry> entries;
    KeyboardLog() {
        // One block serves all four names and appends to one list, which keeps the order across
        // names. The block captures this, so the log must stay where it was built until the
        // destructor has removed the observers.
        for (const char* name : {UIKeyboardWillShowNotification, UIKeyboardDidShowNotification,
                                 UIKeyboardWillHideNotification, UIKeyboardDidHideNotification})
            tokens_.push_back(NSNotificationCenter::defaultCenter()->addObserverForName_object_queue_usingBlock(
                name, nullptr, nullptr, [this](const NSNotification& n) { entries.push_back({n.name(), n.userInfo()}); }));
    }
    ~KeyboardLog() {
        // Without the removal, a later keyboard notification would call a block that points to a
        // destroyed log.
        for (auto& t : tokens_) NSNotificationCenter::defaultCenter()->removeObserver(t.get());
    }
    std::vector<std::string> names() const {
        // Drops the user info, so a test can compare the whole sequence with a plain list of
        // names.
        std::vector<std::string> out;
        for (const auto& e : entries) out.push_back(e.name);
        return out;
    }

private:
    // The registration handles from the notification centre; the destructor needs them to
    // unsubscribe.
    std::vector<std::shared_ptr<NSObject>> tokens_;
};

// Gives a test a fresh keyboard and leaves one behind. Declare it first: locals are destroyed in
// reverse order, so its destructor then runs after the views declared below it have been released,
// also when a failed ASSERT ends the test early.
struct KeyboardReset {
    KeyboardReset() { UIKeyboard::resetForTesting(); }
    ~KeyboardReset() {
        // A responder that is still editing resigns before the reset, so that it does not carry on
        // as first responder into the next test.
        if (UIResponder* r = UIResponder::currentFirstResponder()) r->resignFirstResponder();
        UIKeyboard::resetForTesting();
    }
};
} // namespace

// Follows one editing session from tap to Return and records it twice: as delegate calls and as
// control events. The two lists differ where the delegate refuses a change, since a refusal is
// asked about but changes nothing.
TEST(UITextField, TypingThroughTheKeyboardWithADelegateVeto) {
    KeyboardReset reset;
    ViewFixture f({200, 60});
    auto field = std::make_shared<UITextField>(CGRectMake(10, 10, 180, 30));
    auto log = std::make_shared<FieldLog>();
    field->setDelegate(log);
    f.window->addSubview(field);
    std::vector<std::string> events;
    field->addAction_forControlEvents([&](UIControl&, UIEvent*) { events.push_back("began"); }, UIControlEventEditingDidBegin);
    field->addAction_forControlEvents([&](UIControl&, UIEvent*) { events.push_back("changed"); }, UIControlEventEditingChanged);
    field->addAction_forControlEvents([&](UIControl&, UIEvent*) { events.push_back("ended"); }, UIControlEventEditingDidEnd);

    EXPECT_FALSE(UIKeyboard::typeText("x")); // nothing is first responder yet
    // The point lies inside the field, which spans x 10 to 190 and y 10 to 40 in the window.
    UITouchSynthesizer(f.window).tap(CGPointMake(50, 25));
    ASSERT_TRUE(field->isFirstResponder());
    EXPECT_TRUE(field->isEditing());

    // One call carries three characters, yet the delegate is asked about each one separately. It
    // still returns true although the "1" was refused.
    EXPECT_TRUE(UIKeyboard::typeText("a1b"));
    EXPECT_EQ(field->text(), "ab");
    UIKeyboard::deleteBackward();
    EXPECT_EQ(field->text(), "a");
    UIKeyboard::typeText("\u00e9");
    EXPECT_EQ(field->text(), "a\u00e9");
    // Ranges count characters as NSString does, not UTF-8 bytes: the text takes three bytes here,
    // but the caret stands at 2.
    EXPECT_EQ(field->selectedRange(), NSMakeRange(2, 0));

    UIKeyboard::pressReturn();
    EXPECT_FALSE(field->isFirstResponder());
    EXPECT_FALSE(field->isEditing());
    // Both "1" and "b" are offered at location 1, because the refused digit did not move the
    // caret. The deletion of "b" is a change of range 1,1 to the empty string.
    const std::vector<std::string> expected = {"shouldBegin", "didBegin",   "change 0,0 'a'", "change 1,0 '1'",
                                               "change 1,0 'b'", "change 1,1 ''", "change 1,0 '\u00e9'", "return",
                                               "shouldEnd",   "didEnd"};
    EXPECT_EQ(log->calls, expected);
    // Four changes: "a", "b", the deletion and the accented letter. The refused digit sends no
    // event.
    EXPECT_EQ(events, (std::vector<std::string>{"began", "changed", "changed", "changed", "changed", "ended"}));
}

TEST(UITextField, DelegateRefusalsKeepTheEditingState) {
    KeyboardReset reset;
    ViewFixture f({200, 60});
    auto field = std::make_shared<UITextField>(CGRectMake(10, 10, 180, 30));
    auto log = std::make_shared<FieldLog>();
    field->setDelegate(log);
    f.window->addSubview(field);

    // A refusal has to stop the field before the keyboard comes up, which the visibility check
    // below confirms.
    log->allowBegin = false;
    EXPECT_FALSE(field->becomeFirstResponder());
    EXPECT_FALSE(UIKeyboard::isVisible());
    log->allowBegin = true;
    ASSERT_TRUE(field->becomeFirstResponder());
    // Resigning now fails and reports so through its return value; the field must remain first
    // responder, not end up half closed.
    log->allowEnd = false;
    EXPECT_FALSE(field->resignFirstResponder());
    EXPECT_TRUE(field->isFirstResponder());
    // The log resigns the field only when it allows Return, so with this switch off nothing
    // dismisses it.
    log->allowReturn = false;
    UIKeyboard::pressReturn();
    EXPECT_TRUE(field->isFirstResponder());
    log->allowEnd = true;

    // Without a delegate answer, "did end on exit" targets dismiss the field.
    field->setDelegate(nullptr);
    int exits = 0;
    field->addAction_forControlEvents([&](UIControl&, UIEvent*) { ++exits; }, UIControlEventEditingDidEndOnExit);
    UIKeyboard::pressReturn();
    EXPECT_EQ(exits, 1);
    EXPECT_FALSE(field->isFirstResponder());
}

TEST(UIKeyboard, NotificationsInOrderWithFramesAndTiming) {
    KeyboardReset reset;
    ViewFixture f({200, 100});
    auto a = std::make_shared<UITextField>(CGRectMake(0, 0, 100, 30));
    auto b = std::make_shared<UITextField>(CGRectMake(0, 40, 100, 30));
    f.window->addSubview(a);
    f.window->addSubview(b);
    // Created before the first focus change, so its list begins with the first show.
    KeyboardLog log;

    ASSERT_TRUE(a->becomeFirstResponder());
    EXPECT_TRUE(UIKeyboard::isVisible());
    // Moving to another field keeps the keyboard up: no notifications.
    ASSERT_TRUE(b->becomeFirstResponder());
    // The focus moved without an explicit resign: taking it for b ended it for a.
    EXPECT_FALSE(a->isFirstResponder());
    ASSERT_TRUE(b->resignFirstResponder());
    EXPECT_FALSE(UIKeyboard::isVisible());
    // Four entries in all prove that the move from a to b posted nothing. They also fix the
    // indexes used below: 0 is the will-show, 3 the did-hide.
    EXPECT_EQ(log.names(), (std::vector<std::string>{UIKeyboardWillShowNotification, UIKeyboardDidShowNotification,
                                                     UIKeyboardWillHideNotification, UIKeyboardDidHideNotification}));

    const CGRect screen = UIScreen::mainScreen()->bounds();
    // A screen wider than high gets the lower keyboard. For example, a 320 by 480 screen gives
    // height 216, so the shown frame starts at y 264 and the hidden one at y 480.
    const CGFloat height = screen.size.width > screen.size.height ? 162 : 216; // the test idiom is the phone
    const CGRect shown = CGRectMake(0, CGRectGetMaxY(screen) - height, screen.size.width, height);
    // The same size as the shown frame, moved down by its own height so that it starts exactly at
    // the screen's bottom edge.
    const CGRect below = CGRectMake(0, CGRectGetMaxY(screen), screen.size.width, height);
    const Value& show = log.entries[0].info;
    EXPECT_TRUE(CGRectEqualToRect(NSValue::CGRectValueOf(show[UIKeyboardFrameBeginUserInfoKey]), below));
    EXPECT_TRUE(CGRectEqualToRect(NSValue::CGRectValueOf(show[UIKeyboardFrameEndUserInfoKey]), shown));
    EXPECT_DOUBLE_EQ(show[UIKeyboardAnimationDurationUserInfoKey].doubleValue(), 0.25);
    EXPECT_EQ(show[UIKeyboardAnimationCurveUserInfoKey].integerValue(), UIViewAnimationCurveEaseInOut);
    // The did-hide carries the frames as well, with begin and end swapped against the show.
    const Value& hide = log.entries[3].info;
    EXPECT_TRUE(CGRectEqualToRect(NSValue::CGRectValueOf(hide[UIKeyboardFrameBeginUserInfoKey]), shown));
    EXPECT_TRUE(CGRectEqualToRect(NSValue::CGRectValueOf(hide[UIKeyboardFrameEndUserInfoKey]), below));
    // A value that holds no rectangle reads as the zero rectangle, so a missing user info key does
    // not fail.
    EXPECT_TRUE(CGRectEqualToRect(NSValue::CGRectValueOf(Value()), CGRectZero));
}

// Tells the placeholder, the plain text and the bullets apart by counting coloured pixels. The
// same "WWWW" serves as placeholder and as text, so the counts can be compared.
TEST(UITextField, DrawsPlaceholderAndSecureTextAsBullets) {
    KeyboardReset reset;
    ViewFixture f({200, 40});
    auto field = std::make_shared<UITextField>(CGRectMake(0, 0, 200, 40));
    field->setFont(UIFont::systemFontOfSize(24));
    field->setPlaceholder("WWWW");
    field->placeholderLabel()->setTextColor(UIColor::redColor());
    f.window->addSubview(field);
    // Walks the entire 200 by 40 window and counts the pixels that pass the given test.
    auto countInk = [&](auto test) {
        int n = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 200; ++x)
                if (test(f.pixel(x, y))) ++n;
        return n;
    };
    // Elements 1, 2 and 3 of a pixel are red, green and blue. The wide thresholds leave out the
    // pale, anti-aliased edges of the letters.
    auto reddish = [](std::array<int, 4> p) { return p[1] > 150 && p[2] < 100 && p[3] < 100; };
    auto dark = [](std::array<int, 4> p) { return p[1] < 100 && p[2] < 100 && p[3] < 100; };
    EXPECT_GT(countInk(reddish), 20); // the placeholder, in its label's colour

    field->setText("WWWW");
    // With text present the placeholder must be gone entirely, not merely covered.
    EXPECT_EQ(countInk(reddish), 0);
    const int plain = countInk(dark);
    EXPECT_GT(plain, 40);
    field->setSecureTextEntry(true);
    const int secure = countInk(dark);
    EXPECT_GT(secure, 10);
    EXPECT_LT(secure, plain / 2); // four small round bullets hold far less ink than four W's
    // One bullet for each character: the accessibility value must not give away the text that the
    // drawing hides.
    EXPECT_EQ(field->accessibilityValue(), "\u2022\u2022\u2022\u2022");
}

TEST(UITextField, ClearButtonAndSideViews) {
    KeyboardReset reset;
    ViewFixture f({200, 40});
    auto field = std::make_shared<UITextField>(CGRectMake(0, 0, 200, 40));
    field->setBorderStyle(UITextBorderStyleRoundedRect);
    field->setClearButtonMode(UITextFieldViewModeAlways);
    auto left = std::make_shared<UIView>(CGRectMake(0, 0, 20, 20));
    field->setLeftView(left);
    field->setLeftViewMode(UITextFieldViewModeAlways);
    field->setText("abc");
    f.window->addSubview(field);
    f.window->layoutIfNeeded();
    EXPECT_EQ(left->superview(), field.get());
    // The left view keeps its own size and is centred vertically: (40 - 20) / 2 gives y 10.
    EXPECT_TRUE(CGRectEqualToRect(left->frame(), CGRectMake(0, 10, 20, 20)));
    // The text must start no further left than x 20, where the left view ends.
    EXPECT_GE(field->textRectForBounds(field->bounds()).origin.x, 20);
    int changes = 0;
    // Registered after setText, so the count covers the clear button's change alone.
    field->addAction_forControlEvents([&](UIControl&, UIEvent*) { ++changes; }, UIControlEventEditingChanged);
    // The rectangle is in the field's coordinates. They equal the window's here, since the field
    // sits at the window's origin, so its centre can be tapped without converting.
    const CGRect clear = field->clearButtonRectForBounds(field->bounds());
    UITouchSynthesizer(f.window).tap(CGPointMake(CGRectGetMidX(clear), CGRectGetMidY(clear)));
    EXPECT_EQ(field->text(), "");
    EXPECT_EQ(changes, 1);
    // Clearing a field that was not being edited also starts editing it.
    EXPECT_TRUE(field->isFirstResponder());
}

TEST(UITextView, SizeContentAndCaretOfMultiLineText) {
    KeyboardReset reset;
    ViewFixture f({200, 200});
    auto view = std::make_shared<UITextView>(CGRectMake(0, 0, 120, 60));
    view->setFont(UIFont::systemFontOfSize(16));
    // Top 10, left 4, bottom 6, right 4. Top and bottom differ so that mixing them up would show
    // in the heights and caret positions below.
    view->setTextContainerInset(UIEdgeInsetsMake(10, 4, 6, 4));
    view->setText("one two three four five six seven eight nine ten");
    f.window->addSubview(view);
    const CGFloat line = UIFont::systemFontOfSize(16)->lineHeight();

    // A height of 0 sets no limit: the width is kept and the height follows from the wrapped
    // lines.
    const CGSize fit = view->sizeThatFits({120, 0});
    EXPECT_EQ(fit.width, 120);
    // At least three lines plus the top and bottom insets; the 2 is slack for rounding of the line
    // height.
    EXPECT_GT(fit.height, 10 + 6 + 3 * line - 2); // wraps onto several lines inside the insets
    EXPECT_EQ(view->contentSize().height, fit.height);
    EXPECT_GT(view->contentSize().height, view->bounds().size.height); // so it scrolls

    const CGRect first = view->caretRectForPosition(view->beginningOfDocument());
    EXPECT_NEAR(first.origin.x, 4 + 5, 0.5); // inset plus the line fragment padding
    EXPECT_NEAR(first.origin.y, 10, 0.5);
    EXPECT_NEAR(first.size.height, line, 3);
    const CGRect last = view->caretRectForPosition(view->endOfDocument());
    // The end of the text is at least two lines below its start, again with 2 points of slack.
    EXPECT_GT(last.origin.y, first.origin.y + 2 * line - 2);
    // The last caret must end above the bottom inset of 6, so the inset is not used for text.
    EXPECT_LE(CGRectGetMaxY(last), fit.height - 6 + 0.5);

    // A word on a later line: its first rectangle lies on that line and covers the word.
    const size_t at = std::string("one two three four five six seven eight nine ten").find("nine");
    auto start = view->positionFromPosition_offset(view->beginningOfDocument(), static_cast<long>(at));
    ASSERT_TRUE(start);
    // The offset calls return an optional, so each result is asserted before it is dereferenced.
    // The 4 is the length of "nine".
    auto end = view->positionFromPosition_offset(*start, 4);
    ASSERT_TRUE(end);
    const CGRect word = view->firstRectForRange(view->textRangeFromPosition_toPosition(*start, *end));
    EXPECT_GT(word.origin.y, first.origin.y + line - 2);
    // Four letters at 16 points fall between these bounds, while a rectangle for the full line
    // would be much wider than 60.
    EXPECT_GT(word.size.width, 20);
    EXPECT_LT(word.size.width, 60);
    // One step past the end yields no position instead of being clamped to the end.
    EXPECT_FALSE(view->positionFromPosition_offset(view->endOfDocument(), 1));

    // A Return that ends the text opens a line of the view's font, and the caret stands on it.
    view->setText("one\ntwo\n");
    // Offset 4 is the start of "two", just after "one" and its newline.
    const CGRect second = view->caretRectForPosition(UITextPosition{4});
    const CGRect afterReturn = view->caretRectForPosition(view->endOfDocument());
    EXPECT_NEAR(afterReturn.size.height, second.size.height, 0.5);
    EXPECT_GE(afterReturn.origin.y, CGRectGetMaxY(second) - 0.5);
    // Three lines count: "one", "two" and the empty one opened by the last newline.
    EXPECT_NEAR(view->sizeThatFits({120, 0}).height, 10 + 6 + 3 * line, 3);

    // The line limit and an empty text.
    view->textContainer()->setMaximumNumberOfLines(1);
    // The text still has three lines, but only the permitted one adds to the height.
    EXPECT_NEAR(view->sizeThatFits({120, 0}).height, 10 + 6 + std::ceil(line), 3);
    view->setText("");
    // An empty text still takes the height of one line in the view's font, so the view does not
    // collapse to its insets.
    EXPECT_NEAR(view->sizeThatFits({120, 0}).height, 10 + 6 + std::ceil(line), 1);
}

TEST(UITextView, EditingAsksTheDelegate) {
    KeyboardReset reset;
    ViewFixture f({200, 200});
    // Same idea as FieldLog for a text view. The veto callback records nothing, so the list holds
    // only the changes that went through.
    struct Log : UITextViewDelegate {
        std::vector<std::string> calls;
        bool textViewShouldBeginEditing(UITextView*) override { calls.push_back("shouldBegin"); return true; }
        void textViewDidBeginEditing(UITextView*) override { calls.push_back("didBegin"); }
        void textViewDidEndEditing(UITextView*) override { calls.push_back("didEnd"); }
        // Computes the length after the change: current plus new minus replaced. With "ab\ncd" in
        // place, "e" would make 5 + 1 - 0 = 6 and is refused. Adding before subtracting keeps the
        // result from dropping below zero.
        bool textView_shouldChangeTextInRange_replacementText(UITextView* v, NSRange r, const std::string& s) override {
            // At most 5 characters, as a length limit would.
            return NSString::length(v->text()) + NSString::length(s) - r.length <= 5;
        }
        void textViewDidChange(UITextView* v) override { calls.push_back("changed " + v->text()); }
    };
    auto log = std::make_shared<Log>();
    auto view = std::make_shared<UITextView>(CGRectMake(0, 0, 120, 80));
    view->setDelegate(log);
    f.window->addSubview(view);
    view->setEditable(false);
    // The view refuses before it asks the delegate: the expected list below has just one
    // "shouldBegin", from the later tap.
    EXPECT_FALSE(view->becomeFirstResponder());
    view->setEditable(true);
    UITouchSynthesizer(f.window).tap(CGPointMake(50, 40));
    ASSERT_TRUE(view->isFirstResponder());
    EXPECT_TRUE(UIKeyboard::isVisible());
    // A newline is inserted as text here, unlike Return in a text field. Seven characters are
    // offered, and "e" and "f" are refused.
    UIKeyboard::typeText("ab\ncdef");
    EXPECT_EQ(view->text(), "ab\ncd");
    view->resignFirstResponder();
    EXPECT_EQ(log->calls, (std::vector<std::string>{"shouldBegin", "didBegin", "changed a", "changed ab", "changed ab\n",
                                                    "changed ab\nc", "changed ab\ncd", "didEnd"}));
    EXPECT_FALSE(UIKeyboard::isVisible());
}

TEST(UISearchBar, DelegateCallsFromTypingSearchAndCancel) {
    KeyboardReset reset;
    ViewFixture f({320, 44});
    // Records the bar's callbacks. It differs from FieldLog in ending the editing itself, from the
    // search button callback.
    struct Log : UISearchBarDelegate {
        std::vector<std::string> calls;
        bool allowBegin = true;
        bool searchBarShouldBeginEditing(UISearchBar*) override { calls.push_back("shouldBegin"); return allowBegin; }
        void searchBarTextDidBeginEditing(UISearchBar*) override { calls.push_back("didBegin"); }
        bool searchBarShouldEndEditing(UISearchBar*) override { calls.push_back("shouldEnd"); return true; }
        void searchBarTextDidEndEditing(UISearchBar*) override { calls.push_back("didEnd"); }
        void searchBar_textDidChange(UISearchBar* bar, const std::string& text) override {
            // "idle" marks a change that arrives while the bar is not being edited, so the list
            // tells typing apart from a tap on the clear button.
            calls.push_back("text '" + text + "'" + (bar->isFirstResponder() ? "" : " idle"));
        }
        void searchBarSearchButtonClicked(UISearchBar* bar) override {
            calls.push_back("search " + bar->text());
            // Resigning here puts "shouldEnd" and "didEnd" right after "search" in the list.
            bar->resignFirstResponder();
        }
        void searchBarCancelButtonClicked(UISearchBar*) override { calls.push_back("cancel"); }
    };
    auto log = std::make_shared<Log>();
    auto bar = std::make_shared<UISearchBar>(CGRectMake(0, 0, 320, 44));
    bar->setPlaceholder("Search");
    bar->setDelegate(log);
    bar->setShowsCancelButton(true);
    f.window->addSubview(bar);
    f.window->layoutIfNeeded();
    // The search field has to leave room for the cancel button instead of running beneath it.
    EXPECT_LT(CGRectGetMaxX(bar->searchField()->frame()), bar->cancelButton()->frame().origin.x);

    UITouchSynthesizer touch(f.window);
    touch.tap(CGPointMake(60, 22));
    ASSERT_TRUE(bar->isFirstResponder());
    UIKeyboard::typeText("up");
    UIKeyboard::pressReturn();
    EXPECT_FALSE(bar->isFirstResponder());
    const CGRect cancel = bar->cancelButton()->frame();
    // Editing has already ended by now, so this tap adds "cancel" and nothing else.
    touch.tap(CGPointMake(CGRectGetMidX(cancel), CGRectGetMidY(cancel)));

    // The clear button while the bar is not editing: the change comes first, and a delegate that
    // refuses to begin keeps the keyboard down.
    bar->searchField()->setClearButtonMode(UITextFieldViewModeAlways);
    log->allowBegin = false;
    const auto& field = bar->searchField();
    // Passing nullptr converts to window coordinates, which the tap needs. The search field has
    // its own offset inside the bar.
    const CGRect clear = field->convertRect_toView(field->clearButtonRectForBounds(field->bounds()), nullptr);
    const CGPoint inBar = CGPointMake(CGRectGetMidX(clear), CGRectGetMidY(clear));
    touch.tap(inBar);
    EXPECT_EQ(bar->text(), "");
    EXPECT_FALSE(UIKeyboard::isVisible());
    // The last two entries come from the clear button: the text changes first, then the field asks
    // to begin and is refused, so no "didBegin" follows.
    EXPECT_EQ(log->calls, (std::vector<std::string>{"shouldBegin", "didBegin", "text 'u'", "text 'up'", "search up",
                                                    "shouldEnd", "didEnd", "cancel", "text '' idle", "shouldBegin"}));

    bar->setText("set");
    EXPECT_EQ(log->calls.back(), "shouldBegin"); // programmatic text tells nobody

    // A field kept after its bar is gone no longer reports to it.
    auto kept = bar->searchField();
    bar->removeFromSuperview();
    bar.reset();
    // Allowing it again makes sure that a refusal from the log cannot be what stops the field; the
    // call count then shows whether the log was asked at all.
    log->allowBegin = true;
    const size_t before = log->calls.size();
    f.window->addSubview(kept);
    ASSERT_TRUE(kept->becomeFirstResponder());
    UIKeyboard::typeText("x");
    // The field still holds the "set" given through the bar, and typing continues at its end.
    EXPECT_EQ(kept->text(), "setx");
    EXPECT_EQ(log->calls.size(), before);
}

// Three equal segments share 300 points, so each is 100 wide: x 20 hits segment 0, x 150 segment 1
// and x 280 segment 2. The taps at y 24 fall inside the control, which spans y 10 to 39.
TEST(UISegmentedControl, TapsSelectSegmentsAndSendValueChanged) {
    ViewFixture f({300, 60});
    auto control = std::make_shared<UISegmentedControl>(std::vector<Value>{"Details", "Showtimes", "Related"});
    control->setFrame(CGRectMake(0, 10, 300, 29));
    f.window->addSubview(control);
    EXPECT_EQ(control->numberOfSegments(), 3);
    EXPECT_EQ(control->selectedSegmentIndex(), UISegmentedControlNoSegment);
    std::vector<long> changes;
    // The action reads the index from the control itself, so the new selection must be in place
    // before the event is sent. The downcast holds because the action is registered on this
    // control alone.
    control->addAction_forControlEvents(
        [&](UIControl& c, UIEvent*) { changes.push_back(static_cast<UISegmentedControl&>(c).selectedSegmentIndex()); },
        UIControlEventValueChanged);
    UITouchSynthesizer touch(f.window);
    touch.tap(CGPointMake(150, 24));
    touch.tap(CGPointMake(150, 24)); // the selected segment again: no change
    control->setEnabled_forSegmentAtIndex(false, 2);
    touch.tap(CGPointMake(280, 24)); // a disabled segment ignores taps
    touch.tap(CGPointMake(20, 24));
    // Four taps make two changes: the repeated one and the one on the disabled segment send
    // nothing.
    EXPECT_EQ(changes, (std::vector<long>{1, 0}));
    EXPECT_EQ(control->selectedSegmentIndex(), 0);

    // Selected is white on the tint; the others show the tint on white.
    const auto selected = f.pixel(5, 24), plain = f.pixel(105, 24);
    // The sample at x 5 is near the left edge of the selected segment 0, and x 105 near that of
    // segment 1, both away from the centred titles. The tint is high in blue and low in red.
    EXPECT_GT(selected[3], 200);
    EXPECT_LT(selected[1], 100);
    EXPECT_GT(plain[1], 200);

    // A momentary control reports a tap and then forgets it. Both taps on segment 1 therefore
    // count, each sees index 1 during the action, and afterwards no segment is selected.
    control->setMomentary(true);
    touch.tap(CGPointMake(150, 24));
    touch.tap(CGPointMake(150, 24));
    EXPECT_EQ(changes, (std::vector<long>{1, 0, 1, 1}));
    EXPECT_EQ(control->selectedSegmentIndex(), UISegmentedControlNoSegment);
}

TEST(UISegmentedControl, SegmentsAndWidths) {
    // The blank 10 by 10 image is only needed as a segment item of another kind than a string.
    UIGraphicsBeginImageContextWithOptions({10, 10}, false, 1);
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    UISegmentedControl control(std::vector<Value>{"A", Value(image), Value(3)});
    EXPECT_EQ(control.numberOfSegments(), 2); // a number is no item
    EXPECT_EQ(control.titleForSegmentAtIndex(0), "A");
    EXPECT_TRUE(control.imageForSegmentAtIndex(1));
    EXPECT_EQ(control.sizeThatFits(CGSizeZero).height, 29);
    control.setFrame(CGRectMake(0, 0, 200, 29));
    // Segment 0 gets a fixed width, and the others divide what is left of the 200 points.
    control.setWidth_forSegmentAtIndex(50, 0);
    // The segments are now "A", "B" and the image, so the selection set next, index 2, is the
    // image.
    control.insertSegmentWithTitle_atIndex_animated("B", 1, false);
    control.setSelectedSegmentIndex(2);
    EXPECT_TRUE(CGRectEqualToRect(control.rectForSegmentAtIndex(0), CGRectMake(0, 0, 50, 29)));
    // The two segments without a fixed width get (200 - 50) / 2 = 75 each: "B" starts at 50 and
    // the image at 125.
    EXPECT_TRUE(CGRectEqualToRect(control.rectForSegmentAtIndex(2), CGRectMake(125, 0, 75, 29)));
    control.removeSegmentAtIndex_animated(0, false);
    EXPECT_EQ(control.selectedSegmentIndex(), 1); // follows its segment
    // Removing the selected segment itself clears the selection; it does not pass to a neighbour.
    control.removeSegmentAtIndex_animated(1, false);
    EXPECT_EQ(control.selectedSegmentIndex(), UISegmentedControlNoSegment);
    // Only "B" is left, so index 7 is out of range and must not become the selection.
    control.setSelectedSegmentIndex(7);
    EXPECT_EQ(control.selectedSegmentIndex(), UISegmentedControlNoSegment);
}

TEST(UITextView, ExclusionPathShortensTheLinesBesideIt) {
    ViewFixture f({200, 80});
    auto view = std::make_shared<UITextView>(CGRectMake(0, 0, 200, 80));
    view->setEditable(false);
    view->setScrollEnabled(false);
    // With no inset and no line padding, the container's coordinates equal the view's and the
    // window's, so 150 means the same x in the exclusion path and in the pixel checks.
    view->setTextContainerInset(UIEdgeInsetsZero);
    view->textContainer()->setLineFragmentPadding(0);
    view->textContainer()->setLineBreakMode(NSLineBreakByTruncatingTail);
    view->textContainer()->setMaximumNumberOfLines(2);
    view->setFont(UIFont::systemFontOfSize(16));
    std::string words;
    // 200 characters, far more than two lines of 200 points can hold, so both lines are full and
    // the rest is cut off.
    for (int i = 0; i < 40; ++i) words += "word ";
    view->setText(words);
    f.window->addSubview(view);
    const CGFloat line = std::ceil(UIFont::systemFontOfSize(16)->lineHeight());
    // Counts dark pixels from fromX to the right edge, in the rows from top up to but not
    // including bottom.
    auto inkRight = [&](int top, int bottom, int fromX) {
        int n = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = fromX; x < 200; ++x)
                if (f.pixel(x, y)[1] < 128) ++n;
        return n;
    };
    // Taken before the exclusion as the baseline; without it, the zero count below could also come
    // from a line that never reached x 150.
    EXPECT_GT(inkRight(static_cast<int>(line), static_cast<int>(2 * line), 150), 0); // full second line

    // A "more" button's rectangle at the end of the second line.
    view->textContainer()->setExclusionPaths({UIBezierPath::bezierPathWithRect(CGRectMake(150, line, 50, line))});
    // The path was set on the container, so the view is marked here for a new layout and a new
    // drawing before the pixels are read.
    view->setNeedsLayout();
    view->setNeedsDisplay();
    f.window->layoutIfNeeded();
    EXPECT_GT(inkRight(0, static_cast<int>(line), 150), 0);                          // the first line is untouched
    // Starting one row lower keeps ink of the first line at the shared edge out of the count.
    EXPECT_EQ(inkRight(static_cast<int>(line) + 1, static_cast<int>(2 * line), 150), 0); // the second ends before it
    // Ink between x 100 and 150 shows that the second line was shortened, not dropped.
    EXPECT_GT(inkRight(static_cast<int>(line) + 1, static_cast<int>(2 * line), 100), 0);
    const CGFloat fitted = view->sizeThatFits({200, 0}).height;
    EXPECT_NEAR(fitted, 2 * line, 3); // still two lines
    const CGRect end = view->caretRectForPosition(view->endOfDocument());
    // The end of the text lies in the part that was cut off, yet its caret must not land inside
    // the excluded rectangle, which starts at x 150.
    EXPECT_LE(end.origin.x, 150.5);
}

// Goes through three ways for the keyboard to lose its input without a resign call: a field
// removed from its window, a text view removed likewise, and a text view destroyed while it is
// first responder.
TEST(UIKeyboard, HidesWhenTheEditingViewLeavesOrDies) {
    KeyboardReset reset;
    ViewFixture f({200, 100});
    auto log = std::make_shared<FieldLog>();
    auto field = std::make_shared<UITextField>(CGRectMake(0, 0, 100, 30));
    field->setDelegate(log);
    f.window->addSubview(field);
    KeyboardLog notes;
    ASSERT_TRUE(field->becomeFirstResponder());
    log->allowEnd = false; // removal ends editing all the same
    field->removeFromSuperview();
    EXPECT_FALSE(field->isFirstResponder());
    // The delegate is still told that editing ended, although its refusal was passed over.
    EXPECT_EQ(log->calls.back(), "didEnd");
    EXPECT_FALSE(UIKeyboard::isVisible());

    auto view = std::make_shared<UITextView>(CGRectMake(0, 0, 100, 60));
    f.window->addSubview(view);
    ASSERT_TRUE(view->becomeFirstResponder());
    view->removeFromSuperview();
    ASSERT_TRUE(view->becomeFirstResponder()); // not in a window, still an input
    // Drops the test's reference while the view is first responder. The keyboard has to notice
    // that its input is gone and hide by itself.
    view.reset();
    EXPECT_FALSE(UIKeyboard::isVisible());
    EXPECT_EQ(notes.names().size(), 12u); // three shows and three hides, each a will and a did
    EXPECT_EQ(notes.names().back(), UIKeyboardDidHideNotification);
}

namespace {
// Pixels of the window's last render inside a rectangle (window points, scale 1) that pass a test.
template <class Test>
int countPixels(ViewFixture& f, CGRect r, Test test) {
    int n = 0;
    // The loops are clamped to the window, so a rectangle that reaches outside never reads a pixel
    // that does not exist. Fractions are cut off at both ends: a bottom edge at 40.7 makes row 39
    // the last one counted.
    for (int y = std::max(0, int(CGRectGetMinY(r))); y < std::min(int(f.window->bounds().size.height), int(CGRectGetMaxY(r))); ++y)
        for (int x = std::max(0, int(CGRectGetMinX(r))); x < std::min(int(f.window->bounds().size.width), int(CGRectGetMaxX(r))); ++x)
            if (test(f.pixel(x, y))) ++n;
    return n;
}
// The selection's band: the default tint colour at 0.3 over white.
bool selectionBand(std::array<int, 4> p) { return p[1] > 160 && p[1] < 200 && p[2] > 200 && p[2] < 230 && p[3] > 240; }
// Text ink: black letters (the caret is the tint colour, the clear button light grey and white).
bool textInk(std::array<int, 4> p) { return p[1] < 110 && p[2] < 110 && p[3] < 110; }

// The desktop's select-all and paste keys, as the window host gives them.
void selectAllAndPaste(const std::string& text) {
    // A failed ASSERT leaves only this helper, and the calling test goes on to its own checks. The
    // function must stay void for ASSERT to compile.
    ASSERT_TRUE(UIKeyboard::selectAll());
    // The selection made above is what the paste replaces; without it the text would be inserted
    // at the caret. The general pasteboard keeps the string until a caller empties it.
    UIPasteboard::generalPasteboard()->setString(text);
    ASSERT_TRUE(UIKeyboard::paste());
}

// A field whose text rectangle keeps the bounds' right edge, clear button or not (as a subclass
// placing its text by its own background may).
class WideTextField : public UITextField {
public:
    using UITextField::UITextField;
    // For bounds 300 wide this gives x 6 and width 294, which reaches the right edge and so runs
    // beneath the clear button.
    CGRect textRectForBounds(CGRect b) const override { return CGRectMake(b.origin.x + 6, b.origin.y, b.size.width - 6, b.size.height); }
    // The same rectangle for editing, so the overlap with the button exists in both states.
    CGRect editingRectForBounds(CGRect b) const override { return textRectForBounds(b); }
};
} // namespace

// Select all shows what it selected in a text view as in a text field: a band of the tint colour
// behind the text, on every line it covers, so that the key after it replaces nothing unseen. No
// band while nothing is selected or nothing is edited.
TEST(UITextInput, ASelectionShowsInATextViewAsInATextField) {
    KeyboardReset reset;
    ViewFixture f({300, 150});
    auto field = std::make_shared<UITextField>(CGRectMake(10, 10, 280, 30));
    field->setText("Harbor lights at night");
    auto view = std::make_shared<UITextView>(CGRectMake(10, 50, 280, 90));
    view->setFont(UIFont::systemFontOfSize(16));
    view->setText("Harbor lights\nat night over the water");
    // The text of each line, in the window.
    auto fieldLines = [&] {
        // The field's text rectangle is derived from its carets at the start and the end. Reading
        // them moves the selection, so the old one is saved and put back; otherwise the band
        // counted afterwards would be gone.
        const NSRange kept = field->selectedRange();
        field->setSelectedRange(NSMakeRange(0, 0));
        const CGRect start = field->caretRect();
        field->setSelectedRange(NSMakeRange(NSString::length(field->text()), 0));
        const CGRect end = field->caretRect();
        field->setSelectedRange(kept);
        // The union runs from the first caret to the last. It is converted to the window because
        // countPixels works in window points.
        return std::vector<CGRect>{field->convertRect_toView(CGRectUnion(start, end), nullptr)};
    };
    auto viewLines = [&] {
        std::vector<CGRect> lines;
        // "Harbor lights" takes offsets 0 to 13. The newline stands at 13, so the second line
        // starts at 14.
        for (auto [from, to] : {std::pair<long, long>{0, 13}, {14, 36}}) {
            // Dereferenced unchecked, so the offsets must lie within the text: call this lambda
            // only while the view still holds its first text, before the "x" replaces it.
            const auto begin = *view->positionFromPosition_offset(view->beginningOfDocument(), from);
            const auto end = *view->positionFromPosition_offset(view->beginningOfDocument(), to);
            lines.push_back(view->convertRect_toView(view->firstRectForRange(view->textRangeFromPosition_toPosition(begin, end)), nullptr));
        }
        return lines;
    };
    // Lets one loop treat both kinds of input alike. The two functions read the live view when
    // called, while length is fixed when the table is built, from the original text.
    struct Input {
        const char* name;
        std::shared_ptr<UIView> view;
        std::function<NSRange()> selection;
        size_t length;
        std::function<std::vector<CGRect>()> lines;
    } inputs[] = {
        {"text field", field, [&] { return field->selectedRange(); }, NSString::length(field->text()), fieldLines},
        {"text view", view, [&] { return view->selectedRange(); }, NSString::length(view->text()), viewLines},
    };
    // A caret's anti-aliased edge may take the band's colour: fewer pixels than one caret is no band.
    const int caretPixels = 2 * 20;
    for (const Input& input : inputs) {
        SCOPED_TRACE(input.name);
        f.window->addSubview(input.view);
        const CGRect frame = input.view->frame();
        EXPECT_FALSE(UIKeyboard::selectAll()) << "nothing edits yet";
        EXPECT_EQ(countPixels(f, frame, selectionBand), 0);
        ASSERT_TRUE(input.view->becomeFirstResponder());
        EXPECT_LT(countPixels(f, frame, selectionBand), caretPixels) << "a caret, no band";

        ASSERT_TRUE(UIKeyboard::selectAll());
        EXPECT_EQ(input.selection().location, 0u);
        EXPECT_EQ(input.selection().length, input.length);
        // On each line, the band fills the text's rectangle (the letters' ink aside), and hardly
        // anything past it.
        int total = 0;
        for (const CGRect& line : input.lines()) {
            // Half of the line's area is enough, because the letters cover part of the band.
            EXPECT_GT(countPixels(f, line, selectionBand), 0.5 * line.size.width * line.size.height) << "line at " << line.origin.y;
            total += int(line.size.width * line.size.height);
        }
        EXPECT_GT(countPixels(f, frame, selectionBand), total / 2);
        // The upper bound catches a band that spreads past the text, for instance across the full
        // 280 points of the view.
        EXPECT_LT(countPixels(f, frame, selectionBand), total + caretPixels);

        // Typing replaces the selection it shows; the band goes with it.
        UIKeyboard::typeText("x");
        // Everything was replaced by one character, so the caret stands after it.
        EXPECT_EQ(input.selection().location, 1u);
        EXPECT_LT(countPixels(f, frame, selectionBand), caretPixels);
        ASSERT_TRUE(UIKeyboard::selectAll());
        EXPECT_GT(countPixels(f, frame, selectionBand), caretPixels);
        // Needed for the next round too: it expects selectAll to fail before its own view takes
        // the focus.
        input.view->resignFirstResponder();
        EXPECT_EQ(countPixels(f, frame, selectionBand), 0) << "shown only while editing";
    }
}

// A long text in every text input: a paste of 100,000 characters (300,000, past what Pango can
// place on one line) is taken, and what is drawn is the text around the caret (not the caret
// alone, as past about 2,000 characters before), kept clear of a field's clear button whatever
// rectangle the field gives its text. Moving the caret to the start scrolls a field back to the
// text's start.
TEST(UITextInput, LongTextShowsAroundTheCaretAndClearOfTheClearButton) {
    KeyboardReset reset;
    ViewFixture f({320, 260});
    // Repeats a 14-character phrase and cuts it to length: 7143 copies make 100,002 characters,
    // trimmed by 2. The cut falls inside a word for the lengths used here, so the text ends in
    // visible letters and not in a space.
    auto text = [](size_t length) {
        std::string repeated;
        while (repeated.size() < length) repeated += "Copper Harbor ";
        repeated.resize(length);
        return repeated;
    };
    auto field = std::make_shared<UITextField>(CGRectMake(10, 10, 300, 30));
    field->setBorderStyle(UITextBorderStyleRoundedRect);
    field->setClearButtonMode(UITextFieldViewModeWhileEditing);
    auto bar = std::make_shared<UISearchBar>(CGRectMake(0, 50, 320, 44));
    auto wide = std::make_shared<WideTextField>(CGRectMake(10, 100, 300, 30));
    wide->setClearButtonMode(UITextFieldViewModeAlways);
    auto view = std::make_shared<UITextView>(CGRectMake(10, 140, 300, 110));
    view->setFont(UIFont::systemFontOfSize(16));
    // The view to add to the window and the field to measure are kept apart, because for the
    // search bar they are two different objects.
    struct Input {
        const char* name;
        std::shared_ptr<UIView> view;
        UITextField* field;  // null for the text view
        size_t length;
    } inputs[] = {
        {"text field", field, field.get(), 300000},
        {"search bar's field", bar, bar->searchField().get(), 100000},
        {"field whose text rectangle ignores its clear button", wide, wide.get(), 100000},
        {"text view", view, nullptr, 100000},
    };
    for (const Input& input : inputs) {
        SCOPED_TRACE(input.name);
        f.window->addSubview(input.view);
        // The focus goes to the search bar's inner field, not to the bar. The cast gives both
        // branches of the conditional a common pointer type.
        UIView* editor = input.field ? static_cast<UIView*>(input.field) : view.get();
        ASSERT_TRUE(editor->becomeFirstResponder());
        // The typed word gives the paste something to replace. Were it left in place, the size
        // check below would be off by its six characters.
        UIKeyboard::typeText("Start ");
        selectAllAndPaste(text(input.length));
        const std::string& now = input.field ? input.field->text() : view->text();
        EXPECT_EQ(now.size(), input.length) << "the paste is taken whole";
        f.window->layoutIfNeeded();

        const CGRect frame = editor->convertRect_toView(editor->bounds(), nullptr);
        if (!input.field) {
            // The view scrolled to the caret at the end; the lines there are drawn.
            const CGRect caret = view->caretRectForPosition(view->endOfDocument());
            // A scroll view's bounds origin is its content offset, so a caret in content
            // coordinates lies inside the bounds exactly when it is scrolled into view.
            EXPECT_TRUE(CGRectContainsRect(view->bounds(), caret)) << "the caret is in view";
            EXPECT_GT(countPixels(f, frame, textInk), 300);
            continue;
        }
        const CGRect clear = input.field->convertRect_toView(input.field->clearButtonRectForBounds(input.field->bounds()), nullptr);
        // The strip from the field's left edge to the clear button, the only place where text may
        // be drawn.
        const CGRect textArea = CGRectMake(frame.origin.x, frame.origin.y, CGRectGetMinX(clear) - frame.origin.x, frame.size.height);
        // In the field's own coordinates, so it is compared with the unconverted button rectangle
        // and not with clear.
        const CGRect caret = input.field->caretRect();
        EXPECT_TRUE(CGRectContainsRect(input.field->bounds(), caret)) << "the caret is in the field";
        EXPECT_LT(CGRectGetMaxX(caret), input.field->clearButtonRectForBounds(input.field->bounds()).origin.x);
        // The text's end, left of the caret, is drawn: several words of ink, not a caret alone.
        EXPECT_GT(countPixels(f, textArea, textInk), 150);
        // The 60 points just left of the caret, where the last letters of the text must be.
        const CGRect beforeCaret = input.field->convertRect_toView(CGRectMake(caret.origin.x - 60, 0, 60, frame.size.height), nullptr);
        EXPECT_GT(countPixels(f, beforeCaret, textInk), 50) << "the text's end, just before the caret";
        EXPECT_GT(caret.origin.x, textArea.size.width / 2) << "at the end of a text wider than the field";
        EXPECT_EQ(countPixels(f, clear, textInk), 0) << "no text under the clear button";

        // The caret at the start: the field scrolls back to show the text's start beside it.
        input.field->setSelectedRange(NSMakeRange(0, 0));
        const CGRect start = input.field->caretRect();
        EXPECT_TRUE(CGRectContainsRect(input.field->bounds(), start)) << "the caret is in the field";
        // The caret was in the right half before; now it must be in the first quarter, which
        // proves that the field scrolled back.
        EXPECT_LT(start.origin.x, textArea.size.width / 4);
        const CGRect besideStart = input.field->convertRect_toView(CGRectMake(CGRectGetMaxX(start), 0, 60, frame.size.height), nullptr);
        EXPECT_GT(countPixels(f, besideStart, textInk), 50);
        EXPECT_EQ(countPixels(f, clear, textInk), 0);
        editor->resignFirstResponder();
        // Not editing, a field shows its start, still clear of a button that shows always.
        EXPECT_GT(countPixels(f, textArea, textInk), 150);
        // A button shown only while editing is gone by now, so text may take up its place; the
        // check applies only to a field that shows it always.
        if (input.field->clearButtonMode() == UITextFieldViewModeAlways) {
            EXPECT_EQ(countPixels(f, clear, textInk), 0);
        }
    }
    // Empties the shared pasteboard, so the long text does not reach later tests.
    UIPasteboard::generalPasteboard()->setItems({});
}

// Keys typed into a note of many paragraphs (letters, a deletion, a new paragraph, two paragraphs
// joined) leave it drawn, sized and its carets placed as the same text set anew in a new view.
TEST(UITextView, AnEditedNoteShowsAsItsTextSetAnew) {
    KeyboardReset reset;
    ViewFixture f({300, 220});
    std::string note;
    // Twelve paragraphs, numbered 0 to 11. The searches below use 3 and 9, since "Paragraph 1"
    // would also match 10 and 11.
    for (int p = 0; p < 12; ++p) note += "Paragraph " + std::to_string(p) + " of the harbor note, long enough to wrap onto another line.\n";
    // Both views get the same frame, font and window, so their pixels can be compared byte for
    // byte.
    auto makeView = [&](const std::string& text) {
        auto view = std::make_shared<UITextView>(CGRectMake(0, 0, 300, 220));
        view->setFont(UIFont::systemFontOfSize(15));
        view->setText(text);
        f.window->addSubview(view);
        return view;
    };
    // Renders what is pending and returns a copy of the whole bitmap, so the first result survives
    // the later rendering of the second view.
    auto pixels = [&] {
        const CGContextRef& c = f.window->renderIfNeeded();
        return std::vector<uint8_t>(c->data(), c->data() + c->bytesPerRow() * static_cast<size_t>(c->height()));
    };
    auto edited = makeView(note);
    ASSERT_TRUE(edited->becomeFirstResponder());
    // The note is still plain ASCII, so the byte index serves as a character offset: the caret
    // goes to 19, before the first "harbor".
    edited->setSelectedRange(NSMakeRange(note.find("harbor"), 0));
    // Draws the untouched note first, so the keys that follow change a text that has already been
    // laid out and drawn.
    pixels();
    UIKeyboard::typeText("é");
    UIKeyboard::typeText("x");
    UIKeyboard::deleteBackward();
    UIKeyboard::typeText("\n");
    pixels();
    // The accented letter now makes byte offsets run one ahead of character offsets, so the text
    // before the match is measured with NSString::length. The caret lands at the start of
    // paragraph 3, and deleting backward removes the newline before it.
    edited->setSelectedRange(NSMakeRange(NSString::length(edited->text().substr(0, edited->text().find("Paragraph 3"))), 0));
    UIKeyboard::deleteBackward();
    // Four characters in, after "Para", so the edit falls inside a word.
    edited->setSelectedRange(NSMakeRange(NSString::length(edited->text().substr(0, edited->text().find("Paragraph 9"))) + 4, 0));
    UIKeyboard::typeText("ph");
    const std::string text = edited->text();
    // Without these two checks, edits that never happened would let the comparison below pass on
    // an unchanged note.
    ASSERT_NE(text.find("another line.Paragraph 3"), std::string::npos) << "joined";
    ASSERT_NE(text.find("of the \u00E9\nharbor"), std::string::npos) << "typed";
    const std::vector<uint8_t> editedPixels = pixels();
    // The selection and scroll offset are saved as well, since both affect the pixels and have to
    // be repeated in the new view.
    const NSRange selection = edited->selectedRange();
    const CGPoint offset = edited->contentOffset();
    std::vector<CGRect> carets;
    // Samples the caret at every eleventh character offset, counted in NSString units and not in
    // bytes.
    for (size_t i = 0; i <= NSString::length(text); i += 11) carets.push_back(edited->caretRectForPosition({i}));
    const CGSize contentSize = edited->contentSize();
    edited->resignFirstResponder();
    // The edited view leaves the window, so that only the new one is drawn in the second bitmap.
    edited->removeFromSuperview();

    auto fresh = makeView(text);
    ASSERT_TRUE(fresh->becomeFirstResponder());
    fresh->setSelectedRange(selection);
    // Set last, so it settles the scroll position whatever the focus and the selection did to it.
    fresh->setContentOffset(offset);
    EXPECT_EQ(fresh->contentSize(), contentSize);
    // k advances with i, so carets[k] belongs to offset 11 * k; index 2, for example, is the caret
    // at 22.
    for (size_t i = 0, k = 0; i <= NSString::length(text); i += 11, ++k) EXPECT_EQ(fresh->caretRectForPosition({i}), carets[k]) << i;
    EXPECT_TRUE(pixels() == editedPixels);
}
