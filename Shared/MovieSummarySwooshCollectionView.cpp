/*
 * Sizes a horizontal movie strip to its content. Both constructors fix the strip style, and the
 * height is measured for that same style. Setting movies measures them first, resizes the frame,
 * then passes the list to the base class.
 */
#include "MovieSummarySwooshCollectionView.h"

#include <algorithm>

#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(MovieSummarySwooshCollectionView, MovieSummaryCollectionView);

MovieSummarySwooshCollectionView::MovieSummarySwooshCollectionView(CGRect frame) : MovieSummaryCollectionView(frame) {
    setStyle(MovieSummaryCollectionViewStyleStrip);
}

MovieSummarySwooshCollectionView::MovieSummarySwooshCollectionView(CGRect frame, UICollectionViewFlowLayoutRef layout)
    : MovieSummaryCollectionView(frame, std::move(layout)) {
    setStyle(MovieSummaryCollectionViewStyleStrip);
}

void MovieSummarySwooshCollectionView::setMovieSummaries(std::vector<std::shared_ptr<MovieSummary>> summaries) {
    // Measured before the vector is moved away below, and with the options in force now, so
    // options should be set before the movies.
    const CGFloat height = heightForSummaries_withOptions(summaries, options());
    if (height > 1) {
        CGRect f = frame();
        f.size.height = height;
        setFrame(f);
    }
    MovieSummaryCollectionView::setMovieSummaries(std::move(summaries));
}

CGFloat MovieSummarySwooshCollectionView::heightForSummaries_withOptions(
    const std::vector<std::shared_ptr<MovieSummary>>& summaries, MovieSummaryCollectionViewOptions options) {
    if (summaries.empty()) return 1;
    CGFloat height = 0;
    for (const auto& summary : summaries)
        height = std::max(height, MovieSummaryCollectionViewCell::heightForSummary_withStyle_withOptions(
                                      summary.get(), MovieSummaryCollectionViewStyleStrip, options));
    // Cells of 180 and 200 points give 200 + 5 = 205.
    return height + 5;
}
