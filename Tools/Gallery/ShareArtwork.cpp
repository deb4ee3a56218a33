#include "Gallery/ShareArtwork.h"

#include <cmath>

#include "Gallery/Artwork.h"
#include "UIKit/UIBezierPath.h"
#include "UIKit/UIColor.h"

namespace ShareArtwork {
namespace {

// An activity glyph is a template: only its alpha counts, the sheet colours it. A five-pointed star
// drawn as an outline with rounded joins, centred in the square.
Artwork::Image shareFavoritesGlyph(CGFloat side) {
    return {{side, side}, [side] {
                constexpr double pi = 3.14159265358979323846;
                const CGFloat line = std::round(side / 15);
                const CGPoint centre{side / 2, side / 2 + side * 0.04};
                const CGFloat outer = side * 0.5 - line, inner = outer * 0.45;
                auto path = UIBezierPath::bezierPath();
                for (int i = 0; i < 10; ++i) {
                    const double angle = -pi / 2 + i * pi / 5;
                    const CGFloat r = i % 2 == 0 ? outer : inner;
                    const CGPoint p{centre.x + r * static_cast<CGFloat>(std::cos(angle)),
                                    centre.y + r * static_cast<CGFloat>(std::sin(angle))};
                    if (i == 0) path->moveToPoint(p);
                    else path->addLineToPoint(p);
                }
                path->closePath();
                path->setLineWidth(line);
                path->setLineJoinStyle(kCGLineJoinRound);
                Artwork::white(0)->setStroke();
                path->stroke();
            }};
}

Artwork::Images shareArtworks() { return {{"UIFavorites", shareFavoritesGlyph(30)}}; }

}  // namespace

std::vector<std::string> imageNames() { return Artwork::names(shareArtworks()); }

bool writeAll(const std::string& directory, std::string* error) { return Artwork::writeImages(shareArtworks(), directory, error); }

}  // namespace ShareArtwork
