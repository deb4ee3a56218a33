/*
 * Shows a centred "read more" button below the reviews that opens the movie's review page. The
 * button gets its size once, in the constructor, and each layout pass only moves it. A tap looks
 * the address up in the current movie, so reviews that arrive after setMovie are still found.
 */
#include "RottenTomatoesCollectionFooterView.h"

#include "AppDelegate_Shared.h"
#include "Foundation/NSBundle.h"
#include "Movie.h"
#include "ObjC/ObjCClass.h"
#include "RottenTomatoesViewController.h"
#include "RottenTomatoes.h"
#include "UIKit/UIFont.h"
#include "UIKit/UIImage.h"

OBJC_REGISTER_CLASS(RottenTomatoesCollectionFooterView, UICollectionReusableView);

RottenTomatoesCollectionFooterView::RottenTomatoesCollectionFooterView(CGRect frame) : UICollectionReusableView(frame) {
    // The chevron follows the title (a right-side button), so no image insets are needed to move it there.
    readMoreButton_ = PJRightSideButton::buttonWithType(UIButtonTypeSystem);
    readMoreButton_->setTitle_forState(NSBundle::mainBundle()->localizedStringForKey_value_table("RottenTomatoesReadMoreOnRotten", "", ""),
                                       UIControlStateNormal);
    readMoreButton_->setImage_forState(UIImage::imageNamed("chevron_9"), UIControlStateNormal);
    readMoreButton_->titleLabel()->setFont(UIFont::systemFontOfSize(12));
    readMoreButton_->addTarget_action_forControlEvents(
        this, "readMoreTapped:", [this](UIControl&, UIEvent*) { readMoreTapped(); }, UIControlEventTouchUpInside);
    // Seven points above and below make the button, and so its touch area, 14 points taller than
    // its content.
    readMoreButton_->setContentEdgeInsets(UIEdgeInsets{7, 0, 7, 0});
    addSubview(readMoreButton_);
    // Comes after title, image, font and insets, since the size depends on all of them and
    // layoutSubviews reuses it.
    readMoreButton_->sizeToFit();
}

void RottenTomatoesCollectionFooterView::setMovie(std::shared_ptr<Movie> movie) {
    // A null movie is ignored, so the previous one stays in use.
    if (movie) movie_ = std::move(movie);
}

void RottenTomatoesCollectionFooterView::layoutSubviews() {
    UICollectionReusableView::layoutSubviews();
    const CGSize size = readMoreButton_->frame().size;
    // Centred, then shifted left by half the horizontal margin. With a width of 320, a button of
    // 120 and a margin of 20, x is 160 - 60 - 10 = 90.
    readMoreButton_->setFrame(CGRectMake(bounds().size.width * 0.5 - size.width * 0.5 - RottenTomatoesViewController::horizontalMargin() * 0.5,
                                         10, size.width, size.height));
}

void RottenTomatoesCollectionFooterView::readMoreTapped() {
    // Without a movie, a summary or a page address the tap does nothing.
    if (!movie_ || !movie_->tomatoes() || !movie_->tomatoes()->rtUrlString()) return;
    AppDelegate_Shared::openURL(NSURL::URLWithString(*movie_->tomatoes()->rtUrlString()));
}
