#pragma once

#include <cstdint>

// Content rating of a movie; the values are stored and compared as numbers.
enum MovieRating : int32_t {
    MovieRatingG = 0,
    MovieRatingPG = 1,
    MovieRatingPG13 = 2,
    MovieRatingR = 3,
    MovieRatingX = 4,
    MovieRatingNotYetRated = 5,
};

// What the store offers of a movie.
enum StoreAvailability : int32_t {
    StoreAvailabilityNone = 0,
    StoreAvailabilityBuy = 1,
    StoreAvailabilityPreorder = 2,
};

// Poster sizes from smallest to largest.
enum PosterSize : int32_t {
    PosterSizePoster = 1,
    PosterSizeLarge = 2,
    PosterSizeExtraLarge = 3,
    PosterSizeSource = 4,
};
