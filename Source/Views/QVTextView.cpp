/*
 * Keeps a text view's placeholder, scrolling and delegate messages in step with whether it holds
 * text. A forwarder is installed as the platform delegate; it refreshes the view on a text change
 * and hands messages to the client's delegate. Setters call the platform version and then refresh:
 * text changes go through updatePlaceholderVisibility, geometry changes request a layout. Layout
 * then places the label from the caret rectangle, and skips it while hidden.
 */
#include "Views/QVTextView.h"

#include <algorithm>
#include <cmath>

#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(QVTextView, UITextView);

// The platform text view's delegate: the view first, then the client's delegate for every message.
class QVTextView::Forwarder : public UITextViewDelegate {
public:
    // The view owns the forwarder, so the pointer back is a plain one, and detach must clear it
    // before the view is gone.
    explicit Forwarder(QVTextView* view) : view_(view) {}
    // Looked up for each message, so a replaced or released client takes effect at once. The
    // returned shared pointer keeps the client alive during the call.
    std::shared_ptr<UITextViewDelegate> client() const { return view_ ? view_->delegate() : nullptr; }
    void detach() { view_ = nullptr; }

    bool textViewShouldBeginEditing(UITextView* v) override {
        auto c = client();
        // Without a client the answer is yes, so editing works with no delegate set.
        return c ? c->textViewShouldBeginEditing(v) : true;
    }
    void textViewDidBeginEditing(UITextView* v) override {
        if (auto c = client()) c->textViewDidBeginEditing(v);
    }
    bool textViewShouldEndEditing(UITextView* v) override {
        auto c = client();
        return c ? c->textViewShouldEndEditing(v) : true;
    }
    void textViewDidEndEditing(UITextView* v) override {
        if (auto c = client()) c->textViewDidEndEditing(v);
    }
    bool textView_shouldChangeTextInRange_replacementText(UITextView* v, NSRange r, const std::string& t) override {
        auto c = client();
        return c ? c->textView_shouldChangeTextInRange_replacementText(v, r, t) : true;
    }
    void textViewDidChange(UITextView* v) override {
        // The view is refreshed first, so the client is called with the placeholder and scrolling
        // already matching the new text.
        if (view_) view_->updatePlaceholderVisibility();
        if (auto c = client()) c->textViewDidChange(v);
    }
    void textViewDidChangeSelection(UITextView* v) override {
        if (auto c = client()) c->textViewDidChangeSelection(v);
    }
    void scrollViewDidScroll(UIScrollView* s) override {
        if (auto c = client()) c->scrollViewDidScroll(s);
    }
    void scrollViewWillBeginDragging(UIScrollView* s) override {
        if (auto c = client()) c->scrollViewWillBeginDragging(s);
    }
    void scrollViewDidEndDragging_willDecelerate(UIScrollView* s, bool d) override {
        if (auto c = client()) c->scrollViewDidEndDragging_willDecelerate(s, d);
    }
    void scrollViewDidEndDecelerating(UIScrollView* s) override {
        if (auto c = client()) c->scrollViewDidEndDecelerating(s);
    }

private:
    QVTextView* view_;
};

QVTextView::QVTextView(CGRect frame, std::shared_ptr<NSTextContainer> container)
    : UITextView(frame, std::move(container)), forwarder_(std::make_shared<Forwarder>(this)) {
    // The qualified call is essential: this class's own setDelegate only stores the client and
    // would leave the platform without the forwarder.
    UITextView::setDelegate(forwarder_);
    disableScrollWhenEmpty_ = true;
    caretSpacer_ = {2, 0};
    setTextAlignment(NSTextAlignmentNatural);
}

// If something else still holds the forwarder, it then finds neither view nor client and falls
// back to its defaults.
QVTextView::~QVTextView() { forwarder_->detach(); }

void QVTextView::setDelegate(const std::shared_ptr<UITextViewDelegate>& delegate) { proxyDelegate_ = delegate; }

// Takes the same path as a platform message, so the client is notified too.
void QVTextView::textViewDidChange() { forwarder_->textViewDidChange(this); }

const std::shared_ptr<UILabel>& QVTextView::placeholderLabel() {
    if (!placeholderLabel_) {
        placeholderLabel_ = std::make_shared<UILabel>();
        placeholderLabel_->setNumberOfLines(0);
        placeholderLabel_->setLineBreakMode(NSLineBreakByTruncatingTail);
        placeholderLabel_->setTextAlignment(NSTextAlignmentNatural);
        // Runs after the label is assigned, because the update ignores a null label, and before it
        // is added, so a view that already has text never shows it.
        updatePlaceholderVisibility();
        addSubview(placeholderLabel_);
        sendSubviewToBack(placeholderLabel_.get());
    }
    return placeholderLabel_;
}

