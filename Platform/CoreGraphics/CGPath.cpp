/*
 * Records paths as a flat list of move, line, quadratic, cubic and close elements, and replays
 * that list into Cairo. Ellipses, rounded corners and arcs are reduced to cubic curves before they
 * are stored. A matrix given to an adding function is applied on the way in, so the list holds
 * final coordinates and the matrix itself is not kept. current_ and subpathStart_ follow the list,
 * so new elements should go through moveTo, lineTo, quadTo, curveTo and close, which keep them in
 * step.
 */
#include "CoreGraphics/CGPath.h"

#include <algorithm>
#include <cairo.h>
#include <numbers>

#include "CoreGraphics/CGPathCairo.h"

namespace {
CGPoint apply(const CGAffineTransform* m, CGPoint p) { return m ? CGPointApplyAffineTransform(p, *m) : p; }

// Kappa of a quarter circle drawn as one cubic curve.
constexpr CGFloat kKappa = 0.5522847498307936;

// Four quarter curves run from the rightmost point towards larger y and back. A 100 by 50
// rectangle at the origin has centre (50, 25), and its first curve goes from (100, 25) to (50, 50)
// with control points near (100, 38.8) and (77.6, 50). Transforming only the control points is
// exact, because an affine map of a cubic is the cubic of the mapped points.
void addEllipse(CGPath& path, const CGAffineTransform* m, CGRect r) {
    r = CGRectStandardize(r);
    const CGFloat cx = CGRectGetMidX(r), cy = CGRectGetMidY(r), rx = r.size.width / 2, ry = r.size.height / 2;
    const CGFloat kx = rx * kKappa, ky = ry * kKappa;
    path.moveTo(apply(m, {cx + rx, cy}));
    path.curveTo(apply(m, {cx + rx, cy + ky}), apply(m, {cx + kx, cy + ry}), apply(m, {cx, cy + ry}));
    path.curveTo(apply(m, {cx - kx, cy + ry}), apply(m, {cx - rx, cy + ky}), apply(m, {cx - rx, cy}));
    path.curveTo(apply(m, {cx - rx, cy - ky}), apply(m, {cx - kx, cy - ry}), apply(m, {cx, cy - ry}));
    path.curveTo(apply(m, {cx + kx, cy - ry}), apply(m, {cx + rx, cy - ky}), apply(m, {cx + rx, cy}));
    path.close();
}

void addRoundedRect(CGPath& path, const CGAffineTransform* m, CGRect r, CGFloat cw, CGFloat ch) {
    r = CGRectStandardize(r);
    // A corner can take at most half a side: a corner width of 15 on a width of 20 becomes 10, and
    // the straight part between two corners shrinks to nothing. Standardizing first keeps the
    // upper bound from being negative, which std::clamp does not allow.
    cw = std::clamp(cw, CGFloat(0), r.size.width / 2);
    ch = std::clamp(ch, CGFloat(0), r.size.height / 2);
    const CGFloat x0 = r.origin.x, y0 = r.origin.y, x1 = CGRectGetMaxX(r), y1 = CGRectGetMaxY(r);
    const CGFloat kx = cw * kKappa, ky = ch * kKappa;
    path.moveTo(apply(m, {x1, y0 + ch}));
    path.lineTo(apply(m, {x1, y1 - ch}));
    // The handles extend the straight sides towards the corner, so side and curve meet without a
    // kink. With both radii 0 the curves are left out and the sides meet at the corners.
    if (cw > 0 && ch > 0) path.curveTo(apply(m, {x1, y1 - ch + ky}), apply(m, {x1 - cw + kx, y1}), apply(m, {x1 - cw, y1}));
    path.lineTo(apply(m, {x0 + cw, y1}));
    if (cw > 0 && ch > 0) path.curveTo(apply(m, {x0 + cw - kx, y1}), apply(m, {x0, y1 - ch + ky}), apply(m, {x0, y1 - ch}));
    path.lineTo(apply(m, {x0, y0 + ch}));
    if (cw > 0 && ch > 0) path.curveTo(apply(m, {x0, y0 + ch - ky}), apply(m, {x0 + cw - kx, y0}), apply(m, {x0 + cw, y0}));
    path.lineTo(apply(m, {x1 - cw, y0}));
    if (cw > 0 && ch > 0) path.curveTo(apply(m, {x1 - cw + kx, y0}), apply(m, {x1, y0 + ch - ky}), apply(m, {x1, y0 + ch}));
    path.close();
}
} // namespace

