/*
 * Reads single path elements and builds changed copies of whole paths. The copying functions walk
 * the elements in order, alter a local element where needed and hand it to one append helper, so
 * the source path is only read. A null path counts as empty. Reversal instead collects its own
 * element copies first and then walks them backwards.
 */
#include "Utilities/CGPath+QVAdditions.h"

#include <memory>
#include <vector>

#include "Foundation/NSLog.h"

namespace {
// The index of the element's location among its points.
int locationIndex(CGPathElementType type) {
    // A curve keeps its control points first, so its end point has index 1 or 2. Closing a subpath
    // has no point and gives -1, which callers must rule out before indexing.
    switch (type) {
    case kCGPathElementMoveToPoint:
    case kCGPathElementAddLineToPoint: return 0;
    case kCGPathElementAddQuadCurveToPoint: return 1;
    case kCGPathElementAddCurveToPoint: return 2;
    default: return -1;
    }
}

void append(CGPath& out, const CGPathElement& e) {
    switch (e.type) {
    case kCGPathElementMoveToPoint: out.moveTo(e.points[0]); break;
    case kCGPathElementAddLineToPoint: out.lineTo(e.points[0]); break;
    case kCGPathElementAddQuadCurveToPoint: out.quadTo(e.points[0], e.points[1]); break;
    case kCGPathElementAddCurveToPoint: out.curveTo(e.points[0], e.points[1], e.points[2]); break;
    case kCGPathElementCloseSubpath: out.close(); break;
    }
}
} // namespace

int32_t CGPathGetNumberOfElements(const CGPathRef& path) {
    return path ? static_cast<int32_t>(path->elements().size()) : 0;
}

CGPoint CGPathGetLocationOfElementAtIndex(const CGPathRef& path, int32_t index) {
    if (!path || index < 0 || static_cast<size_t>(index) >= path->elements().size()) return CGPointZero;
    const CGPathElement& e = path->elements()[static_cast<size_t>(index)];
    // The recursion goes one step at most: element 0 either has a point or is itself a close,
    // which the index test answers with zero.
    if (e.type == kCGPathElementCloseSubpath) return index == 0 ? CGPointZero : CGPathGetLocationOfElementAtIndex(path, 0);
    const int i = locationIndex(e.type);
    return i < 0 ? CGPointZero : e.points[i];
}

CGMutablePathRef CGPathCreateByChangingLocationOfElementAtIndex(const CGPathRef& path, CGPoint point, int32_t index) {
    auto out = CGPathCreateMutable();
    if (!path) return out;
    for (size_t i = 0; i < path->elements().size(); ++i) {
        CGPathElement e = path->elements()[i];
        // An index that is negative or past the end matches no element, so the result is a plain
        // copy.
        if (static_cast<int64_t>(i) == index) {
            const int at = locationIndex(e.type);
            if (at >= 0) e.points[at] = point;
        }
        append(*out, e);
    }
    return out;
}

CGMutablePathRef CGPathCreateByModifingStartEndPoints(const CGPathRef& path, CGPoint start, CGPoint end) {
    auto out = CGPathCreateMutable();
    if (!path) return out;
    const size_t n = path->elements().size();
    for (size_t i = 0; i < n; ++i) {
        CGPathElement e = path->elements()[i];
        if (i == 0 && e.type == kCGPathElementMoveToPoint) e.points[0] = start;
        // A closing or move element at the end is left alone, so a path of a single move takes
        // only the start point.
        if (i + 1 == n && e.type != kCGPathElementMoveToPoint && e.type != kCGPathElementCloseSubpath)
            e.points[locationIndex(e.type)] = end;
        append(*out, e);
    }
    return out;
}

void PathElementArrayReleaseCallBack(QVPathElementCopy* element) {
    if (!element) return;
    // Points is null for elements that are neither moves nor lines, and delete[] accepts null.
    delete[] element->points;
    delete element;
}

CGMutablePathRef CGPathCreateByAppendingReversePath(const CGPathRef& path, CGPoint offset) {
    auto out = CGPathCreateMutableCopy(path);
    if (!path) return out ? out : CGPathCreateMutable();
    // The collected copies, freed by the release function.
    auto release = [](QVPathElementCopy* e) { PathElementArrayReleaseCallBack(e); };
    std::vector<std::unique_ptr<QVPathElementCopy, decltype(release)>> collected;
    for (const CGPathElement& e : path->elements()) {
        auto* copy = new QVPathElementCopy{e.type, nullptr};
        if (e.type == kCGPathElementMoveToPoint || e.type == kCGPathElementAddLineToPoint) copy->points = new CGPoint[1]{e.points[0]};
        collected.emplace_back(copy, release);
    }
    // The new lines continue from the copy's current point. A move to (0, 0) and a line to (10, 0)
    // with offset (0, 5) gain lines to (10, 5) and then (0, 5).
    for (auto it = collected.rbegin(); it != collected.rend(); ++it) {
        const QVPathElementCopy& e = **it;
        if (e.type == kCGPathElementMoveToPoint || e.type == kCGPathElementAddLineToPoint)
            out->lineTo({e.points[0].x + offset.x, e.points[0].y + offset.y});
        else
            NSLog("_CGPathReversePathElement case not handled");
    }
    return out;
}
