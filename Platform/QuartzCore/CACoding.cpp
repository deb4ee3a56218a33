/*
 * Writes layers and animations into a coder as plain values and reads them back. Geometry,
 * colours, paths and images each have a writer and a matching reader at the top; animatable values
 * also carry a tag naming their type. Each encodeWithCoder of a subclass runs its base class first
 * and adds its own keys, and initWithCoder follows the same chain, so key names must stay distinct
 * along it. Readers refuse malformed data, and the caller then keeps or clears the property.
 * CARegisterArchiveClasses must have run before an unarchiver can build these classes by name.
 */
#include "QuartzCore/CACoding.h"

#include <cmath>
#include <mutex>

#include "Foundation/NSKeyedUnarchiver.h"
#include "ImageIO/CGImageSource.h"
#include "QuartzCore/CAGradientLayer.h"
#include "QuartzCore/CALayer.h"

namespace {

// --- Plain values ---

Value numbers(std::initializer_list<double> list) {
    // The order of the list is the archived layout, so a writer must list its numbers in the order
    // its reader takes them: a rectangle at 1, 2 sized 30 by 40 becomes 1, 2, 30, 40.
    Value::Array array;
    for (double v : list) array.emplace_back(v);
    return Value(std::move(array));
}

// The numbers of an array, when it holds exactly `count` of them.
bool readNumbers(const Value& v, size_t count, double* out) {
    const Value::Array* array = v.asArray();
    // The count must match exactly: an array with a number too many is refused, not cut short, and
    // the fixed buffers of the callers cannot be overrun.
    if (!array || array->size() != count) return false;
    for (size_t i = 0; i < count; ++i) {
        if (!(*array)[i].isNumber()) return false;
        out[i] = (*array)[i].doubleValue();
        // One infinite or NaN entry refuses the whole array. Earlier entries are already in out by
        // then, so callers may use out only after a true result.
        if (!std::isfinite(out[i])) return false;
    }
    return true;
}

Value pointValue(CGPoint p) { return numbers({p.x, p.y}); }
Value sizeValue(CGSize s) { return numbers({s.width, s.height}); }
Value rectValue(CGRect r) { return numbers({r.origin.x, r.origin.y, r.size.width, r.size.height}); }
// Written row by row from m11 to m44. readTransform fills the struct by position, so both orders
// must stay the same.
Value transformValue(const CATransform3D& t) {
    return numbers({t.m11, t.m12, t.m13, t.m14, t.m21, t.m22, t.m23, t.m24, t.m31, t.m32, t.m33, t.m34, t.m41, t.m42,
                    t.m43, t.m44});
}
// A colour is stored as its red, green, blue and alpha, whatever it was made from, and readColor
// builds a generic RGB colour from them. No colour becomes an empty value, which readColor turns
// back into null.
Value colorValue(const CGColorRef& c) {
    if (!c) return Value();
    CGFloat rgba[4];
    c->getRGBA(rgba);
    return numbers({rgba[0], rgba[1], rgba[2], rgba[3]});
}
Value pathValue(const CGPathRef& path) {
    if (!path) return Value();
    Value::Array elements;
    CGPathApply(path, [&elements](const CGPathElement& e) {
        // The number of points each kind of element carries; reading more from e.points would go
        // past what the element has. readPath expects twice these counts, as each point is written
        // as x and y.
        const int count = e.type == kCGPathElementAddCurveToPoint       ? 3
                          : e.type == kCGPathElementAddQuadCurveToPoint ? 2
                          : e.type == kCGPathElementCloseSubpath        ? 0
                                                                        : 1;
        // The type comes first and the coordinates follow, so a line to 10, 20 is stored as its
        // type, 10, 20, and a close as its type alone.
        Value::Array element{Value(static_cast<int64_t>(e.type))};
        for (int i = 0; i < count; ++i) {
            element.emplace_back(e.points[i].x);
            element.emplace_back(e.points[i].y);
        }
        elements.emplace_back(std::move(element));
    });
    return Value(std::move(elements));
}
Value imageValue(const CGImageRef& image) {
    if (!image) return Value();
    // Images are stored as PNG data. When the encoding fails the value is empty, and the layer is
    // read back without that image.
    auto png = ImageIOEncodePNG(image);
    return png ? Value::data(png->data(), png->size()) : Value();
}

// This reader and the three after it answer an empty optional for missing or malformed data, which
// lets initWithCoder leave the property at the value the new layer already has.
std::optional<CGPoint> readPoint(const Value& v) {
    double n[2];
    return readNumbers(v, 2, n) ? std::optional<CGPoint>({n[0], n[1]}) : std::nullopt;
}
std::optional<CGSize> readSize(const Value& v) {
    double n[2];
    return readNumbers(v, 2, n) ? std::optional<CGSize>({n[0], n[1]}) : std::nullopt;
}
std::optional<CGRect> readRect(const Value& v) {
    double n[4];
    return readNumbers(v, 4, n) ? std::optional<CGRect>(CGRectMake(n[0], n[1], n[2], n[3])) : std::nullopt;
}
std::optional<CATransform3D> readTransform(const Value& v) {
    double n[16];
    if (!readNumbers(v, 16, n)) return std::nullopt;
    return CATransform3D{n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7], n[8], n[9], n[10], n[11], n[12], n[13], n[14], n[15]};
}
CGColorRef readColor(const Value& v) {
    double n[4];
    return readNumbers(v, 4, n) ? CGColorCreateGenericRGB(n[0], n[1], n[2], n[3]) : nullptr;
}
// Rebuilds a path from the elements pathValue wrote. One bad element refuses the whole path, so a
// damaged archive gives no path rather than part of one; an empty list gives an empty path, not
// null.
CGPathRef readPath(const Value& v) {
    const Value::Array* elements = v.asArray();
    if (!elements) return nullptr;
    auto path = CGPathCreateMutable();
    bool open = false;
    for (const Value& element : *elements) {
        const Value::Array* e = element.asArray();
        if (!e || e->empty() || !(*e)[0].isNumber()) return nullptr;
        std::vector<double> xy;
        for (size_t i = 1; i < e->size(); ++i) {
            // Coordinates are gathered before the type is looked at, so that their number can be
            // compared with what the type needs.
            if (!(*e)[i].isNumber() || !std::isfinite((*e)[i].doubleValue())) return nullptr;
            xy.push_back((*e)[i].doubleValue());
        }
        const int64_t type = (*e)[0].integerValue();
        // Twice the point counts of pathValue: a curve needs 6 numbers, a quadratic curve 4, a
        // close none and the rest 2.
        const size_t want = type == kCGPathElementAddCurveToPoint       ? 6
                            : type == kCGPathElementAddQuadCurveToPoint ? 4
                            : type == kCGPathElementCloseSubpath        ? 0
                                                                        : 2;
        // An unknown type was given a count of 2 above, so the range test is what keeps it from
        // the switch, whose default would close the subpath.
        if (type < kCGPathElementMoveToPoint || type > kCGPathElementCloseSubpath || xy.size() != want) return nullptr;
        // Only a move may start a subpath.
        if (type != kCGPathElementMoveToPoint && !open) return nullptr;
        switch (type) {
        case kCGPathElementMoveToPoint: CGPathMoveToPoint(path, nullptr, xy[0], xy[1]); open = true; break;
        case kCGPathElementAddLineToPoint: CGPathAddLineToPoint(path, nullptr, xy[0], xy[1]); break;
        case kCGPathElementAddQuadCurveToPoint: CGPathAddQuadCurveToPoint(path, nullptr, xy[0], xy[1], xy[2], xy[3]); break;
        case kCGPathElementAddCurveToPoint:
            CGPathAddCurveToPoint(path, nullptr, xy[0], xy[1], xy[2], xy[3], xy[4], xy[5]);
            break;
        // After a close the next element must be a move, since open is false again.
        default: CGPathCloseSubpath(path); open = false; break;
        }
    }
    return path;
}
CGImageRef readImage(const Value& v) {
    const Value::Data* data = v.asData();
    // Missing and empty data give null without calling the decoder.
    return data && !data->empty() ? ImageIODecode(data->data(), data->size()) : nullptr;
}

