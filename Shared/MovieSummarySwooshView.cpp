/*
 * Keeps a titled strip as tall as its content. Movies go to the inner strip, which resizes itself,
 * and this view then takes its height from the result.
 */
#include "MovieSummarySwooshView.h"

#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(MovieSummarySwooshView, BaseSwooshView);

UICollectionViewRef MovieSummarySwooshView::createCollectionView() {
    return MovieSummaryCollectionView::create<MovieSummarySwooshCollectionView>(CGRectZero);
}

void MovieSummarySwooshView::setMovieSummaries(const std::vector<std::shared_ptr<MovieSummary>>& summaries) {
    movieCollectionView()->setMovieSummaries(summaries);
    // Must follow the call above, since it reads the height the strip has just taken.
    _adjustHeight();
}

void MovieSummarySwooshView::_adjustHeight() {
    CGRect f = frame();
    f.size.height = collectionView()->bounds().size.height + kCollectionViewTop;
    setFrame(f);
}

CGFloat MovieSummarySwooshView::heightForSummaries_withOptions(const std::vector<std::shared_ptr<MovieSummary>>& summaries,
                                                               MovieSummaryCollectionViewOptions options) {
    // For no movies this is 1 plus the top offset.
    return MovieSummarySwooshCollectionView::heightForSummaries_withOptions(summaries, options) + kCollectionViewTop;
}
