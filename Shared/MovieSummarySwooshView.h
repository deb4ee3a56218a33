#pragma once

#include <memory>
#include <vector>

#include "BaseSwooshView.h"
#include "MovieSummarySwooshCollectionView.h"
#include "UIKit/UITapGestureRecognizer.h"

// A titled strip of movies (the favourites screens' strips): the strip's height follows its
// tallest movie, plus the title's 27 points. Make it with BaseSwooshView::create<MovieSummarySwooshView>(frame, title).
class MovieSummarySwooshView : public BaseSwooshView {
public:
    MovieSummarySwooshView(CGRect frame, std::string title) : BaseSwooshView(frame, std::move(title)) {}

    std::shared_ptr<MovieSummarySwooshCollectionView> movieCollectionView() const {
        return std::static_pointer_cast<MovieSummarySwooshCollectionView>(collectionView());
    }
    // Stored only: a slot for a remote's play button.
    const std::shared_ptr<UITapGestureRecognizer>& playButtonRecognizer() const { return playButtonRecognizer_; }
    void setPlayButtonRecognizer(std::shared_ptr<UITapGestureRecognizer> r) { playButtonRecognizer_ = std::move(r); }

    void setMovieSummaries(const std::vector<std::shared_ptr<MovieSummary>>& summaries);
    static CGFloat heightForSummaries_withOptions(const std::vector<std::shared_ptr<MovieSummary>>& summaries,
                                                  MovieSummaryCollectionViewOptions options);

protected:
    UICollectionViewRef createCollectionView() override;

private:
    void _adjustHeight();
    std::shared_ptr<UITapGestureRecognizer> playButtonRecognizer_;
};
