/*
 * Shows and edits multi-line text inside a scroll view, with the caret and selection counted in
 * UTF-16 units and the layouts working in bytes of the text. Typing, pasting and deleting go
 * through one replacement step that asks the delegate, edits the text, renews the layout and then
 * reports the change. Layouts are made on demand and kept by width and container settings; a
 * change of text or style must drop them before anything is measured or drawn. Drawing, caret
 * placement and hit testing share one text origin, so that a touch lands on the character seen
 * there.
 */
#include "UIKit/UITextView.h"

#include <climits>

#include <algorithm>
#include <cmath>

#include "Foundation/NSNotificationCenter.h"
#include "ObjC/Methods.h"
#include "ObjC/ObjCClass.h"
#include "UIKit/TextLayout.h"
#include "UIKit/UIGestureRecognizer.h"
#include "UIKit/UIGraphics.h"
#include "UIKit/UITouch.h"

OBJC_REGISTER_CLASS(UITextView, UIScrollView);
OBJC_REGISTER_CLASS(NSTextContainer, NSObject);

// Without a container the view makes its own, so container_ is never null after construction and
// the layout code reads it unchecked.
UITextView::UITextView(CGRect frame, std::shared_ptr<NSTextContainer> container)
    : UIScrollView(frame), container_(container ? std::move(container) : std::make_shared<NSTextContainer>()) {
    font_ = UIFont::systemFontOfSize(12);
    textColor_ = UIColor::blackColor();
    setBackgroundColor(UIColor::whiteColor());
    setAlwaysBounceVertical(true);
    setIsAccessibilityElement(true);
}

UITextView::~UITextView() {
    UIKeyboard::inputWentAway(*this);
}

// Puts the caret after the last character and drops every layout. Neither the delegate nor the
// notification centre is told: those reports belong to replace(), the path for edits.
void UITextView::setText(std::string text) {
    text_ = std::move(text);
    selection_.moveTo(NSString::length(text_), false);
    invalidate();
}

std::shared_ptr<NSAttributedString> UITextView::attributedText() const {
    // A copy: the styled text is kept for the layouts and must not change under them.
    const auto styled = styledText();
    return std::make_shared<NSAttributedString>(styled->string(), styled->runs());
}

// Font, colour and alignment come from the first run alone and apply to the whole text; an
// attribute that run lacks leaves the current one. They are assigned directly because setText()
// ends with invalidate(), so the text is laid out once rather than once per attribute. Null
// empties the text and keeps the style.
void UITextView::setAttributedText(const std::shared_ptr<NSAttributedString>& text) {
    if (text && !text->runs().empty()) {
        const NSAttributes& a = text->runs().front().attributes;
        if (const Value* v = a.get(NSFontAttributeName))
            if (auto f = v->asObject<UIFont>()) font_ = f;
        if (const Value* v = a.get(NSForegroundColorAttributeName))
            if (auto c = v->asObject<UIColor>()) textColor_ = c;
        if (const Value* v = a.get(NSParagraphStyleAttributeName))
            if (auto s = v->asObject<NSParagraphStyle>()) alignment_ = s->alignment();
    }
    setText(text ? text->string() : std::string());
}

void UITextView::setFont(UIFontRef font) {
    font_ = font ? std::move(font) : UIFont::systemFontOfSize(12);
    invalidate();
}
void UITextView::setTextColor(UIColorRef color) {
    textColor_ = color ? std::move(color) : UIColor::blackColor();
    invalidate();
}
// The early return keeps the layouts when nothing changes; invalidate() would lay the whole text
// out again.
void UITextView::setTextAlignment(NSTextAlignment alignment) {
    if (alignment == alignment_) return;
    alignment_ = alignment;
    invalidate();
}
void UITextView::setEditable(bool e) {
    editable_ = e;
    if (!e && isFirstResponder()) resignFirstResponder();
}
void UITextView::setTextContainerInset(UIEdgeInsets inset) {
    inset_ = inset;
    invalidate();
}
// The same object is registered twice: textDelegate_ receives the editing callbacks, and the
// scroll view's own delegate the scrolling ones.
void UITextView::setDelegate(const std::shared_ptr<UITextViewDelegate>& d) {
    textDelegate_ = d;
    UIScrollView::setDelegate(d);
}
// The range is cut to the text first, so a stale one from before an edit cannot reach past the
// end. Unlike selectionMoved(), this does not scroll to the caret.
void UITextView::setSelectedRange(NSRange range) {
    selection_.select(TextSelection::clamped(range, text_));
    setNeedsDisplay();
    if (auto d = delegate()) d->textViewDidChangeSelection(this);
}

