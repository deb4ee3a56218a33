#pragma once

#include <memory>

#include "Builder.h"
#include "RottenTomatoes.h"

// Builds a movie's critics' summary and reviews from its parsed review feed.
class RottenTomatoBuilder : public Builder {
public:
    // nullptr when the value is not a dictionary.
    static std::shared_ptr<RottenTomatoes> build(const Value& feed);
};
