#pragma once

#include <string>
#include <vector>

#include "Program/Tour.h"

class CalendarViewController;
class UIViewController;

// The Favorites and Calendar tabs' stops of the tour: favourite theaters (with their movie strips)
// and favourite movies added through the favourites store, both segments, editing with its delete
// controls and badges, the empty state (the tab over an empty store of its own);
// then the release calendar at the current week and filtered by a genre.
std::vector<Tour::Stop> favoritesTourStops();

// Lets the release calendar arrive (its data, then the posters in view) before a picture is taken:
// the screen asks for it when it first appears and shows its spinner only after a delay, so a picture
// taken at once would be blank. False, with the reason, when the calendar does not come.
bool waitForCalendar(CalendarViewController& screen, HeadlessHost& host, std::string* error);
// The same for a tab's root screen whose content arrives after the tab opens; true at once for others.
bool waitForTabContent(UIViewController& screen, HeadlessHost& host, std::string* error);
