#pragma once

#include "InTheatersContainerViewController.h"

// The In Theaters tab's screen on a phone: a selected theater's showtimes open on top of the lists.
class InTheatersContainerViewController_iPhone : public InTheatersContainerViewController {
public:
    // Returns to the lists (without animation) when something is shown over them, then opens the
    // theater's showtimes.
    void theaterSelected(const std::shared_ptr<Theater>& theater) override;

protected:
    std::shared_ptr<InTheatersBaseTheaterListViewController> createTheaterViewController() override;
    std::shared_ptr<InTheatersBaseMovieListViewController> createMovieViewController() override;
};
