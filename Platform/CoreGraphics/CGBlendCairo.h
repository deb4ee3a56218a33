#pragma once

// Compositing with the platform's blend modes onto a Cairo target, for the drawing code of this
// layer and the layer renderer only (needs cairo.h).
#include <cairo.h>

#include "CoreGraphics/CGContext.h"

// Paints `source` (a pattern in the context's user space) onto the context's current target with
// the blend mode at `alpha`, changing only pixels the source covers. Plus-darker is composed by hand
// (Cairo has no such operator); a target that is not an image surface gets normal blending.
void CGBlendPaintCairo(cairo_t* cr, cairo_pattern_t* source, CGBlendMode mode, double alpha);