void CGPath::moveTo(CGPoint p) {
    elements_.push_back({kCGPathElementMoveToPoint, {p, {}, {}}});
    // close() returns to this start, so it is kept apart from the current point.
    current_ = subpathStart_ = p;
}
void CGPath::lineTo(CGPoint p) {
    // A line needs a point to start from; on an empty path it becomes a move to p and no line is
    // stored.
    if (elements_.empty()) return moveTo(p);
    elements_.push_back({kCGPathElementAddLineToPoint, {p, {}, {}}});
    current_ = p;
}
void CGPath::quadTo(CGPoint c, CGPoint p) {
    // With nothing to start from, the curve begins at its first control point, as Cairo does.
    if (elements_.empty()) moveTo(c);
    elements_.push_back({kCGPathElementAddQuadCurveToPoint, {c, p, {}}});
    current_ = p;
}
void CGPath::curveTo(CGPoint c1, CGPoint c2, CGPoint p) {
    if (elements_.empty()) moveTo(c1);
    elements_.push_back({kCGPathElementAddCurveToPoint, {c1, c2, p}});
    current_ = p;
}
void CGPath::close() {
    // Closing an empty path or closing twice in a row adds nothing.
    if (elements_.empty() || elements_.back().type == kCGPathElementCloseSubpath) return;
    elements_.push_back({kCGPathElementCloseSubpath, {}});
    current_ = subpathStart_;
}

void CGPath::arc(CGPoint center, CGFloat radius, CGFloat startAngle, CGFloat endAngle, bool clockwise,
                 const CGAffineTransform* m) {
    constexpr CGFloat twoPi = 2 * std::numbers::pi;
    CGFloat sweep = endAngle - startAngle;
    if (clockwise) {
        // A clockwise arc has a sweep from -2 pi to 0. From 0 to pi/2 it goes the long way round,
        // pi/2 - 2 pi = -3 pi/2; a positive whole turn becomes -2 pi, a full circle.
        if (sweep > 0) sweep = std::fmod(sweep, twoPi) - twoPi;
        if (sweep < -twoPi) sweep = -twoPi;
    } else {
        // The mirror case brings the sweep into 0 to 2 pi: from 0 to -pi/2 gives 3 pi/2.
        if (sweep < 0) sweep = twoPi + std::fmod(sweep, twoPi);
        if (sweep > twoPi) sweep = twoPi;
    }
    auto at = [&](CGFloat a) { return CGPoint{center.x + radius * std::cos(a), center.y + radius * std::sin(a)}; };
    const CGPoint start = apply(m, at(startAngle));
    // On an open subpath the arc is joined to the last point by a line; after a close it starts a
    // subpath of its own.
    if (elements_.empty() || elements_.back().type == kCGPathElementCloseSubpath) moveTo(start);
    else lineTo(start);
    // One curve covers at most a quarter turn, so a full circle takes four. The small subtraction
    // stops a rounding error just above pi/2 from adding a second curve, and the minimum of 1
    // avoids dividing by zero when the sweep is 0.
    const int segments = std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / (std::numbers::pi / 2) - 1e-9)));
    const CGFloat step = sweep / segments;
    // Handle length relative to the radius. A quarter turn gives about 0.5523, the value of
    // kKappa; a negative step makes k negative, which turns the handles to the clockwise
    // direction.
    const CGFloat k = 4.0 / 3.0 * std::tan(step / 4);
    CGFloat a = startAngle;
    for (int i = 0; i < segments; ++i) {
        const CGFloat b = a + step;
        const CGPoint p0 = at(a), p3 = at(b);
        // The tangent at angle a is (-sin a, cos a): c1 lies ahead of p0 along it and c2 lies
        // behind p3.
        const CGPoint c1{p0.x - k * radius * std::sin(a), p0.y + k * radius * std::cos(a)};
        const CGPoint c2{p3.x + k * radius * std::sin(b), p3.y - k * radius * std::cos(b)};
        curveTo(apply(m, c1), apply(m, c2), apply(m, p3));
        a = b;
    }
}

void CGPath::transform(const CGAffineTransform& t) {
    for (CGPathElement& e : elements_)
        for (CGPoint& p : e.points) p = CGPointApplyAffineTransform(p, t);
    // These must move with the elements, since close() and CGPathAddArcToPoint rely on them.
    current_ = CGPointApplyAffineTransform(current_, t);
    subpathStart_ = CGPointApplyAffineTransform(subpathStart_, t);
}

