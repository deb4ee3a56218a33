#include "MKLabelGrid.h"

#include <algorithm>
#include <cmath>

void MKLabelGrid::reset(CGRect bounds) {
    bounds = CGRectStandardize(bounds);
    origin_ = bounds.origin;
    columns_ = std::max(1L, static_cast<long>(std::ceil(bounds.size.width / kCellSide)));
    rows_ = std::max(1L, static_cast<long>(std::ceil(bounds.size.height / kCellSide)));
    rects_.clear();
    boxes_.clear();
    // The cells keep their storage from frame to frame: a still or slowly panned map files about
    // the same number of rectangles in each.
    cells_.resize(static_cast<size_t>(columns_ * rows_));
    for (auto& cell : cells_) cell.clear();
}

std::optional<MKLabelGrid::Box> MKLabelGrid::boxOf(CGRect rect) {
    // Most rectangles asked about already have a positive size: those need no standardizing (a
    // null rectangle's infinite origin fails the finiteness test below).
    if (!(rect.size.width > 0 && rect.size.height > 0)) {
        if (CGRectIsNull(rect)) return std::nullopt;
        rect = CGRectStandardize(rect);
    }
    const Box box{rect.origin.x, rect.origin.y, rect.origin.x + rect.size.width, rect.origin.y + rect.size.height};
    // Two rectangles intersect when they share an area: one without an area (or not finite) never does.
    if (!(box.x1 > box.x0) || !(box.y1 > box.y0) || !std::isfinite(box.x0) || !std::isfinite(box.y0) ||
        !std::isfinite(box.x1) || !std::isfinite(box.y1))
        return std::nullopt;
    return box;
}

MKLabelGrid::Span MKLabelGrid::cellsOf(const Box& box) const {
    const auto cell = [](CGFloat at, CGFloat from, long count) {
        const CGFloat index = std::floor((at - from) / kCellSide);
        return index <= 0 ? 0L : index >= static_cast<CGFloat>(count - 1) ? count - 1 : static_cast<long>(index);
    };
    return {cell(box.x0, origin_.x, columns_), cell(box.y0, origin_.y, rows_), cell(box.x1, origin_.x, columns_),
            cell(box.y1, origin_.y, rows_)};
}

size_t MKLabelGrid::insert(CGRect rect) {
    const size_t number = rects_.size();
    rects_.push_back(rect);
    const auto box = boxOf(rect);
    boxes_.push_back(box.value_or(Box{0, 0, 0, 0}));
    if (!box) return number;  // touches nothing
    const Span span = cellsOf(*box);
    for (long y = span.y0; y <= span.y1; ++y)
        for (long x = span.x0; x <= span.x1; ++x) cells_[static_cast<size_t>(y * columns_ + x)].push_back(static_cast<uint32_t>(number));
    return number;
}

std::optional<size_t> MKLabelGrid::firstHit(CGRect room, size_t below) const {
    const auto box = boxOf(room);
    if (!box) return std::nullopt;
    const Span span = cellsOf(*box);
    std::optional<size_t> first;
    for (long y = span.y0; y <= span.y1; ++y)
        for (long x = span.x0; x <= span.x1; ++x)
            for (const uint32_t number : cells_[static_cast<size_t>(y * columns_ + x)]) {
                // Numbers rise within a cell: the rest of this one cannot do better.
                if (number >= below || (first && number >= *first)) break;
                const Box& other = boxes_[number];
                if (other.x0 < box->x1 && box->x0 < other.x1 && other.y0 < box->y1 && box->y0 < other.y1) first = number;
            }
    return first;
}

MKLabelGrid::Hits MKLabelGrid::hits(CGRect room, size_t below) const {
    Hits hits;
    const auto box = boxOf(room);
    if (!box) return hits;
    const Span span = cellsOf(*box);
    for (long y = span.y0; y <= span.y1; ++y)
        for (long x = span.x0; x <= span.x1; ++x)
            for (const uint32_t number : cells_[static_cast<size_t>(y * columns_ + x)]) {
                // Numbers rise within a cell: once past the limit with a hit there known, nothing
                // further in this cell can change either answer.
                if (number >= below && hits.anyFrom) break;
                if (number < below && hits.firstBelow && number >= *hits.firstBelow) continue;
                const Box& other = boxes_[number];
                if (!(other.x0 < box->x1 && box->x0 < other.x1 && other.y0 < box->y1 && box->y0 < other.y1)) continue;
                if (number < below) hits.firstBelow = number;
                else hits.anyFrom = true;
            }
    return hits;
}
