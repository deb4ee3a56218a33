#pragma once

#include <memory>

#include "MediaPlayer/MPVolumeView.h"

// The volume view of the media controls: the platform's volume view on 6.0 and later, and on older
// releases the volume slider's images set directly (the older interface), with the route button's
// image and touch-showing fixed. It answers whether a wireless route is picked.
class QVVolumeView : public MPVolumeView {
public:
    explicit QVVolumeView(CGRect frame = CGRectMake(0, 0, 200, 34), std::shared_ptr<MPAudioDeviceController> routes = nullptr);

    // The route controller, made on first use (the one the view was given, else the system's).
    std::shared_ptr<MPAudioDeviceController> audioDeviceController();
    bool airplayActive();

    void setMinimumVolumeSliderImage_forState(UIImageRef image, UIControlState state);
    void setMaximumVolumeSliderImage_forState(UIImageRef image, UIControlState state);
    void setVolumeThumbImage_forState(UIImageRef image, UIControlState state);
    UIImageRef minimumVolumeSliderImageForState(UIControlState state) const;
    UIImageRef maximumVolumeSliderImageForState(UIControlState state) const;
    UIImageRef volumeThumbImageForState(UIControlState state) const;
    UIImageRef routeButtonImageForState(UIControlState state) const;
    void setRouteButtonImage_forState(UIImageRef image, UIControlState state);
    void setRouteButtonShowsTouchWhenHighlighted(bool shows);
    bool routeButtonShowsTouchWhenHighlighted() const;
    CGRect volumeSliderRectForBounds(CGRect bounds) const override;
    CGRect routeButtonRectForBounds(CGRect bounds) const override;
    CGRect volumeThumbRectForBounds_volumeSliderRect_value(CGRect bounds, CGRect sliderRect, float value) const override;

    // For subclasses: the route button's images when no route is (or a wireless one is) picked.
    virtual UIImageRef routeButtonImageNormal() const { return nullptr; }
    virtual UIImageRef routeButtonImageSelected() const { return nullptr; }
    UIImageRef routeButtonImage();

private:
    std::shared_ptr<MPAudioDeviceController> audioDeviceController_;
};
