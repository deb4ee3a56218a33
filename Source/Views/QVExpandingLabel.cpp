#include "Views/QVExpandingLabel.h"

#include <cfloat>
#include <cmath>

#include "CoreFoundation/CFStringTokenizer.h"
#include "Foundation/NSLocale.h"
#include "ObjC/Methods.h"
#include "ObjC/ObjCClass.h"
#include "UIKit/UIBezierPath.h"
#include "UIKit/UIColor.h"
#include "Utilities/NSAttributedString+QVAdditions.h"
#include "Utilities/NSString+QVAdditions.h"

// The accessibility layer reads the text and the button by name.
OBJC_REGISTER_CLASS(QVExpandingLabel, UIView)
    .property("text", &QVExpandingLabel::text)
    .property("moreButton", &QVExpandingLabel::moreButton);

namespace {
constexpr const char* kMoreButtonAction = "moreButtonTapped:";
}

// Behaviour added at run time (the accessibility layer's) lets go of the label first.
QVExpandingLabel::~QVExpandingLabel() { objc::runLifecycleHook(*this, "dealloc"); }

QVExpandingLabel::QVExpandingLabel(CGRect frame)
    : UIView(frame),
      gradientLayer_(std::make_shared<CAGradientLayer>()),
      gradientClearColor_(CGColorCreateGenericGray(1, 0.1)),
      gradientSemiClearColor_(CGColorCreateGenericGray(1, 0.33)),
      gradientSolidColor_(CGColorCreateGenericGray(1, 1)) {
    setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    setContentMode(UIViewContentModeTop);
    setAutoresizesSubviews(true);
    // The text view fills the label, placed at each layout once its exclusion path is set: resized
    // before that, it would lay its text out around the button's old place first.
    textView_ = std::make_shared<UITextView>(CGRectMake(0, 0, frame.size.width, frame.size.height));
    textView_->setScrollEnabled(false);
    textView_->setEditable(false);
    textView_->textContainer()->setLineBreakMode(NSLineBreakByTruncatingTail);
    textView_->textContainer()->setLineFragmentPadding(0);
    textView_->setTextContainerInset(UIEdgeInsetsZero);
    textView_->setContentInset(UIEdgeInsetsZero);
    textView_->setBackgroundColor(UIColor::clearColor());
    textView_->setDataDetectorTypes(UIDataDetectorTypePhoneNumber | UIDataDetectorTypeLink | UIDataDetectorTypeAddress);
    textView_->setTextAlignment(NSTextAlignmentLeft);
    addSubview(textView_);
}

void QVExpandingLabel::containerChanged() {
    textView_->setNeedsLayout();
    textView_->setNeedsDisplay();
}

void QVExpandingLabel::setText(std::optional<std::string> text) {
    if (text && text == text_) return;
    text_ = std::move(text);
    if (!text_) {
        textView_->setText({});
        languageDirection_ = NSLocaleLanguageDirectionLeftToRight;
    } else {
        const bool html = textMode_ == QVExpandingLabelTextModeHTML ||
                          ((textMode_ == QVExpandingLabelTextModeDetectHTML || textMode_ == QVExpandingLabelTextModeDetectHTMLTrimmed) &&
                           NSString_QVAdditions::hasHTML(*text_));
        std::shared_ptr<NSAttributedString> rendered;
        if (html) {
            // Untrusted markup goes through the safe import only: no frames, nothing fetched.
            rendered = NSAttributedString_QVAdditions::safeAttributedStringWithHTML_attributes(*text_, textAttributes_);
            if (rendered && textMode_ == QVExpandingLabelTextModeDetectHTMLTrimmed)
                rendered = NSAttributedString_QVAdditions::attributedStringByTrimmingWhitespaceNewlinesAndObjectReplacementCharacters(*rendered);
        }
        // Markup that cannot be read at all still shows as the text it is.
        if (!rendered) rendered = std::make_shared<NSAttributedString>(*text_, textAttributes_);
        textView_->setAttributedText(rendered);
        languageDirection_ = NSLocale::characterDirectionForLanguage(CFStringTokenizerCopyBestStringLanguage(textView_->text()));
    }
    textView_->setTextAlignment(languageDirection_ == NSLocaleLanguageDirectionRightToLeft ? NSTextAlignmentRight : NSTextAlignmentLeft);
    setNeedsLayout();
}

void QVExpandingLabel::setNumberOfLines(unsigned lines) {
    numberOfLines_ = lines;
    if (expanded_) return;
    textView_->textContainer()->setMaximumNumberOfLines(static_cast<int>(lines));
    containerChanged();
    setNeedsLayout();
}

