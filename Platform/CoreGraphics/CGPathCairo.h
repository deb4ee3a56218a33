#pragma once

// Bridges between paths, colours and Cairo, for the drawing code of this layer only (needs cairo.h).
#include <cairo.h>

#include "CoreGraphics/CGColor.h"
#include "CoreGraphics/CGPath.h"

// Appends the path's elements to the context's current path, in user space.
void CGPathAppendToCairo(cairo_t* cr, const CGPath& path);
// The circle of a tangent arc from p0 through the corner p1 toward p2; false when it degenerates to a line.
bool CGArcToPointGeometry(CGPoint p0, CGPoint p1, CGPoint p2, CGFloat radius, CGPoint* center, CGFloat* start,
                          CGFloat* end, bool* clockwise);

// Makes the colour the context's source (clear when there is none), its alpha multiplied by `alpha`.
inline void CGColorSetCairoSource(cairo_t* cr, const CGColorRef& color, double alpha = 1) {
    CGFloat rgba[4] = {0, 0, 0, 0};
    if (color) color->getRGBA(rgba);
    cairo_set_source_rgba(cr, rgba[0], rgba[1], rgba[2], rgba[3] * alpha);
}
