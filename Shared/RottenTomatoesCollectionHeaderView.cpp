/*
 * Fills the header above a movie's reviews with the score icon, the score and a summary of the
 * ratings, and words the icon and score for a screen reader. The constructor only creates the
 * three views and adds them; setMovie stores the movie, fills the views from it and then rebuilds
 * the constraints. The text builders read the stored movie instead of taking one, so it has to be
 * in place before they run. The collection view hands the same header out again, so each setMovie
 * with a movie must overwrite all that the last one set.
 */
#include "RottenTomatoesCollectionHeaderView.h"

#include "AppDelegate_Shared.h"
#include "Foundation/NSBundle.h"
#include "Foundation/NSString.h"
#include "Movie.h"
#include "ObjC/ObjCClass.h"
#include "RottenTomatoUtil.h"
#include "RottenTomatoes.h"
#include "UIColor+PJTheme.h"
#include "UIKit/NSLayoutConstraint.h"
#include "UIKit/NSParagraphStyle.h"
#include "UIKit/UIFont.h"
#include "Utilities/QVDevicePredicates.h"

OBJC_REGISTER_CLASS(RottenTomatoesCollectionHeaderView, UICollectionReusableView);

namespace {
// The label and value runs of the summary are built with one shared paragraph style, so they keep
// the same alignment and line height and differ in colour alone.
NSAttributes textAttributes(UIFontRef font, UIColorRef color, const std::shared_ptr<NSParagraphStyle>& style) {
    NSAttributes a;
    a.set(NSFontAttributeName, Value(std::move(font)));
    a.set(NSForegroundColorAttributeName, Value(std::move(color)));
    a.set(NSParagraphStyleAttributeName, Value(style));
    return a;
}

// What the score icon shows, in words: the verdict, or nothing without a score.
std::string spokenVerdict(const std::shared_ptr<RottenTomatoes>& tomatoes) {
    // An empty answer is meaningful: setMovie takes it as the sign to hide the button from the
    // screen reader.
    if (!tomatoes) return {};
    // Asked before the percentage, because a certified movie would otherwise get the plain fresh
    // wording as soon as its percentage reached the threshold.
    if (tomatoes->isCertifiedFresh()) return NSLocalizedString("RottenTomatoesCertifiedFreshVerdict");
    if (tomatoes->percentage() <= 0) return {};
    return NSLocalizedString(tomatoes->percentage() >= RottenTomatoUtil::kFreshThreshold ? "RottenTomatoesFreshVerdict"
                                                                                        : "RottenTomatoesRottenVerdict");
}
// The score as one line, worded as every critics' score is read ("Critics' score 74%"), not the
// two lines drawn; empty (the drawn text is read) when the accessibility table lacks the wording.
std::string spokenScore(const std::shared_ptr<RottenTomatoes>& tomatoes) {
    const std::string format = NSBundle::mainBundle()->localizedStringForKey_value_table("rotten.tomatoe.label", {}, "PJAccessibility");
    // A bundle lookup without an entry gives back the key itself when no default is passed, so
    // getting the key counts as missing wording, just as an empty string does.
    if (format.empty() || format == "rotten.tomatoe.label") return {};
    return NSString::stringWithFormat(format, RottenTomatoUtil::percentStringForRating(tomatoes ? tomatoes->percentage() : 0));
}
}  // namespace

RottenTomatoesCollectionHeaderView::RottenTomatoesCollectionHeaderView(CGRect frame) : UICollectionReusableView(frame) {
    ratingImageButton_ = UIButton::buttonWithType(UIButtonTypeCustom);
    // The closure holds a bare pointer to the view, so it does not itself keep the header alive
    // through a button the header owns.
    ratingImageButton_->addTarget_action_forControlEvents(
        this, "imageButtonTapped:", [this](UIControl&, UIEvent*) { imageButtonTapped(); }, UIControlEventTouchUpInside);
    scoreLabel_ = std::make_shared<UILabel>(CGRectZero);
    scoreLabel_->setNumberOfLines(2);
    scoreLabel_->setTextAlignment(NSTextAlignmentCenter);
    ratingSummaryLabel_ = std::make_shared<UILabel>(CGRectZero);
    ratingSummaryLabel_->setNumberOfLines(3);
    ratingSummaryLabel_->setTextAlignment(NSTextAlignmentLeft);
    addSubview(ratingImageButton_);
    addSubview(scoreLabel_);
    addSubview(ratingSummaryLabel_);
}

