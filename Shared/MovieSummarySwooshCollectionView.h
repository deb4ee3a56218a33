#pragma once

#include <memory>
#include <vector>

#include "MovieSummaryCollectionView.h"

// A horizontal strip of movies that takes the height of its tallest cell (plus 5) when it holds
// any. Make it with MovieSummaryCollectionView::create<MovieSummarySwooshCollectionView>(frame).
class MovieSummarySwooshCollectionView : public MovieSummaryCollectionView {
public:
    explicit MovieSummarySwooshCollectionView(CGRect frame = CGRectZero);
    // With a flow layout of a subclass's own.
    MovieSummarySwooshCollectionView(CGRect frame, UICollectionViewFlowLayoutRef layout);

    // Takes the strip's height for the list (a height of 1, for no movies, leaves the frame alone).
    void setMovieSummaries(std::vector<std::shared_ptr<MovieSummary>> summaries);
    // The tallest strip cell for the summaries and options, plus 5; 1 for none.
    static CGFloat heightForSummaries_withOptions(const std::vector<std::shared_ptr<MovieSummary>>& summaries,
                                                  MovieSummaryCollectionViewOptions options);
};
