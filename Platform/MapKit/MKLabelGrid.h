#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "CoreGraphics/CGGeometry.h"

// The rectangles a map has placed in one frame (its pins' covers, then the names that fit), filed by
// the square cells of the view they cross, so that asking what a new rectangle would touch looks at
// the few rectangles near it instead of every one placed so far. Rectangles past the view are filed
// in its edge cells: answers stay exact wherever the rectangles lie.
class MKLabelGrid {
public:
    static constexpr CGFloat kCellSide = 32;

    // Empties the grid and files the next rectangles over a view of these bounds.
    void reset(CGRect bounds);
    // Files a rectangle; answers its number (0 for the first since reset(), then 1, 2, ...).
    size_t insert(CGRect rect);
    size_t size() const { return rects_.size(); }
    CGRect rect(size_t number) const { return rects_[number]; }

    // The lowest number below `below` whose rectangle intersects `room`, if any.
    std::optional<size_t> firstHit(CGRect room, size_t below) const;
    // Whether any rectangle filed intersects `room`.
    bool anyHit(CGRect room) const { return firstHit(room, rects_.size()).has_value(); }

    // Both answers a name's place needs, from one look at the cells `room` crosses: the lowest
    // number below `below` whose rectangle intersects it, and whether one numbered `below` or more does.
    struct Hits {
        std::optional<size_t> firstBelow;
        bool anyFrom = false;
    };
    Hits hits(CGRect room, size_t below) const;

private:
    // A rectangle by its edges; only rectangles with an area are filed (an empty one touches nothing).
    struct Box {
        CGFloat x0, y0, x1, y1;
    };
    static std::optional<Box> boxOf(CGRect rect);
    struct Span {
        long x0, y0, x1, y1;
    };
    Span cellsOf(const Box& box) const;

    CGPoint origin_ = CGPointZero;
    long columns_ = 1, rows_ = 1;
    std::vector<CGRect> rects_;
    std::vector<Box> boxes_;
    std::vector<std::vector<uint32_t>> cells_;
};
