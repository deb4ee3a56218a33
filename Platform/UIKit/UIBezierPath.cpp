/*
 * Builds paths and draws them into the current graphics context. The factories start from an empty
 * path and add a shape or replace it with a copy; the editing methods work directly on the
 * underlying path, and line attributes wait in the object until a stroke hands them to the
 * context. Filling and stroking restore the context's graphics state afterwards, while clipping
 * leaves it changed. Without a current context, drawing and clipping do nothing.
 */
#include "UIKit/UIBezierPath.h"

#include <algorithm>

#include "UIKit/UIGraphics.h"

std::shared_ptr<UIBezierPath> UIBezierPath::bezierPath() { return std::make_shared<UIBezierPath>(); }

std::shared_ptr<UIBezierPath> UIBezierPath::bezierPathWithRect(CGRect rect) {
    auto p = bezierPath();
    CGPathAddRect(p->path_, nullptr, rect);
    return p;
}

std::shared_ptr<UIBezierPath> UIBezierPath::bezierPathWithOvalInRect(CGRect rect) {
    auto p = bezierPath();
    CGPathAddEllipseInRect(p->path_, nullptr, rect);
    return p;
}

std::shared_ptr<UIBezierPath> UIBezierPath::bezierPathWithRoundedRect_cornerRadius(CGRect rect, CGFloat radius) {
    auto p = bezierPath();
    rect = CGRectStandardize(rect);
    // The rectangle is standardized first because a negative width would give std::clamp an upper
    // bound below its lower one, which is undefined. A 100 by 40 rectangle with radius 30 gets 20,
    // half the shorter side.
    radius = std::clamp(radius, CGFloat(0), std::min(rect.size.width, rect.size.height) / 2);
    CGPathAddRoundedRect(p->path_, nullptr, rect, radius, radius);
    return p;
}

std::shared_ptr<UIBezierPath> UIBezierPath::bezierPathWithArcCenter_radius_startAngle_endAngle_clockwise(
    CGPoint center, CGFloat radius, CGFloat startAngle, CGFloat endAngle, bool clockwise) {
    auto p = bezierPath();
    p->addArcWithCenter_radius_startAngle_endAngle_clockwise(center, radius, startAngle, endAngle, clockwise);
    return p;
}

std::shared_ptr<UIBezierPath> UIBezierPath::bezierPathWithCGPath(const CGPathRef& path) {
    auto p = bezierPath();
    // Copies, so edits made here do not reach the caller's path; a null path gives an empty one.
    if (path) p->path_ = CGPathCreateMutableCopy(path);
    return p;
}

// The attributes are copied one by one, so a new field must be added here too or copies will lose
// it.
std::shared_ptr<UIBezierPath> UIBezierPath::copy() const {
    auto p = std::make_shared<UIBezierPath>();
    p->path_ = CGPathCreateMutableCopy(path_);
    p->lineWidth_ = lineWidth_;
    p->miterLimit_ = miterLimit_;
    p->dashPhase_ = dashPhase_;
    p->lineCap_ = lineCap_;
    p->lineJoin_ = lineJoin_;
    p->usesEvenOddFillRule_ = usesEvenOddFillRule_;
    p->dash_ = dash_;
    return p;
}

void UIBezierPath::moveToPoint(CGPoint p) { path_->moveTo(p); }
void UIBezierPath::addLineToPoint(CGPoint p) { path_->lineTo(p); }
void UIBezierPath::addCurveToPoint_controlPoint1_controlPoint2(CGPoint p, CGPoint c1, CGPoint c2) {
    path_->curveTo(c1, c2, p);
}
void UIBezierPath::addQuadCurveToPoint_controlPoint(CGPoint p, CGPoint c) { path_->quadTo(c, p); }
void UIBezierPath::addArcWithCenter_radius_startAngle_endAngle_clockwise(CGPoint center, CGFloat radius,
                                                                         CGFloat startAngle, CGFloat endAngle,
                                                                         bool clockwise) {
    // Clockwise on a y-down screen is the direction of increasing angles.
    path_->arc(center, radius, startAngle, endAngle, !clockwise);
}
void UIBezierPath::closePath() { path_->close(); }
// A fresh path replaces the old one, so a CGPathRef handed out earlier keeps its points. The line
// attributes stay.
void UIBezierPath::removeAllPoints() { path_ = CGPathCreateMutable(); }
void UIBezierPath::appendPath(const UIBezierPath& other) { CGPathAddPath(path_, nullptr, other.path_); }
void UIBezierPath::applyTransform(const CGAffineTransform& t) { path_->transform(t); }

void UIBezierPath::setLineDash_count_phase(const CGFloat* pattern, size_t count, CGFloat phase) {
    // A null pattern counts as length 0, whatever count says, and clears the dash; the phase is
    // stored all the same.
    dash_.assign(pattern, pattern + (pattern ? count : 0));
    dashPhase_ = phase;
}

void UIBezierPath::applyLineAttributes(const CGContextRef& c) const {
    CGContextSetLineWidth(c, lineWidth_);
    CGContextSetLineCap(c, lineCap_);
    CGContextSetLineJoin(c, lineJoin_);
    CGContextSetMiterLimit(c, miterLimit_);
    // Set even when empty, so a dash already in the context does not show in a solid stroke.
    CGContextSetLineDash(c, dashPhase_, dash_.data(), dash_.size());
}

void UIBezierPath::fill() const { fillWithBlendMode_alpha(kCGBlendModeNormal, 1); }

void UIBezierPath::fillWithBlendMode_alpha(CGBlendMode mode, CGFloat alpha) const {
    CGContextRef c = UIGraphicsGetCurrentContext();
    if (!c) return;
    CGContextSaveGState(c);
    CGContextSetBlendMode(c, mode);
    CGContextSetAlpha(c, alpha);
    CGContextBeginPath(c);
    CGContextAddPath(c, path_);
    if (usesEvenOddFillRule_) CGContextEOFillPath(c);
    else CGContextFillPath(c);
    CGContextRestoreGState(c);
}

void UIBezierPath::stroke() const { strokeWithBlendMode_alpha(kCGBlendModeNormal, 1); }

void UIBezierPath::strokeWithBlendMode_alpha(CGBlendMode mode, CGFloat alpha) const {
    CGContextRef c = UIGraphicsGetCurrentContext();
    if (!c) return;
    CGContextSaveGState(c);
    CGContextSetBlendMode(c, mode);
    CGContextSetAlpha(c, alpha);
    applyLineAttributes(c);
    CGContextBeginPath(c);
    CGContextAddPath(c, path_);
    CGContextStrokePath(c);
    CGContextRestoreGState(c);
}

// There is no save and restore here, because restoring would undo the clip. A caller that wants
// the clip to end brackets the call with its own save and restore.
void UIBezierPath::addClip() const {
    CGContextRef c = UIGraphicsGetCurrentContext();
    if (!c) return;
    CGContextBeginPath(c);
    CGContextAddPath(c, path_);
    if (usesEvenOddFillRule_) CGContextEOClip(c);
    else CGContextClip(c);
}