// A number that is usable: finite, else the fallback.
double usable(double v, double fallback = 0) { return std::isfinite(v) ? v : fallback; }

// Animations begin at their archived time in the layer's time; 0 would mean "when added".
constexpr double kBeginAtZero = 1e-100;

} // namespace

// --- Animatable values ---

Value CAValueToArchive(const CAValue& value) {
    // The tag is needed because different types share a layout: the point 3, 4 and the size 3, 4
    // are both stored as two numbers, and a colour and a rectangle both as four. The names used
    // here must match those tested in CAValueFromArchive.
    auto tagged = [](const char* kind, Value v) { return Value::dictionary({{"kind", kind}, {"value", std::move(v)}}); };
    return std::visit(
        [&](const auto& v) -> Value {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, double>) return tagged("number", Value(v));
            else if constexpr (std::is_same_v<T, bool>) return tagged("bool", Value(v));
            else if constexpr (std::is_same_v<T, CGPoint>) return tagged("point", pointValue(v));
            else if constexpr (std::is_same_v<T, CGSize>) return tagged("size", sizeValue(v));
            else if constexpr (std::is_same_v<T, CGRect>) return tagged("rect", rectValue(v));
            else if constexpr (std::is_same_v<T, CATransform3D>) return tagged("transform", transformValue(v));
            else if constexpr (std::is_same_v<T, CGColorRef>) return v ? tagged("color", colorValue(v)) : Value();
            else if constexpr (std::is_same_v<T, CGPathRef>) return v ? tagged("path", pathValue(v)) : Value();
            else if constexpr (std::is_same_v<T, CGImageRef>) return v ? tagged("image", imageValue(v)) : Value();
            else if constexpr (std::is_same_v<T, std::vector<CGColorRef>>) {
                Value::Array colors;
                // A null colour in the list is kept as an empty entry here, but the reader drops
                // entries that are not colours.
                for (const auto& c : v) colors.push_back(colorValue(c));
                return tagged("colors", Value(std::move(colors)));
            } else if constexpr (std::is_same_v<T, std::vector<double>>) {
                Value::Array list;
                for (double d : v) list.emplace_back(d);
                return tagged("numbers", Value(std::move(list)));
            } else
                return Value();
        },
        value);
}

