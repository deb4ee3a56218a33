#include "Gallery/Artwork.h"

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
    for (const auto& [name, art] : images)
        for (int scale : {1, 2}) {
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

void gradientRounded(CGRect r, CGFloat radius, const UIColorRef& top, const UIColorRef& bottom) {
    const CGContextRef c = UIGraphicsGetCurrentContext();
    CGContextSaveGState(c);
    UIBezierPath::bezierPathWithRoundedRect_cornerRadius(r, radius)->addClip();
    auto gradient = CGGradientCreateWithColors(CGColorSpaceCreateDeviceRGB(), {top->CGColor(), bottom->CGColor()}, nullptr);
    CGContextDrawLinearGradient(c, gradient, CGPointMake(0, r.origin.y), CGPointMake(0, CGRectGetMaxY(r)), 0);
    CGContextRestoreGState(c);
}

}  // namespace Artwork
