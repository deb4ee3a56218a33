/*
 * Lays a volume slider and a route button side by side and keeps the button in step with the
 * available routes. Route notifications, setShowsRouteButton and new button images all go through
 * updateRouteButton(), which sets image and visibility and asks for layout. layoutSubviews() then
 * takes both frames from the overridable rect methods. The slider's rect is derived from the
 * button's, so a hidden button gives its room to the slider.
 */
#include "MediaPlayer/MPVolumeView.h"

#include <cmath>

#include "Foundation/NSNotificationCenter.h"
#include "UIKit/UIBezierPath.h"
#include "UIKit/UIGraphics.h"

namespace {

constexpr CGFloat kVolumeRouteButtonSide = 34;
constexpr CGFloat kVolumeRouteButtonGap = 6;

// The route glyph: a screen outline with a triangle rising into its lower edge, as a template
// image that takes the tint colour.
UIImageRef volumeRouteGlyph() {
    // Made once and kept for the process (never destroyed at exit).
    static const UIImageRef* glyph = new UIImageRef([] {
        const CGFloat side = 22;
        UIGraphicsBeginImageContextWithOptions(CGSizeMake(side, side), false, 0);
        UIColor::blackColor()->setStroke();
        UIColor::blackColor()->setFill();
        auto screen = UIBezierPath::bezierPathWithRoundedRect_cornerRadius(CGRectMake(2, 3, side - 4, 12), 2);
        screen->setLineWidth(1.5);
        screen->stroke();
        auto triangle = UIBezierPath::bezierPath();
        // The tip at y 12 lies inside the outline, whose lower edge is at 15, so the two shapes
        // overlap.
        triangle->moveToPoint({side / 2, 12});
        triangle->addLineToPoint({side / 2 + 6, 20});
        triangle->addLineToPoint({side / 2 - 6, 20});
        triangle->closePath();
        triangle->fill();
        auto image = UIGraphicsGetImageFromCurrentImageContext();
        UIGraphicsEndImageContext();
        // Template rendering uses only the image's alpha, so the black drawn above never shows as
        // such.
        return image ? image->imageWithRenderingMode(UIImageRenderingModeAlwaysTemplate) : nullptr;
    }());
    return *glyph;
}

}  // namespace

MPVolumeView::MPVolumeView(CGRect frame, std::shared_ptr<MPAudioDeviceController> routes)
    : UIView(frame), routes_(routes ? std::move(routes) : MPAudioDeviceController::controller()) {
    slider_ = std::make_shared<MPVolumeSlider>(CGRectZero);
    addSubview(slider_);
    routeButton_ = UIButton::buttonWithType(UIButtonTypeSystem);
    routeButton_->setAccessibilityLabel("Audio output");
    routeButton_->setShowsTouchWhenHighlighted(true);
    // The handler is looked up at the tap, so it can be set or replaced after construction; with
    // none set a tap does nothing.
    routeButton_->addAction_forControlEvents(
        [this](UIControl&, UIEvent*) {
            if (routeButtonHandler_) routeButtonHandler_();
        },
        UIControlEventTouchUpInside);
    addSubview(routeButton_);
    // Passing routes_ as the object limits this to the view's own controller; route changes of
    // other controllers are not delivered.
    NSNotificationCenter::defaultCenter()->addObserver_selector_name_object(
        this, [this](const NSNotification&) { updateRouteButton(); }, MPAudioDeviceControllerRoutesDidChangeNotification,
        routes_.get());
    // During construction the virtual currentRouteButtonImage() resolves to this class's version.
    // A subclass that overrides it has to call updateRouteButton() itself to get its image in.
    updateRouteButton();
}

MPVolumeView::~MPVolumeView() { NSNotificationCenter::defaultCenter()->removeObserver(this); }

void MPVolumeView::setShowsVolumeSlider(bool shows) {
    showsVolumeSlider_ = shows;
    slider_->setHidden(!shows);
    setNeedsLayout();
}

void MPVolumeView::setShowsRouteButton(bool shows) {
    showsRouteButton_ = shows;
    updateRouteButton();
}

bool MPVolumeView::isRouteButtonVisible() const { return !routeButton_->isHidden(); }

