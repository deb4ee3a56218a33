#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Foundation/NSObject.h"

class MovieSummary;
class RottenTomatoes;
class UIImage;
class UIImageView;

// The critics-score icons (fresh, rotten, certified fresh; normal and large) for a score in percent,
// a review summary or a movie, and the score's text. Class methods only; the icons are named images.
class RottenTomatoUtil : public NSObject {
public:
    static constexpr int32_t kFreshThreshold = 60;

    // Fresh for 60 or more, rotten for 1 to 59, none (nullptr) for 0 or less.
    static std::shared_ptr<UIImage> imageForRating(int32_t percentage);
    // Certified fresh when the summary is, else by its percentage; none without a summary.
    static std::shared_ptr<UIImage> imageForRottenTomatoes(const std::shared_ptr<RottenTomatoes>& tomatoes);
    // Certified fresh when the movie is, else by its critics rating; none without a movie.
    static std::shared_ptr<UIImage> imageForMovieSummary(const std::shared_ptr<MovieSummary>& summary);
    // The large forms, by the same rules as imageForRottenTomatoes.
    static std::shared_ptr<UIImage> giantImageForRottenTomatoes(const std::shared_ptr<RottenTomatoes>& tomatoes);
    // A review's fresh or rotten icon from the large artwork, read from its file and drawn at half the
    // point size its pixels would give on this screen (sharp on every screen); nullptr when the file
    // is missing.
    static std::shared_ptr<UIImage> imageForIsFresh(bool fresh);

    // New image views sized to the matching image (empty when there is none).
    static std::shared_ptr<UIImageView> imageViewForRating(int32_t percentage);
    static std::shared_ptr<UIImageView> imageViewForRottenTomatoes(const std::shared_ptr<RottenTomatoes>& tomatoes);
    static std::shared_ptr<UIImageView> imageViewForMovieSummary(const std::shared_ptr<MovieSummary>& summary);

    // "87%".
    static std::string percentStringForRating(int32_t percentage);
};
