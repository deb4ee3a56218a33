/*
 * A single-line text input control that keeps its text as UTF-8 and its selection in UTF-16 units.
 * Typing, pasting and key deletions go through replace(), which asks the delegate, moves the caret
 * and calls textChanged() to tell the listeners; setText() bypasses the delegate and sends no
 * change event. Drawing, hit testing and caret placement share the cached layout from shownLine()
 * and the scroll that textOriginIn() settles, so a change of text, font, colour or secure mode has
 * to call textLayoutChanged() to drop that cache. A secure field lays out bullets in place of its
 * text, so positions are converted between the two by counting characters. The left and right
 * views are real subviews placed by layoutSubviews(), while the clear button is just painted and
 * hit-tested by its rectangle.
 */
#include "UIKit/UITextField.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "Foundation/NSNotificationCenter.h"
#include "ObjC/Methods.h"
#include "ObjC/ObjCClass.h"
#include "UIKit/NSStringDrawing.h"
#include "UIKit/TextLayout.h"
#include "UIKit/UIBezierPath.h"
#include "UIKit/UIGraphics.h"
#include "UIKit/UIImage.h"
#include "UIKit/UITouch.h"

OBJC_REGISTER_CLASS(UITextField, UIControl);

namespace {
constexpr CGFloat kClearButtonSize = 19, kFieldCaretWidth = 2;
const char* const kBullet = "\u2022";

// The characters (composed sequences) of s, in one pass over it (a pasted password can be long),
// up to `limit` of them: the UTF-16 index after the last one counted and how many there were.
std::pair<size_t, size_t> countCharacters(std::string_view s, size_t limit = SIZE_MAX) {
    // Both results stay 0 for empty text.
    size_t end = 0, count = 0;
    // The block tests the limit after counting a character, so a limit of 0 would run on to the
    // end of s without this early return.
    if (limit == 0) return {end, count};
    // The substrings are not requested because the ranges alone give the end and the count, which
    // spares building a string per character.
    NSString::enumerateSubstringsInRange_options_usingBlock(
        s, NSMakeRange(0, NSString::length(s)),
        NSStringEnumerationByComposedCharacterSequences | NSStringEnumerationSubstringNotRequired,
        [&](const std::string&, NSRange character, NSRange, bool& stop) {
            end = NSMaxRange(character);
            // With the default limit of SIZE_MAX the count does not reach it in practice, so the
            // whole string is counted.
            stop = ++count == limit;
        });
    return {end, count};
}

// One bullet per character (composed sequence) of s.
std::string bullets(std::string_view s) {
    // A letter followed by a combining accent is one composed sequence, so it gives one bullet
    // although it takes several bytes.
    std::string out;
    for (size_t i = countCharacters(s).second; i > 0; --i) out += kBullet;
    return out;
}

UIColorRef placeholderGray() { return UIColor::colorWithWhite_alpha(0.7, 1); }

// One line: each line break ("\r\n", "\n" or "\r") becomes a space.
std::string oneLine(std::string_view text) {
    std::string line;
    line.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // The "\r" of a "\r\n" pair is dropped and the "\n" after it becomes the space, so
        // "a\r\nb" gives "a b" with one space. A "\r" at the end of the text has no partner and
        // becomes a space itself.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        line += text[i] == '\n' || text[i] == '\r' ? ' ' : text[i];
    }
    return line;
}
} // namespace

UITextField::UITextField(CGRect frame) : UIControl(frame) {
    // With no border style and no background image drawRect() leaves the area around the text
    // unpainted, so what lies behind the field has to show through.
    setOpaque(false);
    font_ = UIFont::systemFontOfSize(17);
    textColor_ = UIColor::blackColor();
    // The label supplies the font and colour that attributedPlaceholder() gives a plain
    // placeholder; the placeholder itself is painted by drawPlaceholderInRect().
    placeholderLabel_ = std::make_shared<UILabel>();
    placeholderLabel_->setTextColor(placeholderGray());
    placeholderLabel_->setFont(font_);
    setContentVerticalAlignment(UIControlContentVerticalAlignmentCenter);
    setIsAccessibilityElement(true);
}

UITextField::~UITextField() {
    // Runs in the destructor body, while the members of the field still exist.
    UIKeyboard::inputWentAway(*this);
}

// Sets the text from code: the delegate is not asked and neither the editing-changed event nor the
// notification is sent, unlike an edit through replace().
void UITextField::setText(std::string text) {
    text_ = std::move(text);
    // The old selection may reach past the end of the new text, so the caret goes to the new end,
    // counted in UTF-16 units.
    selection_.moveTo(NSString::length(text_), false);
    textLayoutChanged();
    setAccessibilityValue(text_);
    setNeedsDisplay();
}

std::shared_ptr<NSAttributedString> UITextField::attributedText() const {
    return std::make_shared<NSAttributedString>(text_, textAttributes());
}

