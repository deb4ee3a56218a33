/*
 * Turns a town's name into trimmed alpha samples and hands them out as a coverage block in the
 * text colour. The constructor only measures the name; the first blockAt() renders it through a
 * temporary image context, and later calls reuse the samples and work out just the position.
 * draw() is blockAt() followed by a fill of that single block.
 */
#include "MapKit/MKTownLabel.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "UIKit/NSStringDrawing.h"
#include "UIKit/UIColor.h"
#include "UIKit/UIFont.h"
#include "UIKit/UIGraphics.h"
#include "UIKit/UIMemoryWarning.h"

namespace {

const std::shared_ptr<UIFont>& townFont() {
    // The shared pointer is allocated and never freed, so the reference stays good even for code
    // that runs during static destruction at exit.
    static const auto& font = *new auto(UIFont::systemFontOfSize(10));
    return font;
}

UIColorRef townTextColor() {
    static const auto& color = *new auto(UIColor::colorWithWhite_alpha(0.36, 1));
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
    // Rounding up keeps a fractional size from cutting the last pixels: a name measured at 41.3 by
    // 12 points gets a box of 46 by 16.
    return {std::ceil(size_.width) + 2 * kMargin, std::ceil(size_.height) + 2 * kMargin};
}

void MKTownLabel::makeCoverage() const {
    const CGSize box = maskBox();
    UIGraphicsBeginImageContextWithOptions(box, false, scale_);
    const CGContextRef c = UIGraphicsGetCurrentContext();
    if (c) {
        // Opaque black on nothing leaves the glyphs' coverage in the alpha channel.
        NSStringDrawing::drawAtPoint_withAttributes(name_, {kMargin, kMargin}, townAttributes(UIColor::blackColor()));
        const size_t w = c->width(), h = c->height();
        // Premultiplied ARGB in little-endian words: alpha is each pixel's fourth byte.
        const auto alpha = [&](size_t x, size_t y) { return c->data()[y * c->bytesPerRow() + x * 4 + 3]; };
        // The bounds start inverted, so a name that leaves no ink fails the test after the loops
        // and coverage_ stays empty. bottom and right are one past the last touched pixel: ink in
        // rows 5 to 14 gives top 5, bottom 15 and a height of 10.
        size_t top = h, bottom = 0, left = w, right = 0;
        for (size_t y = 0; y < h; ++y)
            for (size_t x = 0; x < w; ++x)
                if (alpha(x, y)) {
                    top = std::min(top, y), bottom = std::max(bottom, y + 1);
                    left = std::min(left, x), right = std::max(right, x + 1);
                }
        if (top < bottom) {
            coverageWidth_ = right - left;
            coverageHeight_ = bottom - top;
            coverageLeft_ = static_cast<long>(left);
            coverageTop_ = static_cast<long>(top);
            coverage_.resize(coverageWidth_ * coverageHeight_);
            for (size_t y = top; y < bottom; ++y)
                for (size_t x = left; x < right; ++x) coverage_[(y - top) * coverageWidth_ + (x - left)] = alpha(x, y);
        }
    }
    UIGraphicsEndImageContext();
}

CGCoverageBlock MKTownLabel::blockAt(const CGContextRef& c, CGPoint origin) const {
    // Threads that arrive during the first rendering wait for it; afterwards the samples are only
    // read, so they need no lock. A rendering that yields nothing counts as done too and is not
    // tried again for this label.
    std::call_once(coverageOnce_, [this] { makeCoverage(); });
    CGCoverageBlock block;
    if (!c || coverage_.empty()) return block;
    // The flipped user space puts the box's top-left corner at the device point of its top edge.
    const CGPoint corner = CGContextConvertPointToDeviceSpace(c, {origin.x - kMargin, origin.y - kMargin});
    block.samples = coverage_.data();
    block.width = coverageWidth_;
    block.height = coverageHeight_;
    block.bytesPerRow = coverageWidth_;
    // Device space has y upward: the first kept row lies coverageTop_ rows below the mask's top.
    block.x = std::lround(corner.x) + coverageLeft_;
    // With the mask's top at device y 600 and 5 empty rows trimmed, the block's top is at 595.
    block.y = std::lround(corner.y) - coverageTop_;
    townTextColor()->CGColor()->getRGBA(block.color);
    return block;
}

void MKTownLabel::draw(const CGContextRef& c, CGPoint origin) const {
    const CGCoverageBlock block = blockAt(c, origin);
    if (block.samples) CGContextFillCoverageBlocks(c, &block, 1);
}

std::shared_ptr<const MKTownLabel> MKTownLabel::labelFor(const std::string& name, CGFloat scale) {
    // Emptied on a memory warning too; maps keep the labels they hold.
    static auto& shared = UIMemoryWarning::kept<std::map<std::pair<CGFloat, std::string>, std::shared_ptr<const MKTownLabel>>>();
    auto& kept = shared.contents;
    std::lock_guard lock(shared.mutex);
    auto key = std::make_pair(scale, name);
    if (auto it = kept.find(key); it != kept.end()) return it->second;
    if (kept.size() >= kKeptLabels) kept.clear();
    // Made under the lock, so two threads asking for one name share one label; the slower
    // rendering waits until the label is first painted.
    auto label = std::make_shared<const MKTownLabel>(name, scale);
    kept.emplace(std::move(key), label);
    return label;
}
