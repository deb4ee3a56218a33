#pragma once

#include <memory>

#include "UIKit/NSAttributedString.h"
#include "UIKit/UILabel.h"
#include "UIKit/UITextView.h"

// The framework's multi-line text view: while empty it shows a placeholder (an attributed string)
// just after the caret (`caretSpacer` away; before it in right-to-left text) and, unless
// `disableScrollWhenEmpty` is off, does not scroll; a new content inset keeps what the user sees in
// place. The platform text view's delegate is the view's own forwarder, which updates the
// placeholder and passes every delegate message on to the client's delegate (`delegate()`).
//
// Use the members of this class (setText, setContentInset, setDelegate...) through a QVTextView
// pointer: they hide the platform's.
class QVTextView : public UITextView {
public:
    QVTextView() : QVTextView(CGRectZero) {}
    explicit QVTextView(CGRect frame, std::shared_ptr<NSTextContainer> container = nullptr);
    ~QVTextView() override;

    bool disableScrollWhenEmpty() const { return disableScrollWhenEmpty_; }
    void setDisableScrollWhenEmpty(bool disable);
    CGPoint caretSpacer() const { return caretSpacer_; }
    void setCaretSpacer(CGPoint spacer);
    const std::shared_ptr<NSAttributedString>& placeholder() const { return placeholder_; }
    void setPlaceholder(const std::shared_ptr<NSAttributedString>& placeholder);
    // Made on first use.
    const std::shared_ptr<UILabel>& placeholderLabel();

    // The client's delegate (held weakly); the platform's delegate stays the view's forwarder.
    void setDelegate(const std::shared_ptr<UITextViewDelegate>& delegate);
    std::shared_ptr<UITextViewDelegate> delegate() const { return proxyDelegate_.lock(); }

    void setText(std::string text);
    void setAttributedText(const std::shared_ptr<NSAttributedString>& text);
    void setTextContainerInset(UIEdgeInsets inset);
    void setScrollEnabled(bool enabled);
    // Keeps the visible content in place: the offset moves by the change of the left and top insets.
    void setContentInset(UIEdgeInsets inset);

    void layoutSubviews() override;

    // Called by the forwarder when the text changed.
    void textViewDidChange();
    void updatePlaceholderVisibility();

private:
    class Forwarder;
    bool hasText_() const { return !text().empty(); }

    bool disableScrollWhenEmpty_ = true;
    CGPoint caretSpacer_{2, 0};
    std::shared_ptr<UILabel> placeholderLabel_;
    std::shared_ptr<NSAttributedString> placeholder_;
    std::weak_ptr<UITextViewDelegate> proxyDelegate_;
    std::shared_ptr<Forwarder> forwarder_;
};
using QVTextViewRef = std::shared_ptr<QVTextView>;
