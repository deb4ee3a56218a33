#pragma once

#include <memory>
#include <string>

#include "Foundation/NSString.h"
#include "UIKit/NSAttributedString.h"
#include "UIKit/NSParagraphStyle.h"
#include "UIKit/UIControl.h"
#include "UIKit/UIFont.h"
#include "UIKit/UIImage.h"
#include "UIKit/UIKeyboard.h"
#include "UIKit/UILabel.h"

class TextLayout;
class UITextField;

enum UITextBorderStyle { UITextBorderStyleNone, UITextBorderStyleLine, UITextBorderStyleBezel, UITextBorderStyleRoundedRect };
enum UITextFieldViewMode {
    UITextFieldViewModeNever,
    UITextFieldViewModeWhileEditing,
    UITextFieldViewModeUnlessEditing,
    UITextFieldViewModeAlways,
};

inline constexpr const char* UITextFieldTextDidBeginEditingNotification = "UITextFieldTextDidBeginEditingNotification";
inline constexpr const char* UITextFieldTextDidChangeNotification = "UITextFieldTextDidChangeNotification";
inline constexpr const char* UITextFieldTextDidEndEditingNotification = "UITextFieldTextDidEndEditingNotification";

// Every method has the platform's default answer, so a delegate overrides only what it needs.
// Ranges count UTF-16 units of the field's text.
class UITextFieldDelegate {
public:
    virtual ~UITextFieldDelegate() = default;
    virtual bool textFieldShouldBeginEditing(UITextField*) { return true; }
    virtual void textFieldDidBeginEditing(UITextField*) {}
    virtual bool textFieldShouldEndEditing(UITextField*) { return true; }
    virtual void textFieldDidEndEditing(UITextField*) {}
    virtual bool textField_shouldChangeCharactersInRange_replacementString(UITextField*, NSRange, const std::string&) {
        return true;
    }
    virtual bool textFieldShouldClear(UITextField*) { return true; }
    virtual bool textFieldShouldReturn(UITextField*) { return true; }
};

// One line of editable text. A tap begins editing (the field becomes first responder, the simulated
// keyboard shows) with the caret where it landed; typed text goes in at the caret, which stays at
// the end of what was typed. While editing, a click places the caret, a drag or a shift-click
// selects from it, the caret keys move it (with Shift they extend the selection) and Delete removes
// what follows it.
// While editing, the delegate may veto each change; accepted changes send EditingChanged and post
// UITextFieldTextDidChangeNotification. The return key asks textFieldShouldReturn and, when it
// answers yes, sends EditingDidEndOnExit (a field with a target for that event then resigns).
// Secure entry shows one bullet per character. The placeholder shows while the text is empty. A
// selection shows as a band of the tint colour behind its text (the caret shows when it is empty).
// A text wider than its rectangle shows its start, and while editing the part around the caret
// (the text scrolls as the caret moves); it never runs under the clear button, whatever rectangle a
// subclass gives.
class UITextField : public UIControl, public UIKeyInput {
public:
    UITextField() : UITextField(CGRectZero) {}
    explicit UITextField(CGRect frame);
    ~UITextField() override;

