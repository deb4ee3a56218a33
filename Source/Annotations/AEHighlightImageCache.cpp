#include "Annotations/AEHighlightImageCache.h"

#include <list>
#include <mutex>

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

    bool operator==(const HighlightImageKey& o) const {
        return CGRectEqualToRect(current, o.current) && CGRectEqualToRect(full, o.full) && underlinePosition == o.underlinePosition &&
               screenScale == o.screenScale && underlineDirection == o.underlineDirection && style == o.style &&
               includesCapSpace == o.includesCapSpace && singleWord == o.singleWord && underline == o.underline && vertical == o.vertical &&
               inverted == o.inverted && singlePass == o.singlePass;
    }
};

struct HighlightImageEntry {
    HighlightImageKey key;
    UIImageRef image;
    size_t bytes = 0;
};

struct HighlightImageStore {
    std::mutex lock;
    std::list<HighlightImageEntry> entries;  // most recently used first
    size_t bytes = 0;
};

HighlightImageStore& highlightImageStore() {
    static auto* c = [] {
        auto* made = new HighlightImageStore();
        UIMemoryWarning::onWarning([made] {
            std::list<HighlightImageEntry> dropped;  // released outside the lock
            std::lock_guard<std::mutex> hold(made->lock);
            dropped.swap(made->entries);
            made->bytes = 0;
        });
        return made;
    }();
    return *c;
}

size_t imageBytes(const UIImageRef& image) {
    if (!image || !image->CGImage()) return 0;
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
    const HighlightImageKey key{line.currentLineRect(),    line.fullLineRect(),    line.underlinePosition(),
                           UIScreen::mainScreen()->scale(), line.underlineDirection(), highlight.style(),
                           line.includesCapSpace(), line.isSingleWord(), highlight.isUnderline(),
                           highlight.vertical(),    inverted,               singlePass};
    HighlightImageStore& c = highlightImageStore();
    {
        std::lock_guard<std::mutex> hold(c.lock);
        for (auto it = c.entries.begin(); it != c.entries.end(); ++it)
            if (it->key == key) {
                c.entries.splice(c.entries.begin(), c.entries, it);
                return it->image;
            }
    }
    // Made outside the lock: two threads asking for one new line may both make it, which costs time
    // but never a wrong picture.
    UIImageRef image = make();
    const size_t bytes = imageBytes(image);
    if (!image || bytes > kByteLimit) return image;
    std::lock_guard<std::mutex> hold(c.lock);
    for (const HighlightImageEntry& e : c.entries)
        if (e.key == key) return e.image;
    c.entries.push_front(HighlightImageEntry{key, image, bytes});
    c.bytes += bytes;
    while (c.bytes > kByteLimit) {
        c.bytes -= c.entries.back().bytes;
        c.entries.pop_back();
    }
    return image;
}

void AEHighlightImageCache::removeAllImages() {
    HighlightImageStore& c = highlightImageStore();
    std::lock_guard<std::mutex> hold(c.lock);
    c.entries.clear();
    c.bytes = 0;
}

size_t AEHighlightImageCache::imageCount() {
    HighlightImageStore& c = highlightImageStore();
    std::lock_guard<std::mutex> hold(c.lock);
    return c.entries.size();
}

size_t AEHighlightImageCache::byteCount() {
    HighlightImageStore& c = highlightImageStore();
    std::lock_guard<std::mutex> hold(c.lock);
    return c.bytes;
}