// The field has one font and one colour for all its text, so those of the first run are taken and
// later runs lose theirs. A missing attribute, or one of another type, keeps the current value;
// null text empties the field.
void UITextField::setAttributedText(const std::shared_ptr<NSAttributedString>& text) {
    if (text && !text->runs().empty()) {
        const NSAttributes& a = text->runs().front().attributes;
        if (const Value* v = a.get(NSFontAttributeName))
            if (auto f = v->asObject<UIFont>()) font_ = f;
        if (const Value* v = a.get(NSForegroundColorAttributeName))
            if (auto c = v->asObject<UIColor>()) textColor_ = c;
    }
    // Comes after the font and colour are set, because setText() drops the cached layout that was
    // built with the old ones.
    setText(text ? text->string() : std::string());
}

void UITextField::setPlaceholder(std::string placeholder) {
    placeholder_ = std::move(placeholder);
    // An attributed placeholder takes precedence in attributedPlaceholder(), so it must go or the
    // old one would still be drawn.
    attributedPlaceholder_.reset();
    placeholderLabel_->setText(placeholder_);
    setNeedsDisplay();
}

std::shared_ptr<NSAttributedString> UITextField::attributedPlaceholder() const {
    if (attributedPlaceholder_) return attributedPlaceholder_;
    NSAttributes a;
    a.set(NSFontAttributeName, Value(placeholderLabel_->font() ? placeholderLabel_->font() : font_));
    a.set(NSForegroundColorAttributeName, Value(placeholderLabel_->textColor()));
    return std::make_shared<NSAttributedString>(placeholder_, a);
}

void UITextField::setAttributedPlaceholder(const std::shared_ptr<NSAttributedString>& placeholder) {
    // The plain string is kept in step because drawRect() tests it to decide whether there is a
    // placeholder to draw. Null clears both forms.
    placeholder_ = placeholder ? placeholder->string() : std::string();
    placeholderLabel_->setText(placeholder_);
    attributedPlaceholder_ = placeholder;
    setNeedsDisplay();
}

void UITextField::setFont(UIFontRef font) {
    // font_ is dereferenced without a test in the measuring code, so null is replaced by the
    // system font here.
    font_ = font ? std::move(font) : UIFont::systemFontOfSize(17);
    placeholderLabel_->setFont(font_);
    textLayoutChanged();
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}
void UITextField::setTextColor(UIColorRef color) {
    textColor_ = color ? std::move(color) : UIColor::blackColor();
    // The colour is part of the attributes the cached line was built with, so the line is rebuilt
    // even though its measurements stay the same.
    textLayoutChanged();
    setNeedsDisplay();
}
void UITextField::setTextAlignment(NSTextAlignment alignment) {
    // Alignment is applied by textOriginIn() when the line is placed, so the cached layout stays
    // valid.
    alignment_ = alignment;
    setNeedsDisplay();
}
void UITextField::setBorderStyle(UITextBorderStyle style) {
    borderStyle_ = style;
    setNeedsLayout();
    setNeedsDisplay();
}
void UITextField::setClearButtonMode(UITextFieldViewMode mode) {
    clearButtonMode_ = mode;
    setNeedsDisplay();
}
void UITextField::setLeftView(std::shared_ptr<UIView> view) {
    // Setting the same view again leaves it in place. A new view is not added here:
    // layoutSubviews() does that if its mode says it shows.
    if (leftView_ && leftView_ != view) leftView_->removeFromSuperview();
    leftView_ = std::move(view);
    setNeedsLayout();
}
void UITextField::setLeftViewMode(UITextFieldViewMode mode) {
    leftViewMode_ = mode;
    setNeedsLayout();
}
void UITextField::setRightView(std::shared_ptr<UIView> view) {
    if (rightView_ && rightView_ != view) rightView_->removeFromSuperview();
    rightView_ = std::move(view);
    setNeedsLayout();
}
void UITextField::setRightViewMode(UITextFieldViewMode mode) {
    rightViewMode_ = mode;
    setNeedsLayout();
}
void UITextField::setBackground(UIImageRef image) {
    background_ = std::move(image);
    setNeedsDisplay();
}
void UITextField::setSecureTextEntry(bool secure) {
    secure_ = secure;
    // Text and bullets are different strings, so the cached line cannot serve both.
    textLayoutChanged();
    setNeedsDisplay();
}

void UITextField::setSelectedRange(NSRange range) {
    // The range is clamped to the text, so one that reaches past its end is accepted.
    selection_.select(TextSelection::clamped(range, text_));
    setNeedsDisplay();
}

// ---- Editing

