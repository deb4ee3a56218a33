#pragma once

#include <optional>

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
    // The pixels of such a bitmap (`origin`, in the root's superlayer space, at its first pixel) that
    // must be drawn again for what changed since the last render, when all that changed is the
    // drawing of a few layers (CALayer::onlyDrawingsChanged): their rectangles where the tree places
    // them, in whole pixels, grown to take in every shadow that falls there; empty when none of them
    // shows. Nothing when the bitmap must be drawn whole: anything else changed, a changed drawing
    // lies behind a backdrop's blur, or the picture has depth. Lays the tree out and draws stale
    // backing stores first, as a render does, so what that changes counts.
    static std::optional<CGRect> changedPixels(CALayer& root, CGFloat scale, CGPoint origin, CGSize pixels);
    // As renderIntoBitmap, but when `pixels` is given only those are cleared and drawn: the rest of
    // the bitmap must hold the last picture. False when they could not be drawn as a whole render
    // would draw them (a backdrop had no kept blur to paint): the bitmap must then be drawn whole.
    static bool renderPixelsIntoBitmap(CALayer& root, const CGContextRef& context, CGFloat scale, std::optional<CGRect> pixels);
    // The same into a new image of size points at scale.
    static CGImageRef renderToImage(CALayer& root, CGSize size, CGFloat scale);
    // The scale of the last render (2 before any).
    static CGFloat lastScale();
};
