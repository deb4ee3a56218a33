/*
 * Reads and writes a layer's properties by dotted key path, such as "bounds.size.width". Both
 * entry points split off the text before the first dot, choose the field by it, and pass the
 * remainder to a helper for the field's type, which may split again. An unknown path reads as an
 * empty value and makes a write return false. Reading and writing are two parallel chains of
 * names, so a property added to one needs its twin in the other.
 */
#include <cmath>

#include "QuartzCore/CALayer.h"

namespace {
// Null when the variant holds another alternative; nothing is converted. The pointer leads into
// `v`, so it must not outlive it.
template <class T>
const T* as(const CAValue& v) {
    return std::get_if<T>(&v);
}

// A 2-D transform split into translation, scale and rotation (no shear), for "transform.*" paths.
struct Decomposed {
    CGFloat tx, ty, sx, sy, rotation;
};
// Takes the angle from the x axis's row and the scales from the lengths of both rows. For example,
// m11 = 0, m12 = 2, m21 = -3, m22 = 0 gives sx = 2, sy = 3 and a rotation of pi/2, from which
// compose rebuilds the same four entries.
Decomposed decompose(const CATransform3D& t) {
    Decomposed d{};
    d.tx = t.m41;
    d.ty = t.m42;
    d.sx = std::hypot(t.m11, t.m12);
    d.sy = std::hypot(t.m21, t.m22);
    // The angle comes back between -pi and pi, so a rotation written as 3 pi/2 reads as -pi/2.
    d.rotation = std::atan2(t.m12, t.m11);
    return d;
}
CATransform3D compose(const Decomposed& d, const CATransform3D& original) {
    // Starts from the original so that entries outside the 2-D part, such as m34 for perspective
    // and m43 for z, survive an edit of one component.
    CATransform3D t = original;
    const CGFloat c = std::cos(d.rotation), s = std::sin(d.rotation);
    t.m11 = d.sx * c;
    t.m12 = d.sx * s;
    t.m21 = -d.sy * s;
    t.m22 = d.sy * c;
    t.m41 = d.tx;
    t.m42 = d.ty;
    return t;
}

bool setNumber(CGFloat& field, const CAValue& v) {
    if (auto* x = as<double>(v)) {
        field = *x;
        return true;
    }
    return false;
}
// Needs exactly a T and leaves the field alone otherwise. An empty value is refused too, so fields
// that can be cleared test for it before coming here.
template <class T>
bool setTyped(T& field, const CAValue& v) {
    if (auto* x = as<T>(v)) {
        field = *x;
        return true;
    }
    return false;
}
// An empty value clears the color. Since reading a null color gives an empty value, what was read
// can be written back.
bool setColor(CGColorRef& field, const CAValue& v) {
    if (auto* c = as<CGColorRef>(v)) {
        field = *c;
        return true;
    }
    if (std::holds_alternative<std::monostate>(v)) {
        field = nullptr;
        return true;
    }
    return false;
}

// Sub-fields of points, sizes and rectangles: "x", "y", "width", "height", "origin", "size", ...
CAValue pointField(CGPoint p, const std::string& rest) {
    // No remainder means the path named the whole point; the size, rectangle and transform helpers
    // follow the same convention.
    if (rest.empty()) return p;
    if (rest == "x") return p.x;
    if (rest == "y") return p.y;
    return {};
}
bool setPointField(CGPoint& p, const std::string& rest, const CAValue& v) {
    if (rest.empty()) return setTyped(p, v);
    if (rest == "x") return setNumber(p.x, v);
    if (rest == "y") return setNumber(p.y, v);
    return false;
}
CAValue sizeField(CGSize s, const std::string& rest) {
    if (rest.empty()) return s;
    if (rest == "width") return s.width;
    if (rest == "height") return s.height;
    return {};
}
bool setSizeField(CGSize& s, const std::string& rest, const CAValue& v) {
    if (rest.empty()) return setTyped(s, v);
    if (rest == "width") return setNumber(s.width, v);
    if (rest == "height") return setNumber(s.height, v);
    return false;
}
// Splits at the first dot only: "bounds.size.width" gives "bounds" and "size.width", which
// rectField splits once more. Without a dot the second part is empty.
std::pair<std::string, std::string> head(const std::string& path) {
    const size_t dot = path.find('.');
    if (dot == std::string::npos) return {path, {}};
    return {path.substr(0, dot), path.substr(dot + 1)};
}
CAValue rectField(CGRect r, const std::string& rest) {
    if (rest.empty()) return r;
    auto [h, t] = head(rest);
    if (h == "origin") return pointField(r.origin, t);
    if (h == "size") return sizeField(r.size, t);
    return {};
}
bool setRectField(CGRect& r, const std::string& rest, const CAValue& v) {
    if (rest.empty()) return setTyped(r, v);
    auto [h, t] = head(rest);
    if (h == "origin") return setPointField(r.origin, t, v);
    if (h == "size") return setSizeField(r.size, t, v);
    return false;
}

CAValue transformField(const CATransform3D& m, const std::string& rest) {
    if (rest.empty()) return m;
    const Decomposed d = decompose(m);
    if (rest == "rotation" || rest == "rotation.z") return d.rotation;
    // One number for two axes: scales of 2 and 4 read as 3, while writing 3 sets both to 3.
    if (rest == "scale") return (d.sx + d.sy) / 2;
    if (rest == "scale.x") return d.sx;
    if (rest == "scale.y") return d.sy;
    // The pair travels as a size, x in width and y in height; the setter expects the same type.
    if (rest == "translation") return CGSize{d.tx, d.ty};
    if (rest == "translation.x") return d.tx;
    if (rest == "translation.y") return d.ty;
    if (rest == "translation.z") return m.m43;
    return {};
}
// Changes one component by splitting the matrix, replacing that part and composing it again. A
// failed write returns before `m` is touched.
bool setTransformField(CATransform3D& m, const std::string& rest, const CAValue& v) {
    if (rest.empty()) return setTyped(m, v);
    Decomposed d = decompose(m);
    if (rest == "translation") {
        if (auto* s = as<CGSize>(v)) {
            d.tx = s->width;
            d.ty = s->height;
            m = compose(d, m);
            return true;
        }
        return false;
    }
    // Every remaining sub-path takes a single double, so the type is checked once, before the
    // name.
    const auto* x = as<double>(v);
    if (!x) return false;
    if (rest == "rotation" || rest == "rotation.z")
        d.rotation = *x;
    else if (rest == "scale")
        d.sx = d.sy = *x;
    else if (rest == "scale.x")
        d.sx = *x;
    else if (rest == "scale.y")
        d.sy = *x;
    else if (rest == "translation.x")
        d.tx = *x;
    else if (rest == "translation.y")
        d.ty = *x;
    else if (rest == "translation.z") {
        // Depth is not part of Decomposed, so it is written straight into the matrix; returning
        // here also leaves the 2-D entries exactly as they were.
        m.m43 = *x;
        return true;
    } else
        return false;
    m = compose(d, m);
    return true;
}
} // namespace