bool UITextField::becomeFirstResponder() {
    if (isFirstResponder()) return true;
    if (!canBecomeFirstResponder()) return false;
    auto d = delegate();
    // Asked before anything changes, so a refusal leaves the field as it was.
    if (d && !d->textFieldShouldBeginEditing(this)) return false;
    // This object lives until the function returns, so it spans the change of responder and the
    // delegate, action and notification calls that follow.
    UIKeyboard::Change change;
    if (!UIResponder::becomeFirstResponder()) return false;
    // Set before the callbacks below, so that code they run finds the field editing, for instance
    // when it calls pasteText() or selectAll().
    editing_ = true;
    if (clearsOnBeginEditing_ && !text_.empty()) {
        text_.clear();
        textChanged();
    }
    // Measured after the optional clearing and its callbacks, so the caret goes to the end of
    // whatever text they left.
    selection_.moveTo(NSString::length(text_), false);
    // Views with a while-editing or unless-editing mode come or go with editing_, which
    // layoutSubviews() reads.
    setNeedsLayout();
    setNeedsDisplay();
    // The order is delegate, control event, notification, the same as when editing ends.
    if (d) d->textFieldDidBeginEditing(this);
    sendActionsForControlEvents(UIControlEventEditingDidBegin);
    NSNotificationCenter::defaultCenter()->postNotificationName_object(UITextFieldTextDidBeginEditingNotification,
                                                                       sharedView());
    return true;
}

bool UITextField::resignFirstResponder() {
    if (!isFirstResponder()) return true;
    auto d = delegate();
    // With forcedEnd_ set the delegate is not asked and so cannot keep the field editing.
    if (d && !forcedEnd_ && !d->textFieldShouldEndEditing(this)) return false;
    UIKeyboard::Change change;
    UIResponder::resignFirstResponder();
    editing_ = false;
    setNeedsLayout();
    setNeedsDisplay();
    if (d) d->textFieldDidEndEditing(this);
    sendActionsForControlEvents(UIControlEventEditingDidEnd);
    NSNotificationCenter::defaultCenter()->postNotificationName_object(UITextFieldTextDidEndEditingNotification,
                                                                       sharedView());
    return true;
}

// Carries out an edit of a UTF-16 range and leaves the caret after the inserted text: replacing
// {1, 2} of "abcd" by "XYZ" gives "aXYZd" with the caret at 1 + 3 = 4. False means the delegate
// refused and nothing was edited here.
bool UITextField::replace(NSRange range, const std::string& replacement) {
    auto d = delegate();
    if (d && !d->textField_shouldChangeCharactersInRange_replacementString(this, range, replacement)) return false;
    // A delegate may have set the text as it was asked: the edit goes into the text as it now is.
    range = TextSelection::clamped(range, text_);
    NSString::replaceCharactersInRange_withString(text_, range, replacement);
    // Moved before textChanged(), so that its listeners see a caret that fits the new text.
    selection_.moveTo(range.location + NSString::length(replacement), false);
    textChanged();
    return true;
}

void UITextField::textChanged() {
    // Comes first, because the handlers called below may measure the field and would otherwise get
    // the line of the old text.
    textLayoutChanged();
    setAccessibilityValue(text_);
    // The clear button shows only when there is text, and the right view gives way to it, so an
    // edit to or from empty can change the subviews.
    setNeedsLayout();
    setNeedsDisplay();
    sendActionsForControlEvents(UIControlEventEditingChanged);
    NSNotificationCenter::defaultCenter()->postNotificationName_object(UITextFieldTextDidChangeNotification,
                                                                       sharedView());
}

void UITextField::insertText(const std::string& text) {
    // Only a lone "\n" counts as the return key; longer text holding line breaks is inserted with
    // spaces in their place.
    if (text == "\n") {
        auto d = delegate();
        if (d && !d->textFieldShouldReturn(this)) return;
        // A field wired to "did end on exit" is dismissed by the return key.
        const bool dismisses = allControlEvents() & UIControlEventEditingDidEndOnExit;
        // The wiring was read beforehand, so an action that changes the field's targets does not
        // alter whether it is dismissed.
        sendActionsForControlEvents(UIControlEventEditingDidEndOnExit);
        if (dismisses) resignFirstResponder();
        return;
    }
    replace(selection_.range(), oneLine(text));
}

bool UITextField::pasteText(const std::string& text) { return editing_ && replace(selection_.range(), oneLine(text)); }

bool UITextField::selectAll() {
    if (!editing_) return false;
    setSelectedRange(NSMakeRange(0, NSString::length(text_)));
    return true;
}

std::optional<std::string> UITextField::selectedText() const {
    // A secure field gives out no selected text, so its characters do not leave it this way; an
    // empty selection has nothing to give.
    if (secure_ || selection_.range().length == 0) return std::nullopt;
    return NSString::substringWithRange(text_, selection_.range());
}

void UITextField::deleteBackward() {
    if (auto range = UIKeyboard::backwardDeletionRange(text_, selection_.range())) replace(*range, "");
}

bool UITextField::deleteForward() {
    if (!editing_) return false;
    if (auto range = UIKeyboard::forwardDeletionRange(text_, selection_.range())) replace(*range, "");
    // True says that the field took the key, even when there was nothing to delete or the delegate
    // refused.
    return true;
}

