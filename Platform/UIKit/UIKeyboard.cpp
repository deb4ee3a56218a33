/*
 * Models an on-screen keyboard: it works out the frame, posts the show and hide notifications and
 * passes typing, editing and pasteboard commands to the first responder. No input is remembered
 * between calls; activeInput() asks for it afresh. Visibility is settled only when the outermost
 * UIKeyboard::Change ends, so focus moving between two inputs within one change posts nothing.
 */
#include "UIKit/UIKeyboard.h"

#include "Foundation/NSNotificationCenter.h"
#include "Foundation/NSURL.h"
#include "UIKit/NSValue.h"
#include "UIKit/UIDevice.h"
#include "UIKit/UIGraphics.h"
#include "UIKit/UIPasteboard.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UIView.h"

namespace {
struct KeyboardState {
    bool visible = false;
    int changes = 0; // nesting depth of first-responder changes in progress
};
KeyboardState& keyboardState() {
    static KeyboardState s;
    return s;
}

// Both notifications go out back to back with the same info; the animation duration is reported to
// observers, not waited for.
void post(const char* will, const char* did, CGRect begin, CGRect end) {
    const Value info = Value::dictionary({
        {UIKeyboardFrameBeginUserInfoKey, Value(NSValue::valueWithCGRect(begin))},
        {UIKeyboardFrameEndUserInfoKey, Value(NSValue::valueWithCGRect(end))},
        {UIKeyboardAnimationDurationUserInfoKey, Value(UIKeyboard::animationDuration)},
        {UIKeyboardAnimationCurveUserInfoKey, Value(static_cast<int64_t>(UIViewAnimationCurveEaseInOut))},
    });
    auto center = NSNotificationCenter::defaultCenter();
    center->postNotificationName_object_userInfo(will, nullptr, info);
    center->postNotificationName_object_userInfo(did, nullptr, info);
}

// The shown frame moved just below the screen.
CGRect offscreenFrame() {
    CGRect r = UIKeyboard::shownFrame();
    r.origin.y += r.size.height;
    return r;
}

void updateKeyboard() {
    const bool wanted = UIKeyboard::activeInput() != nullptr;
    KeyboardState& s = keyboardState();
    if (wanted == s.visible) return;
    // Set before posting, so an observer that asks isVisible() or frame() already gets the new
    // state.
    s.visible = wanted;
    if (wanted)
        post(UIKeyboardWillShowNotification, UIKeyboardDidShowNotification, offscreenFrame(), UIKeyboard::shownFrame());
    else
        post(UIKeyboardWillHideNotification, UIKeyboardDidHideNotification, UIKeyboard::shownFrame(), offscreenFrame());
}
} // namespace

bool UIKeyboard::isVisible() { return keyboardState().visible; }

CGRect UIKeyboard::shownFrame() {
    const CGRect screen = UIScreen::mainScreen()->bounds();
    const bool landscape = screen.size.width > screen.size.height;
    const bool pad = UIDevice::currentDevice()->userInterfaceIdiom() == UIUserInterfaceIdiomPad;
    // On a 320 by 480 portrait screen that is not a pad, the height is 216 and the frame starts at
    // y 264.
    const CGFloat height = pad ? (landscape ? 352 : 264) : (landscape ? 162 : 216);
    return CGRectMake(0, CGRectGetMaxY(screen) - height, screen.size.width, height);
}

CGRect UIKeyboard::frame() {
    // While hidden, the frame is an empty rectangle on the screen's bottom edge.
    if (!keyboardState().visible) return CGRectMake(0, CGRectGetMaxY(UIScreen::mainScreen()->bounds()), 0, 0);
    return shownFrame();
}

// nullptr when there is no first responder or when it does not take key input.
UIKeyInput* UIKeyboard::activeInput() { return dynamic_cast<UIKeyInput*>(UIResponder::currentFirstResponder()); }

bool UIKeyboard::typeText(const std::string& text) {
    if (!activeInput()) return false;
    // One call per UTF-8 character; the input may resign (return key) part-way.
    for (size_t i = 0; i < text.size();) {
        // The lead byte gives the length: 0xC3 starts two bytes, 0xE2 three. A stray continuation
        // byte is passed on alone.
        size_t n = 1;
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead >= 0xF0) n = 4;
        else if (lead >= 0xE0) n = 3;
        else if (lead >= 0xC0) n = 2;
        // Text cut off inside a character yields just the bytes that remain.
        n = std::min(n, text.size() - i);
        // Asked for again before each character, because insertText may move the focus: the rest
        // goes to the new input, or is dropped if there is none.
        UIKeyInput* input = activeInput();
        if (!input) break;
        input->insertText(text.substr(i, n));
        i += n;
    }
    return true;
}

