#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Program/Tour.h"
#include "TrailersViewSection.h"

class TrailersViewController;

// The tour's stops on movie pages, for the device the program runs as: each section of a movie from
// the content host (on a tablet the details in both orientations), its gallery, and the critic reviews
// of a movie with some and of one without.
std::vector<Tour::Stop> moviePageTourStops();

// Opens the movie's page at a section in the featured tab, as a poster tap does, and waits for it
// to fill; nullptr with the reason in `error` when it does not.
std::shared_ptr<TrailersViewController> tourOpenMoviePage(AppDelegate_Shared& delegate, HeadlessHost& host,
                                                          const std::string& uid, TrailersViewSection section,
                                                          std::string* error);
