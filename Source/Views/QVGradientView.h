#pragma once

#include <memory>

#include "QuartzCore/CAGradientLayer.h"
#include "UIKit/UIView.h"

// A view whose layer is a gradient layer.
class QVGradientView : public UIView {
public:
    QVGradientView() : QVGradientView(CGRectZero) {}
    explicit QVGradientView(CGRect frame) : UIView(frame, std::make_shared<CAGradientLayer>()) {}
    CAGradientLayer* gradientLayer() const { return static_cast<CAGradientLayer*>(layer().get()); }
};
