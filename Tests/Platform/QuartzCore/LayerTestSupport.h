#pragma once

#include <array>
#include <memory>
#include <vector>

#include "QuartzCore/CALayer.h"
#include "QuartzCore/CALayerRenderer.h"
#include "QuartzCore/CAMediaClock.h"

// Renders a layer tree into a w x h point bitmap at `scale` and reads back pixels as A, R, G, B.
class LayerCanvas {
public:
    LayerCanvas(int w, int h, double scale) : size_{static_cast<CGFloat>(w), static_cast<CGFloat>(h)}, scale_(scale) {}
    void render(CALayer& root) { image_ = CALayerRenderer::renderToImage(root, size_, scale_); }
    std::array<int, 4> pixel(int x, int y) const { return pixelOf(image_, x, y); }
    static std::array<int, 4> pixelOf(const CGImageRef& image, int x, int y) {
        const uint8_t* d = image->bytes() + static_cast<size_t>(y) * image->bytesPerRow() + static_cast<size_t>(x) * 4;
        return {d[3], d[2], d[1], d[0]};
    }

private:
    CGSize size_;
    double scale_;
    CGImageRef image_;
};

// Freezes the media clock for a test and drops whatever waits on it afterwards.
struct FrozenMediaClock {
    FrozenMediaClock() { CAMediaClock::setFrozen(true); }
    ~FrozenMediaClock() {
        CAMediaClock::reset();
        CAMediaClock::setFrozen(false);
    }
};