void UITextView::setFrame(CGRect frame) {
    UIScrollView::setFrame(frame);
    updateContentSize();
}
// Scrolling changes the bounds' origin, so this can run for each step of a scroll. Only a new
// width can wrap the text differently, and only then is the content size worked out again.
void UITextView::setBounds(CGRect bounds) {
    const bool resized = bounds.size.width != this->bounds().size.width;
    UIScrollView::setBounds(bounds);
    if (resized) updateContentSize();
}

// ---- Layout

std::shared_ptr<NSAttributedString> UITextView::styledText() const {
    // Made once per text and style: every layout of the text (each width, line limit and exclusion)
    // reads the same one.
    if (styled_ && styledLineBreakMode_ == container_->lineBreakMode()) return styled_;
    // The container can be changed without this view being told, which is why its line-break mode
    // is compared on each call, while the view's own style setters simply reset styled_.
    auto style = NSParagraphStyle::defaultParagraphStyle()->mutableCopy();
    style->setAlignment(alignment_);
    style->setLineBreakMode(container_->lineBreakMode());
    NSAttributes a;
    a.set(NSFontAttributeName, Value(font_));
    a.set(NSForegroundColorAttributeName, Value(textColor_));
    a.set(NSParagraphStyleAttributeName, Value(style));
    styled_ = std::make_shared<NSAttributedString>(text_, a);
    styledLineBreakMode_ = container_->lineBreakMode();
    return styled_;
}

// Lays the text out in the width left after insets and padding: a 320 point view with side insets
// of 8 and padding of 5 gives 320 - 16 - 10 = 294. A container that does not track the view and
// has a width of its own uses that instead, less the padding on both sides; the insets then play
// no part.
std::unique_ptr<TextLayout> UITextView::makeLayout(CGFloat viewWidth, const TextLayout* sameText) const {
    CGFloat width = viewWidth - inset_.left - inset_.right - 2 * container_->lineFragmentPadding();
    if (!container_->widthTracksTextView() && container_->size().width > 0)
        width = container_->size().width - 2 * container_->lineFragmentPadding();
    // A width of 0 means "unlimited" to the layout; keep at least a point.
    width = std::max<CGFloat>(1, width);
    // Exclusion paths are in the container's coordinates; the layout's box starts after the padding.
    std::vector<CGRect> exclusions;
    // With padding of 5, a path whose bounds start at x = 100 in the container starts at 95 in the
    // layout's box. Just the bounding rectangle counts, whatever the path's shape.
    for (const auto& path : container_->exclusionPaths())
        if (path) exclusions.push_back(CGRectOffset(path->bounds(), -container_->lineFragmentPadding(), 0));
    // A container wraps its text whatever the line-break mode; truncation only ends the last line a
    // limit leaves (the layout keeps truncated text on one line unless it is given a limit).
    const int lines = container_->maximumNumberOfLines() > 0 ? container_->maximumNumberOfLines() : INT_MAX;
    const CGSize box = CGSizeMake(width, container_->size().height);
    // Kept paragraph by paragraph where it can be, so that an edit lays out only what it touches.
    if (exclusions.empty()) return TextLayout::forEditing(*styledText(), box, lines);
    return std::make_unique<TextLayout>(*styledText(), box, true, lines, exclusions, sameText);
}

// Holds what a layout depends on besides the text and its style. Font, colour, alignment and the
// text are left out because changing them clears recentLayouts_; a new setting that affects layout
// must either join this key or call invalidate().
UITextView::LayoutKey UITextView::keyFor(CGFloat viewWidth) const {
    LayoutKey key{viewWidth,           container_->maximumNumberOfLines(), container_->lineBreakMode(),
                  container_->lineFragmentPadding(), container_->size(), container_->widthTracksTextView(),
                  inset_,              {}};
    for (const auto& path : container_->exclusionPaths())
        if (path) key.exclusions.push_back(path->bounds());
    return key;
}

