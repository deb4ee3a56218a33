/*
 * Keeps the featured slideshow and its placeholder in one centred frame of fixed width, and passes
 * scrolling on to the base class only when there are movies.
 */
#include "FeaturedCollectionView_iPhone.h"

#include <algorithm>

#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(FeaturedCollectionView_iPhone, FeaturedCollectionView);

void FeaturedCollectionView_iPhone::setFeaturedAreaHeight(CGFloat height) {
    // At a width of 375 the left edge is (375 - 320) / 2 = 27.5; on a view narrower than 320 it
    // stays at 0 instead of going negative.
    const CGRect frame =
        CGRectMake(std::max((bounds().size.width - kSlideshowWidth) / 2, CGFloat(0)), 0, kSlideshowWidth, height);
    // Every layout pass comes here: the views are moved only when the frame changes.
    if (featuredSlideshow()->frame() != frame) featuredSlideshow()->setFrame(frame);
    if (featuredSlideshowPlaceholder() && featuredSlideshowPlaceholder()->frame() != frame)
        featuredSlideshowPlaceholder()->setFrame(frame);
}

void FeaturedCollectionView_iPhone::scrollViewDidScroll(UIScrollView* scrollView) {
    if (!movieSummaries().empty()) FeaturedCollectionView::scrollViewDidScroll(scrollView);
}
