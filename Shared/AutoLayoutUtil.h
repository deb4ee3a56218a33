#pragma once

#include <memory>

#include "UIKit/UIView.h"

// Constraint helpers the screens share.
class AutoLayoutUtil {
public:
    // Adds to the container two constraints that centre the view in it: centre Y to centre Y, then
    // centre X to centre X (multiplier 1, constant 0).
    static void centerView_inView(const std::shared_ptr<UIView>& view, const std::shared_ptr<UIView>& container);
};
