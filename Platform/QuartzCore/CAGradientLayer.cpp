/*
 * Draws the content of gradient and shape layers with cairo. The setters write into model_ and ask
 * for a redraw, while both renderOwnContent methods draw from the property set they are handed, so
 * animated values show without model_ changing. The shape layer's fill rule, line cap, line join
 * and dash pattern are the exception: they are read from the layer itself. Each drawing method
 * works inside a cairo save and restore, so its source, line and dash settings do not reach the
 * caller's context.
 */
#include "QuartzCore/CAGradientLayer.h"

#include <cairo.h>

#include <cmath>

#include "CoreGraphics/CGPathCairo.h"
#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(CAGradientLayer, CALayer);
OBJC_REGISTER_CLASS(CAShapeLayer, CALayer);

void CAGradientLayer::setColors(std::vector<CGColorRef> colors) {
    model_.colors = std::move(colors);
    setNeedsRedraw();
}
// The count is not checked against the colours here; renderOwnContent compares the two when it
// draws, so colours and locations can be set in either order.
void CAGradientLayer::setLocations(std::vector<double> locations) {
    model_.locations = std::move(locations);
    setNeedsRedraw();
}
void CAGradientLayer::setStartPoint(CGPoint p) {
    model_.startPoint = p;
    setNeedsRedraw();
}
void CAGradientLayer::setEndPoint(CGPoint p) {
    model_.endPoint = p;
    setNeedsRedraw();
}

void CAGradientLayer::renderOwnContent(_cairo* cr, const CALayerProperties& p) const {
    if (p.colors.empty()) return;
    const CGRect b = p.bounds;
    // Unit points are scaled by the bounds' size and moved by their origin: in bounds at (10, 20)
    // of 100 x 50, a start point of (0.5, 0) becomes (60, 20) and an end point of (0.5, 1) becomes
    // (60, 70).
    const double x0 = b.origin.x + p.startPoint.x * b.size.width, y0 = b.origin.y + p.startPoint.y * b.size.height;
    const double x1 = b.origin.x + p.endPoint.x * b.size.width, y1 = b.origin.y + p.endPoint.y * b.size.height;
    cairo_pattern_t* pattern = cairo_pattern_create_linear(x0, y0, x1, y1);
    const size_t n = p.colors.size();
    for (size_t i = 0; i < n; ++i) {
        // Locations count only when there is exactly one for each colour. Otherwise the colours
        // are spread evenly, three of them at 0, 0.5 and 1; a single colour goes to 0, which
        // avoids dividing by zero.
        const double at = p.locations.size() == n ? p.locations[i]
                                                  : (n == 1 ? 0 : static_cast<double>(i) / static_cast<double>(n - 1));
        // A null colour keeps these zeros and becomes a transparent stop, so the stops after it
        // keep their places.
        CGFloat rgba[4] = {0, 0, 0, 0};
        if (p.colors[i]) p.colors[i]->getRGBA(rgba);
        cairo_pattern_add_color_stop_rgba(pattern, at, rgba[0], rgba[1], rgba[2], rgba[3]);
    }
    // Beyond the two end points the first and last colours go on, so the whole rectangle is
    // covered even when the points lie inside it.
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_save(cr);
    cairo_rectangle(cr, b.origin.x, b.origin.y, b.size.width, b.size.height);
    if (p.cornerRadius > 0 && p.masksToBounds) {
        // The caller already clips to the rounded bounds.
    }
    cairo_set_source(cr, pattern);
    cairo_fill(cr);
    cairo_restore(cr);
    // The context took its own reference to the pattern as its source; this gives up the one from
    // creating it.
    cairo_pattern_destroy(pattern);
}

void CAShapeLayer::setPath(CGPathRef path) {
    model_.path = std::move(path);
    setNeedsRedraw();
}
void CAShapeLayer::setFillColor(CGColorRef c) {
    model_.fillColor = std::move(c);
    setNeedsRedraw();
}
void CAShapeLayer::setStrokeColor(CGColorRef c) {
    model_.strokeColor = std::move(c);
    setNeedsRedraw();
}
void CAShapeLayer::setLineWidth(CGFloat w) {
    model_.lineWidth = w;
    setNeedsRedraw();
}
void CAShapeLayer::setStrokeStart(CGFloat s) {
    model_.strokeStart = s;
    setNeedsRedraw();
}
void CAShapeLayer::setStrokeEnd(CGFloat e) {
    model_.strokeEnd = e;
    setNeedsRedraw();
}