// Rebuilds the type named by the tag. A value that does not fit its tag falls through the
// remaining tests to the empty value at the end, the same result as for an unknown tag.
CAValue CAValueFromArchive(const Value& archived) {
    const std::string kind = archived["kind"].stringValue();
    const Value& v = archived["value"];
    // An infinite or NaN number becomes 0, while a point or rectangle holding one is refused
    // whole.
    if (kind == "number" && v.isNumber()) return usable(v.doubleValue());
    if (kind == "bool" && v.isNumber()) return v.boolValue();
    if (kind == "point") { if (auto p = readPoint(v)) return *p; }
    if (kind == "size") { if (auto s = readSize(v)) return *s; }
    if (kind == "rect") { if (auto r = readRect(v)) return *r; }
    if (kind == "transform") { if (auto t = readTransform(v)) return *t; }
    if (kind == "color") { if (auto c = readColor(v)) return c; }
    if (kind == "path") { if (auto p = readPath(v)) return p; }
    if (kind == "image") { if (auto i = readImage(v)) return i; }
    if (kind == "colors" && v.asArray()) {
        std::vector<CGColorRef> colors;
        for (const Value& c : *v.asArray())
            if (auto color = readColor(c)) colors.push_back(color);
        return colors;
    }
    if (kind == "numbers" && v.asArray()) {
        std::vector<double> list;
        for (const Value& n : *v.asArray())
            if (n.isNumber()) list.push_back(usable(n.doubleValue()));
        return list;
    }
    // The empty value is also what an unset property of an animation holds, so a from value that
    // cannot be read makes CABasicAnimation start from the layer's current value.
    return std::monostate{};
}

// --- Layers ---

