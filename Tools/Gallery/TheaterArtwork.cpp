/*
 * Describes small images as closures that paint in points on their own canvas, gathered in one
 * table under their names. Both public functions build that table afresh: one reads its names, the
 * other has it drawn and written to a directory. The shapes meant for recolouring are plain white,
 * so alpha alone carries their form.
 */
#include "Gallery/TheaterArtwork.h"

#include "Gallery/Artwork.h"
#include "UIKit/UIBezierPath.h"
#include "UIKit/UIColor.h"

namespace TheaterArtwork {
namespace {

using Artwork::white;

// A theater on a map: a red dot with a white rim and a soft shadow ring.
Artwork::Image theaterDot() {
    return {{18, 18}, [] {
                // Painted back to front. The shadow disc sits half a point lower than the white
                // one, so it shows 1 point at the bottom and nothing at the top; the red disc
                // leaves a 2-point rim.
                Artwork::fillCircle({9, 9.5}, 8, white(0, 0.18));
                Artwork::fillCircle({9, 9}, 7.5, white(1));
                Artwork::fillCircle({9, 9}, 5.5, Artwork::rgb(226, 62, 52));
            }};
}

// A car seen from the front, in white (the label recolours it).
Artwork::Image car() {
    return {{16, 12}, [] {
                auto body = UIBezierPath::bezierPath();
                body->moveToPoint({3, 5});
                body->addLineToPoint({4.6, 1.4});
                body->addQuadCurveToPoint_controlPoint({6, 0.5}, {5, 0.5});
                body->addLineToPoint({10, 0.5});
                body->addQuadCurveToPoint_controlPoint({11.4, 1.4}, {11, 0.5});
                body->addLineToPoint({13, 5});
                body->closePath();
                white(1)->setFill();
                body->fill();
                // This block starts at y 4.5, half a point above the base of the cabin, and the
                // wheels start 1 point inside it, so no seam shows between the shapes.
                Artwork::fillRounded(CGRectMake(1, 4.5, 14, 5), 1.5, white(1));
                Artwork::fillRounded(CGRectMake(2, 8.5, 3, 3.5), 1, white(1));
                Artwork::fillRounded(CGRectMake(11, 8.5, 3, 3.5), 1, white(1));
                // Windscreen and lamps cut out.
                auto glass = UIBezierPath::bezierPath();
                glass->moveToPoint({5, 4.5});
                glass->addLineToPoint({6, 2});
                glass->addLineToPoint({10, 2});
                glass->addLineToPoint({11, 4.5});
                glass->closePath();
                // Clear mode erases what is already painted to full transparency, so the cut-outs
                // have to follow the fills, and whatever lies behind the glyph shows through them.
                glass->fillWithBlendMode_alpha(kCGBlendModeClear, 1);
                UIBezierPath::bezierPathWithOvalInRect(CGRectMake(2.7, 5.7, 2.2, 2.2))->fillWithBlendMode_alpha(kCGBlendModeClear, 1);
                UIBezierPath::bezierPathWithOvalInRect(CGRectMake(11.1, 5.7, 2.2, 2.2))->fillWithBlendMode_alpha(kCGBlendModeClear, 1);
            }};
}

// The location-services arrow pointing up and to the right; filled, or as an outline.
Artwork::Image arrow(bool filled) {
    return {{20, 20}, [filled] {
                auto path = UIBezierPath::bezierPath();
                path->moveToPoint({17, 3});
                path->addLineToPoint({10.5, 17});
                path->addLineToPoint({9, 11});
                path->addLineToPoint({3, 9.5});
                path->closePath();
                path->setLineJoinStyle(kCGLineJoinRound);
                // Sets the fill and the stroke colour together, so it serves both branches.
                white(1)->set();
                if (filled) {
                    path->fill();
                } else {
                    path->setLineWidth(1.5);
                    path->stroke();
                }
            }};
}

// A row's chevron, in white (the cells recolour it).
Artwork::Image theaterChevron() {
    return {{8, 13}, [] {
                auto path = UIBezierPath::bezierPath();
                // The path stays open, so just the two arms are stroked. The 2-point line adds 1
                // point around the corners, which takes the ink from 0.5 to 7.5 across and from
                // 0.5 to 12.5 down.
                path->moveToPoint({1.5, 1.5});
                path->addLineToPoint({6.5, 6.5});
                path->addLineToPoint({1.5, 11.5});
                path->setLineWidth(2);
                path->setLineCapStyle(kCGLineCapRound);
                path->setLineJoinStyle(kCGLineJoinRound);
                white(1)->setStroke();
                path->stroke();
            }};
}

Artwork::Images theaterArtworks() {
    return {
        {"map_location_dot", theaterDot()},
        {"map_directions_car", car()},
        {"map_locationservices_arrow", arrow(true)},
        {"map_locationservices_arrow_outline", arrow(false)},
        {"chevron_13", theaterChevron()},
    };
}

}  // namespace

std::vector<std::string> imageNames() { return Artwork::names(theaterArtworks()); }

bool writeAll(const std::string& directory, std::string* error) { return Artwork::writeImages(theaterArtworks(), directory, error); }

}  // namespace TheaterArtwork