bool UITextField::moveCaret(UITextCaretMove move, bool extending) {
    if (!editing_) return false;
    // One line: Up and Down, Home and End go to its ends.
    selection_.move(move, extending, text_, nullptr);
    setNeedsDisplay();
    return true;
}

void UITextField::clearButtonTapped() {
    auto d = delegate();
    if (d && !d->textFieldShouldClear(this)) return;
    // Cleared first, then editing begins: a delegate told of the change while the field is not
    // yet editing can refuse to begin (and so keep the keyboard down).
    if (!text_.empty()) {
        text_.clear();
        // Moved before textChanged(), so its listeners do not meet a selection past the end of the
        // empty text.
        selection_.moveTo(0, false);
        textChanged();
    }
    if (!isFirstResponder()) becomeFirstResponder();
}

bool UITextField::onClearButton(CGPoint p) const {
    // The target reaches 6 points beyond the drawn button on every side: 19 + 12 = 31 points
    // square.
    return showsClearButton() && CGRectContainsPoint(CGRectInset(clearButtonRectForBounds(bounds()), -6, -6), p);
}

bool UITextField::beginTrackingWithTouch_withEvent(UITouch* touch, UIEvent* event) {
    // While editing, the press places the caret (with Shift, it selects from the caret's anchor)
    // and a drag from there selects.
    const CGPoint p = touch->locationInView(this);
    if (editing_ && !onClearButton(p)) {
        selection_.moveTo(indexAtPoint(p), event && (event->modifierFlags() & UIKeyModifierShift));
        setNeedsDisplay();
    }
    // Tracking goes on even when the press did nothing, since endTrackingWithTouch_withEvent()
    // acts on the lift, both for the clear button and to begin editing.
    return true;
}

bool UITextField::continueTrackingWithTouch_withEvent(UITouch* touch, UIEvent*) {
    if (!editing_) return true;
    // Extending keeps the anchor where the press put it, so the selection runs from there to the
    // finger.
    selection_.moveTo(indexAtPoint(touch->locationInView(this)), true);
    setNeedsDisplay();
    return true;
}

void UITextField::endTrackingWithTouch_withEvent(UITouch* touch, UIEvent*) {
    const CGPoint p = touch->locationInView(this);
    // A lift outside the field neither clears it nor begins editing.
    if (!CGRectContainsPoint(bounds(), p)) return;
    if (onClearButton(p)) {
        clearButtonTapped();
        return;
    }
    // While editing, the press and the drag have already placed the caret or selection.
    if (editing_) return;
    // Where the tap landed in the text as it showed before editing began (the caret then keeps it
    // in view, so the text does not move).
    const size_t index = indexAtPoint(p);
    // The callbacks run as editing begins may have ended it again, so editing_ is tested as well
    // as the result.
    if (!becomeFirstResponder() || !editing_) return;
    // A delegate that set the selection as editing began keeps it.
    if (selection_.range().length == 0 && selection_.caret() == NSString::length(text_)) {
        // The index belongs to the text before editing began, which may since have been cleared or
        // shortened, hence the limit.
        selection_.moveTo(std::min(index, NSString::length(text_)), false);
        setNeedsDisplay();
    }
}

// ---- Geometry

bool UITextField::shows(UITextFieldViewMode mode) const {
    switch (mode) {
    case UITextFieldViewModeNever: return false;
    case UITextFieldViewModeWhileEditing: return editing_;
    case UITextFieldViewModeUnlessEditing: return !editing_;
    case UITextFieldViewModeAlways: return true;
    }
    // Reached by a value outside the four modes, which counts as hidden.
    return false;
}

bool UITextField::showsClearButton() const { return !text_.empty() && shows(clearButtonMode_); }

CGRect UITextField::borderRectForBounds(CGRect b) const { return b; }

CGRect UITextField::leftViewRectForBounds(CGRect b) const {
    if (!leftView_) return CGRectZero;
    const CGSize s = leftView_->frame().size;
    // The view keeps its own size, sits against the left edge and is centred vertically on a whole
    // point: 20 points high in a field 31 high gives 15.5 - 10 = 5.5, rounded to 6.
    return CGRectMake(b.origin.x, std::round(CGRectGetMidY(b) - s.height / 2), s.width, s.height);
}

CGRect UITextField::rightViewRectForBounds(CGRect b) const {
    if (!rightView_) return CGRectZero;
    const CGSize s = rightView_->frame().size;
    return CGRectMake(CGRectGetMaxX(b) - s.width, std::round(CGRectGetMidY(b) - s.height / 2), s.width, s.height);
}

