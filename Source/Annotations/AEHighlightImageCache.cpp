/*
 * Hands out finished line images and draws one just when the cache holds none for the same drawing
 * inputs. A request packs those inputs into a key and looks it up in one cache shared by the whole
 * process; on a miss AEHighlightRenderingController draws the image, which is then stored with its
 * size in bytes as the cost. The byte limit and byteCount() both work on that cost. Lines with a
 * multiply image go straight to the renderer and touch neither the key nor the cache.
 */
#include "Annotations/AEHighlightImageCache.h"

#include <functional>

#include "Foundation/NSCache.h"

#include "Annotations/AEHighlightRenderingController.h"
#include "UIKit/UIMemoryWarning.h"
#include "UIKit/UIScreen.h"

namespace {

// Everything the line images read. Rectangles are kept whole (not relative to each other): the
// variant of the artwork comes from the line's position, so two lines at different places may draw
// different strokes.
struct HighlightImageKey {
    CGRect current{}, full{};
    CGFloat underlinePosition = 0, screenScale = 0;
    int underlineDirection = 0;
    int64_t style = 0;
    bool includesCapSpace = false, singleWord = false, underline = false, vertical = false, inverted = false, singlePass = false;

    // Compared exactly, with no tolerance. A new value that the drawing reads has to join the
    // fields, this comparison and the hash together, or lines that look different would share one
    // image.
    bool operator==(const HighlightImageKey& o) const {
        return CGRectEqualToRect(current, o.current) && CGRectEqualToRect(full, o.full) && underlinePosition == o.underlinePosition &&
               screenScale == o.screenScale && underlineDirection == o.underlineDirection && style == o.style &&
               includesCapSpace == o.includesCapSpace && singleWord == o.singleWord && underline == o.underline && vertical == o.vertical &&
               inverted == o.inverted && singlePass == o.singlePass;
    }
};

struct HighlightImageKeyHash {
    size_t operator()(const HighlightImageKey& k) const {
        size_t h = 0;
        // Each step folds in the hash so far, so the order of the values counts: a line at (10,
        // 20) and one at (20, 10) normally hash apart.
        auto mix = [&h](auto v) { h ^= std::hash<decltype(v)>{}(v) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
        for (CGFloat v : {k.current.origin.x, k.current.origin.y, k.current.size.width, k.current.size.height, k.full.origin.x,
                          k.full.origin.y, k.full.size.width, k.full.size.height, k.underlinePosition, k.screenScale})
            mix(v);
        mix(k.style);
        mix(k.underlineDirection);
        // The six flags take one bit each, so they cost one round of mixing. A single word drawn
        // in single pass mode gives 16 + 1 = 17.
        mix((int(k.includesCapSpace) << 5) | (int(k.singleWord) << 4) | (int(k.underline) << 3) | (int(k.vertical) << 2) |
            (int(k.inverted) << 1) | int(k.singlePass));
        return h;
    }
};

using HighlightImages = NSCache<HighlightImageKey, UIImage, HighlightImageKeyHash>;

HighlightImages& highlightImages() {
    // Built once on first use and never deleted, so the pointer held by the memory warning handler
    // stays valid until the process ends.
    static auto* c = [] {
        auto* made = new HighlightImages();
        made->setTotalCostLimit(AEHighlightImageCache::kByteLimit);
        UIMemoryWarning::onWarning([made] { made->removeAllObjects(); });
        return made;
    }();
    return *c;
}

size_t imageBytes(const UIImageRef& image) {
    if (!image || !image->CGImage()) return 0;
    // Bytes per row can include padding, so this counts what the bitmap occupies rather than width
    // times pixel size.
    return CGImageGetBytesPerRow(image->CGImage()) * CGImageGetHeight(image->CGImage());
}

}  // namespace

UIImageRef AEHighlightImageCache::imageForLine_ofHighlight_invertedContent_useSinglePass(const AEHighlightLine& line,
                                                                                        const AEHighlight& highlight, bool inverted,
                                                                                        bool singlePass) {
    auto make = [&] {
        return AEHighlightRenderingController::imageForLine_ofHighlight_invertedContent_isVertical_useSinglePass(
            line, highlight, inverted, highlight.vertical(), singlePass);
    };
    if (line.multiplyImage()) return make();
    // Filled by position: the order must follow the fields of HighlightImageKey. The flags at the
    // end are all bools, so the compiler would accept two of them swapped.
    const HighlightImageKey key{line.currentLineRect(),    line.fullLineRect(),    line.underlinePosition(),
                           UIScreen::mainScreen()->scale(), line.underlineDirection(), highlight.style(),
                           line.includesCapSpace(), line.isSingleWord(), highlight.isUnderline(),
                           highlight.vertical(),    inverted,               singlePass};
    HighlightImages& images = highlightImages();
    if (UIImageRef kept = images.objectForKey(key)) return kept;
    // Made outside the cache's lock: two threads asking for one new line may both make it, which
    // costs time but never a wrong picture.
    UIImageRef image = make();
    const size_t bytes = imageBytes(image);
    // An image larger than the whole limit is returned but not kept. A missing image is not kept
    // either, so the next request tries again.
    if (image && bytes <= kByteLimit) images.setObject_forKey_cost(image, key, bytes);
    return image;
}

void AEHighlightImageCache::removeAllImages() { highlightImages().removeAllObjects(); }

size_t AEHighlightImageCache::imageCount() { return highlightImages().count(); }

size_t AEHighlightImageCache::byteCount() { return highlightImages().totalCost(); }
