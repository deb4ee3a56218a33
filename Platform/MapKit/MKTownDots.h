#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "CoreGraphics/CGCoverage.h"
#include "CoreGraphics/CGGeometry.h"

// The towns' dots as the map draws them at one scale: filled circles of kDiameter points in one
// colour. A circle covers the same samples wherever it lies on the pixel grid, as long as it has
// the same position within its pixel; so its coverage is rasterized once per position within a
// pixel (kPhases steps each way) and kept, and every frame paints the kept coverage of each dot
// instead of filling circles. A dot is put at the nearest step, at most 1/(2 kPhases) of a pixel
// from its place: its edge pixels then differ from a circle filled there by a few levels of 255.
//
// One set per scale is shared by every map (scaleFor()); it never lets a kept dot go, so blocks it
// gives stay valid while the set lives. Safe from any thread.
class MKTownDots {
public:
    static constexpr CGFloat kDiameter = 5;
    static constexpr int kPhases = 128;
    // How many scales' sets are kept before the kept ones are let go.
    static constexpr size_t kKeptScales = 8;

    explicit MKTownDots(CGFloat scale);
    MKTownDots(const MKTownDots&) = delete;
    MKTownDots& operator=(const MKTownDots&) = delete;

    CGFloat scale() const { return scale_; }
    // The block of a dot centred on a device point (device space: y upward), in `color`.
    CGCoverageBlock blockAt(CGPoint deviceCentre, const CGFloat color[4]);

    // The shared set of a scale, made when missing.
    static std::shared_ptr<MKTownDots> scaleFor(CGFloat scale);

private:
    struct Stamp {
        std::vector<uint8_t> samples;
        size_t width = 0, height = 0;
        // The stamp's top-left corner from the pixel the centre's step lies in (device space).
        long left = 0, top = 0;
    };
    const Stamp& stampFor(int phaseX, int phaseY);
    Stamp rasterize(int phaseX, int phaseY) const;

    CGFloat scale_;
    std::mutex mutex_;
    std::array<std::unique_ptr<Stamp>, kPhases * kPhases> stamps_;
};
