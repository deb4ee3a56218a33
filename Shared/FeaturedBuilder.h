#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "Builder.h"
#include "FeaturedThumbnail.h"

// Builds the featured slideshow from this device's slideshow file.
class FeaturedBuilder : public Builder {
public:
    using Slides = std::vector<std::shared_ptr<FeaturedThumbnail>>;
    struct Slideshow {
        Slides phone;        // on a phone
        Slides landscape;    // on other devices
        Slides portrait;
    };
    // The slides for this device: on a phone its one list, elsewhere landscape and portrait lists.
    static Slideshow buildFeatured(std::string_view text);
    // Every item of the array gives one slide, in feed order.
    static Slides build(const Value& items);
    // Large thumbnails: the main screen's scale is 2 or more.
    static bool useLargeThumbs();
};
