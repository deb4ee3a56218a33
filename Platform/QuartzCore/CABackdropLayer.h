#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "QuartzCore/CALayer.h"

// A layer that, before its background, paints a blur of what was drawn behind it, clipped to its
// rounded bounds (the private backdrop view's layer). With a radius of 0 it is a plain layer.
class CABackdropLayer : public CALayer {
public:
    // Points; negative values count as 0.
    CGFloat blurRadius() const { return blurRadius_; }
    void setBlurRadius(CGFloat radius);

    // The renderer's last blur of what lay behind the layer, and what it was made from: a render that
    // finds the same pixels behind the layer, in the same place, paints the kept blur again instead
    // of blurring anew (a bar over content that does not move blurs once, not at every frame). The
    // pixels are the renderer's reduced copy of the region behind, 32-bit premultiplied ARGB.
    struct BlurredBackdrop {
        int x = 0, y = 0, width = 0, height = 0;  // the region behind, in device pixels
        int reduction = 0, radius = 0;            // the copy's scale-down and the blur's box radius in it
        std::vector<uint32_t> behind;             // the reduced copy the blur was made from
        std::vector<uint32_t> blurred;            // its blur, as painted
    };
    // Takes the kept blur out (empty when none), to be handed back by keepBlurredBackdrop: two threads
    // drawing the layer at once (a window's render and a snapshot) each get a whole one or none.
    BlurredBackdrop takeBlurredBackdrop() const;
    void keepBlurredBackdrop(BlurredBackdrop blurred) const;

private:
    CGFloat blurRadius_ = 0;
    mutable std::mutex blurredLock_;
    mutable BlurredBackdrop blurred_;
};
