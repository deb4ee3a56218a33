/*
 * Puts one interface over two generations of the platform's volume view. Nearly every override
 * tests the release: on newer ones it forwards to the base class, and on older ones it writes to
 * the slider directly, ignores the call or answers with a fixed value. The route state comes from
 * a device controller that is kept once obtained and decides which route button image applies.
 */
#include "AV/Views/QVVolumeView.h"

#include "Utilities/QVDevicePredicates.h"

// The base class is initialised before the member, so it gets a copy of the pointer and only then
// is the argument moved from.
QVVolumeView::QVVolumeView(CGRect frame, std::shared_ptr<MPAudioDeviceController> routes)
    : MPVolumeView(frame, routes), audioDeviceController_(std::move(routes)) {}

// The call is qualified with the base class because an unqualified one would call this method
// again without end.
std::shared_ptr<MPAudioDeviceController> QVVolumeView::audioDeviceController() {
    if (!audioDeviceController_) audioDeviceController_ = MPVolumeView::audioDeviceController();
    return audioDeviceController_;
}

bool QVVolumeView::airplayActive() { return audioDeviceController()->wirelessRouteIsPicked(); }

// Both candidate images are null here, so a subclass has to override them for a picture to appear.
UIImageRef QVVolumeView::routeButtonImage() { return airplayActive() ? routeButtonImageSelected() : routeButtonImageNormal(); }

// On releases before 6.0 the slider's images are set on the slider itself and read back as nothing.
void QVVolumeView::setMinimumVolumeSliderImage_forState(UIImageRef image, UIControlState state) {
    // Returning ends the setter on newer releases, so the slider is not set a second time.
    if (isYelmoOrLater()) return MPVolumeView::setMinimumVolumeSliderImage_forState(std::move(image), state);
    volumeSlider()->setMinimumTrackImage_forState(std::move(image), state);
}
void QVVolumeView::setMaximumVolumeSliderImage_forState(UIImageRef image, UIControlState state) {
    if (isYelmoOrLater()) return MPVolumeView::setMaximumVolumeSliderImage_forState(std::move(image), state);
    volumeSlider()->setMaximumTrackImage_forState(std::move(image), state);
}
void QVVolumeView::setVolumeThumbImage_forState(UIImageRef image, UIControlState state) {
    if (isYelmoOrLater()) return MPVolumeView::setVolumeThumbImage_forState(std::move(image), state);
    volumeSlider()->setThumbImage_forState(std::move(image), state);
}
UIImageRef QVVolumeView::minimumVolumeSliderImageForState(UIControlState state) const {
    return isYelmoOrLater() ? MPVolumeView::minimumVolumeSliderImageForState(state) : nullptr;
}
UIImageRef QVVolumeView::maximumVolumeSliderImageForState(UIControlState state) const {
    return isYelmoOrLater() ? MPVolumeView::maximumVolumeSliderImageForState(state) : nullptr;
}
UIImageRef QVVolumeView::volumeThumbImageForState(UIControlState state) const {
    return isYelmoOrLater() ? MPVolumeView::volumeThumbImageForState(state) : nullptr;
}
UIImageRef QVVolumeView::routeButtonImageForState(UIControlState state) const {
    return isYelmoOrLater() ? MPVolumeView::routeButtonImageForState(state) : nullptr;
}
void QVVolumeView::setRouteButtonImage_forState(UIImageRef image, UIControlState state) {
    if (!isYelmoOrLater()) return;
    MPVolumeView::setRouteButtonImage_forState(std::move(image), state);
    // Setting an image also turns touch highlighting on, undoing an earlier false; a caller who
    // wants it off must say so afterwards.
    MPVolumeView::setRouteButtonShowsTouchWhenHighlighted(true);
}
void QVVolumeView::setRouteButtonShowsTouchWhenHighlighted(bool shows) {
    if (isYelmoOrLater()) MPVolumeView::setRouteButtonShowsTouchWhenHighlighted(shows);
}
bool QVVolumeView::routeButtonShowsTouchWhenHighlighted() const {
    // Older releases report true whatever was asked for, as the setter ignores the request there.
    return isYelmoOrLater() ? MPVolumeView::routeButtonShowsTouchWhenHighlighted() : true;
}
CGRect QVVolumeView::volumeSliderRectForBounds(CGRect bounds) const {
    // An empty rectangle on older releases means no answer, so it can't be used for layout.
    return isYelmoOrLater() ? MPVolumeView::volumeSliderRectForBounds(bounds) : CGRectZero;
}
CGRect QVVolumeView::routeButtonRectForBounds(CGRect bounds) const {
    return isYelmoOrLater() ? MPVolumeView::routeButtonRectForBounds(bounds) : CGRectZero;
}
CGRect QVVolumeView::volumeThumbRectForBounds_volumeSliderRect_value(CGRect bounds, CGRect sliderRect, float value) const {
    return isYelmoOrLater() ? MPVolumeView::volumeThumbRectForBounds_volumeSliderRect_value(bounds, sliderRect, value) : CGRectZero;
}
