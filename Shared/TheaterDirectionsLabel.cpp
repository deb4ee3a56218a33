/*
 * Shows one line on reaching a theater and improves it as more is known: first the address, then
 * distance and city, then the estimated route. setTheater runs the first two steps at once and
 * starts the route lookup, whose answer replaces the text later. The label is meant to be reused,
 * so theater_ also serves as the test of whether a late answer still belongs here.
 */
#include "TheaterDirectionsLabel.h"

#include "Foundation/NSBundle.h"
#include "Foundation/NSString.h"
#include "LocationUtil.h"
#include "MapKit/MKRoute.h"
#include "ObjC/ObjCClass.h"
#include "Theater.h"
#include "UIColor+PJTheme.h"
#include "UIKit/UIFont.h"
#include "UIKit/UIImage.h"
#include "Utilities/UIImage+QVAdditions.h"

OBJC_REGISTER_CLASS(TheaterDirectionsLabel, UIView);

namespace {
constexpr double kCrossFadeSeconds = 0.3;
}

TheaterDirectionsLabel::TheaterDirectionsLabel(CGRect frame) : UIView(frame) {
    auto image = UIImage_QVAdditions::qv_flatImageWithColor(UIImage::imageNamed("map_directions_car"),
                                                            UIColor_PJTheme::colorForSubtitleText());
    glyph_ = std::make_shared<UIImageView>(image);
    glyph_->setAlpha(0.68);
    CGRect g = glyph_->frame();
    g.origin.y = 2;
    glyph_->setFrame(g);
    addSubview(glyph_);
    directionsLabel_ = std::make_shared<UILabel>(CGRectZero);
    directionsLabel_->setTextColor(UIColor_PJTheme::colorForSubtitleText());
    directionsLabel_->setFont(UIFont::systemFontOfSize(12));
    directionsLabel_->setBackgroundColor(UIColor::clearColor());
    addSubview(directionsLabel_);
}

void TheaterDirectionsLabel::layoutSubviews() {
    CGRect b = bounds();
    // The text starts to the right of the glyph: a view 200 wide gives a text frame from 23 with a
    // width of 177.
    b.origin.x = kTextIndent;
    b.size.width -= kTextIndent;
    directionsLabel_->setFrame(b);
}

void TheaterDirectionsLabel::setFrame(CGRect frame) {
    UIView::setFrame(frame);
    // The text takes the full bounds for the moment; the layout requested next restores the
    // indent. This override needs directionsLabel_, which exists only once the constructor has
    // made it.
    directionsLabel_->setFrame(bounds());
    setNeedsLayout();
}

void TheaterDirectionsLabel::setTheater(std::shared_ptr<Theater> theater) {
    theater_ = std::move(theater);
    // With theater_ now null, a route answer still on its way is dropped by the check in the
    // block.
    if (!theater_) return;
    const auto& address = theater_->address();
    if (!address) {
        directionsLabel_->setText("");
        return;
    }
    directionsLabel_->setText(address->getStreetAddress());
    const double miles = LocationUtil::distanceInMilesFromCurrentLocationTo(address->getLocation());
    // Written as a negation so that NaN stops here as well as zero and negative values; the street
    // address then stays as the text.
    if (!(miles > 0)) return;
    const auto bundle = NSBundle::mainBundle();
    // This must come before lookupRoute: a cached route answers at once, and setting the distance
    // afterwards would overwrite the better text.
    directionsLabel_->setText(NSString::stringWithFormat(
        bundle->localizedStringForKey_value_table("TheaterDirectionsLabelDistanceCityFormat"), miles, address->city()));
    // The bound is exclusive: 199.9 miles asks for a route, 200 does not.
    if (miles >= kRouteMiles) return;
    // Held weakly, so a pending route request does not keep a discarded label alive.
    std::weak_ptr<NSObject> weak = weak_from_this();
    address->lookupRoute([weak](std::shared_ptr<TheaterAddress> answering, std::shared_ptr<MKRoute> route) {
        auto self = std::static_pointer_cast<TheaterDirectionsLabel>(weak.lock());
        // A reused label may show another theater by now: only its own address's answer counts.
        if (!self || !route || !self->theater_ || self->theater_->address() != answering) return;
        const auto strings = NSBundle::mainBundle();
        std::string text = NSString::stringWithFormat(
            strings->localizedStringForKey_value_table("TheaterDirectionsLabelTravelTimeDistanceNameFormat"),
            LocationUtil::timeToRouteTimeString(route->expectedTravelTime()),
            LocationUtil::distanceInMilesFromMeters(route->distance()), route->name());
        // Read when the answer arrives, so a setAppendCity call made after setTheater still
        // counts.
        if (self->appendCity_)
            text = NSString::stringWithFormat(strings->localizedStringForKey_value_table("TheaterDirectionsAppendCityFormat"),
                                              text, answering->city());
        // The animation block gets its own shared pointer to the text label and so does not depend
        // on this view.
        auto label = self->directionsLabel_;
        UIView::transitionWithView_duration_options_animations_completion(
            label, kCrossFadeSeconds, UIViewAnimationOptionTransitionCrossDissolve, [label, text] { label->setText(text); },
            nullptr);
    });
}
