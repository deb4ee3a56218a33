#pragma once

#include "UIKit/UISwitch.h"

// The output volume as a slider: it shows the audio session's output volume, follows changes made
// elsewhere, and sets it as it is dragged. Style 0 is the plain slider; style 1 the media controls'
// (a white track over a translucent one).
class MPVolumeSlider : public UISlider {
public:
    explicit MPVolumeSlider(CGRect frame = CGRectMake(0, 0, 118, 34), int style = 0);
    ~MPVolumeSlider() override;

    int style() const { return style_; }
    // The top of the area that takes touches, above the bounds (points; 0: none beyond them).
    CGFloat hitRectTopInset() const { return hitTopInset_; }
    void setHitRectTopInset(CGFloat inset) { hitTopInset_ = inset; }
    bool isOffScreen() const { return offScreen_; }
    void setOffScreen(bool offScreen) { offScreen_ = offScreen; }

    bool pointInside_withEvent(CGPoint point, UIEvent* event) const override;

private:
    void volumeChanged();

    int style_;
    CGFloat hitTopInset_ = 0;
    bool offScreen_ = false;
};
