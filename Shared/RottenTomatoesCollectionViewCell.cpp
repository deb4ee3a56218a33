/*
 * Shows one review in a bubble and works out beforehand how high that bubble must be. The height
 * is asked for through a static method, before there is a cell, while the constraints later place
 * the same text inside the finished cell; both have to use the same font, line height and margins,
 * or the text is cut off or left with a gap. setReview stores the review, fills the views and lays
 * them out. Since the constraints contain widths worked out from the cell's own, layoutSubviews
 * compares the current width with the last one used and rebuilds them when it differs.
 */
#include "RottenTomatoesCollectionViewCell.h"

#include <cmath>

#include "Foundation/NSDateFormatter.h"
#include "ObjC/ObjCClass.h"
#include "RottenTomatoUtil.h"
#include "RottenTomatoes.h"
#include "UIColor+PJTheme.h"
#include "UIKit/NSLayoutConstraint.h"
#include "UIKit/NSParagraphStyle.h"
#include "UIKit/UIFont.h"
#include "UIKit/UIImage.h"

OBJC_REGISTER_CLASS(RottenTomatoesCollectionViewCell, UICollectionViewCell);

namespace {
// Space above and below the text, shared by the height calculation and the vertical constraints so
// that the two cannot drift apart.
constexpr CGFloat kBodyTop = 11;
constexpr CGFloat kBodyBottom = 32;
// The sum 10 + 20 + 10 + 15 of the horizontal metrics in addConstraintWithFormat; a change to one
// of those has to be made here as well.
constexpr CGFloat kBodyInset = 55;  // icon margin and width, gaps either side of the text

// Sets no paragraph style; the review text adds its own, while the author line does without.
NSAttributes attributes(UIFontRef font) {
    NSAttributes a;
    a.set(NSFontAttributeName, Value(std::move(font)));
    a.set(NSForegroundColorAttributeName, Value(UIColor_PJTheme::colorForSubtitleText()));
    return a;
}
}  // namespace

RottenTomatoesCollectionViewCell::RottenTomatoesCollectionViewCell(CGRect frame) : UICollectionViewCell(frame) {
    setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    ratingImage_ = std::make_shared<UIImageView>(CGRectZero);
    bodyLabel_ = std::make_shared<UILabel>(CGRectZero);
    // 0 lifts the limit on lines, so the label can fill whatever height was measured for the text.
    bodyLabel_->setNumberOfLines(0);
    bodyLabel_->setLineBreakMode(NSLineBreakByWordWrapping);
    authorLabel_ = std::make_shared<UILabel>(CGRectZero);
    authorLabel_->setNumberOfLines(1);
    // The author ends and the date begins at either side of the 40 point gap between them, so the
    // two texts face each other across it.
    authorLabel_->setTextAlignment(NSTextAlignmentRight);
    authorLabel_->setLineBreakMode(NSLineBreakByTruncatingTail);
    dateLabel_ = std::make_shared<UILabel>(CGRectZero);
    dateLabel_->setNumberOfLines(1);
    dateLabel_->setTextAlignment(NSTextAlignmentLeft);
    dateLabel_->setFont(UIFont::systemFontOfSize(10));
    dateLabel_->setTextColor(UIColor_PJTheme::colorForSubtitleText());
    // The casts give the braced list a single element type; an image view and labels side by side
    // would not let the compiler deduce one.
    for (const auto& view : {std::static_pointer_cast<UIView>(ratingImage_), std::static_pointer_cast<UIView>(bodyLabel_),
                             std::static_pointer_cast<UIView>(authorLabel_), std::static_pointer_cast<UIView>(dateLabel_)})
        contentView()->addSubview(view);

    // The bubble: stretched between its corners, its tail kept at the bottom right.
    auto bubble = std::make_shared<UIImageView>(
        UIImage::imageNamed("rottenTomatoesMessage") ? UIImage::imageNamed("rottenTomatoesMessage")->resizableImageWithCapInsets(UIEdgeInsets{8, 8, 28, 101})
                                                     : nullptr);
    // The fixed corners take 8 + 28 = 36 points of height and 8 + 101 = 109 of width, so they
    // still fit the lowest cell, which is 43 points high.
    bubble->setContentMode(UIViewContentModeScaleToFill);
    bubble->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    // The background lies behind the content view and is not among its subviews, so updateLayout
    // leaves it alone and it goes on following the cell by its autoresizing mask.
    setBackgroundView(bubble);
}

