#pragma once

#include <memory>
#include <vector>

#include "Builder.h"
#include "Trailer.h"

// The order of a movie's trailers: the later datePosted first; equal dates by title (plain string
// comparison), ascending. A strict weak order, for std::stable_sort.
bool TrailerSortNewestFirst(const Trailer& a, const Trailer& b);

// Builds the trailers of a movie page and chooses their video files for this device.
class TrailerBuilder : public Builder {
public:
    // The trailers that have usable video files, newest first.
    static std::vector<std::shared_ptr<Trailer>> buildTrailers(const Value& trailers);
    // One trailer; nullptr when it is not a dictionary or has no usable video files.
    static std::shared_ptr<Trailer> build(const Value& trailer);
};
