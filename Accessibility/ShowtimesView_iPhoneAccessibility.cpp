// The phone's list of a movie's theaters (the place and day row first): its rows are tagged.
#include "PJAXShowtimesRowTagging.h"

QVAX_SAFE_CATEGORY(ShowtimesView_iPhoneAccessibility, "ShowtimesView_iPhone") { PJAXTagShowtimesRows(category); }
