/*
 * Paints the normal and the pressed play control with one closure, so both have the same geometry
 * and differ just in alpha. The names and the written files come from the same table.
 */
#include "Gallery/ShowtimesArtwork.h"

#include "Gallery/Artwork.h"
#include "UIKit/UIBezierPath.h"
#include "UIKit/UIColor.h"
#include "UIKit/UIGraphics.h"

namespace ShowtimesArtwork {
namespace {

using Artwork::white;

// A round play control: a dark translucent disc (darker when pressed) with a white ring and a white
// triangle, optically centred (nudged right).
Artwork::Image playControl(CGFloat side, bool pressed) {
    return {{side, side}, [side, pressed] {
                // The 2-point ring is centred on this outline and reaches 1 point beyond it, so an
                // inset of 1.5 keeps it 0.5 points inside the canvas.
                const CGRect disc = CGRectInset(CGRectMake(0, 0, side, side), 1.5, 1.5);
                auto circle = UIBezierPath::bezierPathWithOvalInRect(disc);
                white(0, pressed ? 0.7 : 0.45)->setFill();
                circle->fill();
                circle->setLineWidth(2);
                white(1, pressed ? 0.7 : 0.95)->setStroke();
                circle->stroke();
                // At side 40, t is 14.4 and mid.x is 21.15, so the triangle runs from x 15.68 to
                // 28.35 and its centre of mass falls at 19.9, close to the disc's centre.
                const CGFloat t = side * 0.36;
                const CGPoint mid{side / 2 + t * 0.08, side / 2};
                auto play = UIBezierPath::bezierPath();
                play->moveToPoint({mid.x - t * 0.38, mid.y - t / 2});
                play->addLineToPoint({mid.x + t * 0.5, mid.y});
                play->addLineToPoint({mid.x - t * 0.38, mid.y + t / 2});
                play->closePath();
                white(1, pressed ? 0.7 : 1)->setFill();
                play->fill();
            }};
}

Artwork::Images showtimesArtworks() {
    return {
        {"PlayControl", playControl(40, false)},
        {"PlayControlPressed", playControl(40, true)},
    };
}

}  // namespace

std::vector<std::string> imageNames() { return Artwork::names(showtimesArtworks()); }

bool writeAll(const std::string& directory, std::string* error) { return Artwork::writeImages(showtimesArtworks(), directory, error); }

}  // namespace ShowtimesArtwork