void CALayer::encodeWithCoder(NSCoder& c) const {
    // The model values are archived, not what a running animation shows at the moment; the
    // animations themselves are written further down.
    const CALayerProperties& p = model_;
    c.encodeObject_forKey(rectValue(p.bounds), "bounds");
    c.encodeObject_forKey(pointValue(p.position), "position");
    c.encodeDouble_forKey(p.zPosition, "zPosition");
    c.encodeObject_forKey(pointValue(p.anchorPoint), "anchorPoint");
    c.encodeObject_forKey(transformValue(p.transform), "transform");
    c.encodeObject_forKey(transformValue(p.sublayerTransform), "sublayerTransform");
    c.encodeDouble_forKey(p.opacity, "opacity");
    c.encodeBool_forKey(p.hidden, "hidden");
    c.encodeBool_forKey(p.masksToBounds, "masksToBounds");
    c.encodeObject_forKey(colorValue(p.backgroundColor), "backgroundColor");
    c.encodeDouble_forKey(p.cornerRadius, "cornerRadius");
    c.encodeDouble_forKey(p.borderWidth, "borderWidth");
    c.encodeObject_forKey(colorValue(p.borderColor), "borderColor");
    c.encodeObject_forKey(colorValue(p.shadowColor), "shadowColor");
    c.encodeDouble_forKey(p.shadowOpacity, "shadowOpacity");
    c.encodeObject_forKey(sizeValue(p.shadowOffset), "shadowOffset");
    c.encodeDouble_forKey(p.shadowRadius, "shadowRadius");
    c.encodeObject_forKey(pathValue(p.shadowPath), "shadowPath");
    c.encodeObject_forKey(imageValue(p.contents), "contents");
    c.encodeObject_forKey(rectValue(p.contentsRect), "contentsRect");
    c.encodeObject_forKey(Value(contentsGravity_), "contentsGravity");
    c.encodeDouble_forKey(contentsScale_, "contentsScale");
    c.encodeBool_forKey(geometryFlipped_, "geometryFlipped");
    c.encodeObject_forKey(Value(name_), "name");
    c.encodeObject_forKey(Value(compositingFilter_), "compositingFilter");
    c.encodeDouble_forKey(speed_, "speed");
    c.encodeDouble_forKey(timeOffset_, "timeOffset");
    c.encodeDouble_forKey(beginTime_, "beginTime");
    c.encodeDouble_forKey(duration_, "duration");
    c.encodeDouble_forKey(repeatCount_, "repeatCount");
    Value::Array subs;
    // Sublayers are written as objects, so the coder comes back to encodeWithCoder for each and
    // the whole tree below this layer is archived. Their order in the list is kept.
    for (const auto& s : sublayers_) subs.emplace_back(s);
    c.encodeObject_forKey(Value(std::move(subs)), "sublayers");
    if (mask_) c.encodeObject_forKey(Value(mask_), "mask");
    // Keys and animations go into two lists of equal length, paired by index, which initWithCoder
    // relies on to put each animation back under its key.
    Value::Array keys, animations;
    for (const auto& [key, animation] : animations_) {
        keys.emplace_back(key);
        animations.emplace_back(animation);
    }
    c.encodeObject_forKey(Value(std::move(keys)), "animationKeys");
    c.encodeObject_forKey(Value(std::move(animations)), "animations");
}

