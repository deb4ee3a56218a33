#pragma once

#include "InTheatersContainerViewController.h"

// The In Theaters tab's screen on a phone: a selected theater's showtimes open on top of the list.
class InTheatersContainerViewController_iPhone : public InTheatersContainerViewController {
public:
    // Returns to the list (without animation) when something is shown over it, then opens the
    // theater's showtimes.
    void theaterSelected(const std::shared_ptr<Theater>& theater) override;
};