void RottenTomatoesCollectionHeaderView::setMovie(std::shared_ptr<Movie> movie) {
    // The earlier movie, texts and constraints all stay as they were.
    if (!movie) return;
    // Stored first, because both attributed text builders below read movie_.
    movie_ = std::move(movie);
    ratingImageButton_->setImage_forState(RottenTomatoUtil::giantImageForRottenTomatoes(movie_->tomatoes()), UIControlStateNormal);
    // The icon is all the button shows: a screen reader speaks its verdict and where a tap leads.
    const std::string verdict = spokenVerdict(movie_->tomatoes());
    // Label, hint and element flag are all set on each call, even when the verdict is empty;
    // otherwise a reused header would go on speaking the verdict of the movie before.
    ratingImageButton_->setAccessibilityLabel(verdict);
    ratingImageButton_->setAccessibilityHint(verdict.empty() ? std::string() : NSLocalizedString("RottenTomatoesIconHint"));
    ratingImageButton_->setIsAccessibilityElement(!verdict.empty());
    scoreLabel_->setAttributedText(attributedTextForScore());
    scoreLabel_->setAccessibilityLabel(spokenScore(movie_->tomatoes()));
    ratingSummaryLabel_->setAttributedText(attributedTextForRatingSummary());
    updateLayout(true);
}

// Safe to call before a movie is set: a missing movie and a movie without ratings both give the
// text for 0 percent.
std::shared_ptr<NSAttributedString> RottenTomatoesCollectionHeaderView::attributedTextForScore() const {
    const auto tomatoes = movie_ ? movie_->tomatoes() : nullptr;
    auto big = NSParagraphStyle::defaultParagraphStyle()->mutableCopy();
    big->setAlignment(NSTextAlignmentCenter);
    // Caps the line at the font's own size, tighter than the system font's natural line height, so
    // that the percentage and the caption sit close together.
    big->setMaximumLineHeight(25);
    // A copy, so it keeps the centring while its lower cap of 9 leaves the percentage's style at
    // 25.
    auto small = big->mutableCopy();
    small->setMaximumLineHeight(9);
    auto text = std::make_shared<NSAttributedString>(RottenTomatoUtil::percentStringForRating(tomatoes ? tomatoes->percentage() : 0),
                                                     textAttributes(UIFont::systemFontOfSize(25), UIColor_PJTheme::colorForMainText(), big));
    // Neither a space nor a line break is added between the two parts here; the second line has to
    // come from the strings or from the label's wrapping.
    text->appendAttributedString(NSAttributedString(
        NSLocalizedString("RottenTomatoesTopCritics"), textAttributes(UIFont::systemFontOfSize(10), UIColor_PJTheme::colorForSubtitleText(), small)));
    return text;
}

std::shared_ptr<NSAttributedString> RottenTomatoesCollectionHeaderView::attributedTextForRatingSummary() const {
    const auto tomatoes = movie_ ? movie_->tomatoes() : nullptr;
    auto style = NSParagraphStyle::defaultParagraphStyle()->mutableCopy();
    style->setAlignment(NSTextAlignmentLeft);
    style->setMinimumLineHeight(16);
    const NSAttributes label = textAttributes(UIFont::systemFontOfSize(12), UIColor_PJTheme::colorForSubtitleText(), style);
    const NSAttributes value = textAttributes(UIFont::systemFontOfSize(12), UIColor_PJTheme::colorForPosterText(), style);
    // Looked up once and used for three counts. Each call passes a single 32-bit integer, so a
    // translation needs one placeholder that matches it. Spacing around the number also has to
    // come from the strings, as none is added here.
    const std::string countFormat = NSLocalizedString("RottenTomatoesAppendRatingFormat");
    auto count = [&](int32_t n) { return NSString::stringWithFormat(countFormat, n); };
    auto text = std::make_shared<NSAttributedString>(NSLocalizedString("RottenTomatoesAverageRating"), label);
    // One decimal after a leading space: an average of 7.38 is drawn as " 7.4/10", and missing
    // ratings as " 0.0/10".
    text->appendAttributedString(NSAttributedString(NSString::stringWithFormat(" %.1lf/10", double(tomatoes ? tomatoes->averageRating() : 0)), value));
    text->appendAttributedString(NSAttributedString(NSLocalizedString("RottenTomatoesReviewsCounted"), label));
    text->appendAttributedString(NSAttributedString(count(tomatoes ? tomatoes->totalReviewNum() : 0), value));
    text->appendAttributedString(NSAttributedString(NSLocalizedString("RottenTomatoesFresh"), label));
    text->appendAttributedString(NSAttributedString(count(tomatoes ? tomatoes->freshReviewNum() : 0), value));
    text->appendAttributedString(NSAttributedString(NSLocalizedString("RottenTomatoesRotten"), label));
    text->appendAttributedString(NSAttributedString(count(tomatoes ? tomatoes->rottenReviewNum() : 0), value));
    return text;
}