CAValue CALayerProperties::valueForKeyPath(const std::string& keyPath) const {
    auto [h, rest] = head(keyPath);
    if (h == "bounds") return rectField(bounds, rest);
    if (h == "position") return pointField(position, rest);
    if (h == "anchorPoint") return pointField(anchorPoint, rest);
    if (h == "contentsRect") return rectField(contentsRect, rest);
    if (h == "transform") return transformField(transform, rest);
    if (h == "sublayerTransform") return transformField(sublayerTransform, rest);
    if (h == "shadowOffset") return sizeField(shadowOffset, rest);
    if (h == "startPoint") return pointField(startPoint, rest);
    if (h == "endPoint") return pointField(endPoint, rest);
    // The properties below have no sub-fields. Without this test "opacity.x" would answer with the
    // opacity.
    if (!rest.empty()) return {};
    if (h == "zPosition") return zPosition;
    if (h == "anchorPointZ") return anchorPointZ;
    if (h == "opacity") return opacity;
    if (h == "hidden") return hidden;
    if (h == "masksToBounds") return masksToBounds;
    // A null reference is turned into the empty value, so callers have one way to recognise "not
    // set".
    if (h == "backgroundColor") return backgroundColor ? CAValue(backgroundColor) : CAValue();
    if (h == "cornerRadius") return cornerRadius;
    if (h == "borderWidth") return borderWidth;
    if (h == "borderColor") return borderColor ? CAValue(borderColor) : CAValue();
    if (h == "shadowColor") return shadowColor ? CAValue(shadowColor) : CAValue();
    if (h == "shadowOpacity") return shadowOpacity;
    if (h == "shadowRadius") return shadowRadius;
    if (h == "shadowPath") return shadowPath ? CAValue(shadowPath) : CAValue();
    if (h == "contents") return contents ? CAValue(contents) : CAValue();
    if (h == "path") return path ? CAValue(path) : CAValue();
    if (h == "fillColor") return fillColor ? CAValue(fillColor) : CAValue();
    if (h == "strokeColor") return strokeColor ? CAValue(strokeColor) : CAValue();
    if (h == "lineWidth") return lineWidth;
    if (h == "strokeStart") return strokeStart;
    if (h == "strokeEnd") return strokeEnd;
    if (h == "colors") return colors;
    if (h == "locations") return locations;
    return {};
}

