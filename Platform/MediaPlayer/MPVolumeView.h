#pragma once

#include <functional>
#include <map>
#include <memory>

#include "MediaPlayer/MPAudioDeviceController.h"
#include "MediaPlayer/MPVolumeSlider.h"
#include "UIKit/UIButton.h"

// A volume slider with a route button beside it. The slider sets the output volume; the route
// button shows while more than one route exists (or always, with showsRouteButton and a handler)
// and runs the route button handler, which presents the route list. Images of the slider's parts
// and of the route button can be set per state.
class MPVolumeView : public UIView {
public:
    explicit MPVolumeView(CGRect frame = CGRectMake(0, 0, 200, 34),
                          std::shared_ptr<MPAudioDeviceController> routes = nullptr);
    ~MPVolumeView() override;

    const std::shared_ptr<MPVolumeSlider>& volumeSlider() const { return slider_; }
    const std::shared_ptr<UIButton>& routeButton() const { return routeButton_; }
    const std::shared_ptr<MPAudioDeviceController>& audioDeviceController() const { return routes_; }

    bool showsVolumeSlider() const { return showsVolumeSlider_; }
    void setShowsVolumeSlider(bool shows);
    bool showsRouteButton() const { return showsRouteButton_; }
    void setShowsRouteButton(bool shows);
    // Whether the route button is on show now (more than one route to choose from).
    bool isRouteButtonVisible() const;
    void setRouteButtonHandler(std::function<void()> handler) { routeButtonHandler_ = std::move(handler); }

    void setMinimumVolumeSliderImage_forState(UIImageRef image, UIControlState state);
    void setMaximumVolumeSliderImage_forState(UIImageRef image, UIControlState state);
    void setVolumeThumbImage_forState(UIImageRef image, UIControlState state);
    UIImageRef minimumVolumeSliderImageForState(UIControlState state) const;
    UIImageRef maximumVolumeSliderImageForState(UIControlState state) const;
    UIImageRef volumeThumbImageForState(UIControlState state) const;
    void setRouteButtonImage_forState(UIImageRef image, UIControlState state);
    UIImageRef routeButtonImageForState(UIControlState state) const;
    void setRouteButtonShowsTouchWhenHighlighted(bool shows) { routeButton_->setShowsTouchWhenHighlighted(shows); }
    bool routeButtonShowsTouchWhenHighlighted() const { return routeButton_->showsTouchWhenHighlighted(); }

    virtual CGRect volumeSliderRectForBounds(CGRect bounds) const;
    virtual CGRect routeButtonRectForBounds(CGRect bounds) const;
    virtual CGRect volumeThumbRectForBounds_volumeSliderRect_value(CGRect bounds, CGRect sliderRect, float value) const;

    // The route list shown from the button, when one is.
    void dismissActiveOverlaysAnimated(bool animated);
    bool isShowingActiveOverlays() const { return showingOverlays_; }
    void setShowingActiveOverlays(bool showing) { showingOverlays_ = showing; }

    CGSize sizeThatFits(CGSize size) const override;
    void layoutSubviews() override;

protected:
    // The route button's image now (subclasses answer per state of their own).
    virtual UIImageRef currentRouteButtonImage() const;
    void updateRouteButton();

private:
    std::shared_ptr<MPAudioDeviceController> routes_;
    std::shared_ptr<MPVolumeSlider> slider_;
    std::shared_ptr<UIButton> routeButton_;
    std::map<UIControlState, UIImageRef> routeImages_;
    std::function<void()> routeButtonHandler_;
    bool showsVolumeSlider_ = true, showsRouteButton_ = true, showingOverlays_ = false;
};
