#pragma once

#include "UIKit/UITextField.h"

// A text field dressed as a search bar: a magnifier on the left, a stretched rounded background,
// fixed text insets (the text starts the magnifier's width plus 10 points in, 6 points down).
class QVSearchBar : public UITextField {
public:
    QVSearchBar() : QVSearchBar(CGRectZero) {}
    explicit QVSearchBar(CGRect frame);

    CGSize magSize() const { return magSize_; }
    CGRect leftViewRectForBounds(CGRect bounds) const override;
    CGRect textRectForBounds(CGRect bounds) const override;
    CGRect editingRectForBounds(CGRect bounds) const override;
    CGRect placeholderRectForBounds(CGRect bounds) const override;

private:
    CGSize magSize_{};
};
