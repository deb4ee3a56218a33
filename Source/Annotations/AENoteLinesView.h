#pragma once

#include <memory>

#include "UIKit/UIColor.h"
#include "UIKit/UIView.h"

// The ruled lines behind a note: one hairline every `lineHeight` points from the top, across the
// whole width, half a point down so a one-point line covers whole pixels.
class AENoteLinesView : public UIView {
public:
    AENoteLinesView() : AENoteLinesView(CGRectZero) {}
    explicit AENoteLinesView(CGRect frame);

    CGFloat lineHeight() const { return lineHeight_; }
    void setLineHeight(CGFloat height) { lineHeight_ = height, setNeedsDisplay(); }
    const UIColorRef& lineColor() const { return lineColor_; }
    void setLineColor(UIColorRef color) { lineColor_ = std::move(color), setNeedsDisplay(); }
    bool useHalfPixelAdjustment() const { return useHalfPixelAdjustment_; }
    void setUseHalfPixelAdjustment(bool on) { useHalfPixelAdjustment_ = on, setNeedsDisplay(); }

    void drawRect(CGRect rect) override;

private:
    CGFloat lineHeight_ = 29.0;
    UIColorRef lineColor_;
    bool useHalfPixelAdjustment_ = true;
};
using AENoteLinesViewRef = std::shared_ptr<AENoteLinesView>;