void MPVolumeView::updateRouteButton() {
    routeButton_->setImage_forState(currentRouteButtonImage(), UIControlStateNormal);
    // A single route leaves nothing to choose, so the button needs two or more even when it is
    // asked for.
    routeButton_->setHidden(!showsRouteButton_ || routes_->routes().size() < 2);
    setNeedsLayout();
}

UIImageRef MPVolumeView::currentRouteButtonImage() const {
    const UIImageRef own = routeButtonImageForState(UIControlStateNormal);
    return own ? own : volumeRouteGlyph();
}

void MPVolumeView::setMinimumVolumeSliderImage_forState(UIImageRef image, UIControlState state) {
    slider_->setMinimumTrackImage_forState(std::move(image), state);
}
void MPVolumeView::setMaximumVolumeSliderImage_forState(UIImageRef image, UIControlState state) {
    slider_->setMaximumTrackImage_forState(std::move(image), state);
}
void MPVolumeView::setVolumeThumbImage_forState(UIImageRef image, UIControlState state) {
    slider_->setThumbImage_forState(std::move(image), state);
}
UIImageRef MPVolumeView::minimumVolumeSliderImageForState(UIControlState state) const {
    return slider_->minimumTrackImageForState(state);
}
UIImageRef MPVolumeView::maximumVolumeSliderImageForState(UIControlState state) const {
    return slider_->maximumTrackImageForState(state);
}
UIImageRef MPVolumeView::volumeThumbImageForState(UIControlState state) const { return slider_->thumbImageForState(state); }

void MPVolumeView::setRouteButtonImage_forState(UIImageRef image, UIControlState state) {
    // Storing null for the normal state brings the built-in glyph back.
    routeImages_[state] = std::move(image);
    updateRouteButton();
}

UIImageRef MPVolumeView::routeButtonImageForState(UIControlState state) const {
    auto it = routeImages_.find(state);
    return it == routeImages_.end() ? nullptr : it->second;
}

CGRect MPVolumeView::routeButtonRectForBounds(CGRect b) const {
    // A hidden button gets an empty rect at the right edge; volumeSliderRectForBounds reads its
    // zero width as "no button".
    if (routeButton_->isHidden()) return CGRectMake(CGRectGetMaxX(b), CGRectGetMidY(b), 0, 0);
    return CGRectMake(CGRectGetMaxX(b) - kVolumeRouteButtonSide, CGRectGetMidY(b) - kVolumeRouteButtonSide / 2,
                      kVolumeRouteButtonSide, kVolumeRouteButtonSide);
}

CGRect MPVolumeView::volumeSliderRectForBounds(CGRect b) const {
    const CGRect button = routeButtonRectForBounds(b);
    // In bounds of 200 by 34 the button starts at 166, so the slider ends at 160; without the
    // button it runs the full 200.
    const CGFloat right = button.size.width > 0 ? button.origin.x - kVolumeRouteButtonGap : CGRectGetMaxX(b);
    return CGRectMake(b.origin.x, b.origin.y, std::max<CGFloat>(0, right - b.origin.x), b.size.height);
}

CGRect MPVolumeView::volumeThumbRectForBounds_volumeSliderRect_value(CGRect, CGRect sliderRect, float value) const {
    // The slider works out its thumb in its own coordinates, so it is given a rect at the origin
    // and the result is shifted back by the slider's position.
    const CGRect local = CGRectMake(0, 0, sliderRect.size.width, sliderRect.size.height);
    CGRect thumb = slider_->thumbRectForBounds_trackRect_value(local, slider_->trackRectForBounds(local), value);
    thumb.origin.x += sliderRect.origin.x;
    thumb.origin.y += sliderRect.origin.y;
    return thumb;
}

void MPVolumeView::dismissActiveOverlaysAnimated(bool) { showingOverlays_ = false; }

// A width of 0 or less falls back to the current width; the height is 34 whatever is proposed.
CGSize MPVolumeView::sizeThatFits(CGSize size) const { return {size.width > 0 ? size.width : bounds().size.width, 34}; }

void MPVolumeView::layoutSubviews() {
    UIView::layoutSubviews();
    const CGRect b = bounds();
    routeButton_->setFrame(routeButtonRectForBounds(b));
    slider_->setFrame(volumeSliderRectForBounds(b));
}
