/*
 * Draws what a map places at its annotations: an image or a round pin, and a ringed dot for the
 * user's location. State flows one way: setters store it, resize the view about its centre and
 * request a redraw, and the drawRect overrides work from the stored values and the current bounds.
 */
#include "MapKit/MKAnnotationView.h"

#include <algorithm>
#include <cmath>

#include "CoreGraphics/CGContext.h"
#include "ObjC/ObjCClass.h"
#include "UIKit/UIGraphics.h"

OBJC_REGISTER_CLASS(MKAnnotationView, UIView);
OBJC_REGISTER_CLASS(MKUserLocationView, MKAnnotationView);

MKAnnotationView::MKAnnotationView(std::shared_ptr<MKAnnotation> annotation, std::string reuseIdentifier)
    : UIView(CGRectMake(0, 0, kDefaultPinSide, kDefaultPinSide)),
      annotation_(std::move(annotation)),
      reuseIdentifier_(std::move(reuseIdentifier)) {
    // A round pin leaves the corners of its square bounds unpainted, so the map has to show
    // through there.
    setOpaque(false);
    setBackgroundColor(UIColor::clearColor());
}

void MKAnnotationView::setImage(UIImageRef image) {
    image_ = std::move(image);
    // Saved before the bounds change and written back after it, so the view stays on its map point
    // at any size. A null image returns to the 14-point pin.
    const CGPoint c = center();
    const CGSize size = image_ ? image_->size() : CGSizeMake(kDefaultPinSide, kDefaultPinSide);
    setBounds(CGRectMake(0, 0, size.width, size.height));
    setCenter(c);
    setNeedsDisplay();
}

void MKAnnotationView::setSelected_animated(bool selected, bool) { selected_ = selected; }

void MKAnnotationView::drawRect(CGRect) {
    const CGRect b = bounds();
    if (image_) {
        image_->drawInRect(b);
        return;
    }
    CGContextRef c = UIGraphicsGetCurrentContext();
    // Half of the 2-point stroke falls outside the ellipse. Insetting by 1.5 keeps it half a point
    // inside the bounds: a 14-point pin gets an 11-point ellipse, 13 across with its stroke.
    const CGRect dot = CGRectInset(b, 1.5, 1.5);
    CGContextSetFillColorWithColor(c, tintColor()->CGColor());
    CGContextFillEllipseInRect(c, dot);
    CGContextSetStrokeColorWithColor(c, UIColor::whiteColor()->CGColor());
    CGContextSetLineWidth(c, 2);
    CGContextStrokeEllipseInRect(c, dot);
}

MKUserLocationView::MKUserLocationView(std::shared_ptr<MKAnnotation> annotation)
    : MKAnnotationView(std::move(annotation), "UserLocation") {
    setBounds(CGRectMake(0, 0, kDotSide, kDotSide));
    setUserInteractionEnabled(false);
}

void MKUserLocationView::setAccuracyRadius(CGFloat radius) {
    // Whole points let the equality test drop tiny accuracy changes without a resize or redraw;
    // the cap limits the side to 802.
    radius = std::clamp<CGFloat>(std::round(radius), 0, 400);
    if (radius == accuracyRadius_) return;
    accuracyRadius_ = radius;
    const CGPoint c = center();
    // The extra 2 points leave a one-point margin around the ring: radius 20 gives 42, while
    // radius 5 stays at the dot's 16.
    const CGFloat side = std::max(kDotSide, 2 * radius + 2);
    setBounds(CGRectMake(0, 0, side, side));
    setCenter(c);
    setNeedsDisplay();
}

void MKUserLocationView::drawRect(CGRect) {
    CGContextRef c = UIGraphicsGetCurrentContext();
    const CGRect b = bounds();
    const CGPoint mid{CGRectGetMidX(b), CGRectGetMidY(b)};
    CGFloat red = 0, green = 0, blue = 1, alpha = 1;
    tintColor()->getRed_green_blue_alpha(&red, &green, &blue, &alpha);
    // The ring only where it is larger than the dot: a precise position shows the dot alone.
    if (accuracyRadius_ > kDotSide / 2) {
        const CGRect ring = CGRectMake(mid.x - accuracyRadius_, mid.y - accuracyRadius_, 2 * accuracyRadius_,
                                       2 * accuracyRadius_);
        CGContextSetRGBFillColor(c, red, green, blue, 0.14);
        CGContextFillEllipseInRect(c, ring);
        CGContextSetRGBStrokeColor(c, red, green, blue, 0.35);
        CGContextSetLineWidth(c, 1);
        CGContextStrokeEllipseInRect(c, CGRectInset(ring, 0.5, 0.5));
    }
    // Painted after the ring, so it covers the ring's middle: a white disc 14 across, then a
    // tinted one 9 across, leaving a 2.5-point rim.
    const CGRect rim = CGRectMake(mid.x - kDotSide / 2, mid.y - kDotSide / 2, kDotSide, kDotSide);
    CGContextSetRGBFillColor(c, 1, 1, 1, 1);
    CGContextFillEllipseInRect(c, CGRectInset(rim, 1, 1));
    CGContextSetRGBFillColor(c, red, green, blue, 1);
    CGContextFillEllipseInRect(c, CGRectInset(rim, 3.5, 3.5));
}
