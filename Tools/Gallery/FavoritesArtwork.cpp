#include "Gallery/FavoritesArtwork.h"

#include "Gallery/Artwork.h"
#include "UIKit/UIBezierPath.h"
#include "UIKit/UIColor.h"

namespace FavoritesArtwork {
namespace {

// A large five-pointed star outline in white with rounded corners (the screens tint it).
Artwork::Image emptyStateStar() {
    constexpr CGFloat side = 64;
    return {{side, side}, [] {
                const CGFloat outer = side * 0.46;
                Artwork::strokeStar({side / 2, side / 2 + side * 0.05}, outer, outer * 0.45, 3, Artwork::white(1));
            }};
}

// The delete badge: a dark disc with a white rim and a white cross, centred in the 44-point button.
Artwork::Image deleteBadge() {
    constexpr CGFloat side = 44;
    return {{side, side}, [] {
                const CGPoint c{side / 2, side / 2};
                Artwork::fillCircle({c.x, c.y + 1}, 13, Artwork::white(0, 0.35));
                Artwork::fillCircle(c, 12.5, Artwork::white(1));
                Artwork::fillCircle(c, 10.5, Artwork::rgb(40, 40, 44));
                auto cross = UIBezierPath::bezierPath();
                cross->moveToPoint({c.x - 4.5, c.y - 4.5});
                cross->addLineToPoint({c.x + 4.5, c.y + 4.5});
                cross->moveToPoint({c.x + 4.5, c.y - 4.5});
                cross->addLineToPoint({c.x - 4.5, c.y + 4.5});
                cross->setLineWidth(2.5);
                cross->setLineCapStyle(kCGLineCapRound);
                Artwork::white(1)->setStroke();
                cross->stroke();
            }};
}

Artwork::Images favoritesArtworks() {
    return {
        {"placeholder_favorites", emptyStateStar()},
        {"edit_closex", deleteBadge()},
    };
}

}  // namespace

std::vector<std::string> imageNames() { return Artwork::names(favoritesArtworks()); }

bool writeAll(const std::string& directory, std::string* error) { return Artwork::writeImages(favoritesArtworks(), directory, error); }

}  // namespace FavoritesArtwork