CGFloat RottenTomatoesCollectionHeaderView::ratingImageLeftMargin() { return isPad() ? 30 : 25; }

// A format can use just the metric and view names listed in these two tables, so a new name in
// updateLayout needs its entry here too.
void RottenTomatoesCollectionHeaderView::addConstraintWithFormat(const std::string& format) {
    const Value metrics = Value::dictionary({{"ImageLeftMargin", Value(ratingImageLeftMargin())},
                                             {"ScoreLeftMargin", Value(15)},
                                             {"RatingSummaryTopMargin", Value(23)},
                                             {"RatingSummaryLeftMargin", Value(30)}});
    const Value views = Value::dictionary(
        {{"imageButton", Value(ratingImageButton_)}, {"score", Value(scoreLabel_)}, {"ratingSummary", Value(ratingSummaryLabel_)}});
    addConstraints(NSLayoutConstraint::constraintsWithVisualFormat_options_metrics_views(format, 0, metrics, views));
}

// The flag is ignored; each call rebuilds the whole set of constraints.
void RottenTomatoesCollectionHeaderView::updateLayout(bool) {
    // setMovie runs again on a reused header, and without this the constraints would pile up with
    // each movie.
    removeConstraints(constraints());
    // Otherwise the autoresizing masks would be turned into constraints of their own and conflict
    // with the ones added below.
    for (const auto& view : subviews()) view->setTranslatesAutoresizingMaskIntoConstraints(false);
    addConstraintWithFormat("V:|-(RatingSummaryTopMargin)-[ratingSummary]");
    // No widths are given, so each view takes the width of its content and pushes the next one to
    // the right.
    addConstraintWithFormat("H:|-(ImageLeftMargin)-[imageButton]-(ScoreLeftMargin)-[score]-(RatingSummaryLeftMargin)-[ratingSummary]");
    // Just the summary is tied to the header's top; the score hangs on its centre and the icon on
    // the score's. With a summary of three 16 point lines the centre lies at 23 + 24 = 47, and the
    // score and icon are centred at 49.
    addConstraint(NSLayoutConstraint::constraintWithItem_attribute_relatedBy_toItem_attribute_multiplier_constant(
        scoreLabel_, NSLayoutAttributeCenterY, NSLayoutRelationEqual, ratingSummaryLabel_, NSLayoutAttributeCenterY, 1, 2));
    addConstraint(NSLayoutConstraint::constraintWithItem_attribute_relatedBy_toItem_attribute_multiplier_constant(
        ratingImageButton_, NSLayoutAttributeCenterY, NSLayoutRelationEqual, scoreLabel_, NSLayoutAttributeCenterY, 1, 0));
}

void RottenTomatoesCollectionHeaderView::imageButtonTapped() {
    // Tested from the outside in, since each step is dereferenced by the next. Without an address
    // the tap does nothing.
    if (!movie_ || !movie_->tomatoes() || !movie_->tomatoes()->rtUrlString()) return;
    AppDelegate_Shared::openURL(NSURL::URLWithString(*movie_->tomatoes()->rtUrlString()));
}
