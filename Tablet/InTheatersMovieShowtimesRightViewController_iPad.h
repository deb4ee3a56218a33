#pragma once

#include <memory>

#include "ShowtimesView_iPad.h"
#include "Theater.h"
#include "UIKit/UIViewController.h"

class MovieSummary;
class UINavigationController;

// The tablet In Theaters right pane for a movie: its header, then every listed theater that shows it
// on the chosen day, with the showtimes. The movie page opens on the navigation controller given
// (the tab's, over the whole split view).
class InTheatersMovieShowtimesRightViewController_iPad : public UIViewController {
public:
    InTheatersMovieShowtimesRightViewController_iPad(std::shared_ptr<MovieSummary> movie, Theaters theaters);

    const std::shared_ptr<MovieSummary>& movie() const { return movie_; }
    const std::shared_ptr<ShowtimesView_iPad>& showtimes() { return (void)view(), showtimes_; }
    std::shared_ptr<UINavigationController> navControllerForOpeningMovies() const { return navControllerForOpeningMovies_.lock(); }
    void setNavControllerForOpeningMovies(const std::shared_ptr<UINavigationController>& navigation);

    void viewDidLoad() override;
    void didRotateFromInterfaceOrientation(UIInterfaceOrientation from) override;

private:
    std::shared_ptr<MovieSummary> movie_;
    Theaters theaters_;
    std::shared_ptr<ShowtimesView_iPad> showtimes_;
    std::weak_ptr<UINavigationController> navControllerForOpeningMovies_;
};
