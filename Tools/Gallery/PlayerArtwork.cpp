/*
 * Builds one table that pairs image names with 30 x 20 drawing closures, and takes both the list
 * of names and the written files from it, so the two stay in step.
 */
#include "Gallery/PlayerArtwork.h"

#include "Gallery/Artwork.h"
#include "UIKit/NSAttributedString.h"
#include "UIKit/NSStringDrawing.h"
#include "UIKit/UIFont.h"

namespace PlayerArtwork {
namespace {

// The letters centred in a rounded box, 30 x 20 points.
Artwork::Image qualityBox(const std::string& letters) {
    // The letters are captured by value, because the closure outlives the temporary string the
    // table passes in.
    return {CGSizeMake(30, 20), [letters] {
                Artwork::strokeRounded(CGRectMake(1, 1, 28, 18), 4, 1.5, Artwork::white(1));
                NSAttributes attributes;
                attributes.set(NSFontAttributeName, Value(UIFont::boldSystemFontOfSize(11)));
                attributes.set(NSForegroundColorAttributeName, Value(Artwork::white(1)));
                const CGSize size = NSStringDrawing::sizeWithAttributes(letters, attributes);
                // Half of the space left over on each axis goes before the text: letters measuring
                // 18 x 14 would start at (6, 3).
                NSStringDrawing::drawAtPoint_withAttributes(letters, CGPointMake((30 - size.width) / 2, (20 - size.height) / 2),
                                                            attributes);
            }};
}

Artwork::Images playerArtworks() {
    return {
        {"HDBoxGlyph", qualityBox("HD")},
        {"SDBoxGlyph", qualityBox("SD")},
    };
}

}  // namespace

std::vector<std::string> imageNames() { return Artwork::names(playerArtworks()); }

bool writeAll(const std::string& directory, std::string* error) {
    return Artwork::writeImages(playerArtworks(), directory, error);
}

}  // namespace PlayerArtwork