    const std::string& text() const { return text_; }
    void setText(std::string text);
    std::shared_ptr<NSAttributedString> attributedText() const;
    // Takes the string; font and colour come from its first character.
    void setAttributedText(const std::shared_ptr<NSAttributedString>& text);
    const std::string& placeholder() const { return placeholder_; }
    void setPlaceholder(std::string placeholder);
    std::shared_ptr<NSAttributedString> attributedPlaceholder() const;
    void setAttributedPlaceholder(const std::shared_ptr<NSAttributedString>& placeholder);
    // The label whose font and colour the placeholder is drawn with (never shown itself).
    const std::shared_ptr<UILabel>& placeholderLabel() const { return placeholderLabel_; }
    const UIFontRef& font() const { return font_; }
    void setFont(UIFontRef font);
    const UIColorRef& textColor() const { return textColor_; }
    void setTextColor(UIColorRef color);
    NSTextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(NSTextAlignment alignment);
    UITextBorderStyle borderStyle() const { return borderStyle_; }
    void setBorderStyle(UITextBorderStyle style);
    UITextFieldViewMode clearButtonMode() const { return clearButtonMode_; }
    void setClearButtonMode(UITextFieldViewMode mode);
    bool clearsOnBeginEditing() const { return clearsOnBeginEditing_; }
    void setClearsOnBeginEditing(bool c) { clearsOnBeginEditing_ = c; }
    const std::shared_ptr<UIView>& leftView() const { return leftView_; }
    void setLeftView(std::shared_ptr<UIView> view);
    UITextFieldViewMode leftViewMode() const { return leftViewMode_; }
    void setLeftViewMode(UITextFieldViewMode mode);
    const std::shared_ptr<UIView>& rightView() const { return rightView_; }
    void setRightView(std::shared_ptr<UIView> view);
    UITextFieldViewMode rightViewMode() const { return rightViewMode_; }
    void setRightViewMode(UITextFieldViewMode mode);
    const UIImageRef& background() const { return background_; }
    void setBackground(UIImageRef image);

    // Keyboard traits: stored for the keyboard; the simulated one types whatever it is given.
    UIReturnKeyType returnKeyType() const { return returnKeyType_; }
    void setReturnKeyType(UIReturnKeyType t) { returnKeyType_ = t; }
    UIKeyboardType keyboardType() const { return keyboardType_; }
    void setKeyboardType(UIKeyboardType t) { keyboardType_ = t; }
    UIKeyboardAppearance keyboardAppearance() const { return keyboardAppearance_; }
    void setKeyboardAppearance(UIKeyboardAppearance a) { keyboardAppearance_ = a; }
    UITextAutocapitalizationType autocapitalizationType() const { return autocapitalization_; }
    void setAutocapitalizationType(UITextAutocapitalizationType t) { autocapitalization_ = t; }
    UITextAutocorrectionType autocorrectionType() const { return autocorrection_; }
    void setAutocorrectionType(UITextAutocorrectionType t) { autocorrection_ = t; }
    bool enablesReturnKeyAutomatically() const { return enablesReturnKey_; }
    void setEnablesReturnKeyAutomatically(bool e) { enablesReturnKey_ = e; }
    bool isSecureTextEntry() const { return secure_; }
    void setSecureTextEntry(bool secure);

    // Held weakly.
    void setDelegate(const std::shared_ptr<UITextFieldDelegate>& d) { delegate_ = d; }
    std::shared_ptr<UITextFieldDelegate> delegate() const { return delegate_.lock(); }
    bool isEditing() const { return editing_; }
    // The caret or selection, in UTF-16 units of the text.
    NSRange selectedRange() const { return selection_.range(); }
    void setSelectedRange(NSRange range);

    // Geometry subclasses may change; all in the field's bounds.
    virtual CGRect borderRectForBounds(CGRect bounds) const;
    virtual CGRect textRectForBounds(CGRect bounds) const;
    virtual CGRect placeholderRectForBounds(CGRect bounds) const;
    virtual CGRect editingRectForBounds(CGRect bounds) const;
    virtual CGRect clearButtonRectForBounds(CGRect bounds) const;
    virtual CGRect leftViewRectForBounds(CGRect bounds) const;
    virtual CGRect rightViewRectForBounds(CGRect bounds) const;
    virtual void drawTextInRect(CGRect rect);
    virtual void drawPlaceholderInRect(CGRect rect);
    // The caret for the current selection, in the field's bounds.
    CGRect caretRect() const;

    // UIKeyInput
    bool hasText() const override { return !text_.empty(); }
    void insertText(const std::string& text) override;
    void deleteBackward() override;
    // While editing; a secure field's text is never given out. Pasted line breaks become spaces.
    bool selectAll() override;
    std::optional<std::string> selectedText() const override;
    bool pasteText(const std::string& text) override;
    // While editing.
    bool moveCaret(UITextCaretMove move, bool extending) override;
    bool deleteForward() override;

    bool canBecomeFirstResponder() const override { return isEnabled(); }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    // Leaving the window ends editing whatever the delegate says.
    void willMoveToWindow(UIWindow* window) override;