bool UIKeyboard::deleteBackward() {
    UIKeyInput* input = activeInput();
    if (!input) return false;
    input->deleteBackward();
    return true;
}

bool UIKeyboard::pressReturn() {
    UIKeyInput* input = activeInput();
    if (!input) return false;
    input->insertText("\n");
    return true;
}

bool UIKeyboard::moveCaret(UITextCaretMove move, bool extending) {
    UIKeyInput* input = activeInput();
    return input && input->moveCaret(move, extending);
}

bool UIKeyboard::deleteForward() {
    UIKeyInput* input = activeInput();
    return input && input->deleteForward();
}

void UIKeyInput::fillSelection(const UIColorRef& tint, const std::vector<CGRect>& rects, CGRect clip) {
    if (!tint) return;
    tint->colorWithAlphaComponent(0.3)->setFill();
    for (const CGRect& r : rects) {
        const CGRect shown = CGRectIntersection(r, clip);
        // Normal blending lets the 30 per cent tint mix with what is already drawn, where copy
        // mode would replace it.
        if (!CGRectIsNull(shown) && !CGRectIsEmpty(shown)) UIRectFillUsingBlendMode(shown, kCGBlendModeNormal);
    }
}

bool UIKeyboard::selectAll() {
    UIKeyInput* input = activeInput();
    return input && input->selectAll();
}

bool UIKeyboard::copySelection() {
    UIKeyInput* input = activeInput();
    if (!input) return false;
    // Without selected text the pasteboard keeps what it had. The result still is true, as it
    // tells only that an input was there.
    if (auto text = input->selectedText()) UIPasteboard::generalPasteboard()->setString(*text);
    return true;
}

bool UIKeyboard::cutSelection() {
    UIKeyInput* input = activeInput();
    if (!input) return false;
    if (auto text = input->selectedText()) {
        UIPasteboard::generalPasteboard()->setString(*text);
        // With a selection, the backspace removes just the selection.
        input->deleteBackward();
    }
    return true;
}

bool UIKeyboard::paste() {
    UIKeyInput* input = activeInput();
    if (!input) return false;
    // One read of the pasteboard: what another program copied since is taken once.
    std::optional<std::string> text;
    for (const Value& item : UIPasteboard::generalPasteboard()->items()) {
        if (item.isString()) {
            // The first string wins even after a URL: a URL followed by "abc" pastes "abc". A URL
            // is used only if no string turns up, and then the first one.
            text = std::string(*item.asString());
            break;
        }
        if (auto url = item.asObject<NSURL>(); url && !text) text = url->absoluteString();
    }
    if (text && !text->empty()) input->pasteText(*text);
    return true;
}

UIKeyboard::Change::Change() { ++keyboardState().changes; }
UIKeyboard::Change::~Change() {
    // Changes may nest: an input resigning inside another's becoming first takes the count 1, 2,
    // 1, 0, and the keyboard is updated only at 0.
    if (--keyboardState().changes == 0) updateKeyboard();
}

void UIKeyboard::inputWentAway(UIResponder& input) {
    // The qualified calls run UIResponder's own versions and pass by overrides in the input's
    // class. The keyboard is updated when change goes out of scope, after the resignation.
    if (!input.UIResponder::isFirstResponder()) return;
    Change change;
    input.UIResponder::resignFirstResponder();
}

void UIKeyboard::inputLeftWindow(UIResponder& input, bool& forcedEnd) {
    if (!input.isFirstResponder()) return;
    // True only while resignFirstResponder runs, so code reached from that call can tell this
    // ending from others.
    forcedEnd = true;
    input.resignFirstResponder();
    forcedEnd = false;
}

std::optional<NSRange> UIKeyboard::backwardDeletionRange(std::string_view text, NSRange selection) {
    if (selection.length > 0) return selection;
    if (selection.location == 0) return std::nullopt;
    // Takes the whole composed character that holds the position before the caret, so a letter and
    // its combining accent go together. A caret at 0 has nothing to delete.
    return NSString::rangeOfComposedCharacterSequenceAtIndex(text, selection.location - 1);
}

std::optional<NSRange> UIKeyboard::forwardDeletionRange(std::string_view text, NSRange selection) {
    if (selection.length > 0) return selection;
    const NSRange after = NSString::rangeOfComposedCharacterSequenceAtIndex(text, selection.location);
    // No character at the caret, as at the end of the text, means nothing to delete.
    if (after.location == NSNotFound || after.length == 0) return std::nullopt;
    return after;
}

// Drops visibility and nesting depth without posting notifications.
void UIKeyboard::resetForTesting() { keyboardState() = KeyboardState{}; }