void RottenTomatoesCollectionViewCell::setReview(std::shared_ptr<RottenTomatoReview> review) {
    if (!review) return;
    // Stored before the texts are made, as the author and date builders read review_.
    review_ = std::move(review);
    ratingImage_->setImage(RottenTomatoUtil::imageForIsFresh(review_->isCriticFresh()));
    bodyLabel_->setAttributedText(attributedTextForReview(review_.get()));
    authorLabel_->setAttributedText(attributedTextForAuthor());
    dateLabel_->setText(formattedTextForDate());
    updateLayout(true);
}

// Static and given its review, so that heightForWidth_withReview measures the very text a cell
// will draw. A change of font or line height here reaches both.
std::shared_ptr<NSAttributedString> RottenTomatoesCollectionViewCell::attributedTextForReview(const RottenTomatoReview* review) {
    auto style = NSParagraphStyle::defaultParagraphStyle()->mutableCopy();
    style->setAlignment(NSTextAlignmentLeft);
    style->setMinimumLineHeight(16);
    NSAttributes a = attributes(UIFont::systemFontOfSize(12));
    a.set(NSParagraphStyleAttributeName, Value(style));
    return std::make_shared<NSAttributedString>(review ? review->criticText() : std::string(), a);
}

std::shared_ptr<NSAttributedString> RottenTomatoesCollectionViewCell::attributedTextForAuthor() const {
    auto text = std::make_shared<NSAttributedString>(review_ ? review_->criticName() : std::string(), attributes(UIFont::systemFontOfSize(10)));
    // Without a source the comma is left out too, and the line is the name alone.
    if (review_ && !review_->criticSource().empty()) {
        text->appendAttributedString(NSAttributedString(", ", attributes(UIFont::systemFontOfSize(10))));
        text->appendAttributedString(NSAttributedString(review_->criticSource(), attributes(UIFont::italicSystemFontOfSize(10))));
    }
    return text;
}

std::string RottenTomatoesCollectionViewCell::formattedTextForDate() const {
    // An empty string also clears the date that a reused cell showed before.
    if (!review_ || !review_->criticDate()) return {};
    NSDateFormatter formatter;
    formatter.setTimeStyle(NSDateFormatterNoStyle);
    formatter.setDateStyle(NSDateFormatterMediumStyle);
    return formatter.stringFromDate(*review_->criticDate());
}

// At a width of 345 the text gets 345 - 55 = 290 points; if it needs 64.3 points of height, the
// result is 65 + 11 + 32 = 108.
CGFloat RottenTomatoesCollectionViewCell::heightForWidth_withReview(CGFloat width, const RottenTomatoReview* review) {
    if (!review || review->criticText().empty()) return kBodyTop + kBodyBottom;
    // The height of 10000 serves as no limit. The line fragment option makes the measurement cover
    // wrapped lines; without it the text is measured as a single line.
    const CGRect r = attributedTextForReview(review)->boundingRectWithSize_options_context(
        CGSizeMake(width - kBodyInset, 10000), NSStringDrawingUsesLineFragmentOrigin, nullptr);
    // Rounded up, because a label even a fraction too low can drop its last line.
    return std::ceil(r.size.height) + kBodyTop + kBodyBottom;
}

