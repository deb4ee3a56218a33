#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CoreGraphics/CGGeometry.h"
#include "Foundation/NSString.h"
#include "UIKit/TextSelection.h"
#include "UIKit/UIColor.h"
#include "UIKit/UIResponder.h"

// Notification names and user-info keys of the on-screen keyboard (the object is nil). The frames
// are NSValue rectangles in screen coordinates; the duration is in seconds; the curve is a
// UIViewAnimationCurve.
inline constexpr const char* UIKeyboardWillShowNotification = "UIKeyboardWillShowNotification";
inline constexpr const char* UIKeyboardDidShowNotification = "UIKeyboardDidShowNotification";
inline constexpr const char* UIKeyboardWillHideNotification = "UIKeyboardWillHideNotification";
inline constexpr const char* UIKeyboardDidHideNotification = "UIKeyboardDidHideNotification";
inline constexpr const char* UIKeyboardFrameBeginUserInfoKey = "UIKeyboardFrameBeginUserInfoKey";
inline constexpr const char* UIKeyboardFrameEndUserInfoKey = "UIKeyboardFrameEndUserInfoKey";
inline constexpr const char* UIKeyboardAnimationDurationUserInfoKey = "UIKeyboardAnimationDurationUserInfoKey";
inline constexpr const char* UIKeyboardAnimationCurveUserInfoKey = "UIKeyboardAnimationCurveUserInfoKey";

enum UIKeyboardType {
    UIKeyboardTypeDefault,
    UIKeyboardTypeASCIICapable,
    UIKeyboardTypeNumbersAndPunctuation,
    UIKeyboardTypeURL,
    UIKeyboardTypeNumberPad,
    UIKeyboardTypePhonePad,
    UIKeyboardTypeNamePhonePad,
    UIKeyboardTypeEmailAddress,
    UIKeyboardTypeDecimalPad,
    UIKeyboardTypeTwitter,
    UIKeyboardTypeWebSearch,
};
enum UIKeyboardAppearance { UIKeyboardAppearanceDefault, UIKeyboardAppearanceDark, UIKeyboardAppearanceLight };
enum UIReturnKeyType {
    UIReturnKeyDefault,
    UIReturnKeyGo,
    UIReturnKeyGoogle,
    UIReturnKeyJoin,
    UIReturnKeyNext,
    UIReturnKeyRoute,
    UIReturnKeySearch,
    UIReturnKeySend,
    UIReturnKeyYahoo,
    UIReturnKeyDone,
    UIReturnKeyEmergencyCall,
};
enum UITextAutocapitalizationType {
    UITextAutocapitalizationTypeNone,
    UITextAutocapitalizationTypeWords,
    UITextAutocapitalizationTypeSentences,
    UITextAutocapitalizationTypeAllCharacters,
};
enum UITextAutocorrectionType { UITextAutocorrectionTypeDefault, UITextAutocorrectionTypeNo, UITextAutocorrectionTypeYes };

// What the keyboard types into: the first responder, when it is one of these. The return key
// inserts "\n".
//
// An input that edits text also takes the desktop's editing keys: select all, the selected text (which
// copy and cut take) and pasted text, which replaces the selection. The defaults take none of them
// (an input that reads keys as commands, not text).
class UIKeyInput {
public:
    virtual ~UIKeyInput() = default;
    virtual bool hasText() const = 0;
    virtual void insertText(const std::string& text) = 0;
    virtual void deleteBackward() = 0;

    // False when the input has no selection to make.
    virtual bool selectAll() { return false; }
    // nullopt when nothing is selected, or when the text may not leave the input (a password).
    virtual std::optional<std::string> selectedText() const { return std::nullopt; }
    // Puts the text in place of the selection, as one change; false when the input takes no text.
    virtual bool pasteText(const std::string& /*text*/) { return false; }
    // A caret key (an arrow, Home, End; with Shift, `extending` the selection from where it began);
    // false when the input takes no caret keys.
    virtual bool moveCaret(UITextCaretMove /*move*/, bool /*extending*/) { return false; }
    // The Delete key: removes the selection, else the composed character after the caret; false
    // when the input takes no such key.
    virtual bool deleteForward() { return false; }

protected:
    // How an input that edits text shows its selection, so that nothing is replaced that the user
    // cannot see selected: a band of its tint colour behind the selected text, one rectangle per
    // stretch of a line, within `clip`. Drawn in the current graphics context, before the text.
    static void fillSelection(const UIColorRef& tint, const std::vector<CGRect>& rects, CGRect clip);
};

// The simulated on-screen keyboard. It shows while a UIKeyInput responder is first responder and
// hides when none is: each change posts the will- and then the did- notification at once (no
// animation runs; the user info still tells the 0.25 s ease-in-out slide the views may play). It
// sits at the bottom of the screen: 216 points high on a phone (162 in landscape), 264 on a tablet
// (352 in landscape). Window hosts and tests type into the first responder with the static members.
class UIKeyboard {
public:
    static bool isVisible();
    // The keyboard's frame on screen (zero size while hidden).
    static CGRect frame();
    // The frame it has when shown, for the current screen and idiom.
    static CGRect shownFrame();
    static constexpr double animationDuration = 0.25;

    // Typing into the first responder; false (nothing typed) when no text input is first responder.
    // typeText sends one insertText per character ("\n" is the return key).
    static bool typeText(const std::string& text);
    static bool deleteBackward();
    static bool pressReturn();
    // The caret keys and Delete, on an input that edits text (false when none took the key).
    static bool moveCaret(UITextCaretMove move, bool extending);
    static bool deleteForward();
    static UIKeyInput* activeInput();

    // The desktop's editing keys on the first responder, through the general pasteboard (UIPasteboard,
    // the desktop's clipboard in a window): select all; copy and cut the selection (nothing is copied
    // without one, nor out of a password); paste the pasteboard's first string, else its first URL's
    // text, in place of the selection. False when no input took the key.
    static bool selectAll();
    static bool copySelection();
    static bool cutSelection();
    static bool paste();

    // Text inputs call this around their own becomeFirstResponder and resignFirstResponder: the
    // keyboard looks at the first responder when the outermost change ends, so moving between two
    // fields keeps it up.
    class Change {
    public:
        Change();
        ~Change();
        Change(const Change&) = delete;
        Change& operator=(const Change&) = delete;
    };

    // A text input going away while it edits tells the keyboard (no delegate calls from a dying view).
    static void inputWentAway(UIResponder& input);
    // A text input leaving its window ends editing whatever its delegate says: `forcedEnd` is set
    // around the input's own resignFirstResponder, which skips the should-end question while it is.
    static void inputLeftWindow(UIResponder& input, bool& forcedEnd);
    // What the backspace key removes from a text with this selection: the selection, else the composed
    // character before the caret; nothing (empty) at the start.
    static std::optional<NSRange> backwardDeletionRange(std::string_view text, NSRange selection);
    // What the Delete key removes: the selection, else the composed character after the caret;
    // nothing (empty) at the end.
    static std::optional<NSRange> forwardDeletionRange(std::string_view text, NSRange selection);

    // Hides it without notifications (between tests).
    static void resetForTesting();
};
