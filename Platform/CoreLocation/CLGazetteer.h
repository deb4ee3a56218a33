#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CoreLocation/CLLocation.h"
#include "CoreLocation/CLPlacemark.h"

// The places the geocoder and the map search know, read from the shipped list "Places/gazetteer.csv"
// of the resources directory: one town a line,
//
//   locality,county,state,postal codes (space-separated, the town's own first),latitude,longitude
//
// with '#' comment lines. The first towns are those of the sample content host; the rest are real
// towns of the United States. Immutable once loaded, so it can be read from any thread.
class CLGazetteer {
public:
    struct Place {
        std::string locality;
        std::string subAdministrativeArea;
        std::string administrativeArea;  // the state's two-letter code
        std::vector<std::string> postalCodes;
        CLLocationCoordinate2D coordinate;
    };

    // The places of the resources directory's list, read on first use. A list that cannot be read or
    // parsed gives an empty gazetteer and one console line saying why.
    static std::shared_ptr<const CLGazetteer> shared();
    // Replaces the shared gazetteer (nullptr: read the resources directory's list again on next use).
    static void setShared(std::shared_ptr<const CLGazetteer> gazetteer);

    // nullptr with a reason naming the line for text that is not such a list.
    static std::shared_ptr<CLGazetteer> parse(std::string_view text, std::string* error = nullptr);

    const std::vector<Place>& places() const { return places_; }

    // The place nearest to the coordinate, when it is at most maxMetres away.
    const Place* nearest(CLLocationCoordinate2D coordinate, double maxMetres) const;

    // Places for a search text: five digits match a postal code; other text matches a locality
    // ("springfield"), a locality and state ("Springfield, IL"), or, when nothing matches exactly, the
    // start of a locality's words ("san fr"). Letters compare without case and punctuation is ignored.
    // In the list's order. Each match comes with the postal code that matched (else the town's own).
    struct Match {
        const Place* place;
        std::string postalCode;
    };
    std::vector<Match> search(std::string_view text) const;

    // A placemark of the United States for the place: name (the postal code when `postalCode` was
    // searched for, else the locality), locality, county, state, postal code, country and an address
    // dictionary; at `location`, or at the town's coordinate without one.
    static std::shared_ptr<CLPlacemark> placemark(const Place& place, const std::string& postalCode,
                                                  std::shared_ptr<CLLocation> location = nullptr,
                                                  bool namedByPostalCode = false);

private:
    std::vector<Place> places_;
};