CGMutablePathRef CGPathCreateMutable() { return std::make_shared<CGPath>(); }
// Copies the elements, so later changes to a mutable original do not show in the copy.
CGPathRef CGPathCreateCopy(const CGPathRef& path) { return path ? std::make_shared<CGPath>(*path) : nullptr; }
CGMutablePathRef CGPathCreateMutableCopy(const CGPathRef& path) {
    return path ? std::make_shared<CGPath>(*path) : nullptr;
}
CGPathRef CGPathCreateWithRect(CGRect rect, const CGAffineTransform* m) {
    auto path = CGPathCreateMutable();
    CGPathAddRect(path, m, rect);
    return path;
}
CGPathRef CGPathCreateWithEllipseInRect(CGRect rect, const CGAffineTransform* m) {
    auto path = CGPathCreateMutable();
    addEllipse(*path, m, rect);
    return path;
}
CGPathRef CGPathCreateWithRoundedRect(CGRect rect, CGFloat cornerWidth, CGFloat cornerHeight,
                                      const CGAffineTransform* m) {
    auto path = CGPathCreateMutable();
    addRoundedRect(*path, m, rect, cornerWidth, cornerHeight);
    return path;
}
CGMutablePathRef CGPathCreateMutableCopyByTransformingPath(const CGPathRef& path, const CGAffineTransform* m) {
    auto copy = CGPathCreateMutableCopy(path);
    if (copy && m) copy->transform(*m);
    return copy;
}

void CGPathMoveToPoint(const CGMutablePathRef& path, const CGAffineTransform* m, CGFloat x, CGFloat y) {
    if (path) path->moveTo(apply(m, {x, y}));
}
void CGPathAddLineToPoint(const CGMutablePathRef& path, const CGAffineTransform* m, CGFloat x, CGFloat y) {
    if (path) path->lineTo(apply(m, {x, y}));
}
void CGPathAddQuadCurveToPoint(const CGMutablePathRef& path, const CGAffineTransform* m, CGFloat cx, CGFloat cy,
                               CGFloat x, CGFloat y) {
    if (path) path->quadTo(apply(m, {cx, cy}), apply(m, {x, y}));
}
void CGPathAddCurveToPoint(const CGMutablePathRef& path, const CGAffineTransform* m, CGFloat c1x, CGFloat c1y,
                           CGFloat c2x, CGFloat c2y, CGFloat x, CGFloat y) {
    if (path) path->curveTo(apply(m, {c1x, c1y}), apply(m, {c2x, c2y}), apply(m, {x, y}));
}
void CGPathAddArc(const CGMutablePathRef& path, const CGAffineTransform* m, CGFloat x, CGFloat y, CGFloat radius,
                  CGFloat startAngle, CGFloat endAngle, bool clockwise) {
    // The matrix is handed on instead of being applied to the centre, because a scaled or skewed
    // circle is an ellipse that a centre and radius cannot describe.
    if (path) path->arc({x, y}, radius, startAngle, endAngle, clockwise, m);
}

// Finds the circle that touches the lines p1-p0 and p1-p2. With (0, 0), (10, 0), (10, 10) and
// radius 5, theta is pi/2, the tangent points are (5, 0) and (10, 5), and the centre is (5, 5);
// the angles run from -pi/2 to 0, not clockwise. On false the outputs are left untouched.
bool CGArcToPointGeometry(CGPoint p0, CGPoint p1, CGPoint p2, CGFloat radius, CGPoint* center, CGFloat* start,
                          CGFloat* end, bool* clockwise) {
    const CGFloat ux = p0.x - p1.x, uy = p0.y - p1.y, vx = p2.x - p1.x, vy = p2.y - p1.y;
    const CGFloat ul = std::hypot(ux, uy), vl = std::hypot(vx, vy);
    if (radius <= 0 || ul == 0 || vl == 0) return false;
    // Rounding can push the quotient just past 1 or -1, where acos would return NaN.
    const CGFloat cosTheta = std::clamp((ux * vx + uy * vy) / (ul * vl), CGFloat(-1), CGFloat(1));
    const CGFloat theta = std::acos(cosTheta);
    // Lines that fold back or run straight on have no usable circle: the tangent distance grows
    // without bound, or the bisector below has no length.
    if (theta < 1e-9 || std::numbers::pi - theta < 1e-9) return false;
    const CGFloat dist = radius / std::tan(theta / 2);
    const CGPoint t1{p1.x + ux / ul * dist, p1.y + uy / ul * dist};
    const CGPoint t2{p1.x + vx / vl * dist, p1.y + vy / vl * dist};
    const CGFloat bx = ux / ul + vx / vl, by = uy / ul + vy / vl, bl = std::hypot(bx, by);
    const CGFloat h = radius / std::sin(theta / 2);
    *center = {p1.x + bx / bl * h, p1.y + by / bl * h};
    *start = std::atan2(t1.y - center->y, t1.x - center->x);
    *end = std::atan2(t2.y - center->y, t2.x - center->x);
    // Brought into -pi to pi, the sign gives the short way round: from 3 to -3 the raw -6 becomes
    // about 0.28, so not clockwise.
    CGFloat sweep = *end - *start;
    while (sweep > std::numbers::pi) sweep -= 2 * std::numbers::pi;
    while (sweep <= -std::numbers::pi) sweep += 2 * std::numbers::pi;
    *clockwise = sweep < 0;
    return true;
}

