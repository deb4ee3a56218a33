#pragma once

// Bridges between paths and Cairo, for the drawing code of this layer only (needs cairo.h).
#include <cairo.h>

#include "CoreGraphics/CGPath.h"

// Appends the path's elements to the context's current path, in user space.
void CGPathAppendToCairo(cairo_t* cr, const CGPath& path);
// The circle of a tangent arc from p0 through the corner p1 toward p2; false when it degenerates to a line.
bool CGArcToPointGeometry(CGPoint p0, CGPoint p1, CGPoint p2, CGFloat radius, CGPoint* center, CGFloat* start,
                          CGFloat* end, bool* clockwise);
