// A movie's theaters and their showtimes: its rows are tagged.
#include "PJAXShowtimesRowTagging.h"

QVAX_SAFE_CATEGORY(ShowtimesViewAccessibility, "ShowtimesView") { PJAXTagShowtimesRows(category); }
