#include "Gallery/ShareArtwork.h"

#include <cmath>

#include "Gallery/Artwork.h"
#include "UIKit/UIColor.h"

namespace ShareArtwork {
namespace {

// An activity glyph is a template: only its alpha counts, the sheet colours it. A five-pointed star
// drawn as an outline with rounded joins, centred in the square.
Artwork::Image shareFavoritesGlyph(CGFloat side) {
    return {{side, side}, [side] {
                const CGFloat line = std::round(side / 15);
                const CGFloat outer = side * 0.5 - line;
                Artwork::strokeStar({side / 2, side / 2 + side * 0.04}, outer, outer * 0.45, line, Artwork::white(0));
            }};
}

Artwork::Images shareArtworks() { return {{"UIFavorites", shareFavoritesGlyph(30)}}; }

}  // namespace

std::vector<std::string> imageNames() { return Artwork::names(shareArtworks()); }

bool writeAll(const std::string& directory, std::string* error) { return Artwork::writeImages(shareArtworks(), directory, error); }

}  // namespace ShareArtwork
