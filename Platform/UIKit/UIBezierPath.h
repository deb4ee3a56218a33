/*
 * Pairs a path with the attributes used to stroke it and the rule used to fill it. Points are
 * added through the editing methods, the attributes are plain stored values, and they meet the
 * context when the path is filled, stroked or clipped. Changing an attribute affects later
 * drawing, not what is already drawn.
 */
#pragma once

#include <memory>
#include <vector>

#include "CoreGraphics/CGContext.h"
#include "CoreGraphics/CGPath.h"
#include "Foundation/NSObject.h"

// A path with its own line attributes, drawn into the current context. Angles run clockwise on
// screen (the top-left space's increasing angles).
class UIBezierPath : public NSObject {
public:
    // path_ must stay non-null, as the methods below use it unchecked.
    UIBezierPath() : path_(CGPathCreateMutable()) {}

    static std::shared_ptr<UIBezierPath> bezierPath();
    static std::shared_ptr<UIBezierPath> bezierPathWithRect(CGRect rect);
    static std::shared_ptr<UIBezierPath> bezierPathWithOvalInRect(CGRect rect);
    static std::shared_ptr<UIBezierPath> bezierPathWithRoundedRect_cornerRadius(CGRect rect, CGFloat radius);
    static std::shared_ptr<UIBezierPath> bezierPathWithArcCenter_radius_startAngle_endAngle_clockwise(
        CGPoint center, CGFloat radius, CGFloat startAngle, CGFloat endAngle, bool clockwise);
    static std::shared_ptr<UIBezierPath> bezierPathWithCGPath(const CGPathRef& path);
    // An independent copy: changing one does not change the other.
    std::shared_ptr<UIBezierPath> copy() const;

    void moveToPoint(CGPoint p);
    void addLineToPoint(CGPoint p);
    void addCurveToPoint_controlPoint1_controlPoint2(CGPoint p, CGPoint c1, CGPoint c2);
    void addQuadCurveToPoint_controlPoint(CGPoint p, CGPoint c);
    void addArcWithCenter_radius_startAngle_endAngle_clockwise(CGPoint center, CGFloat radius, CGFloat startAngle,
                                                               CGFloat endAngle, bool clockwise);
    void closePath();
    void removeAllPoints();
    void appendPath(const UIBezierPath& other);
    // Changes the points themselves; line width and dash lengths are not scaled.
    void applyTransform(const CGAffineTransform& t);

    CGPathRef CGPath() const { return path_; }
    bool isEmpty() const { return path_->isEmpty(); }
    // Covers the path alone, so the outer half of a wide stroke may fall outside it.
    CGRect bounds() const { return CGPathGetBoundingBox(path_); }
    CGPoint currentPoint() const { return path_->currentPoint(); }
    // Tests the filled area by the path's own fill rule. Line width is left out, so a point on the
    // outer half of a wide stroke is a miss.
    bool containsPoint(CGPoint p) const { return CGPathContainsPoint(path_, nullptr, p, usesEvenOddFillRule_); }

    CGFloat lineWidth() const { return lineWidth_; }
    void setLineWidth(CGFloat v) { lineWidth_ = v; }
    CGLineCap lineCapStyle() const { return lineCap_; }
    void setLineCapStyle(CGLineCap v) { lineCap_ = v; }
    CGLineJoin lineJoinStyle() const { return lineJoin_; }
    void setLineJoinStyle(CGLineJoin v) { lineJoin_ = v; }
    CGFloat miterLimit() const { return miterLimit_; }
    void setMiterLimit(CGFloat v) { miterLimit_ = v; }
    bool usesEvenOddFillRule() const { return usesEvenOddFillRule_; }
    void setUsesEvenOddFillRule(bool v) { usesEvenOddFillRule_ = v; }
    // The pattern is copied, so the caller's array may go after the call.
    void setLineDash_count_phase(const CGFloat* pattern, size_t count, CGFloat phase);

    void fill() const;
    void fillWithBlendMode_alpha(CGBlendMode mode, CGFloat alpha) const;
    void stroke() const;
    void strokeWithBlendMode_alpha(CGBlendMode mode, CGFloat alpha) const;
    void addClip() const;

private:
    void applyLineAttributes(const CGContextRef& c) const;

    CGMutablePathRef path_;
    CGFloat lineWidth_ = 1, miterLimit_ = 10, dashPhase_ = 0;
    CGLineCap lineCap_ = kCGLineCapButt;
    CGLineJoin lineJoin_ = kCGLineJoinMiter;
    // False means the nonzero winding rule. Two nested circles drawn in the same direction fill
    // solid with it; with even-odd the inner one is a hole.
    bool usesEvenOddFillRule_ = false;
    // Empty means a solid line.
    std::vector<CGFloat> dash_;
};
using UIBezierPathRef = std::shared_ptr<UIBezierPath>;