void CALayer::initWithCoder(NSCoder& c) {
    // Most properties go through their setters, and those read by an optional reader are set only
    // when the archive holds a usable value. Nothing is reset first, so a key that is missing
    // there leaves what the new layer started with.
    if (auto r = readRect(c.decodeObjectForKey("bounds"))) setBounds(*r);
    if (auto p = readPoint(c.decodeObjectForKey("position"))) setPosition(*p);
    setZPosition(usable(c.decodeDoubleForKey("zPosition")));
    if (auto p = readPoint(c.decodeObjectForKey("anchorPoint"))) setAnchorPoint(*p);
    if (auto t = readTransform(c.decodeObjectForKey("transform"))) setTransform(*t);
    if (auto t = readTransform(c.decodeObjectForKey("sublayerTransform"))) setSublayerTransform(*t);
    // A missing number decodes as 0, which would make the layer invisible, so opacity is touched
    // only when its key is present. A stored value that is not finite counts as 1.
    if (c.containsValueForKey("opacity")) setOpacity(static_cast<float>(usable(c.decodeDoubleForKey("opacity"), 1)));
    setHidden(c.decodeBoolForKey("hidden"));
    setMasksToBounds(c.decodeBoolForKey("masksToBounds"));
    // Set even when no colour was read, so a layer archived without a background has none
    // afterwards. The border and shadow colours below are set only when one was read.
    setBackgroundColor(readColor(c.decodeObjectForKey("backgroundColor")));
    setCornerRadius(usable(c.decodeDoubleForKey("cornerRadius")));
    setBorderWidth(usable(c.decodeDoubleForKey("borderWidth")));
    if (auto color = readColor(c.decodeObjectForKey("borderColor"))) setBorderColor(color);
    if (auto color = readColor(c.decodeObjectForKey("shadowColor"))) setShadowColor(color);
    setShadowOpacity(static_cast<float>(usable(c.decodeDoubleForKey("shadowOpacity"))));
    if (auto s = readSize(c.decodeObjectForKey("shadowOffset"))) setShadowOffset(*s);
    // Like opacity, the radius is not 0 by default, so a missing key must not be taken for a
    // stored 0; 3 replaces a value that is not finite.
    if (c.containsValueForKey("shadowRadius")) setShadowRadius(usable(c.decodeDoubleForKey("shadowRadius"), 3));
    setShadowPath(readPath(c.decodeObjectForKey("shadowPath")));
    setContents(readImage(c.decodeObjectForKey("contents")));
    if (auto r = readRect(c.decodeObjectForKey("contentsRect"))) setContentsRect(*r);
    // The type is tested first so that a missing or foreign value does not replace the gravity
    // with the text it converts to.
    if (auto gravity = c.decodeObjectForKey("contentsGravity"); gravity.isString()) setContentsGravity(gravity.stringValue());
    if (c.containsValueForKey("contentsScale")) setContentsScale(usable(c.decodeDoubleForKey("contentsScale"), 1));
    setGeometryFlipped(c.decodeBoolForKey("geometryFlipped"));
    setName(c.decodeObjectForKey("name").stringValue());
    setCompositingFilter(c.decodeObjectForKey("compositingFilter").stringValue());
    if (c.containsValueForKey("speed")) setSpeed(static_cast<float>(usable(c.decodeDoubleForKey("speed"), 1)));
    setTimeOffset(usable(c.decodeDoubleForKey("timeOffset")));
    setBeginTime(usable(c.decodeDoubleForKey("beginTime")));
    // Negative durations and repeat counts are raised to 0, after usable has replaced values that
    // are not finite.
    setDuration(std::max(0.0, usable(c.decodeDoubleForKey("duration"))));
    setRepeatCount(static_cast<float>(std::max(0.0, usable(c.decodeDoubleForKey("repeatCount")))));
    // Each decoded value is held while its list is walked: the list is the value's, and a coder need
    // keep no copy of what it hands out.
    const Value sublayers = c.decodeObjectForKey("sublayers");
    if (const Value::Array* subs = sublayers.asArray())
        for (const Value& s : *subs) {
            // A layer already placed elsewhere in the tree (a document naming it twice) stays there.
            auto layer = s.asObject<CALayer>();
            // Adding the layer to itself, or the root of its tree below it, would make a loop that
            // a walk over the sublayers never leaves.
            if (layer && !layer->superlayer() && layer.get() != this && layer.get() != rootLayer()) addSublayer(layer);
        }
    // The mask key is written only when there is a mask, so finding no layer here is normal. A
    // layer that already has a place in a tree is not taken as a mask.
    if (auto m = c.decodeObjectForKey("mask").asObject<CALayer>(); m && !m->superlayer() && m.get() != this) setMask(m);
    const Value keys = c.decodeObjectForKey("animationKeys");
    const Value animations = c.decodeObjectForKey("animations");
    // Lists of different lengths cannot be paired, so no animation is restored from them. With
    // equal lengths, a pair whose key is not a string or whose object is not an animation is
    // skipped alone.
    if (keys.asArray() && animations.asArray() && keys.asArray()->size() == animations.asArray()->size())
        for (size_t i = 0; i < keys.asArray()->size(); ++i)
            if (auto a = (*animations.asArray())[i].asObject<CAAnimation>(); a && (*keys.asArray())[i].isString()) {
                // The begin time is changed on a copy, so the decoded object stays as archived for
                // whatever else in the document refers to it.
                auto copy = a->copy();
                // The constant is not equal to 0, so it is not replaced by the time of adding, yet
                // it is too small to shift the timing: at a layer time of 2, subtracting 1e-100
                // still gives 2.
                if (copy->beginTime() == 0) copy->setBeginTime(kBeginAtZero);
                addAnimation_forKey(copy, (*keys.asArray())[i].stringValue());
            }
}

