#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Builder.h"
#include "Gallery.h"

// Builds a movie's image gallery from its gallery feed ("gallery/data.json" under the movie's page).
class GalleryBuilder : public Builder {
public:
    // The gallery of the movie page at this URL text; nullptr when no feed text could be had.
    static std::shared_ptr<Gallery> buildGallery(std::string_view pageURL);
    // The feed text of a gallery feed URL, or nullopt.
    static std::optional<std::string> getGalleryForURL(const std::string& url);
    // The images of the feed's "gallery" array. An image without a usable thumbnail and full-size
    // link is skipped whole, so the three arrays keep the same length.
    static std::shared_ptr<Gallery> build(const Value& images);
    static std::shared_ptr<Gallery> buildEmpty();
};