CGRect UITextField::clearButtonRectForBounds(CGRect b) const {
    // With a border the button stays 5 points off the right edge: in a bordered field 200 points
    // wide with no right view it spans 176 to 195.
    CGFloat right = CGRectGetMaxX(b) - (borderStyle_ == UITextBorderStyleNone ? 0 : 5);
    if (rightView_ && shows(rightViewMode_)) right = CGRectGetMinX(rightViewRectForBounds(b));
    return CGRectMake(right - kClearButtonSize, std::round(CGRectGetMidY(b) - kClearButtonSize / 2), kClearButtonSize,
                      kClearButtonSize);
}

// Narrows the bounds by the border's inset, then by whatever stands at either side. A rounded
// field 200 points wide showing its clear button, with no side views, has text from 7 to 176 - 2 =
// 174. The width stops at 0 when the sides meet.
CGRect UITextField::textRectForBounds(CGRect b) const {
    const CGFloat inset = borderStyle_ == UITextBorderStyleNone ? 0 : (borderStyle_ == UITextBorderStyleRoundedRect ? 7 : 4);
    CGFloat left = b.origin.x + inset, right = CGRectGetMaxX(b) - inset;
    if (leftView_ && shows(leftViewMode_)) left = std::max(left, CGRectGetMaxX(leftViewRectForBounds(b)));
    if (showsClearButton()) right = std::min(right, CGRectGetMinX(clearButtonRectForBounds(b)) - 2);
    else if (rightView_ && shows(rightViewMode_)) right = std::min(right, CGRectGetMinX(rightViewRectForBounds(b)));
    return CGRectMake(left, b.origin.y, std::max<CGFloat>(0, right - left), b.size.height);
}

CGRect UITextField::placeholderRectForBounds(CGRect b) const { return textRectForBounds(b); }
CGRect UITextField::editingRectForBounds(CGRect b) const { return textRectForBounds(b); }

// The proposed size is ignored. The width is that of the laid-out line, which for very long text
// is the current stretch and not the whole.
CGSize UITextField::sizeThatFits(CGSize) const {
    const CGFloat line = std::ceil(font_->lineHeight());
    const CGFloat pad = borderStyle_ == UITextBorderStyleNone ? 0 : (borderStyle_ == UITextBorderStyleRoundedRect ? 12 : 8);
    const CGFloat width = std::ceil(shownLine().layout->size().width);
    return {width + pad, line + pad};
}

void UITextField::layoutSubviews() {
    UIControl::layoutSubviews();
    // Adds or removes a side view according to its mode. A view that has meanwhile moved to
    // another superview is not removed from there.
    auto place = [this](const std::shared_ptr<UIView>& v, UITextFieldViewMode mode, CGRect frame) {
        if (!v) return;
        if (shows(mode)) {
            if (v->superview() != this) addSubview(v);
            v->setFrame(frame);
        } else if (v->superview() == this) {
            v->removeFromSuperview();
        }
    };
    place(leftView_, leftViewMode_, leftViewRectForBounds(bounds()));
    // The right view is taken out while the clear button shows.
    place(rightView_, showsClearButton() ? UITextFieldViewModeNever : rightViewMode_, rightViewRectForBounds(bounds()));
}

// ---- Drawing

std::string UITextField::displayedText() const { return secure_ ? bullets(text_) : text_; }

NSAttributes UITextField::textAttributes() const {
    NSAttributes a;
    a.set(NSFontAttributeName, Value(font_));
    a.set(NSForegroundColorAttributeName, Value(textColor_));
    return a;
}

namespace {
// How many bytes of a field's drawn text are laid out at once when it is long: far more than a
// field ever shows, and within what Pango can place on one line at that size (a glyph rarely
// takes more than a few ems).
size_t fieldStretchBytes(const UIFont& font) {
    // At 20 points this is 400000 / 20 = 20000 bytes. Very small fonts stop at 65536 and very
    // large ones at 4096; a point size below 1 is treated as 1, which also avoids dividing by
    // zero.
    return static_cast<size_t>(std::clamp<CGFloat>(400000 / std::max<CGFloat>(1, font.pointSize()), 4096, 65536));
}

// Bytes of the form 10xxxxxx carry on a code point begun earlier, so text must not be cut in front
// of one.
bool isUTF8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The start of the character (composed sequence) holding byte `at` of s, found from the text near
// it: a stretch cut there draws its characters whole.
size_t characterStartAt(const std::string& s, size_t at) {
    // Both ends of the text are boundaries already, and a position past the end becomes the end.
    if (at == 0 || at >= s.size()) return std::min(at, s.size());
    while (at > 0 && isUTF8Continuation(s[at])) --at;
    // Looking at about 64 bytes either side keeps the cost independent of the length of the text.
    // The window's ends are moved outwards to whole code points: in a long run of 3-byte bullets,
    // byte 100 steps back to 99 and the window becomes 33 to 165.
    size_t from = at > 64 ? at - 64 : 0, to = std::min(s.size(), at + 64);
    while (from > 0 && isUTF8Continuation(s[from])) --from;
    while (to < s.size() && isUTF8Continuation(s[to])) ++to;
    const std::string_view near(s.data() + from, to - from);
    // The lookup works in UTF-16 units, so the byte offset inside the window is first turned into
    // a unit count: bytes 33 to 99 of bullets are 22 units.
    const NSRange character = NSString::rangeOfComposedCharacterSequenceAtIndex(near, NSString::length(near.substr(0, at - from)));
    // Back from units to bytes: 22 bullets take 66 bytes, and 33 + 66 = 99.
    return from + NSString::substringToIndex(near, character.location).size();
}
} // namespace

