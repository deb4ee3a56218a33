#include "MapKit/MKTownLabel.h"

#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "UIKit/NSStringDrawing.h"
#include "UIKit/UIColor.h"
#include "UIKit/UIFont.h"
#include "UIKit/UIGraphics.h"

namespace {

const std::shared_ptr<UIFont>& townFont() {
    static const auto font = UIFont::systemFontOfSize(10);
    return font;
}

UIColorRef townTextColor() {
    static const auto color = UIColor::colorWithWhite_alpha(0.36, 1);
    return color;
}

NSAttributes townAttributes(UIColorRef color) {
    NSAttributes attributes;
    attributes.set(NSFontAttributeName, Value(townFont()));
    attributes.set(NSForegroundColorAttributeName, Value(std::move(color)));
    return attributes;
}

}  // namespace

MKTownLabel::MKTownLabel(std::string name, CGFloat scale) : name_(std::move(name)), scale_(scale) {
    size_ = NSStringDrawing::sizeWithAttributes(name_, townAttributes(townTextColor()));
}

CGSize MKTownLabel::maskBox() const {
    return {std::ceil(size_.width) + 2 * kMargin, std::ceil(size_.height) + 2 * kMargin};
}

void MKTownLabel::makeMask() const {
    const CGSize box = maskBox();
    UIGraphicsBeginImageContextWithOptions(box, false, scale_);
    const CGContextRef c = UIGraphicsGetCurrentContext();
    if (c) {
        // Opaque black on nothing leaves the glyphs' coverage in the alpha channel.
        NSStringDrawing::drawAtPoint_withAttributes(name_, {kMargin, kMargin}, townAttributes(UIColor::blackColor()));
        const size_t w = c->width(), h = c->height();
        std::vector<uint8_t> samples(w * h);
        for (size_t y = 0; y < h; ++y) {
            const uint8_t* row = c->data() + y * c->bytesPerRow();
            // Premultiplied ARGB in little-endian words: alpha is each pixel's fourth byte. A mask
            // paints where its samples are 0.
            for (size_t x = 0; x < w; ++x) samples[y * w + x] = static_cast<uint8_t>(255 - row[x * 4 + 3]);
        }
        mask_ = CGImageMaskCreate(w, h, 8, 8, w, CGDataProviderCreateWithBytes(std::move(samples)), nullptr, false);
    }
    UIGraphicsEndImageContext();
}

void MKTownLabel::draw(const CGContextRef& c, CGPoint origin) const {
    if (!c) return;
    std::call_once(maskOnce_, [this] { makeMask(); });
    if (!mask_) return;
    const CGSize box = maskBox();
    const CGFloat w = box.width, h = box.height;
    CGContextSaveGState(c);
    CGContextSetFillColorWithColor(c, townTextColor()->CGColor());
    // The map's context is flipped (top left origin); an image's first row goes to its rectangle's
    // maxY, so flip back for the mask to stand upright.
    CGContextTranslateCTM(c, origin.x - kMargin, origin.y - kMargin + h);
    CGContextScaleCTM(c, 1, -1);
    CGContextDrawImage(c, CGRectMake(0, 0, w, h), mask_);
    CGContextRestoreGState(c);
}

std::shared_ptr<const MKTownLabel> MKTownLabel::labelFor(const std::string& name, CGFloat scale) {
    static std::mutex mutex;
    static std::map<std::pair<CGFloat, std::string>, std::shared_ptr<const MKTownLabel>> kept;
    std::lock_guard lock(mutex);
    auto key = std::make_pair(scale, name);
    if (auto it = kept.find(key); it != kept.end()) return it->second;
    if (kept.size() >= kKeptLabels) kept.clear();
    auto label = std::make_shared<const MKTownLabel>(name, scale);
    kept.emplace(std::move(key), label);
    return label;
}