// Keeps up to four layouts, most recently used first, so that measuring at one width and drawing
// at another does not lay the text out each time.
std::shared_ptr<const TextLayout> UITextView::layoutFor(CGFloat viewWidth) const {
    constexpr size_t kRecent = 4;
    LayoutKey key = keyFor(viewWidth);
    for (auto it = recentLayouts_.begin(); it != recentLayouts_.end(); ++it)
        if (it->first == key) {
            // Copied before the erase, which destroys the element `it` refers to; the loop must
            // not go on afterwards, since the iterator is no longer valid.
            auto found = *it;
            recentLayouts_.erase(it);
            recentLayouts_.insert(recentLayouts_.begin(), found);
            return found.second;
        }
    // Text that gives way to exclusion paths is laid out first as if there were none: a layout made
    // without them at this width (the measurement before placing them, usually) does that part.
    const TextLayout* sameText = nullptr;
    if (!key.exclusions.empty()) {
        LayoutKey plain = key;
        plain.exclusions.clear();
        for (const auto& [recentKey, recent] : recentLayouts_)
            if (recentKey == plain) sameText = recent.get();
    }
    // sameText points into a layout owned by recentLayouts_, so the new entry goes in, and the
    // oldest is dropped, only after makeLayout() has finished with it.
    std::shared_ptr<const TextLayout> made = makeLayout(viewWidth, sameText);
    recentLayouts_.insert(recentLayouts_.begin(), {std::move(key), made});
    if (recentLayouts_.size() > kRecent) recentLayouts_.pop_back();
    return made;
}

// layout_ shares ownership, so the returned reference outlives the layout's removal from
// recentLayouts_. It lasts until the next layout() call that picks a different one, or until an
// edit or invalidate(); don't hold it across those.
const TextLayout& UITextView::layout() const {
    layout_ = layoutFor(bounds().size.width);
    return *layout_;
}

// The old text's styling and layouts must go before updateContentSize(), which asks for a layout
// at once and would otherwise measure the old one.
void UITextView::invalidate() {
    styled_.reset();
    recentLayouts_.clear();
    layout_.reset();
    updateContentSize();
    setNeedsDisplay();
}

// Offsets are bytes: begin to removedEnd in the old text, begin to insertedEnd in the new. Turning
// "hello" into "help" by replacing "lo" with "p" gives 3, 5 and 4. text_ must already hold the new
// text, because styledText() is built from it here.
void UITextView::textEdited(size_t begin, size_t removedEnd, size_t insertedEnd) {
    // The layout at the view's width goes on from the one before the edit, laid out again only in
    // the paragraphs the edit touched; the others (other widths) are made again when asked for.
    const LayoutKey key = keyFor(bounds().size.width);
    std::shared_ptr<const TextLayout> before;
    for (const auto& [recentKey, recent] : recentLayouts_)
        if (recentKey == key) before = recent;
    // `before` owns its layout, so clearing the list leaves the old one alive for afterEdit() to
    // build on.
    styled_.reset();
    recentLayouts_.clear();
    layout_.reset();
    // If there was no layout at this width, or afterEdit() returns none, the list stays empty and
    // updateContentSize() lays out the whole text.
    if (before)
        if (std::shared_ptr<const TextLayout> edited = TextLayout::afterEdit(*before, *styledText(), begin, removedEnd, insertedEnd))
            recentLayouts_.emplace_back(key, std::move(edited));
    updateContentSize();
    setNeedsDisplay();
}

// The height is rounded up so the last line is not cut by a fraction: text 40.2 points high with
// insets of 8 above and below gives 41 + 16 = 57. The width is the view's own, so the content is
// never wider than the view.
void UITextView::updateContentSize() {
    const CGFloat height = std::ceil(layout().size().height) + inset_.top + inset_.bottom;
    setContentSize(CGSizeMake(bounds().size.width, height));
}

void UITextView::layoutSubviews() {
    UIScrollView::layoutSubviews();
    // The container may have changed since the last layout (the layouts are kept by what they were
    // made for, so an unchanged one is reused).
    updateContentSize();
}

