#pragma once

#include <memory>

#include "UIKit/UIButton.h"

// The media player's button base: a button that can take touches a little outside itself (an
// "easy touch" button answers for at least 44 x 44 points around its centre), carries a charge (a
// number its subclasses give meaning to), and can draw as a backdrop overlay: its layer is then
// blended onto what lies behind it with a blend mode (a compositing filter) instead of painted over it.
class MPButton : public UIButton {
public:
    static constexpr CGFloat kEasyTouchSize = 44;

    MPButton() : MPButton(CGRectZero) {}
    explicit MPButton(CGRect frame) : UIButton(frame) {}

    // A button of the class (MPButton or a subclass) of the type with the enlarged touch area.
    template <class Button = MPButton>
    static std::shared_ptr<Button> easyTouchButtonWithType(UIButtonType type) {
        auto button = std::make_shared<Button>();
        button->makeEasyTouch(type);
        return button;
    }

    bool isEasyTouch() const { return easyTouch_; }
    float charge() const { return charge_; }
    void setCharge(float charge) { charge_ = charge; }

    bool drawsAsBackdropOverlay() const { return backdropOverlay_; }
    CGBlendMode backdropOverlayBlendMode() const { return blendMode_; }
    // On: the layer's compositing filter becomes the blend mode's (plus-darker: kCAFilterPlusD); off:
    // none. Animatable in a view animation block as a switch at its end.
    void setDrawsAsBackdropOverlayWithBlendMode(bool draws, CGBlendMode mode);

    bool pointInside_withEvent(CGPoint point, UIEvent* event) const override;

protected:
    void makeEasyTouch(UIButtonType type);

private:
    bool easyTouch_ = false;
    float charge_ = 0;
    bool backdropOverlay_ = false;
    CGBlendMode blendMode_ = kCGBlendModeNormal;
};
using MPButtonRef = std::shared_ptr<MPButton>;