void CAShapeLayer::encodeWithCoder(NSCoder& c) const {
    // The base class writes the common layer keys into the same coder; the shape's own keys are
    // added to them.
    CALayer::encodeWithCoder(c);
    c.encodeObject_forKey(pathValue(model_.path), "path");
    c.encodeObject_forKey(colorValue(model_.fillColor), "fillColor");
    c.encodeObject_forKey(colorValue(model_.strokeColor), "strokeColor");
    c.encodeDouble_forKey(model_.lineWidth, "lineWidth");
    c.encodeDouble_forKey(model_.strokeStart, "strokeStart");
    c.encodeDouble_forKey(model_.strokeEnd, "strokeEnd");
    c.encodeObject_forKey(Value(fillRule_), "fillRule");
    c.encodeObject_forKey(Value(lineCap_), "lineCap");
    c.encodeObject_forKey(Value(lineJoin_), "lineJoin");
}

void CAShapeLayer::initWithCoder(NSCoder& c) {
    CALayer::initWithCoder(c);
    setPath(readPath(c.decodeObjectForKey("path")));
    // Fill and stroke colours are set even when null, so a shape archived without a fill comes
    // back without one and does not keep the colour a new shape starts with.
    setFillColor(readColor(c.decodeObjectForKey("fillColor")));
    setStrokeColor(readColor(c.decodeObjectForKey("strokeColor")));
    if (c.containsValueForKey("lineWidth")) setLineWidth(usable(c.decodeDoubleForKey("lineWidth"), 1));
    setStrokeStart(usable(c.decodeDoubleForKey("strokeStart")));
    // A missing end must not be read as 0, which would leave nothing of the stroke between start
    // and end. The start needs no such test, as 0 is where a whole stroke begins.
    if (c.containsValueForKey("strokeEnd")) setStrokeEnd(usable(c.decodeDoubleForKey("strokeEnd"), 1));
    if (auto v = c.decodeObjectForKey("fillRule"); v.isString()) setFillRule(v.stringValue());
    if (auto v = c.decodeObjectForKey("lineCap"); v.isString()) setLineCap(v.stringValue());
    if (auto v = c.decodeObjectForKey("lineJoin"); v.isString()) setLineJoin(v.stringValue());
}

void CAGradientLayer::encodeWithCoder(NSCoder& c) const {
    CALayer::encodeWithCoder(c);
    // Colours and locations go through the tagged form of animatable values, which already handles
    // lists; the two points use the plain form.
    c.encodeObject_forKey(CAValueToArchive(model_.colors), "colors");
    c.encodeObject_forKey(CAValueToArchive(model_.locations), "locations");
    c.encodeObject_forKey(pointValue(model_.startPoint), "startPoint");
    c.encodeObject_forKey(pointValue(model_.endPoint), "endPoint");
}

void CAGradientLayer::initWithCoder(NSCoder& c) {
    CALayer::initWithCoder(c);
    const CAValue colors = CAValueFromArchive(c.decodeObjectForKey("colors"));
    // The type is checked because the archive decides what comes back. An empty list is still a
    // list and is set, whereas anything else leaves the gradient's colours alone.
    if (auto* list = std::get_if<std::vector<CGColorRef>>(&colors)) setColors(*list);
    const CAValue locations = CAValueFromArchive(c.decodeObjectForKey("locations"));
    if (auto* list = std::get_if<std::vector<double>>(&locations)) setLocations(*list);
    if (auto p = readPoint(c.decodeObjectForKey("startPoint"))) setStartPoint(*p);
    if (auto p = readPoint(c.decodeObjectForKey("endPoint"))) setEndPoint(*p);
}

// --- Animations ---

