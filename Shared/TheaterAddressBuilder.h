#pragma once

#include <memory>

#include "Builder.h"
#include "TheaterAddress.h"

// Builds a theater's address from a theater object of the theaters document: "lat" and "long" (texts
// of degrees) and the "address" object ("street", "street_ext", "city", "state", "postal_code",
// "country"; null or "" counts as absent).
class TheaterAddressBuilder : public Builder {
public:
    // Always an address; a value that is not a theater object gives an empty one at 0, 0.
    static std::shared_ptr<TheaterAddress> build(const Value& theater);
};
