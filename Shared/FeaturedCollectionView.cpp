/*
 * Hosts the slideshow in the header of a poster grid. The flow layout's header size doubles as the
 * shown or hidden state: showFeaturedArea and hideFeaturedArea switch it, and
 * setFeaturedAreaHeight, run again by each layout pass, adjusts it only while it is not zero. The
 * slideshow and placeholder belong to this view and are moved into whichever header view is
 * dequeued.
 */
#include "FeaturedCollectionView.h"

#include "ObjC/ObjCClass.h"
#include "UIKit/UICollectionViewFlowLayout.h"

OBJC_REGISTER_CLASS(FeaturedCollectionView, MovieSummaryCollectionView)
    .property("featuredSlideshow", [](const FeaturedCollectionView& c) { return Value(c.featuredSlideshow()); })
    .property("headerView", [](const FeaturedCollectionView& c) { return Value(c.headerView()); });

FeaturedCollectionView::FeaturedCollectionView(CGRect frame, CGFloat heightForFeaturedArea,
                                               std::shared_ptr<const NSURL> placeholderUrl)
    : MovieSummaryCollectionView(frame) {
    featuredSlideshow_ = FeaturedSlideshow::create(CGRectZero);
    if (placeholderUrl) {
        placeholder_ = std::make_shared<AsynchronousImageView>(CGRectZero);
        placeholder_->setUrl(std::move(placeholderUrl));
    }
    // The slideshow has no size yet, so the header becomes 0 by 4. Being non-zero, it lets the
    // setFeaturedAreaHeight call below replace it with the real size.
    showFeaturedArea();
    registerClass_forSupplementaryViewOfKind_withReuseIdentifier<UICollectionReusableView>(UICollectionElementKindSectionHeader,
                                                                                         kHeaderViewIdentifier);
    setFeaturedAreaHeight(heightForFeaturedArea);
}

void FeaturedCollectionView::setFeaturedAreaHeight(CGFloat height) {
    const CGRect frame = CGRectMake(0, 0, bounds().size.width, height);
    // Every layout pass comes here: the views are moved only when the frame changes.
    if (featuredSlideshow_->frame() != frame) featuredSlideshow_->setFrame(frame);
    if (placeholder_ && placeholder_->frame() != frame) placeholder_->setFrame(frame);
    // Only a change: a new header size invalidates the layout, and this runs in every layout pass.
    const CGSize header = flowLayout()->headerReferenceSize();
    const CGSize size = featuredSlideshow_->bounds().size;
    // A zero header means the area is hidden; without that test the next layout pass would reopen
    // what hideFeaturedArea closed.
    if ((header.width != 0 || header.height != 0) && (header.width != size.width || header.height != size.height))
        flowLayout()->setHeaderReferenceSize(size);
}

void FeaturedCollectionView::setFeaturedAreaData(const std::vector<std::shared_ptr<FeaturedThumbnail>>& items) {
    featuredSlideshow_->setHidden(false);
    featuredSlideshow_->loadSlideshow(items);
}

void FeaturedCollectionView::showFeaturedArea() {
    featuredSlideshow_->resume();
    const CGSize size = featuredSlideshow_->bounds().size;
    // The extra 4 points keep the header non-zero even for a slideshow of no height, so
    // isFeaturedAreaShown answers true after this call.
    flowLayout()->setHeaderReferenceSize(CGSizeMake(size.width, size.height + 4));
}

void FeaturedCollectionView::hideFeaturedArea() {
    featuredSlideshow_->pause();
    flowLayout()->setHeaderReferenceSize(CGSizeZero);
}

bool FeaturedCollectionView::isFeaturedAreaShown() const {
    const CGSize header = flowLayout()->headerReferenceSize();
    return header.width != 0 || header.height != 0;
}

namespace {

void fadeSlideshow(const std::shared_ptr<FeaturedSlideshow>& slideshow, double duration, CGFloat alpha) {
    // An instant rotation fades nothing: the change applies now, before the fade back in starts.
    if (duration <= 0) {
        slideshow->setAlpha(alpha);
        return;
    }
    // Held weakly, so a fade does not keep the slideshow alive; once it is gone the block does
    // nothing.
    std::weak_ptr<FeaturedSlideshow> weak = slideshow;
    UIView::animateWithDuration_delay_usingSpringWithDamping_initialSpringVelocity_options_animations_completion(
        duration, 0, 1.0, 0, 0,
        [weak, alpha] {
            if (auto s = weak.lock()) s->setAlpha(alpha);
        },
        nullptr);
}

}  // namespace

// These two change only the alpha: the header keeps its size and the slideshow is not paused,
// unlike with hideFeaturedArea.
void FeaturedCollectionView::presentFeatureSlideshow() { fadeSlideshow(featuredSlideshow_, 0.3, 1); }

void FeaturedCollectionView::hideFeatureSlideshowWithDuration(double duration) { fadeSlideshow(featuredSlideshow_, duration, 0); }

UICollectionReusableViewRef FeaturedCollectionView::collectionView_viewForSupplementaryElementOfKind_atIndexPath(
    UICollectionView*, const std::string& kind, const NSIndexPath& path) {
    if (path.item() != 0) return nullptr;
    auto header = dequeueReusableSupplementaryViewOfKind_withReuseIdentifier_forIndexPath(kind, kHeaderViewIdentifier, path);
    headerView_ = header;
    // The placeholder goes in first so that the slideshow lies above it. addSubview takes a view
    // out of its former parent, so both follow the newest header.
    if (placeholder_) header->addSubview(placeholder_);
    header->addSubview(featuredSlideshow_);
    return header;
}

void FeaturedCollectionView::collectionView_didEndDisplayingSupplementaryView_forElementOfKind_atIndexPath(
    UICollectionView*, UICollectionReusableView* view, const std::string&, const NSIndexPath&) {
    // A new header may already have been dequeued when the old one is reported gone; comparing the
    // two keeps the newer one.
    if (view == headerView_.get()) headerView_.reset();
}

void FeaturedCollectionView::scrollViewDidScroll(UIScrollView* scrollView) {
    MovieSummaryCollectionView::scrollViewDidScroll(scrollView);
    if (movieSummaries().empty() || !headerView_) return;
    const CGPoint offset = contentOffset();
    const CGFloat top = contentInset().top;
    // With a top inset of 64 the grid rests at offset -64. Pulled to -100, the header moves to y =
    // -100 + 64 = -36, which is still 64 points below the visible top edge.
    if (offset.y < -top) {
        CGRect frame = headerView_->frame();
        frame.origin = CGPointMake(offset.x, offset.y + top);
        headerView_->setFrame(frame);
    }
}

void FeaturedCollectionView::layoutSubviews() {
    MovieSummaryCollectionView::layoutSubviews();
    // Passing the present height back in picks up a new width, after a rotation for example.
    setFeaturedAreaHeight(featuredSlideshow_->frame().size.height);
}
