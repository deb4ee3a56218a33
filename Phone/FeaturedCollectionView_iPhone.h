#pragma once

#include "FeaturedCollectionView.h"

// The phone's featured grid: the slideshow is 320 points wide, centred, and the header keeps the size
// the featured area gave it. An empty list scrolls the header with the content.
class FeaturedCollectionView_iPhone : public FeaturedCollectionView {
public:
    static constexpr CGFloat kSlideshowWidth = 320;

    using FeaturedCollectionView::FeaturedCollectionView;

    void setFeaturedAreaHeight(CGFloat height) override;
    void scrollViewDidScroll(UIScrollView* scrollView) override;
};