void QVTextView::setPlaceholder(const std::shared_ptr<NSAttributedString>& placeholder) {
    placeholder_ = placeholder;
    placeholderLabel()->setAttributedText(placeholder_);
    setNeedsLayout();
}

void QVTextView::setText(std::string text) {
    // The platform sends no change message for text set in code, so the refresh is made here.
    UITextView::setText(std::move(text));
    updatePlaceholderVisibility();
}

void QVTextView::setAttributedText(const std::shared_ptr<NSAttributedString>& text) {
    UITextView::setAttributedText(text);
    updatePlaceholderVisibility();
}

void QVTextView::setCaretSpacer(CGPoint spacer) {
    caretSpacer_ = spacer;
    setNeedsLayout();
}

void QVTextView::setTextContainerInset(UIEdgeInsets inset) {
    UITextView::setTextContainerInset(inset);
    setNeedsLayout();
}

void QVTextView::setDisableScrollWhenEmpty(bool disable) {
    disableScrollWhenEmpty_ = disable;
    updatePlaceholderVisibility();
    // The update leaves scrolling alone once the option is off, so an empty view would otherwise
    // stay locked.
    if (!disable) setScrollEnabled(true);
}

void QVTextView::setScrollEnabled(bool enabled) {
    // The platform also stops tiled rendering and container tracking here; this text view has neither
    // tiles nor a separate layout manager, and its container keeps following the width so lines wrap.
    UITextView::setScrollEnabled(enabled);
}

void QVTextView::setContentInset(UIEdgeInsets inset) {
    // Both values are read before the platform call, which may change them. With offset -20 and a
    // top inset going from 20 to 50, the new offset is -20 + 20 - 50 = -50, so the text keeps its
    // distance from the inset edge.
    const CGPoint offset = contentOffset();
    const UIEdgeInsets old = contentInset();
    UIScrollView::setContentInset(inset);
    setContentOffset({offset.x + old.left - inset.left, offset.y + old.top - inset.top});
    setNeedsLayout();
}

void QVTextView::updatePlaceholderVisibility() {
    const bool hasText = hasText_();
    // The label is settled when hidden equals hasText, so typing further characters does no work
    // here. On becoming empty, the offset returns to the top, since scrolling is about to be
    // disabled.
    if (placeholderLabel_ && placeholderLabel_->isHidden() != hasText) {
        if (disableScrollWhenEmpty_ && !hasText) setContentOffset({contentOffset().x, -contentInset().top});
        placeholderLabel_->setHidden(hasText);
        setNeedsLayout();
    }
    // Kept outside the label test so that it also works without a placeholder. It overrides a
    // scroll setting made by a caller while the option is on.
    if (disableScrollWhenEmpty_ && isScrollEnabled() != hasText) setScrollEnabled(hasText);
}

void QVTextView::layoutSubviews() {
    UITextView::layoutSubviews();
    if (!placeholderLabel_ || placeholderLabel_->isHidden()) return;
    // The caret at the document's start gives the place where the first character would appear, so
    // the placeholder follows the insets and the font.
    const CGRect K = caretRectForPosition(beginningOfDocument());
    const CGRect B = bounds();
    const UIEdgeInsets I = textContainerInset();
    const NSWritingDirection direction =
        baseWritingDirectionForPosition_inDirection(beginningOfDocument(), UITextStorageDirectionForward);
    const CGRect inner = UIEdgeInsetsInsetRect(B, I);
    // A natural direction gives no side, so the caret decides: right of the inner area's middle
    // counts as right to left.
    const bool rightToLeft = direction == NSWritingDirectionRightToLeft ||
                             (direction == NSWritingDirectionNatural && CGRectGetMidX(K) > CGRectGetMidX(inner));
    CGFloat x, width;
    if (rightToLeft) {
        x = I.left;
        width = K.origin.x - caretSpacer_.x - I.left;
    } else {
        // With bounds 320 wide, the caret at 5, a spacer of 2 and a right inset of 8, x is 7 and
        // the width 305.
        x = K.origin.x + caretSpacer_.x;
        width = B.size.width - x - I.right;
    }
    const CGFloat y = K.origin.y + caretSpacer_.y;
    const CGFloat height = B.size.height - y - I.bottom;
    // A small or zero frame can leave negative room, so both limits are clamped before measuring.
    const CGSize fit = placeholderLabel_->sizeThatFits({std::max<CGFloat>(width, 0), std::max<CGFloat>(height, 0)});
    placeholderLabel_->setFrame(CGRectIntegral(CGRectMake(x, y, std::min(fit.width, width), fit.height)));
}