namespace {
// The flattened path's total length, for trimming the stroke by strokeStart / strokeEnd.
double pathLength(cairo_t* cr) {
    // The flat copy has curves replaced by short straight pieces, so summing distances between
    // points is enough. It belongs to this function and must be destroyed.
    cairo_path_t* flat = cairo_copy_path_flat(cr);
    double length = 0, x = 0, y = 0, sx = 0, sy = 0;
    // An element is a header followed by its points, and header.length counts both, so this steps
    // from header to header; d[1] is the element's first point.
    for (int i = 0; i < flat->num_data; i += flat->data[i].header.length) {
        const cairo_path_data_t* d = &flat->data[i];
        switch (d->header.type) {
        case CAIRO_PATH_MOVE_TO:
            x = sx = d[1].point.x;
            y = sy = d[1].point.y;
            break;
        case CAIRO_PATH_LINE_TO:
            length += std::hypot(d[1].point.x - x, d[1].point.y - y);
            x = d[1].point.x;
            y = d[1].point.y;
            break;
        // Closing draws a line back to where the subpath began, which counts too: a 10 x 10 square
        // given as three lines and a close measures 40.
        case CAIRO_PATH_CLOSE_PATH:
            length += std::hypot(sx - x, sy - y);
            x = sx;
            y = sy;
            break;
        default: break;
        }
    }
    cairo_path_destroy(flat);
    return length;
}
} // namespace

void CAShapeLayer::renderOwnContent(_cairo* cr, const CALayerProperties& p) const {
    if (!p.path) return;
    cairo_save(cr);
    cairo_new_path(cr);
    CGPathAppendToCairo(cr, *p.path);
    if (p.fillColor && p.fillColor->alpha() > 0) {
        CGColorSetCairoSource(cr, p.fillColor);
        cairo_set_fill_rule(cr, fillRule_ == kCAFillRuleEvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
        // The path is kept because the stroke below uses it again.
        cairo_fill_preserve(cr);
    }
    // An empty or reversed range, such as strokeStart 0.6 with strokeEnd 0.4, draws no stroke at
    // all.
    if (p.strokeColor && p.strokeColor->alpha() > 0 && p.lineWidth > 0 && p.strokeEnd > p.strokeStart) {
        CGColorSetCairoSource(cr, p.strokeColor);
        cairo_set_line_width(cr, p.lineWidth);
        cairo_set_line_cap(cr, lineCap_ == kCALineCapRound    ? CAIRO_LINE_CAP_ROUND
                               : lineCap_ == kCALineCapSquare ? CAIRO_LINE_CAP_SQUARE
                                                              : CAIRO_LINE_CAP_BUTT);
        cairo_set_line_join(cr, lineJoin_ == kCALineJoinRound   ? CAIRO_LINE_JOIN_ROUND
                                : lineJoin_ == kCALineJoinBevel ? CAIRO_LINE_JOIN_BEVEL
                                                                : CAIRO_LINE_JOIN_MITER);
        const bool trimmed = p.strokeStart > 0 || p.strokeEnd < 1;
        if (trimmed) {
            // Trim with a dash: off for the start, on for the kept part, off for the rest.
            const double len = pathLength(cr);
            // For a single path of length 40 kept from 0.25 to 0.75, the dash is 20 on and 41 off
            // with offset -10: nothing up to 10, drawn from 10 to 30, then off past the end. One
            // more than the length keeps the pattern from starting again on the path.
            const double on = (p.strokeEnd - p.strokeStart) * len, off = len + 1;
            const double dashes[2] = {on, off};
            cairo_set_dash(cr, dashes, 2, -p.strokeStart * len);
        } else if (!dash_.empty()) {
            // Cairo takes doubles and holds one dash pattern, so the layer's own pattern applies
            // when the trim has not used that place.
            std::vector<double> d(dash_.begin(), dash_.end());
            cairo_set_dash(cr, d.data(), static_cast<int>(d.size()), 0);
        }
        cairo_stroke(cr);
    }
    // Cairo's save and restore do not cover the current path, so it is cleared by hand, or the
    // caller's next drawing would include it.
    cairo_new_path(cr);
    cairo_restore(cr);
}
