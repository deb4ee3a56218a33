#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "CoreGraphics/CGGeometry.h"
#include "UIKit/UIColor.h"

// Artwork drawn in code and written as PNG resources ("name.png" at scale 1, "name@2x.png" at scale
// 2), the way `uikit-resources` makes every image the program loads by name. The drawings are ours;
// the PNGs are kept in the repository, so run the tool again after changing one.
namespace Artwork {

struct Image {
    CGSize size;                  // points
    std::function<void()> draw;   // into the current context, in points, origin top left
};
using Images = std::map<std::string, Image>;

// The images' names, in order.
std::vector<std::string> names(const Images& images);
// Writes each image at scales 1 and 2 into `directory`. False (and the reason) when one cannot be written.
bool writeImages(const Images& images, const std::string& directory, std::string* error);

// Drawing helpers for the current context.
UIColorRef rgb(int r, int g, int b, CGFloat a = 1);
UIColorRef white(CGFloat w, CGFloat a = 1);
void fillRounded(CGRect r, CGFloat radius, const UIColorRef& color);
void strokeRounded(CGRect r, CGFloat radius, CGFloat width, const UIColorRef& color);
void fillCircle(CGPoint c, CGFloat r, const UIColorRef& color);
// A five-pointed star's outline, one point straight up, with rounded joins.
void strokeStar(CGPoint centre, CGFloat outer, CGFloat inner, CGFloat width, const UIColorRef& color);
// A vertical gradient filling a rounded rectangle.
void gradientRounded(CGRect r, CGFloat radius, const UIColorRef& top, const UIColorRef& bottom);

}  // namespace Artwork
