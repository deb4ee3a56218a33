// The tablet's list of a movie's theaters (the movie's own row first): its rows are tagged.
#include "PJAXShowtimesRowTagging.h"

QVAX_SAFE_CATEGORY(ShowtimesView_iPadAccessibility, "ShowtimesView_iPad") { PJAXTagShowtimesRows(category); }
