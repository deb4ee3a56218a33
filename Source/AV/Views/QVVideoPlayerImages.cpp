/*
 * Supplies the playback controls' images by name. A lookup asks the bundle first and, when that
 * has nothing, turns to a table built on first use, which pairs a name with a canvas size and a
 * closure that draws the glyph. The closures set no colour and open no canvas, so they work only
 * between the lookup's opening of an image context with black fill and stroke and its closing of
 * that context. A drawn image is not kept, so asking again draws again.
 */
#include "AV/Views/QVVideoPlayerImages.h"

#include <functional>
#include <map>

#include "UIKit/UIBezierPath.h"
#include "UIKit/UIColor.h"
#include "UIKit/UIGraphics.h"

namespace {

using Glyph = std::function<void()>;

// Only builds the closed outline; nothing is painted until the caller fills the returned path.
std::shared_ptr<UIBezierPath> polygon(std::initializer_list<CGPoint> points) {
    auto path = UIBezierPath::bezierPath();
    bool first = true;
    for (CGPoint p : points) {
        if (first) path->moveToPoint(p); else path->addLineToPoint(p);
        first = false;
    }
    path->closePath();
    return path;
}

// Paints at once and leaves the line open, so a caller that wants a closed frame repeats its first
// point at the end.
void stroke(std::initializer_list<CGPoint> points, CGFloat width = 2) {
    auto path = UIBezierPath::bezierPath();
    bool first = true;
    for (CGPoint p : points) {
        if (first) path->moveToPoint(p); else path->addLineToPoint(p);
        first = false;
    }
    path->setLineWidth(width);
    path->setLineCapStyle(kCGLineCapRound);
    path->setLineJoinStyle(kCGLineJoinRound);
    path->stroke();
}

// Two arrows pointing outward (enter) or inward (exit) along the diagonal.
void diagonalArrows(bool outward) {
    // The far corner mirrors the near one on the 22-point canvas: 22 - 3 = 19, and likewise the
    // point (3, 9) pairs with (19, 13).
    const CGFloat a = 3, b = 19;
    if (outward) {
        stroke({{a, 9}, {a, a}, {9, a}});
        stroke({{a, a}, {9, 9}});
        stroke({{b, 13}, {b, b}, {13, b}});
        stroke({{b, b}, {13, 13}});
    } else {
        stroke({{4, 9}, {9, 9}, {9, 4}});
        stroke({{9, 9}, {3, 3}});
        stroke({{18, 13}, {13, 13}, {13, 18}});
        stroke({{13, 13}, {19, 19}});
    }
}

const std::map<std::string, std::pair<CGSize, Glyph>>& glyphs() {
    // Allocated once and never freed, so no destructor runs at exit while something might still
    // look up a glyph.
    static const auto& table = *new std::map<std::string, std::pair<CGSize, Glyph>>{
        {"VideoPlayer_Play", {{21, 22}, [] { polygon({{2, 1}, {20, 11}, {2, 21}})->fill(); }}},
        {"VideoPlayer_Pause", {{21, 22}, [] {
             UIBezierPath::bezierPathWithRect(CGRectMake(3, 1, 5, 20))->fill();
             UIBezierPath::bezierPathWithRect(CGRectMake(13, 1, 5, 20))->fill();
         }}},
        {"VideoPlayer_Rewind", {{30, 18}, [] {
             polygon({{15, 1}, {1, 9}, {15, 17}})->fill();
             polygon({{29, 1}, {15, 9}, {29, 17}})->fill();
         }}},
        {"VideoPlayer_SkipBackward", {{26, 18}, [] {
             UIBezierPath::bezierPathWithRect(CGRectMake(1, 1, 3, 16))->fill();
             polygon({{25, 1}, {5, 9}, {25, 17}})->fill();
         }}},
        {"VideoPlayer_FastForward", {{30, 18}, [] {
             polygon({{1, 1}, {15, 9}, {1, 17}})->fill();
             polygon({{15, 1}, {29, 9}, {15, 17}})->fill();
         }}},
        {"VideoPlayer_ScaleToFill", {{22, 22}, [] {
             stroke({{3, 6}, {19, 6}, {19, 16}, {3, 16}, {3, 6}}, 1.5);
             stroke({{6, 11}, {16, 11}}, 1.5);
             polygon({{2, 11}, {6, 8}, {6, 14}})->fill();
             polygon({{20, 11}, {16, 8}, {16, 14}})->fill();
         }}},
        {"VideoPlayer_ScaleToFit", {{22, 22}, [] {
             stroke({{3, 6}, {19, 6}, {19, 16}, {3, 16}, {3, 6}}, 1.5);
             // These tips, at x 7 and 15, stay inside the frame's sides at 3 and 19; the fill
             // glyph's tips, at 2 and 20, reach past them.
             polygon({{7, 11}, {10, 8}, {10, 14}})->fill();
             polygon({{15, 11}, {12, 8}, {12, 14}})->fill();
         }}},
        {"VideoPlayer_EnterFullscreen", {{22, 22}, [] { diagonalArrows(true); }}},
        {"VideoPlayer_ExitFullscreen", {{22, 22}, [] { diagonalArrows(false); }}},
        {"VideoPlayer_PictureInPicture", {{24, 20}, [] {
             stroke({{2, 2}, {22, 2}, {22, 18}, {2, 18}, {2, 2}}, 1.5);
             UIBezierPath::bezierPathWithRect(CGRectMake(12, 10, 8, 6))->fill();
         }}},
        {"VideoPlayer_AlternateTracks", {{26, 20}, [] {
             auto bubble = UIBezierPath::bezierPathWithRoundedRect_cornerRadius(CGRectMake(1, 1, 24, 15), 3);
             bubble->setLineWidth(1.5);
             bubble->stroke();
             polygon({{6, 15}, {6, 20}, {11, 15}})->fill();
             stroke({{5, 7}, {13, 7}}, 1.5);
             stroke({{15, 7}, {21, 7}}, 1.5);
             stroke({{5, 11}, {10, 11}}, 1.5);
             stroke({{12, 11}, {21, 11}}, 1.5);
         }}},
    };
    return table;
}

}  // namespace

UIImageRef QVVideoPlayerImageNamed(const std::string& name) {
    if (auto image = UIImage::imageNamed(name)) return image;
    const auto found = glyphs().find(name);
    // Leaves before a context is opened, so there is none to close on this path.
    if (found == glyphs().end()) return nullptr;
    // Not opaque, so the area around the glyph stays transparent; scale 0 means the screen's own
    // scale.
    UIGraphicsBeginImageContextWithOptions(found->second.first, false, 0);
    UIColor::blackColor()->setFill();
    UIColor::blackColor()->setStroke();
    found->second.second();
    // The image must be taken before the context ends, since ending it discards the canvas.
    UIImageRef image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}
