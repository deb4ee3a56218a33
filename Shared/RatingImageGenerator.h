#pragma once

#include <memory>
#include <string>

#include "Foundation/NSObject.h"
#include "MovieTypes.h"

class UIImage;

// Turns a movie's content rating into its short text and its glyph (a single-colour image that
// screens recolour). Class methods only.
class RatingImageGenerator : public NSObject {
public:
    // "G", "PG", "PG-13", "R", "X", "Not Yet Rated"; empty for a value outside the scale.
    static std::string textForRating(int64_t rating);
    // The glyph named for the rating; X and values outside the scale share the not-rated glyph. The
    // accessibility layer may replace this class method to label the image.
    static std::shared_ptr<UIImage> imageForRating(int64_t rating);
    // The glyph's resource name for the rating.
    static const char* imageNameForRating(int64_t rating);
};
