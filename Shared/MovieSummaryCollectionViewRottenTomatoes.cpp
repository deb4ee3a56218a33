/*
 * Fills a small badge with a score text and an icon, in two fixed sizes. The base class only
 * writes into the label and image view; each subclass constructor has to create both before
 * setMovieSummary runs. The iOS variant sets its frames once, while the Orbelle variant works them
 * out again in layoutSubviews, because they depend on the current icon's size.
 */
#include "MovieSummaryCollectionViewRottenTomatoes.h"

#include "MovieSummary.h"
#include "ObjC/ObjCClass.h"
#include "RottenTomatoUtil.h"
#include "Utilities/QVGeometry.h"

// The accessibility layer reads the percentage by name.
OBJC_REGISTER_CLASS(MovieSummaryCollectionViewRottenTomatoes, UIView)
    .property("percentage", &MovieSummaryCollectionViewRottenTomatoes::percentage);
OBJC_REGISTER_CLASS(MovieSummaryCollectionViewRottenTomatoes_iOS, MovieSummaryCollectionViewRottenTomatoes);
OBJC_REGISTER_CLASS(MovieSummaryCollectionViewRottenTomatoes_Orbelle, MovieSummaryCollectionViewRottenTomatoes);

MovieSummaryCollectionViewRottenTomatoes::MovieSummaryCollectionViewRottenTomatoes(CGRect frame) : UIView(frame) {}

void MovieSummaryCollectionViewRottenTomatoes::setMovieSummary(const std::shared_ptr<MovieSummary>& summary) {
    // A null summary leaves the previous text and icon in place, so a reused badge is not blanked
    // by it.
    if (!summary) return;
    percentage_->setText(RottenTomatoUtil::percentStringForRating(summary->rottenTomatoesRating()));
    image_->setImage(RottenTomatoUtil::imageForMovieSummary(summary));
}

MovieSummaryCollectionViewRottenTomatoes_iOS::MovieSummaryCollectionViewRottenTomatoes_iOS()
    : MovieSummaryCollectionViewRottenTomatoes(CGRectMake(0, 0, 40, 12)) {
    // The label spans x from -6 to 28, starting left of the badge to give the text more width, and
    // its right edge stays 2 points short of the icon at 30.
    percentage_ = std::make_shared<UILabel>(CGRectMake(-6, 0, 34, 12));
    percentage_->setTextAlignment(NSTextAlignmentRight);
    addSubview(percentage_);
    image_ = std::make_shared<AsynchronousImageView>(CGRectMake(30, 1, 10, 10));
    image_->setContentMode(UIViewContentModeScaleAspectFit);
    addSubview(image_);
}

MovieSummaryCollectionViewRottenTomatoes_Orbelle::MovieSummaryCollectionViewRottenTomatoes_Orbelle()
    : MovieSummaryCollectionViewRottenTomatoes(CGRectMake(0, 0, 66, 20)) {
    // No frames are given here; layoutSubviews places both views.
    percentage_ = std::make_shared<UILabel>();
    percentage_->setTextAlignment(NSTextAlignmentLeft);
    addSubview(percentage_);
    image_ = std::make_shared<AsynchronousImageView>();
    image_->setContentMode(UIViewContentModeScaleAspectFit);
    addSubview(image_);
}

void MovieSummaryCollectionViewRottenTomatoes_Orbelle::setMovieSummary(const std::shared_ptr<MovieSummary>& summary) {
    MovieSummaryCollectionViewRottenTomatoes::setMovieSummary(summary);
    // The new icon may differ in size from the last, which moves both frames.
    setNeedsLayout();
}

void MovieSummaryCollectionViewRottenTomatoes_Orbelle::layoutSubviews() {
    UIView::layoutSubviews();
    // Without an image the size is zero and the label starts at 5 + 0 + 10 = 15. A 16 x 14 icon
    // sits at y = (20 - 14) / 2 = 3 and pushes the label to x = 31.
    const CGSize icon = image_->image() ? image_->image()->size() : CGSizeZero;
    image_->setFrame(CGRectMake(5, QVRoundToPixel((20 - icon.height) / 2), icon.width, icon.height));
    percentage_->setFrame(CGRectMake(CGRectGetMaxX(image_->frame()) + 10, 0, 66, 20));
}