// A width of zero or less means the current one. The answer repeats the width asked for rather
// than the text's, and leaves room for at least one line, so an empty view does not collapse to
// its insets.
CGSize UITextView::sizeThatFits(CGSize size) const {
    const CGFloat width = size.width > 0 ? size.width : bounds().size.width;
    const CGFloat lineHeight = std::ceil(font_->lineHeight());
    const CGFloat textHeight = std::max(lineHeight, std::ceil(layoutFor(width)->size().height));
    return {width, textHeight + inset_.top + inset_.bottom};
}

bool UITextView::showsAllTextAtWidth(CGFloat width) const {
    return !layoutFor(width > 0 ? width : bounds().size.width)->isTruncated();
}

// Where the layout's (0, 0) lies in the view. Geometry from the layout is moved by this much on
// the way out, and points are moved back by it in indexAtPoint().
CGPoint UITextView::textOrigin() const {
    return {inset_.left + container_->lineFragmentPadding(), inset_.top};
}

void UITextView::drawRect(CGRect) {
    const CGPoint o = textOrigin();
    const NSRange selected = selection_.range();
    // The band is filled before the text is drawn, so the glyphs stay on top of it. Band and caret
    // exclude each other: the caret shows only for an empty selection.
    if (editing_ && selected.length > 0) {
        std::vector<CGRect> band = layout().rectsForRange(byteIndex(selected.location), byteIndex(NSMaxRange(selected)));
        for (CGRect& piece : band) piece = CGRectOffset(piece, o.x, o.y);
        fillSelection(tintColor(), band, CGRectInfinite);
    }
    layout().draw(UIGraphicsGetCurrentContext(), o);
    if (editing_ && selected.length == 0) {
        tintColor()->setFill();
        CGRect caret = caretRectForPosition({selection_.caret()});
        caret.size.width = 2;
        UIRectFill(caret);
    }
}

// ---- Positions and geometry

size_t UITextView::byteIndex(size_t utf16) const { return NSString::byteOffsetOfIndex(text_, utf16); }

UITextPosition UITextView::endOfDocument() const { return {NSString::length(text_)}; }

// Worked out in signed numbers so that a step before the start shows up as negative instead of
// wrapping round. The end itself is a valid position: in a text of length 5, going 2 on from 3
// gives 5, and going 3 on gives nothing.
std::optional<UITextPosition> UITextView::positionFromPosition_offset(UITextPosition position, long offset) const {
    const long target = static_cast<long>(position.offset) + offset;
    if (target < 0 || target > static_cast<long>(NSString::length(text_))) return std::nullopt;
    return UITextPosition{static_cast<size_t>(target)};
}

UITextRange UITextView::textRangeFromPosition_toPosition(UITextPosition from, UITextPosition to) const {
    if (to.offset < from.offset) std::swap(from, to);
    return {from, to};
}

long UITextView::offsetFromPosition_toPosition(UITextPosition from, UITextPosition to) const {
    return static_cast<long>(to.offset) - static_cast<long>(from.offset);
}

// One direction serves the whole text, so both arguments are ignored.
NSWritingDirection UITextView::baseWritingDirectionForPosition_inDirection(UITextPosition, UITextStorageDirection) const {
    return writingDirection_;
}

CGRect UITextView::caretRectForPosition(UITextPosition position) const {
    const CGPoint o = textOrigin();
    // Empty text takes its caret from the alignment and the font, without a layout. In a 320 point
    // view with side insets of 8 and padding of 5 the origin is 13 and the width 294, so a centred
    // caret stands at 13 + 147 = 160. The rectangle has no width; drawRect() widens it to 2.
    if (text_.empty()) {
        CGFloat x = o.x;
        const CGFloat w = bounds().size.width - inset_.left - inset_.right - 2 * container_->lineFragmentPadding();
        if (alignment_ == NSTextAlignmentCenter) x += std::max<CGFloat>(0, w) / 2;
        else if (alignment_ == NSTextAlignmentRight) x += std::max<CGFloat>(0, w);
        return CGRectMake(x, o.y, 0, std::ceil(font_->lineHeight()));
    }
    const CGRect r = layout().caretRectForIndex(byteIndex(position.offset));
    return CGRectOffset(r, o.x, o.y);
}

CGRect UITextView::firstRectForRange(UITextRange range) const {
    if (text_.empty()) return caretRectForPosition(range.start);
    const CGPoint o = textOrigin();
    const CGRect r = layout().firstRectForRange(byteIndex(range.start.offset), byteIndex(range.end.offset));
    return CGRectOffset(r, o.x, o.y);
}

