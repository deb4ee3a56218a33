#pragma once

#include <memory>
#include <vector>

#include "MovieSummaryCollectionViewController.h"
#include "TheaterShowtimesCollectionView.h"

class MovieShowing;
class Theater;

// The movies one theater shows on the chosen day, a row each with its showtime timeline. A new
// theater object (the same theater with a new day's showings) refreshes it; every row starts
// closed again. Main thread only.
class TheaterShowtimesViewController : public MovieSummaryCollectionViewController {
public:
    explicit TheaterShowtimesViewController(std::shared_ptr<Theater> theater);

    const std::shared_ptr<Theater>& theater() const { return theater_; }
    virtual void setTheater(std::shared_ptr<Theater> theater);
    // One row per movie (its showings gathered), favourite movies first, then by title.
    virtual void setMovieShowings(const std::vector<std::shared_ptr<MovieShowing>>& showings);
    std::shared_ptr<TheaterShowtimesCollectionView> theaterCollectionView();

    void loadView() override;

protected:
    MovieSummaryCollectionViewRef createCollectionView() override;

private:
    std::shared_ptr<Theater> theater_;
};