void CGPathAddArcToPoint(const CGMutablePathRef& path, const CGAffineTransform* m, CGFloat x1, CGFloat y1, CGFloat x2,
                         CGFloat y2, CGFloat radius) {
    if (!path) return;
    // The current point is stored transformed; work in the untransformed space of the arguments.
    CGPoint p0 = path->currentPoint();
    if (m) p0 = CGPointApplyAffineTransform(p0, CGAffineTransformInvert(*m));
    CGPoint center;
    CGFloat start, end;
    bool clockwise;
    // Without a circle the corner is a plain line to the first point, which lineTo turns into a
    // move when the path is empty.
    if (path->isEmpty() || !CGArcToPointGeometry(p0, {x1, y1}, {x2, y2}, radius, &center, &start, &end, &clockwise)) {
        path->lineTo(apply(m, {x1, y1}));
        return;
    }
    // arc() itself adds the line from an open subpath's last point to the first tangent point.
    path->arc(center, radius, start, end, clockwise, m);
}

void CGPathAddRect(const CGMutablePathRef& path, const CGAffineTransform* m, CGRect r) {
    if (!path) return;
    // Standardizing fixes the direction to x first, then y, the same as for ellipses and rounded
    // rectangles. Under the winding rule such nested shapes therefore add up instead of cutting
    // holes, unless a matrix mirrors one of them.
    r = CGRectStandardize(r);
    path->moveTo(apply(m, r.origin));
    path->lineTo(apply(m, {CGRectGetMaxX(r), r.origin.y}));
    path->lineTo(apply(m, {CGRectGetMaxX(r), CGRectGetMaxY(r)}));
    path->lineTo(apply(m, {r.origin.x, CGRectGetMaxY(r)}));
    path->close();
}
void CGPathAddEllipseInRect(const CGMutablePathRef& path, const CGAffineTransform* m, CGRect rect) {
    if (path) addEllipse(*path, m, rect);
}
void CGPathAddRoundedRect(const CGMutablePathRef& path, const CGAffineTransform* m, CGRect rect, CGFloat cornerWidth,
                          CGFloat cornerHeight) {
    if (path) addRoundedRect(*path, m, rect, cornerWidth, cornerHeight);
}
void CGPathAddPath(const CGMutablePathRef& path, const CGAffineTransform* m, const CGPathRef& other) {
    if (!path || !other) return;
    // The loop appends to path, so it has to read from a snapshot that does not grow meanwhile.
    const CGPath copy = *other; // other may be path itself
    for (const CGPathElement& e : copy.elements()) {
        switch (e.type) {
        case kCGPathElementMoveToPoint: path->moveTo(apply(m, e.points[0])); break;
        case kCGPathElementAddLineToPoint: path->lineTo(apply(m, e.points[0])); break;
        case kCGPathElementAddQuadCurveToPoint: path->quadTo(apply(m, e.points[0]), apply(m, e.points[1])); break;
        case kCGPathElementAddCurveToPoint:
            path->curveTo(apply(m, e.points[0]), apply(m, e.points[1]), apply(m, e.points[2]));
            break;
        case kCGPathElementCloseSubpath: path->close(); break;
        }
    }
}
void CGPathCloseSubpath(const CGMutablePathRef& path) {
    if (path) path->close();
}

