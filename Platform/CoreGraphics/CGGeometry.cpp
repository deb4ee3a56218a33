/*
 * Rectangle arithmetic on plain values, plus text forms of points, sizes and rectangles. A
 * rectangle may arrive with a negative width or height, so most functions first pass it through
 * CGRectStandardize, then work with edges whose minimum does not exceed their maximum. Null,
 * marked by an infinite origin, means no rectangle at all and is usually tested before any
 * arithmetic; an empty rectangle still has a position. No state is kept between calls.
 */
#include "CoreGraphics/CGGeometry.h"

#include <algorithm>
#include <cstdio>

// Either coordinate, with either sign, is enough; the size is not looked at.
bool CGRectIsNull(CGRect r) { return std::isinf(r.origin.x) || std::isinf(r.origin.y); }

// A negative size is not empty: it still spans an area once standardized.
bool CGRectIsEmpty(CGRect r) { return CGRectIsNull(r) || r.size.width == 0 || r.size.height == 0; }

bool CGRectIsInfinite(CGRect r) { return r == CGRectInfinite; }

CGRect CGRectStandardize(CGRect r) {
    if (CGRectIsNull(r)) return CGRectNull;
    if (r.size.width < 0) {
        // The origin moves while the width is still negative: x 10 with width -4 becomes x 6 with
        // width 4. Flipping the sign first would move it the wrong way.
        r.origin.x += r.size.width;
        r.size.width = -r.size.width;
    }
    if (r.size.height < 0) {
        r.origin.y += r.size.height;
        r.size.height = -r.size.height;
    }
    return r;
}

CGFloat CGRectGetMinX(CGRect r) { return CGRectStandardize(r).origin.x; }
CGFloat CGRectGetMinY(CGRect r) { return CGRectStandardize(r).origin.y; }
CGFloat CGRectGetMaxX(CGRect r) {
    r = CGRectStandardize(r);
    return r.origin.x + r.size.width;
}
CGFloat CGRectGetMaxY(CGRect r) {
    r = CGRectStandardize(r);
    return r.origin.y + r.size.height;
}
CGFloat CGRectGetMidX(CGRect r) {
    r = CGRectStandardize(r);
    return r.origin.x + r.size.width / 2;
}
CGFloat CGRectGetMidY(CGRect r) {
    r = CGRectStandardize(r);
    return r.origin.y + r.size.height / 2;
}
CGFloat CGRectGetWidth(CGRect r) { return std::fabs(r.size.width); }
CGFloat CGRectGetHeight(CGRect r) { return std::fabs(r.size.height); }

bool CGRectEqualToRect(CGRect a, CGRect b) {
    // Two nulls are equal whatever their sizes.
    if (CGRectIsNull(a) || CGRectIsNull(b)) return CGRectIsNull(a) && CGRectIsNull(b);
    return CGRectStandardize(a) == CGRectStandardize(b);
}

CGRect CGRectIntegral(CGRect r) {
    if (CGRectIsNull(r)) return CGRectNull;
    r = CGRectStandardize(r);
    // Rounds the edges outward, not the size: x 1.5 with width 2 spans 1.5 to 3.5 and becomes 1 to
    // 4, width 3.
    const CGFloat x0 = std::floor(r.origin.x), y0 = std::floor(r.origin.y);
    const CGFloat x1 = std::ceil(r.origin.x + r.size.width), y1 = std::ceil(r.origin.y + r.size.height);
    return CGRectMake(x0, y0, x1 - x0, y1 - y0);
}

CGRect CGRectInset(CGRect r, CGFloat dx, CGFloat dy) {
    if (CGRectIsNull(r)) return CGRectNull;
    r = CGRectStandardize(r);
    r.origin.x += dx;
    r.origin.y += dy;
    r.size.width -= 2 * dx;
    r.size.height -= 2 * dy;
    // An inset of 5 on each side of a width of 10 leaves an empty rectangle, while 6 gives null.
    // Negative insets enlarge.
    if (r.size.width < 0 || r.size.height < 0) return CGRectNull;
    return r;
}

CGRect CGRectOffset(CGRect r, CGFloat dx, CGFloat dy) {
    if (CGRectIsNull(r)) return CGRectNull;
    r = CGRectStandardize(r);
    r.origin.x += dx;
    r.origin.y += dy;
    return r;
}

