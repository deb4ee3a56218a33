#pragma once

#include "UIKit/UILabel.h"

namespace UILabel_QVAdditions {

// Keeps the label's origin and the given width and gives it the height its text needs: word
// wrapping, no line limit.
void sizeToFitWidth(UILabel& label, CGFloat width);

}  // namespace UILabel_QVAdditions