bool CGPathIsEmpty(const CGPathRef& path) { return !path || path->isEmpty(); }
CGPoint CGPathGetCurrentPoint(const CGPathRef& path) { return path ? path->currentPoint() : CGPointZero; }

// The box includes control points, so it can be larger than the drawn curve: a quadratic from (0,
// 0) to (10, 0) with control point (5, 10) gives a height of 10, though the curve only reaches 5.
CGRect CGPathGetBoundingBox(const CGPathRef& path) {
    if (CGPathIsEmpty(path)) return CGRectNull;
    CGFloat x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (const CGPathElement& e : path->elements()) {
        // A close counts no points; otherwise its unused slots would pull the box towards points
        // that are not on the path.
        const int n = e.type == kCGPathElementCloseSubpath       ? 0
                      : e.type == kCGPathElementAddCurveToPoint  ? 3
                      : e.type == kCGPathElementAddQuadCurveToPoint ? 2
                                                                  : 1;
        for (int i = 0; i < n; ++i) {
            x0 = std::min(x0, e.points[i].x);
            y0 = std::min(y0, e.points[i].y);
            x1 = std::max(x1, e.points[i].x);
            y1 = std::max(y1, e.points[i].y);
        }
    }
    return CGRectMake(x0, y0, x1 - x0, y1 - y0);
}

bool CGPathEqualToPath(const CGPathRef& a, const CGPathRef& b) {
    // Two null paths are equal, but a null path differs from an empty one.
    if (!a || !b) return a == b;
    const auto &ea = a->elements(), &eb = b->elements();
    if (ea.size() != eb.size()) return false;
    for (size_t i = 0; i < ea.size(); ++i) {
        if (ea[i].type != eb[i].type) return false;
        for (int k = 0; k < 3; ++k)
            if (!(ea[i].points[k] == eb[i].points[k])) return false;
    }
    return true;
}

bool CGPathContainsPoint(const CGPathRef& path, const CGAffineTransform* m, CGPoint point, bool eoFill) {
    if (CGPathIsEmpty(path)) return false;
    // cairo_in_fill works on the geometry and ignores the size of the surface, so one pixel is
    // enough to get a context.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t* cr = cairo_create(surface);
    if (m) {
        cairo_matrix_t matrix{m->a, m->b, m->c, m->d, m->tx, m->ty};
        cairo_set_matrix(cr, &matrix);
    }
    CGPathAppendToCairo(cr, *path);
    // Inside two nested rectangles drawn in the same direction the winding number is 2: inside by
    // the winding rule, outside by even-odd.
    cairo_set_fill_rule(cr, eoFill ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    const bool inside = cairo_in_fill(cr, point.x, point.y);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return inside;
}

// Hands out the stored elements in order; function must not change the same path while this runs.
void CGPathApply(const CGPathRef& path, const std::function<void(const CGPathElement&)>& function) {
    if (!path || !function) return;
    for (const CGPathElement& e : path->elements()) function(e);
}

// Adds to whatever path cr already holds and goes through its current matrix, so callers set the
// matrix first.
void CGPathAppendToCairo(cairo_t* cr, const CGPath& path) {
    for (const CGPathElement& e : path.elements()) {
        const CGPoint* p = e.points;
        switch (e.type) {
        case kCGPathElementMoveToPoint: cairo_move_to(cr, p[0].x, p[0].y); break;
        case kCGPathElementAddLineToPoint: cairo_line_to(cr, p[0].x, p[0].y); break;
        case kCGPathElementAddQuadCurveToPoint: {
            // Cairo has only cubic curves, so the handles are put two thirds of the way from each
            // end to the quadratic's control point: (0, 0), (3, 6), (6, 0) gives handles (2, 4)
            // and (4, 4). Without a current point the control point serves as the start.
            double x0 = p[0].x, y0 = p[0].y;
            if (cairo_has_current_point(cr)) cairo_get_current_point(cr, &x0, &y0);
            cairo_curve_to(cr, x0 + 2.0 / 3 * (p[0].x - x0), y0 + 2.0 / 3 * (p[0].y - y0),
                           p[1].x + 2.0 / 3 * (p[0].x - p[1].x), p[1].y + 2.0 / 3 * (p[0].y - p[1].y), p[1].x, p[1].y);
            break;
        }
        case kCGPathElementAddCurveToPoint:
            cairo_curve_to(cr, p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y);
            break;
        case kCGPathElementCloseSubpath: cairo_close_path(cr); break;
        }
    }
}
