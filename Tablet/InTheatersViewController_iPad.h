#pragma once

#include "InTheatersContainerViewController.h"

// The In Theaters tab's screen on a tablet: a selected theater's showtimes fill its right pane.
class InTheatersViewController_iPad : public InTheatersContainerViewController {
public:
    // Shows the theater's showtimes unless that theater is already the selected one.
    void theaterSelected(const std::shared_ptr<Theater>& theater) override;
    const std::shared_ptr<Theater>& selectedTheater() const { return selectedTheater_; }

private:
    std::shared_ptr<Theater> selectedTheater_;
};