// Returns the cached line, building it when textLayoutChanged() has dropped it. Long text is laid
// out as a stretch around the caret, so the call may also move shown_ and scroll_ although it is
// const; begin and end are byte offsets into the displayed text. The reference is to the cache
// itself, so its contents change with the next rebuild.
const UITextField::ShownLine& UITextField::shownLine() const {
    const bool made = shown_.layout != nullptr;
    if (!made) shown_.text = displayedText();
    const size_t size = shown_.text.size(), stretch = fieldStretchBytes(*font_);
    auto layOut = [&](size_t begin, size_t end) {
        return std::make_shared<TextLayout>(NSAttributedString(shown_.text.substr(begin, end - begin), textAttributes()), CGSizeZero,
                                            true, 0);
    };
    // Text that fits in one stretch is laid out whole, with no need to follow the caret.
    if (size <= stretch) {
        if (!made) {
            shown_.layout = layOut(0, size);
            shown_.begin = 0;
            shown_.end = size;
        }
        return shown_;
    }
    // Outside editing the caret counts as byte 0, which brings the stretch back to the start of
    // the text.
    const size_t caret = editing_ ? displayedByteIndex(selection_.caret()) : 0, margin = stretch / 4;
    // The stretch is kept while the caret is at least a quarter of it away from each cut end; an
    // end that is the text's own needs no margin. With a stretch of 20000 showing bytes 0 to
    // 20000, a caret at 14000 keeps it, and one at 16000 does not since 16000 + 5000 > 20000.
    if (made && (shown_.begin == 0 || caret >= shown_.begin + margin) && (shown_.end == size || caret + margin <= shown_.end))
        return shown_;
    // The caret goes to the middle of the new stretch: at 16000 it runs from about 6000 to 26000.
    // Both cuts move back to the start of a character.
    const size_t begin = characterStartAt(shown_.text, caret > stretch / 2 ? caret - stretch / 2 : 0);
    const size_t end = characterStartAt(shown_.text, std::min(size, begin + stretch));
    auto layout = layOut(begin, end);
    // The text stays where it stands on screen: the scroll, counted from the stretch's start,
    // moves with the start.
    if (made && begin >= shown_.begin && begin < shown_.end) scroll_ -= shown_.layout->caretRectForIndex(begin - shown_.begin).origin.x;
    else if (made && shown_.begin > begin && shown_.begin < end) scroll_ += layout->caretRectForIndex(shown_.begin - begin).origin.x;
    // Replaced only now, because the scroll correction above measures with both the old stretch
    // and the new one. If the two do not overlap, the scroll is left as it is and textOriginIn()
    // brings the caret into view.
    shown_.begin = begin;
    shown_.end = end;
    shown_.layout = std::move(layout);
    return shown_;
}

// Dropping the layout also makes shownLine() fetch the displayed text afresh.
void UITextField::textLayoutChanged() { shown_ = {}; }

// Turns a UTF-16 index of the real text into a byte offset of the displayed text. In a secure
// field each character is a 3-byte bullet: index 3, after a one-unit and a two-unit character, is
// 2 bullets, so byte 6.
size_t UITextField::displayedByteIndex(size_t index) const {
    if (!secure_) return NSString::byteOffsetOfIndex(text_, index);
    return countCharacters(NSString::substringToIndex(text_, index)).second * std::strlen(kBullet);
}

CGFloat UITextField::offsetOfIndex(size_t index) const {
    const ShownLine& line = shownLine();
    // An index outside the laid-out stretch gets the nearer edge of it, since the layout knows no
    // other bytes.
    const size_t byte = std::clamp(displayedByteIndex(index), line.begin, line.end);
    return line.layout->caretRectForIndex(byte - line.begin).origin.x;
}

size_t UITextField::indexAtPoint(CGPoint point) const {
    if (text_.empty()) return 0;
    // The same rectangle and origin as in drawing, so that a point finds the character seen under
    // it.
    const CGRect r = clearOfClearButton(editing_ ? editingRectForBounds(bounds()) : textRectForBounds(bounds()));
    const CGPoint origin = textOriginIn(r);
    const ShownLine& line = shownLine();
    // The height is fixed at the middle of the line, so a touch above or below the text still
    // picks by its horizontal place.
    const size_t byte = line.begin + line.layout->indexAtPoint(CGPointMake(point.x - origin.x, line.layout->size().height / 2));
    if (!secure_) return TextSelection::indexOfByte(text_, byte);
    // One bullet a character.
    return countCharacters(text_, byte / std::strlen(kBullet)).first;
}

