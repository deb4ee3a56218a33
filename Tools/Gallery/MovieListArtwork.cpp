/*
 * Builds a fixed set of named images as drawing code and hands them to the shared Artwork helpers,
 * which list their names or write them to a directory. Each image pairs a size in points with a
 * closure that paints into the current graphics context, so nothing is painted while the set is
 * being built. Both public functions rebuild the set from the same table, which keeps the listed
 * names and the written images in step. Shapes are derived from the requested size, so one routine
 * serves every poster and another both stars.
 */
#include "Gallery/MovieListArtwork.h"

#include <cmath>
#include <functional>
#include <map>

#include "Gallery/Artwork.h"
#include "UIKit/UIBezierPath.h"
#include "UIKit/UIColor.h"
#include "UIKit/UIGraphics.h"
#include "UIKit/UIImage.h"

namespace MovieListArtwork {
namespace {

using Artwork::white;

constexpr double kPi = 3.14159265358979323846;

// A poster that has no image: a dark card with a faint frame and a film-frame glyph in the middle.
Artwork::Image posterPlaceholder(CGSize size) {
    // The size is captured by value because the closure runs after this function has returned. It
    // needs a current graphics context by then.
    return {size, [size] {
                const CGContextRef c = UIGraphicsGetCurrentContext();
                const CGRect card = CGRectMake(0, 0, size.width, size.height);
                // The clip holds only until the matching restore, so the frame and glyph below are
                // drawn without it.
                CGContextSaveGState(c);
                UIBezierPath::bezierPathWithRect(card)->addClip();
                auto gradient = CGGradientCreateWithColors(CGColorSpaceCreateDeviceRGB(),
                                                           {white(0.2)->CGColor(), white(0.12)->CGColor()}, nullptr);
                CGContextDrawLinearGradient(c, gradient, CGPointMake(0, 0), CGPointMake(0, size.height), 0);
                CGContextRestoreGState(c);
                // A 1-point stroke straddles its path, so the half-point inset puts the whole line
                // inside the card, covering 0 to 1 at the left edge.
                auto frame = UIBezierPath::bezierPathWithRect(CGRectInset(card, 0.5, 0.5));
                frame->setLineWidth(1);
                white(1, 0.08)->setStroke();
                frame->stroke();

                // The glyph: a film frame with perforations down both sides, a third of the width.
                const CGFloat w = std::round(size.width * 0.42), h = std::round(w * 0.78);
                // Rounding keeps the film's edges on whole points and so on whole pixels at scales
                // 1 and 2. A 40 by 60 card gives a 17 by 13 film at (12, 24).
                const CGRect film = CGRectMake(std::round((size.width - w) / 2), std::round((size.height - h) / 2), w, h);
                const CGFloat radius = std::max<CGFloat>(1, w * 0.08);
                auto body = UIBezierPath::bezierPathWithRoundedRect_cornerRadius(film, radius);
                white(1, 0.16)->setFill();
                body->fill();
                // Perforations.
                const CGFloat hole = std::max<CGFloat>(1, w * 0.09), margin = w * 0.06;
                const int holes = 4;
                // The height between the margins is split into equal steps with a hole centred in
                // each. For the 13-point film a step is about 2.74 and a hole 1.53, leaving about
                // 0.6 above and below it.
                const CGFloat step = (h - 2 * margin) / holes;
                white(0.15)->setFill();
                for (int i = 0; i < holes; ++i) {
                    const CGFloat y = film.origin.y + margin + step * i + (step - hole) / 2;
                    UIBezierPath::bezierPathWithRoundedRect_cornerRadius(CGRectMake(film.origin.x + margin, y, hole, hole), hole / 4)->fill();
                    UIBezierPath::bezierPathWithRoundedRect_cornerRadius(
                        CGRectMake(CGRectGetMaxX(film) - margin - hole, y, hole, hole), hole / 4)->fill();
                }
                // The picture window with a play triangle.
                const CGFloat side = margin * 2 + hole;
                // Each side strip is margin, hole, margin, so the window starts where the
                // perforation strips end.
                const CGRect window = CGRectMake(film.origin.x + side, film.origin.y + margin, w - 2 * side, h - 2 * margin);
                white(0.15)->setFill();
                UIBezierPath::bezierPathWithRoundedRect_cornerRadius(window, radius / 2)->fill();
                // Scaling by the shorter side keeps the triangle within the window: it is t high
                // and 0.95t wide.
                const CGFloat t = std::min(window.size.width, window.size.height) * 0.45;
                const CGPoint mid{CGRectGetMidX(window), CGRectGetMidY(window)};
                auto play = UIBezierPath::bezierPath();
                play->moveToPoint({mid.x - t * 0.4, mid.y - t / 2});
                play->addLineToPoint({mid.x + t * 0.55, mid.y});
                play->addLineToPoint({mid.x - t * 0.4, mid.y + t / 2});
                play->closePath();
                white(1, 0.22)->setFill();
                play->fill();
            }};
}

// A five-pointed star filling the square, in white (the cells recolour it).
Artwork::Image star(CGFloat side) {
    return {{side, side}, [side] {
                // An upright star reaches less far below its centre than above it, so the centre
                // is lowered by 4%. With side 10 the tips span about 0.4 to 9.4 instead of 0 to 9.
                const CGPoint centre{side / 2, side / 2 + side * 0.04};
                const CGFloat outer = side * 0.5, inner = outer * 0.42;
                auto path = UIBezierPath::bezierPath();
                for (int i = 0; i < 10; ++i) {
                    // Ten vertices 36 degrees apart, starting straight up; even ones are tips and
                    // odd ones the notches between them.
                    const double angle = -kPi / 2 + i * kPi / 5;
                    const CGFloat r = i % 2 == 0 ? outer : inner;
                    const CGPoint p{centre.x + r * static_cast<CGFloat>(std::cos(angle)), centre.y + r * static_cast<CGFloat>(std::sin(angle))};
                    if (i == 0) path->moveToPoint(p);
                    else path->addLineToPoint(p);
                }
                path->closePath();
                white(1)->setFill();
                path->fill();
            }};
}

// Names are lookup keys and must stay exactly as spelled, including the underscore before 435. A
// poster's number is its height in points.
Artwork::Images artworks() {
    return {
        {"poster_unavailable-60", posterPlaceholder({40, 60})},
        {"poster_unavailable-156", posterPlaceholder({104, 156})},
        {"poster_unavailable-203", posterPlaceholder({135, 203})},
        // The tablet movie page's cover art.
        {"poster_unavailable-317", posterPlaceholder({211, 317})},
        // The tablet Showtimes screen's poster.
        {"poster_unavailable_435", posterPlaceholder({290, 435})},
        {"favorite_star", star(10)},
        {"favorite_star_large", star(24)},
    };
}

}  // namespace

std::vector<std::string> imageNames() { return Artwork::names(artworks()); }

bool writeAll(const std::string& directory, std::string* error) { return Artwork::writeImages(artworks(), directory, error); }

}  // namespace MovieListArtwork
