#pragma once

#include <memory>

#include "PlaceholderViewController.h"

class Theater;

// The In Theaters tab's screen. The deep link to a theater's showtimes selects a theater here.
class InTheatersContainerViewController : public PlaceholderViewController {
public:
    // The base screen does nothing; the device screens show the theater's showtimes.
    virtual void theaterSelected(const std::shared_ptr<Theater>& theater);
};
