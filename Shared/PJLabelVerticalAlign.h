#pragma once

#include <cstdint>

#include "UIKit/UILabel.h"

// A label that puts its text at the top, the middle or the bottom of its bounds.
class PJLabelVerticalAlign : public UILabel {
public:
    enum : int64_t { Top = 0, Middle = 1, Bottom = 2 };

    explicit PJLabelVerticalAlign(CGRect frame = CGRectZero) : UILabel(frame) {}

    int64_t verticalAlignment() const { return verticalAlignment_; }
    // Redraws. A value other than the three fills the bounds.
    void setVerticalAlignment(int64_t alignment);

    CGRect textRectForBounds_limitedToNumberOfLines(CGRect bounds, int lines) const override;
    void drawTextInRect(CGRect rect) override;

private:
    int64_t verticalAlignment_ = Top;
};
