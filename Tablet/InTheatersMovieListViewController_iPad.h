#pragma once

#include <map>
#include <memory>
#include <string>

#include "InTheatersMovieListViewController_iOS.h"

// The tablet's movie list: keeps one movie selected (the right pane shows its showtimes) and, for
// each movie, the listed theaters reduced to that movie's showings.
class InTheatersMovieListViewController_iPad : public InTheatersMovieListViewController_iOS {
public:
    // Movie uid to (theater uid to a copy of the theater holding only that movie's showings). The
    // copies share the original showings, whose back-pointers stay on the listed theaters; the
    // list keeps those theaters, so the back-pointers stay good.
    using TheaterCopies = std::map<std::string, std::shared_ptr<Theater>>;
    using MovieTheatersMap = std::map<std::string, TheaterCopies>;

    InTheatersMovieListViewController_iPad();

    const MovieTheatersMap& movieSummaryToTheatersMap() const { return movieSummaryToTheatersMap_; }
    static MovieTheatersMap buildMovieSummaryToTheatersMap(const Theaters& theaters);

    void setTheaters_andMovieSummaries(const std::optional<Theaters>& theaters, const Summaries& summaries) override;
    // Selects the current selection again, or the first movie, and tells the selection delegate.
    void selectMovie();
    void viewDidAppear(bool animated) override;

private:
    MovieTheatersMap movieSummaryToTheatersMap_;
    std::optional<Theaters> theaters_;
};
