/*
 * Draws one wood tile into a bitmap context, encodes it as JPEG and writes that single file. The
 * file name is the flip transition's own constant, so the two cannot drift apart.
 */
#include "Gallery/TransitionArtwork.h"

#include <cmath>

#include "Foundation/NSData.h"
#include "Transitions/QVStoreFlipTransition.h"
#include "UIKit/UIBezierPath.h"
#include "UIKit/UIGraphics.h"
#include "UIKit/UIImage.h"

namespace TransitionArtwork {

namespace {
// Warm planks with darker grain lines running down them, so a turning strip reads as wood.
UIImageRef woodTile() {
    const CGSize size{64, 128};
    // Opaque at scale 2, which makes a bitmap of 128 x 256 pixels; JPEG has no alpha channel to
    // keep.
    UIGraphicsBeginImageContextWithOptions(size, true, 2);
    UIColor::colorWithRed_green_blue_alpha(0.55, 0.36, 0.2, 1)->setFill();
    UIRectFill(CGRectMake(0, 0, size.width, size.height));
    for (int i = 0; i < 14; ++i) {
        // Lines stand about 4.4 points apart, and the sine shifts each by up to 1.5: the first is
        // at 3, the last near 60 on the 64-point tile.
        const double x = 3 + i * 4.4 + 1.5 * std::sin(i * 1.7);
        auto grain = UIBezierPath::bezierPath();
        grain->moveToPoint({x, 0});
        grain->addCurveToPoint_controlPoint1_controlPoint2({x + 1.5 * std::cos(i), size.height}, {x + 3, size.height * 0.3},
                                                           {x - 3, size.height * 0.7});
        grain->setLineWidth(i % 3 == 0 ? 1.4 : 0.7);
        UIColor::colorWithRed_green_blue_alpha(0.36, 0.22, 0.12, i % 3 == 0 ? 0.8 : 0.45)->setStroke();
        grain->stroke();
    }
    UIColor::colorWithRed_green_blue_alpha(0.3, 0.18, 0.1, 0.9)->setFill();
    UIRectFill(CGRectMake(31, 0, 1.5, size.height));
    UIImageRef image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}
} // namespace

bool writeAll(const std::string& directory, std::string* error) {
    const std::string path = directory + "/" + QVStoreFlipTransition::kWoodImageName;
    auto jpeg = UIImageJPEGRepresentation(woodTile(), 0.85);
    // A failed encoding is caught before the dereference and gives the same message as a failed
    // write.
    if (!jpeg || !NSData::writeToFile_atomically(*jpeg, path, true)) {
        if (error) *error = "cannot write " + path;
        return false;
    }
    return true;
}

} // namespace TransitionArtwork
