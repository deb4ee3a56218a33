#pragma once

#include <memory>

#include "InTheatersMovieListCollectionView_iPhone.h"
#include "InTheatersMovieListViewController_iOS.h"

// The phone's movie list: the no-location prompt in the header, the separator only under a list
// with movies, and the spinner only while movies are still to come.
class InTheatersMovieListViewController_iPhone : public InTheatersMovieListViewController_iOS {
public:
    std::shared_ptr<InTheatersMovieListCollectionView_iPhone> phoneListView();
    void setTheaters_andMovieSummaries(const std::optional<Theaters>& theaters, const Summaries& summaries) override;

protected:
    MovieSummaryCollectionViewRef createCollectionView() override;
};