void CAAnimation::encodeWithCoder(NSCoder& c) const {
    c.encodeDouble_forKey(beginTime_, "beginTime");
    c.encodeDouble_forKey(duration_, "duration");
    c.encodeDouble_forKey(speed_, "speed");
    c.encodeDouble_forKey(timeOffset_, "timeOffset");
    c.encodeDouble_forKey(repeatCount_, "repeatCount");
    c.encodeBool_forKey(autoreverses_, "autoreverses");
    c.encodeObject_forKey(Value(fillMode_), "fillMode");
    c.encodeBool_forKey(removedOnCompletion_, "removedOnCompletion");
}

void CAAnimation::initWithCoder(NSCoder& c) {
    // Fields are assigned directly here. A negative begin time becomes 0, which for a layer means
    // when added; a duration of 0 is kept and later plays as the default quarter second.
    beginTime_ = std::max(0.0, usable(c.decodeDoubleForKey("beginTime")));
    duration_ = std::max(0.0, usable(c.decodeDoubleForKey("duration")));
    // A missing speed must be 1, since at 0 the animation would stand still and its active span
    // would be infinite.
    speed_ = c.containsValueForKey("speed") ? static_cast<float>(usable(c.decodeDoubleForKey("speed"), 1)) : 1;
    timeOffset_ = usable(c.decodeDoubleForKey("timeOffset"));
    // Not passed through usable, because an infinite count is meaningful: it repeats for ever, and
    // usable would turn it into 0, a single run. NaN and negative counts do become 0.
    const double repeat = c.decodeDoubleForKey("repeatCount");
    repeatCount_ = std::isnan(repeat) || repeat < 0 ? 0 : static_cast<float>(std::min(repeat, double(HUGE_VALF)));
    autoreverses_ = c.decodeBoolForKey("autoreverses");
    if (auto v = c.decodeObjectForKey("fillMode"); v.isString()) fillMode_ = v.stringValue();
    // True when the key is missing, matching a new animation; decoding alone would give false and
    // leave finished animations on the layer.
    removedOnCompletion_ = !c.containsValueForKey("removedOnCompletion") || c.decodeBoolForKey("removedOnCompletion");
}

void CAPropertyAnimation::encodeWithCoder(NSCoder& c) const {
    CAAnimation::encodeWithCoder(c);
    c.encodeObject_forKey(Value(keyPath_), "keyPath");
    c.encodeBool_forKey(additive_, "additive");
}

void CAPropertyAnimation::initWithCoder(NSCoder& c) {
    CAAnimation::initWithCoder(c);
    // Not tested for being a string, unlike the fill mode, since a key path has no default to
    // protect.
    keyPath_ = c.decodeObjectForKey("keyPath").stringValue();
    additive_ = c.decodeBoolForKey("additive");
}

void CABasicAnimation::encodeWithCoder(NSCoder& c) const {
    CAPropertyAnimation::encodeWithCoder(c);
    // Ends that were never set are written as empty values and read back as unset, so the choice
    // between to, by and the current value in apply comes out the same after decoding.
    c.encodeObject_forKey(CAValueToArchive(from_), "fromValue");
    c.encodeObject_forKey(CAValueToArchive(to_), "toValue");
    c.encodeObject_forKey(CAValueToArchive(by_), "byValue");
}

void CABasicAnimation::initWithCoder(NSCoder& c) {
    CAPropertyAnimation::initWithCoder(c);
    from_ = CAValueFromArchive(c.decodeObjectForKey("fromValue"));
    to_ = CAValueFromArchive(c.decodeObjectForKey("toValue"));
    by_ = CAValueFromArchive(c.decodeObjectForKey("byValue"));
}

void CAKeyframeAnimation::encodeWithCoder(NSCoder& c) const {
    CAPropertyAnimation::encodeWithCoder(c);
    Value::Array values;
    // The values are tagged one by one, so the list may mix types and each entry is read without
    // regard to the others.
    for (const auto& v : values_) values.push_back(CAValueToArchive(v));
    c.encodeObject_forKey(Value(std::move(values)), "values");
    c.encodeObject_forKey(CAValueToArchive(keyTimes_), "keyTimes");
    c.encodeObject_forKey(Value(calculationMode_), "calculationMode");
}

