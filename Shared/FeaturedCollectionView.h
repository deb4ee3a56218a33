#pragma once

#include <memory>
#include <vector>

#include "AsynchronousImageView.h"
#include "FeaturedSlideshow.h"
#include "MovieSummaryCollectionView.h"

// The featured screen's poster grid with the slideshow as its section header: shown (and running)
// for the just-added list, a header of zero size (and paused) for any other list. When the user
// pulls the grid down past its top the header stays pinned to the top edge. An optional placeholder
// image sits under the slideshow in the same slot. Main thread only.
class FeaturedCollectionView : public MovieSummaryCollectionView {
public:
    static constexpr const char* kHeaderViewIdentifier = "HeaderViewIdentifier";

    // Make it with MovieSummaryCollectionView::create<FeaturedCollectionView>(frame, height, placeholderUrl).
    FeaturedCollectionView(CGRect frame, CGFloat heightForFeaturedArea, std::shared_ptr<const NSURL> placeholderUrl);

    const std::shared_ptr<UICollectionReusableView>& headerView() const { return headerView_; }
    const std::shared_ptr<FeaturedSlideshow>& featuredSlideshow() const { return featuredSlideshow_; }
    const std::shared_ptr<AsynchronousImageView>& featuredSlideshowPlaceholder() const { return placeholder_; }

    // The slideshow's (and placeholder's) frame: the full width at that height.
    virtual void setFeaturedAreaHeight(CGFloat height);
    // Shows the slideshow and loads the items.
    void setFeaturedAreaData(const std::vector<std::shared_ptr<FeaturedThumbnail>>& items);
    void showFeaturedArea();
    void hideFeaturedArea();
    bool isFeaturedAreaShown() const;
    void presentFeatureSlideshow();
    void hideFeatureSlideshowWithDuration(double duration);

    UICollectionReusableViewRef collectionView_viewForSupplementaryElementOfKind_atIndexPath(UICollectionView*,
                                                                                           const std::string& kind,
                                                                                           const NSIndexPath& path) override;
    void collectionView_didEndDisplayingSupplementaryView_forElementOfKind_atIndexPath(UICollectionView*,
                                                                                     UICollectionReusableView* view,
                                                                                     const std::string& kind,
                                                                                     const NSIndexPath& path) override;
    void scrollViewDidScroll(UIScrollView* scrollView) override;
    void layoutSubviews() override;

private:
    std::shared_ptr<UICollectionReusableView> headerView_;
    std::shared_ptr<FeaturedSlideshow> featuredSlideshow_;
    std::shared_ptr<AsynchronousImageView> placeholder_;
};
