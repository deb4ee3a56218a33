#pragma once

#include <cstdint>

// The section at which a movie page opens.
enum TrailersViewSection : int64_t {
    TrailersViewSectionDetails = 0,
    TrailersViewSectionRelated = 1,
    // The related section, then the movie's store page opens over it.
    TrailersViewSectionRelatedOpenStore = 2,
    TrailersViewSectionShowtimes = 3,
};
