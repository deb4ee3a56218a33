// The places list is read at start-up and from the resources directory: any bytes must give a
// gazetteer or an error naming a line, never crash; what parses must answer searches and lookups.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "CoreLocation/CLGazetteer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto gazetteer = CLGazetteer::parse(text, &error);
    if (!gazetteer) {
        if (error.rfind("line ", 0) != 0) std::abort();
        return 0;
    }
    for (const auto& place : gazetteer->places()) {
        if (place.postalCodes.empty() || !CLLocationCoordinate2DIsValid(place.coordinate)) std::abort();
        (void)gazetteer->search(place.locality);
        (void)gazetteer->nearest(place.coordinate, 1000);
        (void)CLGazetteer::placemark(place, place.postalCodes.front());
    }
    // The text itself as a search, with its first line's length as the radius.
    (void)gazetteer->search(text.substr(0, 64));
    return 0;
}
