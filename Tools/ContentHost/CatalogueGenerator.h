#pragma once

#include <cstddef>
#include <cstdint>

#include "ContentHost/Catalogue.h"
#include "ContentHost/CatalogueSource.h"

// Makes a catalogue of made-up movies and theaters from the source material. The same source, seed
// and sizes always give the same catalogue, on every machine.
class CatalogueGenerator {
public:
    static constexpr uint64_t kDefaultSeed = 20130524;
    static constexpr size_t kDefaultMovieCount = 150;
    static constexpr size_t kDefaultTheaterCount = 25;

    explicit CatalogueGenerator(const CatalogueSource& source, uint64_t seed = kDefaultSeed)
        : source_(source), seed_(seed) {}

    Catalogue generate(size_t movieCount, size_t theaterCount) const;

private:
    CatalogueMovie makeMovie(size_t index) const;
    CatalogueTheater makeTheater(size_t index, const std::vector<CataloguePostalCode>& codes) const;

    const CatalogueSource& source_;
    uint64_t seed_;
};
