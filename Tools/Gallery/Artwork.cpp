/*
 * Renders named drawings to PNG files at two scales and supplies the colour and shape helpers such
 * drawings use. writeImages opens an image context, runs the drawing's own function in it and
 * takes the bitmap out before closing it. The shape helpers take no context argument but paint
 * into the current one, so they need one open when called.
 */
#include "Gallery/Artwork.h"

#include <cmath>

#include "Foundation/NSData.h"
#include "UIKit/UIBezierPath.h"
#include "UIKit/UIGraphics.h"
#include "UIKit/UIImage.h"

namespace Artwork {

std::vector<std::string> names(const Images& images) {
    std::vector<std::string> all;
    for (const auto& [name, image] : images) all.push_back(name);
    return all;
}

bool writeImages(const Images& images, const std::string& directory, std::string* error) {
    // Stops at the first failure; files already written stay in place.
    for (const auto& [name, art] : images)
        for (int scale : {1, 2}) {
            // Not opaque, so unpainted areas stay transparent. Drawings keep to points: a 64-point
            // side gives 64 pixels at scale 1 and 128 at scale 2.
            UIGraphicsBeginImageContextWithOptions(art.size, false, scale);
            art.draw();
            auto image = UIGraphicsGetImageFromCurrentImageContext();
            UIGraphicsEndImageContext();
            auto png = UIImagePNGRepresentation(image);
            const std::string path = directory + "/" + name + (scale == 1 ? "" : "@2x") + ".png";
            if (!png || !NSData::writeToFile_atomically(*png, path, true)) {
                if (error) *error = "cannot write " + path;
                return false;
            }
        }
    return true;
}

// Dividing by 255.0 avoids integer division, which would turn 40 into 0 instead of about 0.157.
UIColorRef rgb(int r, int g, int b, CGFloat a) { return UIColor::colorWithRed_green_blue_alpha(r / 255.0, g / 255.0, b / 255.0, a); }
UIColorRef white(CGFloat w, CGFloat a) { return UIColor::colorWithWhite_alpha(w, a); }

void fillRounded(CGRect r, CGFloat radius, const UIColorRef& color) {
    color->setFill();
    UIBezierPath::bezierPathWithRoundedRect_cornerRadius(r, radius)->fill();
}

void strokeRounded(CGRect r, CGFloat radius, CGFloat width, const UIColorRef& color) {
    auto path = UIBezierPath::bezierPathWithRoundedRect_cornerRadius(r, radius);
    path->setLineWidth(width);
    color->setStroke();
    path->stroke();
}

void fillCircle(CGPoint c, CGFloat r, const UIColorRef& color) {
    color->setFill();
    UIBezierPath::bezierPathWithOvalInRect(CGRectMake(c.x - r, c.y - r, 2 * r, 2 * r))->fill();
}

void strokeStar(CGPoint centre, CGFloat outer, CGFloat inner, CGFloat width, const UIColorRef& color) {
    constexpr double pi = 3.14159265358979323846;
    auto path = UIBezierPath::bezierPath();
    for (int i = 0; i < 10; ++i) {
        // Ten corners 36 degrees apart, outer and inner in turn. Since y grows downwards, -pi/2
        // puts corner 0 straight up.
        const double angle = -pi / 2 + i * pi / 5;
        const CGFloat r = i % 2 == 0 ? outer : inner;
        const CGPoint p{centre.x + r * static_cast<CGFloat>(std::cos(angle)), centre.y + r * static_cast<CGFloat>(std::sin(angle))};
        if (i == 0) path->moveToPoint(p);
        else path->addLineToPoint(p);
    }
    // Closing makes the top point a join, rounded like the others, not two loose line ends.
    path->closePath();
    path->setLineWidth(width);
    path->setLineJoinStyle(kCGLineJoinRound);
    color->setStroke();
    path->stroke();
}

void gradientRounded(CGRect r, CGFloat radius, const UIColorRef& top, const UIColorRef& bottom) {
    const CGContextRef c = UIGraphicsGetCurrentContext();
    // Saved so that the clip set below ends with this call.
    CGContextSaveGState(c);
    UIBezierPath::bezierPathWithRoundedRect_cornerRadius(r, radius)->addClip();
    auto gradient = CGGradientCreateWithColors(CGColorSpaceCreateDeviceRGB(), {top->CGColor(), bottom->CGColor()}, nullptr);
    CGContextDrawLinearGradient(c, gradient, CGPointMake(0, r.origin.y), CGPointMake(0, CGRectGetMaxY(r)), 0);
    CGContextRestoreGState(c);
}

}  // namespace Artwork
