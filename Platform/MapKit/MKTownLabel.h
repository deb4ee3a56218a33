#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CoreGraphics/CGContext.h"
#include "CoreGraphics/CGCoverage.h"

// A town's name as the map draws it (one small font, one colour). The name is measured when the
// label is made and drawn once, on first use, into coverage samples at the screen's scale; every
// later frame paints those samples in the text colour instead of laying the name out and rendering
// its glyphs again. Painting the glyphs' own coverage in the same colour gives the same pixels as
// drawing the text, as long as the label sits on whole pixels (the map rounds it to whole points).
//
// Labels are shared by every map through labelFor(), which keeps one per name and scale. Safe
// from any thread.
class MKTownLabel {
public:
    MKTownLabel(std::string name, CGFloat scale);
    MKTownLabel(const MKTownLabel&) = delete;
    MKTownLabel& operator=(const MKTownLabel&) = delete;

    const std::string& name() const { return name_; }
    CGFloat scale() const { return scale_; }
    // The name's measured size, in points.
    CGSize size() const { return size_; }
    // Paints the name with the top left of its measured box at `origin` (context points, in a
    // context whose user space is flipped, top-left origin, as a view's drawing is).
    void draw(const CGContextRef& context, CGPoint origin) const;
    // The same as a block for CGContextFillCoverageBlocks, so that a map paints many in one call;
    // its samples live as long as the label. No samples when the name could not be drawn.
    CGCoverageBlock blockAt(const CGContextRef& context, CGPoint origin) const;

    // The kept label of a name at a scale, made when missing.
    static std::shared_ptr<const MKTownLabel> labelFor(const std::string& name, CGFloat scale);

    // Room around the measured box inside the mask, for glyphs that reach past it.
    static constexpr CGFloat kMargin = 2;
    // How many labels are kept before the kept ones are let go (maps keep those they use).
    static constexpr size_t kKeptLabels = 2048;

private:
    // The measured box in whole points with the margin all round.
    CGSize maskBox() const;
    void makeCoverage() const;

    std::string name_;
    CGFloat scale_;
    CGSize size_{};
    mutable std::once_flag coverageOnce_;
    mutable std::vector<uint8_t> coverage_;
    mutable size_t coverageWidth_ = 0, coverageHeight_ = 0;
    // Where the kept samples start inside the mask, in pixels: only the rows and columns the
    // glyphs touch are kept, so painting a name does not step over its empty margin every frame.
    mutable long coverageLeft_ = 0, coverageTop_ = 0;
};