CGRect CGRectUnion(CGRect a, CGRect b) {
    // Null adds nothing to a union, but an empty rectangle still stretches it to reach its
    // position.
    if (CGRectIsNull(a)) return CGRectStandardize(b);
    if (CGRectIsNull(b)) return CGRectStandardize(a);
    a = CGRectStandardize(a);
    b = CGRectStandardize(b);
    const CGFloat x0 = std::min(a.origin.x, b.origin.x), y0 = std::min(a.origin.y, b.origin.y);
    const CGFloat x1 = std::max(CGRectGetMaxX(a), CGRectGetMaxX(b));
    const CGFloat y1 = std::max(CGRectGetMaxY(a), CGRectGetMaxY(b));
    return CGRectMake(x0, y0, x1 - x0, y1 - y0);
}

CGRect CGRectIntersection(CGRect a, CGRect b) {
    if (CGRectIsNull(a) || CGRectIsNull(b)) return CGRectNull;
    a = CGRectStandardize(a);
    b = CGRectStandardize(b);
    const CGFloat x0 = std::max(a.origin.x, b.origin.x), y0 = std::max(a.origin.y, b.origin.y);
    const CGFloat x1 = std::min(CGRectGetMaxX(a), CGRectGetMaxX(b));
    const CGFloat y1 = std::min(CGRectGetMaxY(a), CGRectGetMaxY(b));
    // Touching edges still intersect (in an empty rectangle), as on the platform.
    if (x1 < x0 || y1 < y0) return CGRectNull;
    return CGRectMake(x0, y0, x1 - x0, y1 - y0);
}

// Rectangles that merely touch, such as 0 to 10 and 10 to 20, meet in zero width and so count as
// not intersecting.
bool CGRectIntersectsRect(CGRect a, CGRect b) { return !CGRectIsEmpty(CGRectIntersection(a, b)); }

bool CGRectContainsPoint(CGRect r, CGPoint p) {
    if (CGRectIsNull(r)) return false;
    r = CGRectStandardize(r);
    // The maximum edges are excluded, so a point on the border between two adjoining rectangles
    // belongs to one only, and an empty rectangle contains none.
    return p.x >= r.origin.x && p.x < CGRectGetMaxX(r) && p.y >= r.origin.y && p.y < CGRectGetMaxY(r);
}

bool CGRectContainsRect(CGRect r, CGRect inner) {
    if (CGRectIsNull(r) || CGRectIsNull(inner)) return false;
    return CGRectEqualToRect(CGRectUnion(r, inner), CGRectStandardize(r));
}

void CGRectDivide(CGRect r, CGRect* slice, CGRect* remainder, CGFloat amount, CGRectEdge edge) {
    r = CGRectStandardize(r);
    CGRect s = r, rest = r;
    const bool horizontal = edge == CGRectMinXEdge || edge == CGRectMaxXEdge;
    const CGFloat extent = horizontal ? r.size.width : r.size.height;
    // Standardizing made the extent non-negative, which std::clamp needs for its bounds. A larger
    // amount gives everything to the slice.
    amount = std::clamp(amount, CGFloat(0), extent);
    switch (edge) {
    case CGRectMinXEdge:
        s.size.width = amount;
        rest.origin.x += amount;
        rest.size.width -= amount;
        break;
    case CGRectMaxXEdge:
        // With x 0, width 100 and amount 30, the slice starts at 70 and the remainder keeps its
        // origin with width 70.
        s.origin.x = CGRectGetMaxX(r) - amount;
        s.size.width = amount;
        rest.size.width -= amount;
        break;
    case CGRectMinYEdge:
        s.size.height = amount;
        rest.origin.y += amount;
        rest.size.height -= amount;
        break;
    case CGRectMaxYEdge:
        s.origin.y = CGRectGetMaxY(r) - amount;
        s.size.height = amount;
        rest.size.height -= amount;
        break;
    }
    if (slice) *slice = s;
    if (remainder) *remainder = rest;
}

namespace {
std::string formatCoordinate(CGFloat v) {
    char buffer[32];
    // Fifteen significant digits hide binary rounding noise, so 0.1 + 0.2 prints as 0.3, and %g
    // drops trailing zeros.
    std::snprintf(buffer, sizeof buffer, "%.*g", 15, v);
    return buffer;
}
} // namespace

std::string NSStringFromCGPoint(CGPoint p) { return "{" + formatCoordinate(p.x) + ", " + formatCoordinate(p.y) + "}"; }
std::string NSStringFromCGSize(CGSize s) { return "{" + formatCoordinate(s.width) + ", " + formatCoordinate(s.height) + "}"; }
std::string NSStringFromCGRect(CGRect r) {
    return "{" + NSStringFromCGPoint(r.origin) + ", " + NSStringFromCGSize(r.size) + "}";
}
