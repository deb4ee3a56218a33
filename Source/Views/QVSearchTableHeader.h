#pragma once

#include <memory>

#include "UIKit/UIView.h"
#include "Views/QVSearchField.h"

// A table header holding one search field centred between a hairline at its top and one at its bottom.
class QVSearchTableHeader : public UIView {
public:
    QVSearchTableHeader() : QVSearchTableHeader(CGRectZero) {}
    explicit QVSearchTableHeader(CGRect frame);

    const QVSearchFieldRef& searchField() const { return searchField_; }
    const UIViewRef& topLineView() const { return topLineView_; }
    const UIViewRef& bottomLineView() const { return bottomLineView_; }

    void layoutSubviews() override;

private:
    QVSearchFieldRef searchField_;
    UIViewRef topLineView_, bottomLineView_;
};
