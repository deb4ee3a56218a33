#pragma once

#include <cstdint>

// How a movie list presents its items.
using MovieSummaryCollectionViewStyle = int64_t;
enum : MovieSummaryCollectionViewStyle {
    MovieSummaryCollectionViewStyleGrid = 0,           // vertical poster grid
    MovieSummaryCollectionViewStyleStrip = 1,          // horizontal strip of posters
    MovieSummaryCollectionViewStyleCalendar = 2,       // horizontal strip of calendar posters
    MovieSummaryCollectionViewStyleCalendarStrip = 3,  // the strip's layout with calendar-size posters
    MovieSummaryCollectionViewStyleList = 4,           // list row: small poster, title, metadata, badges
    MovieSummaryCollectionViewStyleLargeList = 5,      // large list row (TV)
};

// Posters laid out by frames (grid, strips) or rows laid out by constraints.
inline bool isGridStyle(MovieSummaryCollectionViewStyle style) { return style >= 0 && style <= 3; }
inline bool isListStyle(MovieSummaryCollectionViewStyle style) {
    return style == MovieSummaryCollectionViewStyleList || style == MovieSummaryCollectionViewStyleLargeList;
}

// What a movie cell shows (a bit mask).
using MovieSummaryCollectionViewOptions = int64_t;
enum : MovieSummaryCollectionViewOptions {
    MovieSummaryCollectionViewOptionReleaseDate = 0x1,   // grid styles
    MovieSummaryCollectionViewOptionCriticsScore = 0x4,
    MovieSummaryCollectionViewOptionOrdinals = 0x8,      // chart position
    MovieSummaryCollectionViewOptionTitle = 0x10,        // and the exclusive badge
    MovieSummaryCollectionViewOptionOnBrivo = 0x20,      // in-store label
    MovieSummaryCollectionViewOptionPreorder = 0x40,
};