void QVExpandingLabel::setMoreButton(const std::shared_ptr<UIButton>& button) {
    if (moreButton_) {
        moreButton_->removeTarget_action_forControlEvents(this, kMoreButtonAction, UIControlEventTouchUpInside);
        moreButton_->removeFromSuperview();
    }
    moreButton_ = button;
    if (moreButton_) {
        addSubview(moreButton_);
        std::weak_ptr<UIView> weakSelf = sharedView();
        moreButton_->addTarget_action_forControlEvents(
            this, kMoreButtonAction,
            [weakSelf](UIControl&, UIEvent*) {
                if (auto self = weakSelf.lock()) static_cast<QVExpandingLabel&>(*self).moreButtonTapped();
            },
            UIControlEventTouchUpInside);
    }
    setExpanded(false);
}

void QVExpandingLabel::moreButtonTapped() { setExpanded(true); }

void QVExpandingLabel::setExpanded(bool expanded) {
    const bool wasCollapsed = !expanded_;
    expanded_ = expanded;
    const auto& container = textView_->textContainer();
    if (!expanded) {
        container->setMaximumNumberOfLines(static_cast<int>(numberOfLines_));
        if (moreButton_) moreButton_->setHidden(false);
    } else {
        container->setMaximumNumberOfLines(0);
        container->setExclusionPaths({});
        if (moreButton_) moreButton_->setHidden(true);
    }
    containerChanged();
    setNeedsLayout();
    if (expanded && wasCollapsed)
        if (auto d = delegate()) d->expandingLabelShouldExpand(this);
}

void QVExpandingLabel::setHasGradient(bool hasGradient) {
    hasGradient_ = hasGradient;
    textView_->layer()->setMask(hasGradient ? gradientLayer_ : nullptr);
    setNeedsLayout();
}

void QVExpandingLabel::setGradientHeight(CGFloat height) {
    gradientHeight_ = height;
    setNeedsLayout();
}

CGFloat QVExpandingLabel::heightForWidth(CGFloat width) const {
    return std::ceil(textView_->sizeThatFits(CGSizeMake(width, FLT_MAX)).height);
}

void QVExpandingLabel::layoutSubviews() {
    UIView::layoutSubviews();
    const auto& container = textView_->textContainer();
    const CGFloat width = bounds().size.width;
    const bool collapsedWithButton = moreButton_ && !expanded_;
    // The text view takes the label's size with the text laid out under the limit alone: that one
    // layout answers whether the text fits, the height, and where the last line is; the layout around
    // the button then reuses it for every line but the last.
    container->setExclusionPaths({});
    if (collapsedWithButton) container->setMaximumNumberOfLines(static_cast<int>(numberOfLines_));
    textView_->setFrame(bounds());
    if (collapsedWithButton) {
        if (textView_->showsAllTextAtWidth(width)) {
            fitsWithinLineLimit_ = true;
            container->setMaximumNumberOfLines(0);
            moreButton_->setHidden(true);
        } else if (fitsWithinLineLimit_) {
            fitsWithinLineLimit_ = false;
            moreButton_->setHidden(false);
        }
    }
    if (collapsedWithButton && !fitsWithinLineLimit_) {
        // The button ends the last visible line, and that line gives way to it: a button taller than
        // the line does not push the lines above aside.
        const CGSize size = moreButton_->frame().size;
        const CGFloat x = languageDirection_ == NSLocaleLanguageDirectionRightToLeft ? 0 : width - size.width;
        const CGFloat y = heightForWidth(width) - size.height;
        const CGRect place = CGRectMake(x, y, size.width, size.height);
        moreButton_->setFrame(place);
        const CGRect lastLine = textView_->caretRectForPosition(textView_->endOfDocument());
        CGRect beside = CGRectIntersection(place, CGRectMake(x, CGRectGetMinY(lastLine), size.width, lastLine.size.height));
        if (CGRectIsEmpty(beside)) beside = place;
        container->setExclusionPaths({UIBezierPath::bezierPathWithRect(beside)});
    }
    if (hasGradient_) {
        const double g = gradientHeight_, h = bounds().size.height;
        if (h > 0) gradientLayer_->setLocations({0, 1 - g / h, 1 - g / (3 * h), 1 - g / (12 * h)});
        if (expanded_)
            gradientLayer_->setColors({gradientSolidColor_, gradientSolidColor_, gradientSolidColor_, gradientSolidColor_});
        else
            gradientLayer_->setColors({gradientSolidColor_, gradientSolidColor_, gradientSemiClearColor_, gradientClearColor_});
        gradientLayer_->setFrame(bounds());
    }
    containerChanged();
}
