#pragma once

#include <memory>

#include "CoreGraphics/CGGeometry.h"
#include "CoreGraphics/CGImage.h"
#include "Foundation/NSObject.h"
#include "QuartzCore/CALayer.h"

// One text line of a highlight: the rectangle of the whole line and of its highlighted part, as the
// host's text layout gives them. The zero rectangle as `currentLineRect` means the line is not shown.
// Lines define no equality of their own: the renderer keys its layers by the line object.
class AEHighlightLine : public NSObject {
public:
    static std::shared_ptr<AEHighlightLine> line() { return std::make_shared<AEHighlightLine>(); }

    CGRect fullLineRect() const { return fullLineRect_; }
    void setFullLineRect(CGRect r) { fullLineRect_ = r; }
    CGRect currentLineRect() const { return currentLineRect_; }
    void setCurrentLineRect(CGRect r) { currentLineRect_ = r; }
    // y of the underline in the line's coordinates.
    CGFloat underlinePosition() const { return underlinePosition_; }
    void setUnderlinePosition(CGFloat y) { underlinePosition_ = y; }
    // The line's own text, multiplied onto the highlight by day (screened at night) so it stays legible.
    const CGImageRef& multiplyImage() const { return multiplyImage_; }
    void setMultiplyImage(CGImageRef image) { multiplyImage_ = std::move(image); }
    bool lightenBlend() const { return lightenBlend_; }
    void setLightenBlend(bool lighten) { lightenBlend_ = lighten; }
    // The rectangles already include the stroke's ends: no insets are applied.
    bool includesCapSpace() const { return includesCapSpace_; }
    void setIncludesCapSpace(bool includes) { includesCapSpace_ = includes; }
    bool isSingleWord() const { return isSingleWord_; }
    void setIsSingleWord(bool single) { isSingleWord_ = single; }
    // The line's content, hosted by its highlight layer.
    const CALayerRef& contentLayer() const { return contentLayer_; }
    void setContentLayer(CALayerRef layer) { contentLayer_ = std::move(layer); }
    // 0 for horizontal text, 1 and 2 for the two vertical directions.
    int underlineDirection() const { return underlineDirection_; }
    void setUnderlineDirection(int direction) { underlineDirection_ = direction; }

private:
    CGRect fullLineRect_{};
    CGRect currentLineRect_{};
    CGFloat underlinePosition_ = 0;
    CGImageRef multiplyImage_;
    bool lightenBlend_ = false;
    bool includesCapSpace_ = false;
    bool isSingleWord_ = false;
    CALayerRef contentLayer_;
    int underlineDirection_ = 0;
};
using AEHighlightLineRef = std::shared_ptr<AEHighlightLine>;
