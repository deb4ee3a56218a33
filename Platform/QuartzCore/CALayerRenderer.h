#pragma once

#include "CoreGraphics/CGContext.h"

class CALayer;
struct CALayerProperties;

// Draws layer trees with Cairo. The tree is laid out and its stale backing stores redrawn first; then
// each visible layer draws, in its bounds space: shadow, background (rounded by the corner radius),
// contents image, backing store, its own drawing (shapes, gradients), sublayers (clipped to the
// rounded bounds when it masks to bounds), border. A layer with opacity below 1, a mask or a running
// transition draws into a group composited once, so nested views fade as one.
class CALayerRenderer {
public:
    // Renders the tree rooted at `root` into the Cairo context, whose user space must be the root's
    // superlayer space in points; `scale` is pixels per point (for backing stores and blur sizes).
    static void render(CALayer& root, _cairo* cr, CGFloat scale);
    // Renders into a context (CALayer renderInContext): its current user space is the layer's
    // bounds space.
    static void renderInContext(CALayer& layer, const CGContextRef& context);
    // The layer and its sublayers in its bounds, as an image at `scale`.
    static CGImageRef snapshot(CALayer& layer, CGFloat scale);
    // Renders the tree into `context` (a bitmap of Cairo's layout, 32-bit premultiplied alpha first,
    // little-endian), cleared first, whose pixels cover size x scale from the root's superlayer origin.
    static void renderIntoBitmap(CALayer& root, const CGContextRef& context, CGFloat scale);
    // The same into a new image of size points at scale.
    static CGImageRef renderToImage(CALayer& root, CGSize size, CGFloat scale);
    // The scale of the last render (2 before any).
    static CGFloat lastScale();
};
