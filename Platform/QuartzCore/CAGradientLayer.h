/*
 * Declares two layers that draw themselves: a linear gradient and a filled and stroked path. Their
 * animatable values live in the model_ inherited from CALayer, where animations can be applied to
 * a copy of them, while plain style settings are members of the classes here. A setter asks for a
 * redraw, and renderOwnContent later draws from the properties passed to it. The coder methods
 * give the class names and carry the state through archiving.
 */
#pragma once

#include "QuartzCore/CALayer.h"

inline constexpr const char* kCAGradientLayerAxial = "axial";

// An axial gradient over the bounds: colours at locations (evenly spread when absent) from startPoint
// to endPoint, both in unit coordinates of the bounds.
class CAGradientLayer : public CALayer {
public:
    // Layers should be owned by a shared_ptr, as here: adding an animation calls shared_from_this,
    // which throws for a layer on the stack.
    static std::shared_ptr<CAGradientLayer> layer() { return std::make_shared<CAGradientLayer>(); }
    // The getters read model_, so while an animation runs they give the value set on the layer,
    // not the one on screen; presentationProperties has that one.
    const std::vector<CGColorRef>& colors() const { return model_.colors; }
    void setColors(std::vector<CGColorRef> colors);
    const std::vector<double>& locations() const { return model_.locations; }
    void setLocations(std::vector<double> locations);
    CGPoint startPoint() const { return model_.startPoint; }
    void setStartPoint(CGPoint p);
    CGPoint endPoint() const { return model_.endPoint; }
    void setEndPoint(CGPoint p);
    const std::string& type() const { return type_; }
    void setType(std::string t) { type_ = std::move(t); }

public:
    void renderOwnContent(_cairo* cr, const CALayerProperties& p) const override;
    void encodeWithCoder(NSCoder& coder) const override;
    std::string classNameForCoder() const override { return "CAGradientLayer"; }
    // Listed from the class itself up to the root, so the first name has to stay the same as
    // classNameForCoder's.
    std::vector<std::string> classHierarchyForCoder() const override { return {"CAGradientLayer", "CALayer", "NSObject"}; }
    void initWithCoder(NSCoder& coder) override;

private:
    std::string type_ = kCAGradientLayerAxial;
};

// A path filled and stroked in the layer's bounds space; strokeStart and strokeEnd trim the stroke.
class CAShapeLayer : public CALayer {
public:
    static std::shared_ptr<CAShapeLayer> layer() { return std::make_shared<CAShapeLayer>(); }
    const CGPathRef& path() const { return model_.path; }
    void setPath(CGPathRef path);
    const CGColorRef& fillColor() const { return model_.fillColor; }
    void setFillColor(CGColorRef c);
    const CGColorRef& strokeColor() const { return model_.strokeColor; }
    void setStrokeColor(CGColorRef c);
    CGFloat lineWidth() const { return model_.lineWidth; }
    void setLineWidth(CGFloat w);
    // Start and end are fractions of the path's length, so 0 and 1 keep all of the stroke.
    CGFloat strokeStart() const { return model_.strokeStart; }
    void setStrokeStart(CGFloat s);
    CGFloat strokeEnd() const { return model_.strokeEnd; }
    void setStrokeEnd(CGFloat e);
    const std::string& fillRule() const { return fillRule_; }
    // The rule, cap and join are kept outside model_, so animations do not reach them. A name the
    // drawing code does not know falls back to the winding rule, a butt cap or a miter join.
    void setFillRule(std::string r) { fillRule_ = std::move(r); setNeedsRedraw(); }
    const std::string& lineCap() const { return lineCap_; }
    void setLineCap(std::string c) { lineCap_ = std::move(c); setNeedsRedraw(); }
    const std::string& lineJoin() const { return lineJoin_; }
    void setLineJoin(std::string j) { lineJoin_ = std::move(j); setNeedsRedraw(); }
    // Lengths in turn drawn and skipped along the stroke, in the units of the bounds; an empty
    // list gives a solid line.
    const std::vector<CGFloat>& lineDashPattern() const { return dash_; }
    void setLineDashPattern(std::vector<CGFloat> d) { dash_ = std::move(d); setNeedsRedraw(); }

public:
    void renderOwnContent(_cairo* cr, const CALayerProperties& p) const override;
    void encodeWithCoder(NSCoder& coder) const override;
    std::string classNameForCoder() const override { return "CAShapeLayer"; }
    std::vector<std::string> classHierarchyForCoder() const override { return {"CAShapeLayer", "CALayer", "NSObject"}; }
    void initWithCoder(NSCoder& coder) override;

private:
    std::string fillRule_ = kCAFillRuleNonZero, lineCap_ = kCALineCapButt, lineJoin_ = kCALineJoinMiter;
    std::vector<CGFloat> dash_;
};
