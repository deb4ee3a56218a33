/*
 * Blends, adds and reads the variant values that animations carry. Interpolation first settles the
 * ends and values of different kinds, so the visitor is reached only with two values of the same
 * kind and picks its rule by type. Numbers and geometry blend component by component, flat
 * transforms by angle and scale, and colours and paths through their own helpers. What cannot be
 * blended holds the first value until the end. Nothing is stored between calls.
 */
#include "QuartzCore/CAValue.h"

#include <cmath>

namespace {
double lerp(double a, double b, double t) { return a + (b - a) * t; }
CGPoint lerp(CGPoint a, CGPoint b, double t) { return {lerp(a.x, b.x, t), lerp(a.y, b.y, t)}; }
CGSize lerp(CGSize a, CGSize b, double t) { return {lerp(a.width, b.width, t), lerp(a.height, b.height, t)}; }

CGColorRef lerpColor(const CGColorRef& a, const CGColorRef& b, double t) {
    // A null colour counts as four zeros, so halfway from nothing to (1, 0, 0, 1) the result is
    // (0.5, 0, 0, 0.5).
    CGFloat ca[4] = {0, 0, 0, 0}, cb[4] = {0, 0, 0, 0};
    if (a) a->getRGBA(ca);
    if (b) b->getRGBA(cb);
    return CGColorCreateGenericRGB(lerp(ca[0], cb[0], t), lerp(ca[1], cb[1], t), lerp(ca[2], cb[2], t),
                                   lerp(ca[3], cb[3], t));
}

CGPathRef lerpPath(const CGPathRef& a, const CGPathRef& b, double t) {
    if (!a || !b || a->elements().size() != b->elements().size()) return t >= 1 ? b : a;
    auto out = CGPathCreateMutable();
    for (size_t i = 0; i < a->elements().size(); ++i) {
        const CGPathElement& ea = a->elements()[i];
        const CGPathElement& eb = b->elements()[i];
        // Types are compared along the way, so a mismatch late in the path throws away what was
        // built in out and holds one of the two originals instead.
        if (ea.type != eb.type) return t >= 1 ? b : a;
        CGPoint p[3];
        // All three points are blended whatever the element type; the switch reads just those its
        // type uses.
        for (int k = 0; k < 3; ++k) p[k] = lerp(ea.points[k], eb.points[k], t);
        switch (ea.type) {
        case kCGPathElementMoveToPoint: out->moveTo(p[0]); break;
        case kCGPathElementAddLineToPoint: out->lineTo(p[0]); break;
        case kCGPathElementAddQuadCurveToPoint: out->quadTo(p[0], p[1]); break;
        case kCGPathElementAddCurveToPoint: out->curveTo(p[0], p[1], p[2]); break;
        case kCGPathElementCloseSubpath: out->close(); break;
        }
    }
    return out;
}

// Flat and not mirrored: a mirrored end keeps the blend of the matrices, which flips through zero width.
bool isTurnable(const CATransform3D& m) {
    // The first term is the determinant of the 2-D part. A scale of (-1, 1) gives -1 and is
    // refused, while (-1, -1) gives 1 and passes as a half turn. Being above 0 also rules out a
    // zero first row, which would have no angle.
    return m.m11 * m.m22 - m.m12 * m.m21 > 0 && m.m13 == 0 && m.m14 == 0 && m.m23 == 0 && m.m24 == 0 &&
           m.m31 == 0 && m.m32 == 0 && m.m33 == 1 && m.m34 == 0 && m.m43 == 0 && m.m44 == 1;
}

// A flat transform as a rotation after an upper-triangular part (scale x, shear, scale y) and a move.
struct FlatTransformParts {
    double angle, scaleX, shear, scaleY, tx, ty;
};

FlatTransformParts splitFlatTransform(const CATransform3D& m) {
    // Points are rows: x' = m11 x + m21 y, y' = m12 x + m22 y.
    const double a = m.m11, b = m.m12, c = m.m21, d = m.m22;
    const double scaleX = std::hypot(a, b);
    const double angle = scaleX > 0 ? std::atan2(b, a) : 0;
    const double cs = std::cos(angle), sn = std::sin(angle);
    // Shear and scale y are the second row turned back by the angle. For a scale of 2 with a
    // quarter turn the rows are (0, 2) and (-2, 0): scaleX = 2, shear = 0 and scaleY = 2.
    return {angle, scaleX, cs * c + sn * d, -sn * c + cs * d, m.m41, m.m42};
}

// Interpolated part by part, so a turning layer keeps its size all the way round where a blend of the
// matrices would shrink it to nothing at a half turn. Pure moves and scales come out as before.
CATransform3D lerpFlatTransform(const CATransform3D& from, const CATransform3D& to, double t) {
    const FlatTransformParts p = splitFlatTransform(from);
    FlatTransformParts q = splitFlatTransform(to);
    // Takes the shorter way round: from 170 to -170 degrees the difference is -340, so the end
    // becomes 190 and the layer turns on by 20. A difference of exactly half a turn keeps its
    // direction.
    if (q.angle - p.angle > M_PI) q.angle -= 2 * M_PI;
    else if (q.angle - p.angle < -M_PI) q.angle += 2 * M_PI;
    const double angle = lerp(p.angle, q.angle, t), scaleX = lerp(p.scaleX, q.scaleX, t);
    const double shear = lerp(p.shear, q.shear, t), scaleY = lerp(p.scaleY, q.scaleY, t);
    const double cs = std::cos(angle), sn = std::sin(angle);
    CATransform3D out;
    out.m11 = cs * scaleX;
    out.m12 = sn * scaleX;
    // Undoes the split: the second row (shear, scaleY) is turned forward by the blended angle.
    out.m21 = cs * shear - sn * scaleY;
    out.m22 = sn * shear + cs * scaleY;
    out.m41 = lerp(p.tx, q.tx, t);
    out.m42 = lerp(p.ty, q.ty, t);
    return out;
}

// Visitor over the first value, with b as the second. Its std::get calls throw if b holds another
// kind, so the kinds must be compared before visiting. b is held by reference and must outlive the
// visit.
struct Lerp {
    double t;
    const CAValue& b;
    CAValue operator()(double a) const { return lerp(a, std::get<double>(b), t); }
    CAValue operator()(CGPoint a) const { return lerp(a, std::get<CGPoint>(b), t); }
    CAValue operator()(CGSize a) const { return lerp(a, std::get<CGSize>(b), t); }
    CAValue operator()(CGRect a) const {
        const CGRect& r = std::get<CGRect>(b);
        return CGRect{lerp(a.origin, r.origin, t), lerp(a.size, r.size, t)};
    }
    CAValue operator()(const CATransform3D& a) const {
        const CATransform3D& r = std::get<CATransform3D>(b);
        // Both ends must qualify; otherwise the sixteen entries are blended one by one.
        if (isTurnable(a) && isTurnable(r)) return lerpFlatTransform(a, r, t);
        CATransform3D out;
        const CGFloat* pa = &a.m11;
        const CGFloat* pb = &r.m11;
        CGFloat* po = &out.m11;
        for (int i = 0; i < 16; ++i) po[i] = lerp(pa[i], pb[i], t);
        return out;
    }
    CAValue operator()(const CGColorRef& a) const { return lerpColor(a, std::get<CGColorRef>(b), t); }
    CAValue operator()(const CGPathRef& a) const { return lerpPath(a, std::get<CGPathRef>(b), t); }
    CAValue operator()(const std::vector<CGColorRef>& a) const {
        const auto& v = std::get<std::vector<CGColorRef>>(b);
        if (a.size() != v.size()) return t >= 1 ? b : CAValue(a);
        std::vector<CGColorRef> out;
        for (size_t i = 0; i < a.size(); ++i) out.push_back(lerpColor(a[i], v[i], t));
        return out;
    }
    CAValue operator()(const std::vector<double>& a) const {
        const auto& v = std::get<std::vector<double>>(b);
        if (a.size() != v.size()) return t >= 1 ? b : CAValue(a);
        std::vector<double> out;
        for (size_t i = 0; i < a.size(); ++i) out.push_back(lerp(a[i], v[i], t));
        return out;
    }
    // Takes the kinds without an overload of their own: nothing, images and booleans. A bool
    // matches here exactly and so does not convert to the double overload, where std::get would
    // throw.
    template <class T>
    CAValue operator()(const T& a) const {
        return t >= 1 ? b : CAValue(a);
    }
};
} // namespace