// Text rectangles from textRectForBounds() already end 2 points before the button and come back
// unchanged; a wider one given to drawTextInRect() is cut here.
CGRect UITextField::clearOfClearButton(CGRect rect) const {
    if (!showsClearButton()) return rect;
    const CGFloat right = CGRectGetMinX(clearButtonRectForBounds(bounds())) - 2;
    if (CGRectGetMaxX(rect) > right) rect.size.width = std::max<CGFloat>(0, right - rect.origin.x);
    return rect;
}

// Gives the top left corner of the laid-out line for text shown in r, and updates scroll_ on the
// way. Text that fits is aligned; text that is too wide shows its start, or follows the caret
// while editing.
CGPoint UITextField::textOriginIn(CGRect r) const {
    // Fetched before scroll_ is used below, because building a new stretch corrects scroll_.
    const CGSize size = shownLine().layout->size();
    const CGFloat y = std::round(CGRectGetMidY(r) - size.height / 2);
    CGFloat x = r.origin.x;
    if (size.width <= r.size.width || !editing_) {
        scroll_ = 0;
        if (size.width > r.size.width) return {x, y};
        if (alignment_ == NSTextAlignmentCenter) x += (r.size.width - size.width) / 2;
        else if (alignment_ == NSTextAlignmentRight) x += r.size.width - size.width;
        return {x, y};
    }
    // The caret (the selection's end) stays inside with room for its width, and no space is left
    // after the text's end.
    const CGFloat room = std::max<CGFloat>(0, r.size.width - kFieldCaretWidth);
    const CGFloat caret = offsetOfIndex(selection_.caret());
    // Moves the scroll no further than needed to show the caret. With text 300 wide in 100 points
    // the room is 98: a caret at 250 and a scroll of 0 give 250 - 98 = 152.
    scroll_ = std::max(std::min(scroll_, caret), caret - room);
    // Keeps the text's end from leaving the right side empty: if that text shrinks to 200 wide,
    // the scroll is at most 200 - 98 = 102.
    scroll_ = std::clamp<CGFloat>(scroll_, 0, size.width - room);
    return {x - scroll_, y};
}

namespace {
// Draws one line vertically centred in rect, aligned, clipped to rect; a line wider than the rect
// shows its start.
void drawLine(const std::string& s, const NSAttributes& attributes, CGRect rect, NSTextAlignment alignment) {
    const CGSize size = NSStringDrawing::sizeWithAttributes(s, attributes);
    CGFloat x = rect.origin.x;
    if (size.width <= rect.size.width) {
        if (alignment == NSTextAlignmentCenter) x += (rect.size.width - size.width) / 2;
        else if (alignment == NSTextAlignmentRight) x += rect.size.width - size.width;
    }
    const CGFloat y = std::round(CGRectGetMidY(rect) - size.height / 2);
    CGContextRef c = UIGraphicsGetCurrentContext();
    // Saving and restoring the state confines the clip to this line, so what is drawn later is not
    // cut by it.
    CGContextSaveGState(c);
    CGContextClipToRect(c, rect);
    NSStringDrawing::drawAtPoint_withAttributes(s, CGPointMake(x, y), attributes);
    CGContextRestoreGState(c);
}
} // namespace

void UITextField::drawTextInRect(CGRect rect) {
    rect = clearOfClearButton(rect);
    const CGPoint origin = textOriginIn(rect);
    CGContextRef c = UIGraphicsGetCurrentContext();
    CGContextSaveGState(c);
    CGContextClipToRect(c, rect);
    shownLine().layout->draw(c, origin);
    CGContextRestoreGState(c);
}

void UITextField::drawPlaceholderInRect(CGRect rect) {
    auto p = attributedPlaceholder();
    // The whole placeholder is drawn with the attributes of its first run; later runs do not show
    // theirs.
    const NSAttributes a = p->runs().empty() ? NSAttributes() : p->runs().front().attributes;
    drawLine(p->string(), a, rect, alignment_);
}

CGRect UITextField::caretRect() const {
    const CGRect r = clearOfClearButton(editingRectForBounds(bounds()));
    const CGFloat h = std::ceil(font_->lineHeight());
    // Adds the caret's offset in the line to the scrolled origin, then rounds to a whole point so
    // that the bar has sharp edges. The height comes from the font, so an empty field has a full
    // caret too.
    return CGRectMake(std::round(textOriginIn(r).x + offsetOfIndex(selection_.caret())), std::round(CGRectGetMidY(r) - h / 2),
                      kFieldCaretWidth, h);
}

