#include "Annotations/AEHighlightLineLayer.h"

#include "ObjC/ObjCClass.h"
#include "QuartzCore/CAFilter.h"
#include "UIKit/NSValue.h"

OBJC_REGISTER_CLASS(AEHighlightLineLayer, CALayer);

void AEHighlightLineLayer::setBlendMode(int mode) {
    if (mode == blendMode_) return;
    // The renderer composites a layer through its filter, so a rendered copy of the tree (a
    // snapshot, renderInContext) blends the same way as the screen.
    if (mode == 1 || mode == 2)
        setCompositingFilter(CAFilter::filterWithName(mode == 1 ? kCAFilterMultiplyBlendMode : kCAFilterScreenBlendMode)->name());
    else
        setCompositingFilter("");
    blendMode_ = mode;
}

Value AEHighlightLineLayer::valueForKey(std::string_view key) const {
    if (key == "kAEHighlightLayerCurrentRectKey") return renderedRect_ ? Value(NSValue::valueWithCGRect(*renderedRect_)) : Value();
    return CALayer::valueForKey(key);
}
