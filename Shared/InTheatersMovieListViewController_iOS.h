#pragma once

#include <memory>

#include "InTheatersBaseMovieListViewController.h"
#include "InTheatersMovieListCollectionView.h"

// The movie list under the location bar, day picker and map of the listed theaters.
class InTheatersMovieListViewController_iOS : public InTheatersBaseMovieListViewController {
public:
    std::shared_ptr<InTheatersMovieListCollectionView> movieListView();
    void setTheaters_andMovieSummaries(const std::optional<Theaters>& theaters, const Summaries& summaries) override;

protected:
    MovieSummaryCollectionViewRef createCollectionView() override;
};
