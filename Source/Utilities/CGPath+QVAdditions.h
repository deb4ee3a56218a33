#pragma once

#include <cstdint>

#include "CoreGraphics/CGPath.h"

// Counting, reading and rewriting the elements of a path. The location of an element is its last
// point (a move's or line's point, a curve's end point). Created paths belong to the caller.
int32_t CGPathGetNumberOfElements(const CGPathRef& path);
// A close-subpath element answers the location of element 0; an index outside the path (0, 0).
CGPoint CGPathGetLocationOfElementAtIndex(const CGPathRef& path, int32_t index);
// A copy whose element at the index has the point as its location (control points kept).
CGMutablePathRef CGPathCreateByChangingLocationOfElementAtIndex(const CGPathRef& path, CGPoint point, int32_t index);
// A copy whose first move goes to `start` and whose last element, when a line or curve, ends at `end`.
CGMutablePathRef CGPathCreateByModifingStartEndPoints(const CGPathRef& path, CGPoint start, CGPoint end);
// A copy followed by lines back through the points of its moves and lines, last to first, each
// moved by the offset; other elements are skipped with a console line.
CGMutablePathRef CGPathCreateByAppendingReversePath(const CGPathRef& path, CGPoint offset);

// One collected element of a path (its type and, for moves and lines, its point) and the function
// that frees it.
struct QVPathElementCopy {
    CGPathElementType type;
    CGPoint* points;
};
void PathElementArrayReleaseCallBack(QVPathElementCopy* element);