    bool beginTrackingWithTouch_withEvent(UITouch* touch, UIEvent* event) override;
    bool continueTrackingWithTouch_withEvent(UITouch* touch, UIEvent* event) override;
    void endTrackingWithTouch_withEvent(UITouch* touch, UIEvent* event) override;
    void layoutSubviews() override;
    void drawRect(CGRect rect) override;
    CGSize sizeThatFits(CGSize size) const override;
    CGSize intrinsicContentSize() const override { return sizeThatFits(CGSizeZero); }
    std::string accessibilityLabel() const override;
    std::string accessibilityValue() const override;

private:
    // Replaces a range (UTF-16 units) after asking the delegate; true when the change was made.
    bool replace(NSRange range, const std::string& replacement);
    void textChanged();
    void clearButtonTapped();
    bool shows(UITextFieldViewMode mode) const;
    bool showsClearButton() const;
    // The text as drawn: bullets for secure entry.
    std::string displayedText() const;
    // The drawn text laid out on one line: all of it, or when it is long a stretch of it around the
    // caret (the start when not editing), laid out again when the caret nears the stretch's ends.
    // Pango places a line's glyphs in an int of 1/1024 points, which overflows near 2,000,000
    // points (some 250,000 characters), and laying out what never shows costs every key.
    struct ShownLine {
        std::string text;           // the whole drawn text
        size_t begin = 0, end = 0;  // the stretch laid out, in bytes of text
        std::shared_ptr<const TextLayout> layout;
    };
    const ShownLine& shownLine() const;
    void textLayoutChanged();
    // The byte of the drawn text where the caret at `index` (UTF-16 units of the text) stands.
    size_t displayedByteIndex(size_t index) const;
    // Its x in the stretch laid out (an index outside the stretch: the stretch's nearer end).
    CGFloat offsetOfIndex(size_t index) const;
    // The place in the text (UTF-16 units) nearest to a point of the field, as the text is drawn now.
    size_t indexAtPoint(CGPoint point) const;
    // Whether a point of the field is on its clear button (while it shows).
    bool onClearButton(CGPoint point) const;
    // A rectangle for the text, ending before the clear button while it shows.
    CGRect clearOfClearButton(CGRect rect) const;
    // The text's top left when drawn in `rect` (clear of the clear button): aligned when it fits;
    // wider, its start, or while editing moved as little as keeps the caret inside.
    CGPoint textOriginIn(CGRect rect) const;
    NSAttributes textAttributes() const;

    std::string text_, placeholder_;
    std::shared_ptr<NSAttributedString> attributedPlaceholder_;
    std::shared_ptr<UILabel> placeholderLabel_;
    UIFontRef font_;
    UIColorRef textColor_;
    NSTextAlignment alignment_ = NSTextAlignmentNatural;
    UITextBorderStyle borderStyle_ = UITextBorderStyleNone;
    UITextFieldViewMode clearButtonMode_ = UITextFieldViewModeNever;
    UITextFieldViewMode leftViewMode_ = UITextFieldViewModeNever, rightViewMode_ = UITextFieldViewModeNever;
    std::shared_ptr<UIView> leftView_, rightView_;
    UIImageRef background_;
    bool clearsOnBeginEditing_ = false;
    UIReturnKeyType returnKeyType_ = UIReturnKeyDefault;
    UIKeyboardType keyboardType_ = UIKeyboardTypeDefault;
    UIKeyboardAppearance keyboardAppearance_ = UIKeyboardAppearanceDefault;
    UITextAutocapitalizationType autocapitalization_ = UITextAutocapitalizationTypeSentences;
    UITextAutocorrectionType autocorrection_ = UITextAutocorrectionTypeDefault;
    bool enablesReturnKey_ = false, secure_ = false, editing_ = false, forcedEnd_ = false;
    TextSelection selection_;
    std::weak_ptr<UITextFieldDelegate> delegate_;
    mutable ShownLine shown_;  // its layout until the text or its look changes
    // How far a text wider than its rectangle is moved left while editing; kept between drawings so
    // that the text moves only when the caret would leave the rectangle.
    mutable CGFloat scroll_ = 0;
};
