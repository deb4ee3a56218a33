#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "QuartzCore/CAGradientLayer.h"
#include "UIKit/UIButton.h"
#include "UIKit/UITextView.h"

class QVExpandingLabel;

// Told when the label expands (once per collapse), so the client can grow its own layout.
class QVExpandingLabelDelegate : public UIScrollViewDelegate {
public:
    virtual void expandingLabelShouldExpand(QVExpandingLabel* label) = 0;
};

// How a text is rendered (setText).
enum QVExpandingLabelTextMode : int32_t {
    QVExpandingLabelTextModePlain = 1,            // the string as it is, with the text attributes
    QVExpandingLabelTextModeHTML = 2,             // always through the safe HTML import
    QVExpandingLabelTextModeDetectHTML = 4,       // HTML when the string holds markup, else plain
    QVExpandingLabelTextModeDetectHTMLTrimmed = 8 // as 4, the imported text trimmed at both ends
};

// A long text (a synopsis) in at most numberOfLines lines with a client-supplied "more" button at the
// end of the last visible line; a tap on the button expands the label in place to the whole text and
// tells the delegate. Optionally fades its bottom edge; aligns itself to the writing direction of its
// text. A new label is expanded; setting a more button collapses it.
class QVExpandingLabel : public UIView {
public:
    QVExpandingLabel() : QVExpandingLabel(CGRectZero) {}
    explicit QVExpandingLabel(CGRect frame);
    ~QVExpandingLabel() override;

    // nullopt is no text.
    const std::optional<std::string>& text() const { return text_; }
    // Renders a different string (nullopt always counts as different) with the current text mode and
    // attributes; the same string again does nothing.
    void setText(std::optional<std::string> text);
    // Take effect at the next setText of a different string.
    const NSAttributes& textAttributes() const { return textAttributes_; }
    void setTextAttributes(NSAttributes attributes) { textAttributes_ = std::move(attributes); }
    int32_t textMode() const { return textMode_; }
    void setTextMode(int32_t mode) { textMode_ = mode; }

    // The line limit while collapsed (0: none).
    unsigned numberOfLines() const { return numberOfLines_; }
    void setNumberOfLines(unsigned lines);

    const std::shared_ptr<UIButton>& moreButton() const { return moreButton_; }
    // Replaces the button (the label becomes its touch-up-inside target) and collapses the label.
    void setMoreButton(const std::shared_ptr<UIButton>& button);
    // The button's action: expands.
    void moreButtonTapped();

    bool isExpanded() const { return expanded_; }
    // Expanding from collapsed tells the delegate once; collapsing tells no one.
    void setExpanded(bool expanded);

    bool hasGradient() const { return hasGradient_; }
    void setHasGradient(bool hasGradient);
    CGFloat gradientHeight() const { return gradientHeight_; }
    void setGradientHeight(CGFloat height);
    CAGradientLayer* gradientLayer() const { return gradientLayer_.get(); }

    std::shared_ptr<QVExpandingLabelDelegate> delegate() const { return delegate_.lock(); }
    // Held weakly.
    void setDelegate(const std::shared_ptr<QVExpandingLabelDelegate>& delegate) { delegate_ = delegate; }

    // Whether the whole text fitted in numberOfLines at the last layout (collapsed, with a button).
    bool fitsWithinLineLimit() const { return fitsWithinLineLimit_; }
    // The text's language direction (NSLocaleLanguageDirection): 1 left to right, 2 right to left...
    unsigned languageDirection() const { return languageDirection_; }

    const std::shared_ptr<UITextView>& textView() const { return textView_; }
    // Only replaces the reference.
    void setTextView(std::shared_ptr<UITextView> textView) { textView_ = std::move(textView); }
    bool isScrollEnabled() const { return textView_ && textView_->isScrollEnabled(); }
    void setScrollEnabled(bool enabled) { if (textView_) textView_->setScrollEnabled(enabled); }

    // The height the text needs at that width, rounded up to a whole point, under the current line
    // limit and exclusion paths.
    CGFloat heightForWidth(CGFloat width) const;

    void layoutSubviews() override;

private:
    // The text container changed: the text view lays out and draws again.
    void containerChanged();

    std::shared_ptr<CAGradientLayer> gradientLayer_;
    CGColorRef gradientClearColor_, gradientSemiClearColor_, gradientSolidColor_;
    bool expanded_ = true;
    bool hasGradient_ = false;
    bool fitsWithinLineLimit_ = false;
    std::shared_ptr<UITextView> textView_;
    std::optional<std::string> text_;
    NSAttributes textAttributes_;
    unsigned numberOfLines_ = 2;
    int32_t textMode_ = QVExpandingLabelTextModeDetectHTMLTrimmed;
    std::shared_ptr<UIButton> moreButton_;
    CGFloat gradientHeight_ = 22;
    std::weak_ptr<QVExpandingLabelDelegate> delegate_;
    unsigned languageDirection_ = 1;
};