// Paints from back to front: background or border, selection, text or placeholder, clear button,
// caret. The selection has to come before the text or it would cover the letters.
void UITextField::drawRect(CGRect) {
    const CGRect b = bounds();
    const CGRect border = borderRectForBounds(b);
    if (background_) {
        // A background image takes the place of the border style's drawing.
        background_->drawInRect(border);
    } else {
        switch (borderStyle_) {
        case UITextBorderStyleNone: break;
        case UITextBorderStyleLine: {
            UIColor::blackColor()->setStroke();
            // A 1-point stroke lies half on each side of its path, so the half-point inset keeps
            // it whole inside the border.
            auto path = UIBezierPath::bezierPathWithRect(CGRectInset(border, 0.5, 0.5));
            path->setLineWidth(1);
            path->stroke();
            break;
        }
        case UITextBorderStyleBezel: {
            UIColor::whiteColor()->setFill();
            UIBezierPath::bezierPathWithRect(border)->fill();
            UIColor::grayColor()->setStroke();
            auto path = UIBezierPath::bezierPathWithRect(CGRectInset(border, 0.5, 0.5));
            path->setLineWidth(1);
            path->stroke();
            break;
        }
        case UITextBorderStyleRoundedRect: {
            UIColor::whiteColor()->setFill();
            UIBezierPath::bezierPathWithRoundedRect_cornerRadius(border, 5)->fill();
            UIColor::colorWithWhite_alpha(0.8, 1)->setStroke();
            auto path = UIBezierPath::bezierPathWithRoundedRect_cornerRadius(CGRectInset(border, 0.5, 0.5), 5);
            path->setLineWidth(1);
            path->stroke();
            break;
        }
        }
    }
    const NSRange selected = selection_.range();
    if (editing_ && selected.length > 0) {
        const CGRect r = clearOfClearButton(editingRectForBounds(b));
        const CGPoint o = textOriginIn(r);
        const ShownLine& line = shownLine();
        // A selection may reach beyond the laid-out stretch, as select-all does in very long text,
        // so its ends are cut to the stretch and then counted from its start.
        const size_t from = std::clamp(displayedByteIndex(selected.location), line.begin, line.end);
        const size_t to = std::clamp(displayedByteIndex(NSMaxRange(selected)), line.begin, line.end);
        std::vector<CGRect> band = line.layout->rectsForRange(from - line.begin, to - line.begin);
        // The rectangles come in the layout's coordinates and are shifted to where the line is
        // drawn.
        for (CGRect& piece : band) piece = CGRectOffset(piece, o.x, o.y);
        fillSelection(tintColor(), band, r);
    }
    // The placeholder depends on the text alone, so it stays visible in an empty field while
    // editing.
    if (text_.empty()) {
        if (!placeholder_.empty()) drawPlaceholderInRect(placeholderRectForBounds(b));
    } else {
        drawTextInRect(editing_ ? editingRectForBounds(b) : textRectForBounds(b));
    }
    if (showsClearButton()) {
        const CGRect r = clearButtonRectForBounds(b);
        UIColor::colorWithWhite_alpha(0.75, 1)->setFill();
        // The disc is 19 - 4 = 15 points across and the cross within it 19 - 13 = 6.
        UIBezierPath::bezierPathWithOvalInRect(CGRectInset(r, 2, 2))->fill();
        UIColor::whiteColor()->setStroke();
        auto cross = UIBezierPath::bezierPath();
        const CGRect x = CGRectInset(r, 6.5, 6.5);
        cross->moveToPoint(x.origin);
        cross->addLineToPoint(CGPointMake(CGRectGetMaxX(x), CGRectGetMaxY(x)));
        cross->moveToPoint(CGPointMake(CGRectGetMaxX(x), CGRectGetMinY(x)));
        cross->addLineToPoint(CGPointMake(CGRectGetMinX(x), CGRectGetMaxY(x)));
        cross->setLineWidth(1.5);
        cross->stroke();
    }
    // The caret shows only when nothing is selected; a selection is marked by its band instead.
    if (editing_ && selected.length == 0) {
        tintColor()->setFill();
        UIRectFill(caretRect());
    }
}

std::string UITextField::accessibilityLabel() const {
    // An implementation found by the lookup takes precedence over everything below.
    if (auto imp = objc::lookup<&UIView::accessibilityLabel>(this, "accessibilityLabel")) return (*imp)(*this);
    const std::string own = UIControl::accessibilityLabel();
    // A field without a label of its own is announced by its placeholder.
    return own.empty() ? placeholder_ : own;
}

std::string UITextField::accessibilityValue() const {
    if (auto imp = objc::lookup<&UIView::accessibilityValue>(this, "accessibilityValue")) return (*imp)(*this);
    // A secure field reports bullets, which tell how many characters there are but not which.
    return secure_ ? displayedText() : text_;
}

void UITextField::willMoveToWindow(UIWindow* window) {
    // A null window means the field is being taken out of its window. forcedEnd_ goes along
    // because resignFirstResponder() reads it to decide whether the delegate may refuse.
    if (!window) UIKeyboard::inputLeftWindow(*this, forcedEnd_);
}