// Both rows add up to the cell's width. At 345 the upper one is 10 + 20 + 10 + 290 + 15 and the
// lower one 5 + 224 + 40 + 76, where 121 is the lower row's fixed part, 5 + 40 + 76.
void RottenTomatoesCollectionViewCell::addConstraintWithFormat(const std::string& format) {
    const CGFloat width = bounds().size.width;
    const Value metrics = Value::dictionary({{"RatingImageLeftMargin", Value(10)},
                                             {"RatingImageWidth", Value(20)},
                                             {"BodyTopMargin", Value(kBodyTop)},
                                             {"BodyLeftMargin", Value(10)},
                                             {"BodyBottomMargin", Value(kBodyBottom)},
                                             {"BodyRightMargin", Value(15)},
                                             {"BodyWidth", Value(width - kBodyInset)},
                                             {"DateBottomMargin", Value(1)},
                                             {"AuthorLeftMargin", Value(5)},
                                             {"AuthorBottomMargin", Value(1)},
                                             {"AuthorRightMargin", Value(40)},
                                             {"AuthorWidth", Value(width - 121)},
                                             {"DateWidth", Value(76)}});
    const Value views = Value::dictionary(
        {{"image", Value(ratingImage_)}, {"body", Value(bodyLabel_)}, {"author", Value(authorLabel_)}, {"date", Value(dateLabel_)}});
    contentView()->addConstraints(NSLayoutConstraint::constraintsWithVisualFormat_options_metrics_views(format, 0, metrics, views));
}

void RottenTomatoesCollectionViewCell::updateLayout(bool) {
    const auto& content = contentView();
    // All constraints are added to the content view, even the icon's own height, so this clears
    // the previous pass completely. One added to a subview itself would survive and pile up.
    content->removeConstraints(content->constraints());
    for (const auto& view : content->subviews()) view->setTranslatesAutoresizingMaskIntoConstraints(false);
    // Noted before the early return, so a cell that is too narrow is not tried again until its
    // width changes.
    laidOutWidth_ = bounds().size.width;
    if (laidOutWidth_ < 121) return;  // not sized yet: the widths would be negative
    addConstraintWithFormat("H:|-(RatingImageLeftMargin)-[image(RatingImageWidth)]-(BodyLeftMargin)-[body(BodyWidth)]-(>=BodyRightMargin)-|");
    // Pins the text at both ends: its height is the cell's less 43, which is what
    // heightForWidth_withReview allowed for.
    addConstraintWithFormat("V:|-(BodyTopMargin)-[body]-(BodyBottomMargin)-|");
    addConstraintWithFormat("H:|-(AuthorLeftMargin)-[author(AuthorWidth)]-(AuthorRightMargin)-[date(DateWidth)]|");
    addConstraintWithFormat("V:[author]-(AuthorBottomMargin)-|");
    addConstraintWithFormat("V:[date]-(DateBottomMargin)-|");
    content->addConstraint(NSLayoutConstraint::constraintWithItem_attribute_relatedBy_toItem_attribute_multiplier_constant(
        ratingImage_, NSLayoutAttributeCenterY, NSLayoutRelationEqual, bodyLabel_, NSLayoutAttributeCenterY, 1, 0));
    // The icon's width comes from the horizontal format; this fixes its height as a plain
    // constant, independent of the image's size.
    content->addConstraint(NSLayoutConstraint::constraintWithItem_attribute_relatedBy_toItem_attribute_multiplier_constant(
        ratingImage_, NSLayoutAttributeHeight, NSLayoutRelationEqual, nullptr, NSLayoutAttributeNotAnAttribute, 1, 20));
}

void RottenTomatoesCollectionViewCell::layoutSubviews() {
    // The widths in the constraints follow the cell's; a cell sized after its review was set (or
    // resized) lays out again.
    if (review_ && bounds().size.width != laidOutWidth_) updateLayout(true);
    // Called after the rebuild, so that this same pass already places the views by the new
    // constraints.
    UICollectionViewCell::layoutSubviews();
}
