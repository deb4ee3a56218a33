#include "MapKit/MKTownDots.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "CoreGraphics/CGContext.h"
#include "UIKit/UIMemoryWarning.h"

MKTownDots::MKTownDots(CGFloat scale) : scale_(scale) {}

MKTownDots::Stamp MKTownDots::rasterize(int phaseX, int phaseY) const {
    Stamp stamp;
    // The centre lies within the pixel at (pad, pad), room all round for the circle's edge.
    const long pad = static_cast<long>(std::ceil(kDiameter / 2 * scale_)) + 2;
    const size_t side = static_cast<size_t>(2 * pad + 1);
    auto c = CGBitmapContextCreate(nullptr, side, side, 8, side * 4, CGColorSpaceCreateDeviceRGB(),
                                   kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
    if (!c) return stamp;
    // Drawn in points at the scale with the top-left origin of a view's drawing, as the map draws
    // it, so that the circle is the same curve rasterized the same way round.
    CGContextTranslateCTM(c, 0, static_cast<CGFloat>(side));
    CGContextScaleCTM(c, scale_, -scale_);
    const CGFloat cx = (static_cast<CGFloat>(pad) + static_cast<CGFloat>(phaseX) / kPhases) / scale_;
    const CGFloat cy = (static_cast<CGFloat>(side) - static_cast<CGFloat>(pad) - static_cast<CGFloat>(phaseY) / kPhases) / scale_;
    CGContextSetRGBFillColor(c, 0, 0, 0, 1);
    CGContextFillEllipseInRect(c, CGRectMake(cx - kDiameter / 2, cy - kDiameter / 2, kDiameter, kDiameter));
    // Alpha is each little-endian ARGB pixel's fourth byte; rows run from the top. Only the rows and
    // columns the circle touches are kept.
    size_t top = side, bottom = 0, left = side, right = 0;
    for (size_t y = 0; y < side; ++y)
        for (size_t x = 0; x < side; ++x)
            if (c->data()[y * c->bytesPerRow() + x * 4 + 3]) {
                top = std::min(top, y), bottom = std::max(bottom, y + 1);
                left = std::min(left, x), right = std::max(right, x + 1);
            }
    if (top >= bottom) return stamp;
    stamp.width = right - left;
    stamp.height = bottom - top;
    stamp.samples.resize(stamp.width * stamp.height);
    for (size_t y = top; y < bottom; ++y)
        for (size_t x = left; x < right; ++x)
            stamp.samples[(y - top) * stamp.width + (x - left)] = c->data()[y * c->bytesPerRow() + x * 4 + 3];
    stamp.left = static_cast<long>(left) - pad;
    // Device space has y upward: the first kept row's top edge lies `top` rows below the bitmap's top.
    stamp.top = static_cast<long>(side - top) - pad;
    return stamp;
}

const MKTownDots::Stamp& MKTownDots::stampFor(int phaseX, int phaseY) {
    std::unique_ptr<Stamp>& slot = stamps_[static_cast<size_t>(phaseX * kPhases + phaseY)];
    if (!slot) slot = std::make_unique<Stamp>(rasterize(phaseX, phaseY));
    return *slot;
}

CGCoverageBlock MKTownDots::blockAt(CGPoint deviceCentre, const CGFloat color[4]) {
    CGCoverageBlock block;
    if (!std::isfinite(deviceCentre.x) || !std::isfinite(deviceCentre.y)) return block;
    const long long stepX = std::llround(deviceCentre.x * kPhases), stepY = std::llround(deviceCentre.y * kPhases);
    // Whole pixels rounded down, so the step within the pixel is never negative.
    const long long cellX = stepX >= 0 ? stepX / kPhases : -((-stepX + kPhases - 1) / kPhases);
    const long long cellY = stepY >= 0 ? stepY / kPhases : -((-stepY + kPhases - 1) / kPhases);
    std::lock_guard lock(mutex_);
    const Stamp& stamp = stampFor(static_cast<int>(stepX - cellX * kPhases), static_cast<int>(stepY - cellY * kPhases));
    if (stamp.samples.empty()) return block;
    block.samples = stamp.samples.data();
    block.width = stamp.width;
    block.height = stamp.height;
    block.bytesPerRow = stamp.width;
    block.x = static_cast<long>(cellX) + stamp.left;
    block.y = static_cast<long>(cellY) + stamp.top;
    std::copy(color, color + 4, block.color);
    return block;
}

std::shared_ptr<MKTownDots> MKTownDots::scaleFor(CGFloat scale) {
    // Emptied on a memory warning too; maps keep the set they use.
    static auto& shared = UIMemoryWarning::kept<std::map<CGFloat, std::shared_ptr<MKTownDots>>>();
    auto& kept = shared.contents;
    std::lock_guard lock(shared.mutex);
    // A few scales at most in practice; past that the sets are let go (maps keep the one they use).
    if (kept.size() >= kKeptScales && !kept.count(scale)) kept.clear();
    auto& dots = kept[scale];
    if (!dots) dots = std::make_shared<MKTownDots>(scale);
    return dots;
}
