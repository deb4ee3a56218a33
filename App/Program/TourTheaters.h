#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Program/Tour.h"

class AppDelegate_Shared;
class HeadlessHost;
class InTheatersContainerViewController;
class InTheatersTheaterListViewController_iOS;
class UINavigationController;

// The theater screens' stops of the tour, with the device at a sample town: the In Theaters lists
// under the open location bar and its map, the movies, a place searched by postal code, a
// theater's showtimes and (phone) its details, and the prompt shown while no place is known.
std::vector<Tour::Stop> theaterTourStops();

// What the theater stops and their neighbours share.
namespace tour_theaters {
// The In Theaters tab selected and back at its root; nullptr when the tab is missing.
std::shared_ptr<UINavigationController> inTheatersTab(AppDelegate_Shared& delegate);
// The container holding the lists: the tab's own on a phone, the left pane's on a tablet.
std::shared_ptr<InTheatersContainerViewController> listsOf(AppDelegate_Shared& delegate);
std::shared_ptr<InTheatersTheaterListViewController_iOS> theaterList(AppDelegate_Shared& delegate);
// Puts the device at the sample town with location use allowed and waits for its theaters.
bool atSampleTown(AppDelegate_Shared& delegate, HeadlessHost& host, std::string* error);
void showSegment(AppDelegate_Shared& delegate, long segment);
}  // namespace tour_theaters