// ---- Editing

bool UITextView::becomeFirstResponder() {
    if (isFirstResponder()) return true;
    if (!canBecomeFirstResponder()) return false;
    // The delegate is asked before anything changes, so a refusal leaves no trace. `change` lives
    // until the function returns and so spans the callback and the notification; editing_ is set
    // before both, so handlers already find the view editing.
    auto d = delegate();
    if (d && !d->textViewShouldBeginEditing(this)) return false;
    UIKeyboard::Change change;
    if (!UIResponder::becomeFirstResponder()) return false;
    editing_ = true;
    setNeedsDisplay();
    if (d) d->textViewDidBeginEditing(this);
    NSNotificationCenter::defaultCenter()->postNotificationName_object(UITextViewTextDidBeginEditingNotification,
                                                                       sharedView());
    return true;
}

bool UITextView::resignFirstResponder() {
    if (!isFirstResponder()) return true;
    auto d = delegate();
    // forcedEnd_ skips the question, so a delegate cannot keep a view editing once it leaves its
    // window. The delegate is still told that editing ended.
    if (d && !forcedEnd_ && !d->textViewShouldEndEditing(this)) return false;
    UIKeyboard::Change change;
    UIResponder::resignFirstResponder();
    editing_ = false;
    setNeedsDisplay();
    if (d) d->textViewDidEndEditing(this);
    NSNotificationCenter::defaultCenter()->postNotificationName_object(UITextViewTextDidEndEditingNotification,
                                                                       sharedView());
    return true;
}

// Makes one edit, in a fixed order: ask the delegate, change the text, move the caret, renew the
// layout, scroll, then report. Handlers therefore see text, selection and content size that agree.
// Returns false only when the delegate refuses.
bool UITextView::replace(NSRange range, const std::string& replacement) {
    auto d = delegate();
    if (d && !d->textView_shouldChangeTextInRange_replacementText(this, range, replacement)) return false;
    // A delegate may have set the text as it was asked: the edit goes into the text as it now is.
    range = TextSelection::clamped(range, text_);
    const auto replaced = NSString::replaceCharactersInRange_withString(text_, range, replacement);
    // The caret counts UTF-16 units while textEdited() takes bytes: inserting "é" in UTF-8 as a
    // single code point moves the caret by 1 but the inserted end by 2.
    selection_.moveTo(range.location + NSString::length(replacement), false);
    if (replaced) textEdited(replaced->first, replaced->second, replaced->first + replacement.size());
    else invalidate(); // converted whole
    // Keep the caret in view.
    scrollRectToVisible_animated(caretRectForPosition({selection_.caret()}), false);
    if (d) d->textViewDidChange(this);
    NSNotificationCenter::defaultCenter()->postNotificationName_object(UITextViewTextDidChangeNotification, sharedView());
    return true;
}

void UITextView::insertText(const std::string& text) { replace(selection_.range(), text); }

// False when not editing or when the delegate refuses, so true means that the text was replaced.
bool UITextView::pasteText(const std::string& text) { return editing_ && replace(selection_.range(), text); }

bool UITextView::selectAll() {
    if (!editing_) return false;
    setSelectedRange(NSMakeRange(0, NSString::length(text_)));
    return true;
}

std::optional<std::string> UITextView::selectedText() const {
    if (selection_.range().length == 0) return std::nullopt;
    return NSString::substringWithRange(text_, selection_.range());
}

// With nothing to delete there is no range, and the delegate is not asked about an empty change.
void UITextView::deleteBackward() {
    if (auto range = UIKeyboard::backwardDeletionRange(text_, selection_.range())) replace(*range, "");
}

// True means the view was editing, not that something was removed: at the end of the text, or
// after a refusal, it is still true.
bool UITextView::deleteForward() {
    if (!editing_) return false;
    if (auto range = UIKeyboard::forwardDeletionRange(text_, selection_.range())) replace(*range, "");
    return true;
}

// Follows each caret move made by touch or key; call it after selection_ has changed, since it
// scrolls to the new caret.
void UITextView::selectionMoved() {
    setNeedsDisplay();
    scrollRectToVisible_animated(caretRectForPosition({selection_.caret()}), false);
    if (auto d = delegate()) d->textViewDidChangeSelection(this);
}

