#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "QuartzCore/CALayer.h"

// The layer of one highlighted line. It can composite itself onto the page with a multiply (1) or
// screen (2) blend, so the text under the highlight shows through; 0 is normal compositing.
class AEHighlightLineLayer : public CALayer {
public:
    static std::shared_ptr<AEHighlightLineLayer> layer() { return std::make_shared<AEHighlightLineLayer>(); }

    int blendMode() const { return blendMode_; }
    void setBlendMode(int mode);

    // The line's current rectangle when the layer was last rendered, also answered for the key
    // "kAEHighlightLayerCurrentRectKey" (an NSValue).
    std::optional<CGRect> renderedRect() const { return renderedRect_; }
    void setRenderedRect(CGRect rect) { renderedRect_ = rect; }
    Value valueForKey(std::string_view key) const override;

private:
    std::optional<CGRect> renderedRect_;
    int blendMode_ = 0;
};
using AEHighlightLineLayerRef = std::shared_ptr<AEHighlightLineLayer>;