// True means the value was accepted, not that it differs from the old one.
bool CALayerProperties::setValueForKeyPath(const std::string& keyPath, const CAValue& v) {
    auto [h, rest] = head(keyPath);
    if (h == "bounds") return setRectField(bounds, rest, v);
    if (h == "position") return setPointField(position, rest, v);
    if (h == "anchorPoint") return setPointField(anchorPoint, rest, v);
    if (h == "contentsRect") return setRectField(contentsRect, rest, v);
    if (h == "transform") return setTransformField(transform, rest, v);
    if (h == "sublayerTransform") return setTransformField(sublayerTransform, rest, v);
    if (h == "shadowOffset") return setSizeField(shadowOffset, rest, v);
    if (h == "startPoint") return setPointField(startPoint, rest, v);
    if (h == "endPoint") return setPointField(endPoint, rest, v);
    // As in the getter, a remainder after a plain property is an unknown path, not something to
    // ignore.
    if (!rest.empty()) return false;
    if (h == "zPosition") return setNumber(zPosition, v);
    if (h == "anchorPointZ") return setNumber(anchorPointZ, v);
    // No range is applied: an opacity of 1.5 is stored as given.
    if (h == "opacity") return setNumber(opacity, v);
    if (h == "hidden") {
        // Flags go through a numeric conversion instead of a type check, so any nonzero number
        // counts as true (0.5 hides the layer) and the write reports success.
        hidden = CAValueNumber(v) != 0;
        return true;
    }
    if (h == "masksToBounds") {
        masksToBounds = CAValueNumber(v) != 0;
        return true;
    }
    if (h == "backgroundColor") return setColor(backgroundColor, v);
    if (h == "cornerRadius") return setNumber(cornerRadius, v);
    if (h == "borderWidth") return setNumber(borderWidth, v);
    if (h == "borderColor") return setColor(borderColor, v);
    if (h == "shadowColor") return setColor(shadowColor, v);
    if (h == "shadowOpacity") return setNumber(shadowOpacity, v);
    if (h == "shadowRadius") return setNumber(shadowRadius, v);
    if (h == "shadowPath") {
        // The comma expression clears the path and then returns true; setTyped alone would reject
        // the empty value.
        if (std::holds_alternative<std::monostate>(v)) return shadowPath = nullptr, true;
        return setTyped(shadowPath, v);
    }
    if (h == "contents") {
        if (std::holds_alternative<std::monostate>(v)) return contents = nullptr, true;
        return setTyped(contents, v);
    }
    if (h == "path") {
        if (std::holds_alternative<std::monostate>(v)) return path = nullptr, true;
        return setTyped(path, v);
    }
    if (h == "fillColor") return setColor(fillColor, v);
    if (h == "strokeColor") return setColor(strokeColor, v);
    if (h == "lineWidth") return setNumber(lineWidth, v);
    if (h == "strokeStart") return setNumber(strokeStart, v);
    if (h == "strokeEnd") return setNumber(strokeEnd, v);
    // The lists have no clearing case: an empty value is refused and the current list stays.
    if (h == "colors") return setTyped(colors, v);
    if (h == "locations") return setTyped(locations, v);
    return false;
}