bool UITextView::moveCaret(UITextCaretMove move, bool extending) {
    if (!editing_) return false;
    selection_.move(move, extending, text_, text_.empty() ? nullptr : &layout());
    selectionMoved();
    return true;
}

// The reverse of caretRectForPosition(): the point moves into the layout's coordinates, and the
// byte found there is turned into UTF-16 units.
size_t UITextView::indexAtPoint(CGPoint point) const {
    if (text_.empty()) return 0;
    const CGPoint o = textOrigin();
    return TextSelection::indexOfByte(text_, layout().indexAtPoint(CGPointMake(point.x - o.x, point.y - o.y)));
}

void UITextView::touchesBegan_withEvent(const UITouchSet& touches, UIEvent* event) {
    // While editing, the press places the caret (with Shift, it selects from the caret's anchor).
    if (editing_ && !touches.empty()) {
        // Passing true keeps the anchor and moves only the caret's end of the selection. A null
        // event counts as Shift not held.
        selection_.moveTo(indexAtPoint(touches.front()->locationInView(this)), event && (event->modifierFlags() & UIKeyModifierShift));
        selectionMoved();
    }
    UIScrollView::touchesBegan_withEvent(touches, event);
}

void UITextView::touchesMoved_withEvent(const UITouchSet& touches, UIEvent* event) {
    // While editing, a drag selects from where it began.
    if (editing_ && !touches.empty() && !isDragging()) {
        selection_.moveTo(indexAtPoint(touches.front()->locationInView(this)), true);
        selectionMoved();
    }
    UIScrollView::touchesMoved_withEvent(touches, event);
}

void UITextView::touchesEnded_withEvent(const UITouchSet& touches, UIEvent* event) {
    if (editable_ && !isDragging() && !isFirstResponder()) {
        // Where the tap landed, in the text as it showed before editing began.
        const size_t index = touches.empty() ? NSString::length(text_) : indexAtPoint(touches.front()->locationInView(this));
        // Beginning editing runs delegate code that may select something or change the text. The
        // caret goes to the tap only if it still stands at the end with nothing selected, so a
        // selection made by the delegate is kept; the index is capped in case the text became
        // shorter.
        if (becomeFirstResponder() && editing_ && selection_.range().length == 0 && selection_.caret() == NSString::length(text_)) {
            selection_.moveTo(std::min(index, NSString::length(text_)), false);
            selectionMoved();
        }
        return;
    }
    UIScrollView::touchesEnded_withEvent(touches, event);
}

// Refusing the pan while editing leaves the drag to touchesMoved_withEvent(), which selects only
// while the view is not being dragged.
bool UITextView::gestureRecognizerShouldBegin(UIGestureRecognizer* recognizer) {
    // While editing, a drag selects; the wheel still scrolls.
    if (editing_ && recognizer == panGestureRecognizer().get()) return false;
    return UIScrollView::gestureRecognizerShouldBegin(recognizer);
}

// Acts only on leaving a window altogether; forcedEnd_ is handed over because
// resignFirstResponder() reads it to pass over the delegate's objection.
void UITextView::willMoveToWindow(UIWindow* window) {
    if (!window) UIKeyboard::inputLeftWindow(*this, forcedEnd_);
}

// An implementation found by the Objective-C lookup answers first. Otherwise read-only text serves
// as its own label when none was set, while an editable view gives its text as the value instead.
std::string UITextView::accessibilityLabel() const {
    if (auto imp = objc::lookup<&UIView::accessibilityLabel>(this, "accessibilityLabel")) return (*imp)(*this);
    std::string own = UIView::accessibilityLabel();
    return own.empty() && !editable_ ? text_ : own;
}

std::string UITextView::accessibilityValue() const {
    if (auto imp = objc::lookup<&UIView::accessibilityValue>(this, "accessibilityValue")) return (*imp)(*this);
    if (!editable_) return UIView::accessibilityValue();
    return text_;
}

UIAccessibilityTraits UITextView::accessibilityTraits() const {
    if (auto imp = objc::lookup<&UIView::accessibilityTraits>(this, "accessibilityTraits")) return (*imp)(*this);
    return UIView::accessibilityTraits() | (editable_ ? UIAccessibilityTraitNone : UIAccessibilityTraitStaticText);
}
