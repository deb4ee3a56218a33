#pragma once

#include "UIKit/UILabel.h"

// A label that draws its text shifted by an offset, and asks for room for the shift on both sides.
class QVLabel : public UILabel {
public:
    using UILabel::UILabel;

    UIOffset offset() const { return offset_; }
    void setOffset(UIOffset offset) {
        offset_ = offset;
        setNeedsDisplay();
    }

    void drawTextInRect(CGRect rect) override;
    // The plain label's size plus twice the offset each way.
    CGSize sizeThatFits(CGSize size) const override;

private:
    UIOffset offset_{};
};