void CAKeyframeAnimation::initWithCoder(NSCoder& c) {
    CAPropertyAnimation::initWithCoder(c);
    values_.clear();
    const Value decoded = c.decodeObjectForKey("values");
    // An entry that cannot be read is still added, as an empty value. Dropping it would shift the
    // later values against their key times.
    if (const Value::Array* values = decoded.asArray())
        for (const Value& v : *values) values_.push_back(CAValueFromArchive(v));
    const CAValue times = CAValueFromArchive(c.decodeObjectForKey("keyTimes"));
    // Key times are taken only when there is one for each value. An animation of three values
    // without key times archives an empty list, 0 does not equal 3, and valueAt goes on spreading
    // the values evenly.
    if (auto* list = std::get_if<std::vector<double>>(&times); list && list->size() == values_.size()) keyTimes_ = *list;
    if (auto v = c.decodeObjectForKey("calculationMode"); v.isString()) calculationMode_ = v.stringValue();
}

void CAAnimationGroup::encodeWithCoder(NSCoder& c) const {
    CAAnimation::encodeWithCoder(c);
    Value::Array list;
    // The children are written as objects, so each is archived through its own class's
    // encodeWithCoder, nested groups included.
    for (const auto& a : animations_) list.emplace_back(a);
    c.encodeObject_forKey(Value(std::move(list)), "animations");
}

void CAAnimationGroup::initWithCoder(NSCoder& c) {
    CAAnimation::initWithCoder(c);
    animations_.clear();
    const Value decoded = c.decodeObjectForKey("animations");
    // Entries that are not animations are dropped and the order of the others is kept, which
    // matters because apply runs the children in turn.
    if (const Value::Array* list = decoded.asArray())
        for (const Value& v : *list)
            if (auto a = v.asObject<CAAnimation>()) animations_.push_back(a);
}

// --- Registration ---

const std::vector<std::string>& CAArchiveClassNames() {
    // The layer and animation classes, and the value classes their properties are made of.
    static const auto& names = *new std::vector<std::string>{
        "CALayer",  "CAShapeLayer",   "CAGradientLayer",     "CAAnimation", "CAPropertyAnimation",
        "CABasicAnimation", "CAKeyframeAnimation", "CAAnimationGroup", "NSArray", "NSMutableArray",
        "NSDictionary", "NSMutableDictionary", "NSString", "NSMutableString", "NSNumber", "NSData",
        "NSMutableData", "NSValue", "NSNull", "NSDate", "NSSet", "NSMutableSet"};
    // The list is made once and never freed, so the reference stays valid even while other static
    // objects are being destroyed at exit.
    return names;
}

namespace {
// Teaches the unarchiver to build a T for a class name found in an archive. T needs a default
// constructor and an initWithCoder reachable from here.
template <class T>
void registerDecoder(const std::string& name) {
    NSKeyedUnarchiver::setClass_forClassName(
        [](NSCoder& coder) -> std::shared_ptr<NSObject> {
            // The object has its shared owner before initWithCoder runs, and decoding starts from
            // the defaults of T, which is what the keys missing from an archive fall back on.
            auto object = std::make_shared<T>();
            object->initWithCoder(coder);
            return object;
        },
        name);
}
} // namespace

// May be called from several places and threads: the first call registers, and a call made
// meanwhile waits until the registration is complete.
void CARegisterArchiveClasses() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Each name must be the one the class is archived under, such as the answer of
        // classNameForCoder for the animations. The names registered here also appear in
        // CAArchiveClassNames, so a new class has to be added to both lists.
        registerDecoder<CALayer>("CALayer");
        registerDecoder<CAShapeLayer>("CAShapeLayer");
        registerDecoder<CAGradientLayer>("CAGradientLayer");
        registerDecoder<CAAnimation>("CAAnimation");
        registerDecoder<CAPropertyAnimation>("CAPropertyAnimation");
        registerDecoder<CABasicAnimation>("CABasicAnimation");
        registerDecoder<CAKeyframeAnimation>("CAKeyframeAnimation");
        registerDecoder<CAAnimationGroup>("CAAnimationGroup");
    });
}
