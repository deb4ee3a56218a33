#pragma once

#include <cstddef>
#include <cstdint>

#include "ContentHost/Catalogue.h"
#include "ContentHost/CatalogueSource.h"
#include "CoreLocation/CLGazetteer.h"

// Makes a catalogue of made-up movies and theaters from the source material. The same source, seed
// and sizes always give the same catalogue, on every machine.
//
// Its own theaters stand around the source's towns. Every other place of the gazetteer (the list the
// application finds a searched town or postal code in) farther than kOwnGroundMiles from those towns
// gets four to eight made-up theaters of its own, seeded by its name: a town searched anywhere has
// theaters near it, the same ones at every search.
class CatalogueGenerator {
public:
    static constexpr uint64_t kDefaultSeed = 20130524;
    static constexpr size_t kDefaultMovieCount = 150;
    static constexpr size_t kDefaultTheaterCount = 25;

    explicit CatalogueGenerator(const CatalogueSource& source, uint64_t seed = kDefaultSeed)
        : source_(source), seed_(seed) {}

    static constexpr double kOwnGroundMiles = 20;
    // The placed theaters' ids: this plus ten times the place's line, plus the theater's number.
    static constexpr size_t kFirstPlacedTheaterId = 100000;

    Catalogue generate(size_t movieCount, size_t theaterCount,
                       const std::vector<CLGazetteer::Place>& places = CLGazetteer::shared()->places()) const;

private:
    CatalogueMovie makeMovie(size_t index) const;
    CatalogueTheater makeTheater(size_t index, const std::vector<CataloguePostalCode>& codes) const;
    std::vector<CatalogueTheater> makePlacedTheaters(const std::vector<CLGazetteer::Place>& places) const;

    const CatalogueSource& source_;
    uint64_t seed_;
};
