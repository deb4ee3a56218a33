#pragma once

#include <memory>

#include "UIKit/UIView.h"

// Two columns of views (a label and its value, say) stacked downward row by row: each row starts
// below the previous one's lowest edge, the right column after the left column and a gap.
class PJLabelValueView : public UIView {
public:
    // The frame starts at `origin`, as wide as both columns and the gap, and 0 high.
    PJLabelValueView(CGPoint origin, CGFloat leftWidth, CGFloat rightWidth, CGSize spacing);

    CGFloat leftWidth() const { return leftWidth_; }
    CGFloat rightWidth() const { return rightWidth_; }
    // Width: the gap between the columns; height: the gap between rows.
    CGSize spacing() const { return spacing_; }
    // The bottom of the rows added so far (0 while empty).
    CGFloat cursor() const { return cursor_; }

    // Appends a row, moving the views from where their frames put them (x within their column, y
    // within the row); either may be missing. A missing view still takes part in the row's extent as
    // an empty rectangle at the row's top.
    void addLeftView_rightView(const std::shared_ptr<UIView>& left, const std::shared_ptr<UIView>& right);

    // As wide as it is, as high as its rows (sizeToFit keeps the origin and width).
    CGSize sizeThatFits(CGSize size) const override;

private:
    CGFloat leftWidth_, rightWidth_;
    CGSize spacing_;
    CGFloat cursor_ = 0;
};
