/*
 * Supplies the small cell pictures, preferring a bundled image and otherwise painting a
 * replacement with Core Graphics. Each public function keeps its result in a function-local
 * static, so the lookup and the drawing run on the first call and later calls copy the same
 * reference. The statics point to heap objects that are never deleted, so no destructor runs on
 * them at exit.
 */
#include "Bookshelf/QVGridCellArtwork.h"

#include <cmath>
#include <array>
#include <functional>

#include "CoreGraphics/CGContext.h"
#include "UIKit/UIGraphics.h"

namespace {

UIImageRef namedOrDrawn(const char* name, CGSize size, const std::function<void(const CGContextRef&)>& draw) {
    if (auto image = UIImage::imageNamed(name)) return image;
    // Not opaque, so the area outside the shapes stays transparent; scale 0 means the main
    // screen's scale. The begin and end calls must stay paired, and the image has to be taken
    // before the context ends.
    UIGraphicsBeginImageContextWithOptions(size, false, 0);
    draw(UIGraphicsGetCurrentContext());
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

}  // namespace

namespace QVGridCellArtwork {

UIImageRef badge() {
    static const auto* image = new UIImageRef([] {
        // A white disc from 1 to 30 with a red one from 3 to 28 on top leaves a white rim 2 points
        // wide.
        UIImageRef drawn = namedOrDrawn("TVBadge.png", {31, 31}, [](const CGContextRef& c) {
            CGContextSetRGBFillColor(c, 1, 1, 1, 1);
            CGContextAddEllipseInRect(c, CGRectMake(1, 1, 29, 29));
            CGContextFillPath(c);
            CGContextSetRGBFillColor(c, 0.82, 0.1, 0.1, 1);
            CGContextAddEllipseInRect(c, CGRectMake(3, 3, 25, 25));
            CGContextFillPath(c);
        });
        // A left cap of 15 in a width of 31 leaves one stretchable column and 15 points on the
        // right, so both round ends keep their shape when the badge widens. A top cap of 0 means
        // no stretching in height.
        if (drawn) drawn = drawn->stretchableImageWithLeftCapWidth_topCapHeight(15, 0);
        return drawn;
    }());
    return *image;
}

UIImageRef checkmark() {
    static const auto* image = new UIImageRef([] {
        UIImageRef drawn = namedOrDrawn("blue_circle_checkmark.png", {29, 29}, [](const CGContextRef& c) {
            CGContextSetRGBFillColor(c, 1, 1, 1, 1);
            CGContextAddEllipseInRect(c, CGRectMake(0.5, 0.5, 28, 28));
            CGContextFillPath(c);
            CGContextSetRGBFillColor(c, 0.12, 0.45, 0.95, 1);
            CGContextAddEllipseInRect(c, CGRectMake(2.5, 2.5, 24, 24));
            CGContextFillPath(c);
            // The tick is stroked last so that it lies over both discs. With y growing downwards
            // it drops from (8.5, 15) to (12.5, 19), then rises to (20.5, 10).
            CGContextSetRGBStrokeColor(c, 1, 1, 1, 1);
            CGContextSetLineWidth(c, 3);
            CGContextSetLineCap(c, kCGLineCapRound);
            CGContextSetLineJoin(c, kCGLineJoinRound);
            CGContextMoveToPoint(c, 8.5, 15);
            CGContextAddLineToPoint(c, 12.5, 19);
            CGContextAddLineToPoint(c, 20.5, 10);
            CGContextStrokePath(c);
        });
        return drawn;
    }());
    return *image;
}

UIImageRef closeBox() {
    static const auto* image = new UIImageRef([] {
        UIImageRef drawn = namedOrDrawn("closebox.png", {30, 30}, [](const CGContextRef& c) {
            CGContextSetRGBFillColor(c, 1, 1, 1, 1);
            CGContextAddEllipseInRect(c, CGRectMake(2, 2, 26, 26));
            CGContextFillPath(c);
            CGContextSetRGBFillColor(c, 0.1, 0.1, 0.1, 1);
            CGContextAddEllipseInRect(c, CGRectMake(4, 4, 22, 22));
            CGContextFillPath(c);
            CGContextSetRGBStrokeColor(c, 1, 1, 1, 1);
            CGContextSetLineWidth(c, 2.5);
            CGContextSetLineCap(c, kCGLineCapRound);
            // Both strokes run between 10.5 and 19.5, centred on 15, the middle of the 30-point
            // picture. The second move starts a separate subpath, so no line joins the two.
            CGContextMoveToPoint(c, 10.5, 10.5);
            CGContextAddLineToPoint(c, 19.5, 19.5);
            CGContextMoveToPoint(c, 19.5, 10.5);
            CGContextAddLineToPoint(c, 10.5, 19.5);
            CGContextStrokePath(c);
        });
        return drawn;
    }());
    return *image;
}

UIImageRef nowPlayingIcon(bool selected) {
    // Both variants are made on the first call, whichever is asked for; index 1 is the selected
    // one.
    static const auto* images = new std::array<UIImageRef, 2>([] {
        std::array<UIImageRef, 2> drawn;
        for (int sel = 0; sel < 2; ++sel) {
            const CGFloat g = sel ? 1.0 : 0.35;
            drawn[sel] = namedOrDrawn(sel ? "NowPlayingListItemIcon_Sel.png" : "NowPlayingListItemIcon.png", {13, 11},
                                       [g](const CGContextRef& c) {
                                           CGContextSetRGBFillColor(c, g, g, g, 1);
                                           CGContextMoveToPoint(c, 0, 3.5);
                                           CGContextAddLineToPoint(c, 3, 3.5);
                                           CGContextAddLineToPoint(c, 7, 0);
                                           CGContextAddLineToPoint(c, 7, 11);
                                           CGContextAddLineToPoint(c, 3, 7.5);
                                           CGContextAddLineToPoint(c, 0, 7.5);
                                           CGContextClosePath(c);
                                           CGContextFillPath(c);
                                           CGContextSetRGBStrokeColor(c, g, g, g, 1);
                                           CGContextSetLineWidth(c, 1.2);
                                           // The sound waves are two arcs about (7, 5.5), from
                                           // -0.9 to 0.9 radians, roughly 52 degrees either side
                                           // of horizontal. Each is stroked separately: stroking
                                           // clears the path, so no line connects the first arc to
                                           // the second.
                                           CGContextAddArc(c, 7, 5.5, 3.5, -0.9, 0.9, 0);
                                           CGContextStrokePath(c);
                                           CGContextAddArc(c, 7, 5.5, 5.5, -0.9, 0.9, 0);
                                           CGContextStrokePath(c);
                                       });
        }
        return drawn;
    }());
    return (*images)[selected ? 1 : 0];
}

}  // namespace QVGridCellArtwork
