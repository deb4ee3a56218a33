#pragma once

#include <memory>
#include <string>

#include "UIKit/UILabel.h"
#include "UIKit/UIView.h"

// One key of the showtimes legend: a 10-point rounded swatch in a showtime colour followed by its
// name. Its frame is as wide as the name needs and 10 points high (the name overhangs by 3 points).
class KeyLabel : public UIView {
public:
    KeyLabel(const std::string& title, UIColorRef highlightColor, UIColorRef textColor);

    const std::shared_ptr<UIView>& swatch() const { return swatch_; }
    const std::shared_ptr<UILabel>& label() const { return label_; }

private:
    std::shared_ptr<UIView> swatch_;
    std::shared_ptr<UILabel> label_;
};