CAValue CAValueInterpolate(const CAValue& a, const CAValue& b, double t) {
    if (t <= 0) return a;
    if (a.index() != b.index()) {
        // A colour and nothing (clear) still fade.
        if (std::holds_alternative<CGColorRef>(a) || std::holds_alternative<CGColorRef>(b)) {
            // The side that is not a colour counts as null whatever it holds, even a number.
            auto ca = std::holds_alternative<CGColorRef>(a) ? std::get<CGColorRef>(a) : nullptr;
            auto cb = std::holds_alternative<CGColorRef>(b) ? std::get<CGColorRef>(b) : nullptr;
            return t >= 1 ? b : CAValue(lerpColor(ca, cb, t));
        }
        return t >= 1 ? b : a;
    }
    if (t >= 1) return b;
    return std::visit(Lerp{t, b}, a);
}

CAValue CAValueAdd(const CAValue& a, const CAValue& b) {
    if (a.index() != b.index()) return b;
    if (auto* x = std::get_if<double>(&a)) return *x + std::get<double>(b);
    if (auto* p = std::get_if<CGPoint>(&a)) {
        const CGPoint& q = std::get<CGPoint>(b);
        return CGPoint{p->x + q.x, p->y + q.y};
    }
    if (auto* s = std::get_if<CGSize>(&a)) {
        const CGSize& q = std::get<CGSize>(b);
        return CGSize{s->width + q.width, s->height + q.height};
    }
    if (auto* r = std::get_if<CGRect>(&a)) {
        const CGRect& q = std::get<CGRect>(b);
        return CGRect{{r->origin.x + q.origin.x, r->origin.y + q.origin.y},
                      {r->size.width + q.size.width, r->size.height + q.size.height}};
    }
    // Transforms combine by concatenation, not by summing entries: a move of 10 followed by a
    // scale of 2 ends at m41 = 20.
    if (auto* m = std::get_if<CATransform3D>(&a)) return CATransform3DConcat(*m, std::get<CATransform3D>(b));
    return b;
}

double CAValueNumber(const CAValue& v) {
    if (auto* x = std::get_if<double>(&v)) return *x;
    if (auto* b = std::get_if<bool>(&v)) return *b ? 1 : 0;
    return 0;
}
