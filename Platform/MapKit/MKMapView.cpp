/*
 * Shows a map that can be panned and zoomed, with land, grid lines, towns and a scale bar drawn by
 * the view and annotation views laid over them as subviews. Its visible area is held as a centre
 * in map points and a scale in map points per view point; conversions, drawing and placement all
 * derive from these two. Gestures and programmatic moves change them, then ask for a redraw and
 * place the annotation views again. Selection adds a callout that follows its annotation's view,
 * and a tracker feeds in the device's position while it is shown.
 */
#include "MapKit/MKMapView.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "CoreGraphics/CGContext.h"
#include "CoreLocation/CLGazetteer.h"
#include "CoreLocation/CLLocationManager.h"
#include "MapKit/MKTownDots.h"
#include "MapKit/MKTownLabel.h"
#include "ObjC/ObjCClass.h"
#include "QuartzCore/CAMediaClock.h"
#include "UIKit/NSStringDrawing.h"
#include "UIKit/UIFont.h"
#include "UIKit/UIGraphics.h"
#include "UIKit/UILabel.h"
#include "UIKit/UITapGestureRecognizer.h"

OBJC_REGISTER_CLASS(MKMapView, UIView);

namespace {

constexpr double kAnimationSeconds = 0.3;
constexpr CGFloat kCalloutHeight = 44;
constexpr CGFloat kCalloutArrow = 8;

// The colour is made once and never destroyed, so it stays usable even while the program's static
// objects are being torn down.
UIColorRef landColor() {
    static const auto& color = *new auto(UIColor::colorWithRed_green_blue_alpha(0.925, 0.918, 0.882, 1));
    return color;
}

// Quadratic easing that is slow at both ends and meets in the middle: 0.25 gives 0.125, 0.5 gives
// 0.5 and 0.75 gives 0.875.
double easeInOut(double t) { return t < 0.5 ? 2 * t * t : 1 - std::pow(-2 * t + 2, 2) / 2; }

// How far a town's name may be pushed past the pins lying where it would go: farther than this it
// no longer reads as the name of its dot.
constexpr CGFloat kLongestNamePush = 24;

// Where a town's name of the given size goes beside its dot at `dot`: on the preferred side (the
// right, or the left near the map's right edge), else the other side, below or above, the first
// that the map shows whole and that nothing placed already covers. The grid's first `pins`
// rectangles are those the annotations' views cover; a name is pushed a little past those, so a
// town whose dot lies under a pin (a theater in the middle of its town) still gets its name.
std::optional<CGRect> placeTownName(CGPoint dot, CGSize size, CGRect bounds, const MKLabelGrid& placed, size_t pins) {
    // Rounded up so that the rectangle tested is never smaller than the text.
    const CGFloat w = std::ceil(size.width), h = std::ceil(size.height);
    const CGFloat middleY = std::round(dot.y - size.height / 2), middleX = std::round(dot.x - size.width / 2);
    const CGRect right = CGRectMake(std::round(dot.x + 5), middleY, w, h);
    const CGRect left = CGRectMake(std::round(dot.x - 5 - w), middleY, w, h);
    enum Side { kRight, kLeft, kBelow, kAbove };
    // On a map 320 wide, a name 60 wide beside a dot at x = 250 ends at 315, within the limit of
    // 318, and goes right. With the dot at 260 it would end at 325, so the left side, starting at
    // 195, is tried first.
    const bool rightFirst = CGRectGetMaxX(right) <= bounds.size.width - 2;
    const struct {
        Side side;
        CGRect label;
    } candidates[] = {{rightFirst ? kRight : kLeft, rightFirst ? right : left},
                      {rightFirst ? kLeft : kRight, rightFirst ? left : right},
                      {kBelow, CGRectMake(middleX, std::round(dot.y + 4), w, h)},
                      {kAbove, CGRectMake(middleX, std::round(dot.y - 4 - h), w, h)}};
    // The room a name keeps clear around it (CGRectInset by -2, -1, written out: this runs for
    // every side of every town in every placement).
    const auto room = [](const CGRect& r) {
        return CGRect{{r.origin.x - 2, r.origin.y - 1}, {r.size.width + 4, r.size.height + 2}};
    };
    for (const auto& candidate : candidates) {
        CGRect label = candidate.label;
        const CGRect start = label;
        // Past the pins in the way, one at a time (the first in the pins' order), while the name
        // stays near its dot. Each push moves the name farther the same way, so once too far it
        // stays too far. The same look at the grid tells whether a placed name is in the way.
        bool blocked = false, tooFar = false;
        // Each pass clears one pin, and step bounds the passes: pushing past one pin can lead into
        // another. With 2 pins, passes 0 to 2 may push and pass 3 ends the loop, counting the side
        // as blocked if a pin is still hit.
        for (size_t step = 0;; ++step) {
            const auto hits = placed.hits(room(label), pins);
            if (!hits.firstBelow || step > pins) {
                blocked = hits.firstBelow || hits.anyFrom;
                break;
            }
            const CGRect pin = placed.rect(*hits.firstBelow);
            switch (candidate.side) {
            // The gaps, 2 sideways and 1 up or down, match the room kept around a name, so the
            // pushed name is clear of this pin at the next look. A pin ending at x = 100.4 sends
            // the name to 103, and its room then starts at 101.
            case kRight: label.origin.x = std::ceil(CGRectGetMaxX(pin) + 2); break;
            case kLeft: label.origin.x = std::floor(CGRectGetMinX(pin) - 2 - w); break;
            case kBelow: label.origin.y = std::ceil(CGRectGetMaxY(pin) + 1); break;
            case kAbove: label.origin.y = std::floor(CGRectGetMinY(pin) - 1 - h); break;
            }
            // A push moves along one axis, so one of the two differences is zero.
            tooFar = std::fabs(label.origin.x - start.origin.x) > kLongestNamePush ||
                     std::fabs(label.origin.y - start.origin.y) > kLongestNamePush;
            if (tooFar) break;
        }
        if (tooFar || blocked) continue;
        // A name cut by the map's edge reads as another word ("an Mateo"): only whole names are drawn.
        if (!CGRectContainsRect(bounds, label)) continue;
        return label;
    }
    return std::nullopt;
}

// The world is as far out as the map zooms: one world across the view's longer side.
double maximumScaleForSize(CGSize size) {
    // The lower bound of 1 avoids dividing by zero for an empty view. A view of 320 by 480 gets
    // the world's side divided by 480.
    return kMKMapWorldSide / std::max<CGFloat>(1, std::max(size.width, size.height));
}

// A bubble over the selected annotation: title (bold) and subtitle on a white rounded card with a
// downward arrow.
class MKCalloutView : public UIView {
public:
    // Measures the texts and sizes the bubble to them. Only the bounds are set here; the map's
    // placeCallout gives the position, for which it needs the finished size.
    MKCalloutView(const std::string& title, const std::string& subtitle) : UIView(CGRectZero) {
        setOpaque(false);
        setBackgroundColor(UIColor::clearColor());
        titleLabel_ = std::make_shared<UILabel>(CGRectZero);
        titleLabel_->setFont(UIFont::boldSystemFontOfSize(subtitle.empty() ? 15 : 14));
        titleLabel_->setTextColor(UIColor::blackColor());
        titleLabel_->setText(title);
        addSubview(titleLabel_);
        if (!subtitle.empty()) {
            subtitleLabel_ = std::make_shared<UILabel>(CGRectZero);
            subtitleLabel_->setFont(UIFont::systemFontOfSize(12));
            subtitleLabel_->setTextColor(UIColor::colorWithWhite_alpha(0.4, 1));
            subtitleLabel_->setText(subtitle);
            addSubview(subtitleLabel_);
        }
        CGFloat width = titleLabel_->sizeThatFits({1000, 20}).width;
        if (subtitleLabel_) width = std::max(width, subtitleLabel_->sizeThatFits({1000, 16}).width);
        // 12 points of margin on either side, and at most 260 in all: a text 100.3 wide gives 101
        // + 24 = 125. The labels below take this width less the margins, so a longer text has to
        // fit into 236.
        width = std::min<CGFloat>(std::ceil(width) + 24, 260);
        setBounds(CGRectMake(0, 0, width, kCalloutHeight + kCalloutArrow));
        if (subtitleLabel_) {
            titleLabel_->setFrame(CGRectMake(12, 5, width - 24, 19));
            subtitleLabel_->setFrame(CGRectMake(12, 24, width - 24, 15));
        } else {
            titleLabel_->setFrame(CGRectMake(12, 0, width - 24, kCalloutHeight));
        }
        // Touches go through the bubble to the map, so a tap on it counts as a tap on whatever
        // lies there.
        setUserInteractionEnabled(false);
    }
    void drawRect(CGRect) override {
        CGContextRef c = UIGraphicsGetCurrentContext();
        const CGRect b = bounds();
        // Inset by half a point so that the one-point stroke covers whole points instead of
        // straddling two. The card ends at y = 43.5 and the arrow's tip at 51.5, just inside the
        // height of 52.
        const CGRect card = CGRectMake(0.5, 0.5, b.size.width - 1, kCalloutHeight - 1);
        const CGFloat r = 8, midX = CGRectGetMidX(b);
        CGContextBeginPath(c);
        CGContextMoveToPoint(c, card.origin.x + r, card.origin.y);
        CGContextAddArcToPoint(c, CGRectGetMaxX(card), card.origin.y, CGRectGetMaxX(card), CGRectGetMaxY(card), r);
        CGContextAddArcToPoint(c, CGRectGetMaxX(card), CGRectGetMaxY(card), card.origin.x, CGRectGetMaxY(card), r);
        // The outline runs clockwise, so the bottom edge is drawn from right to left and turns
        // down to the arrow's tip on its way.
        CGContextAddLineToPoint(c, midX + kCalloutArrow, CGRectGetMaxY(card));
        CGContextAddLineToPoint(c, midX, CGRectGetMaxY(card) + kCalloutArrow);
        CGContextAddLineToPoint(c, midX - kCalloutArrow, CGRectGetMaxY(card));
        CGContextAddArcToPoint(c, card.origin.x, CGRectGetMaxY(card), card.origin.x, card.origin.y, r);
        CGContextAddArcToPoint(c, card.origin.x, card.origin.y, CGRectGetMaxX(card), card.origin.y, r);
        CGContextClosePath(c);
        CGContextSetRGBFillColor(c, 1, 1, 1, 0.97);
        CGContextSetRGBStrokeColor(c, 0, 0, 0, 0.18);
        CGContextSetLineWidth(c, 1);
        CGContextDrawPath(c, kCGPathFillStroke);
    }

private:
    std::shared_ptr<UILabel> titleLabel_, subtitleLabel_;
};

// A round figure for the scale bar: 1, 2 or 5 times a power of ten, at most `limit`.
double roundDistance(double limit) {
    // A logarithm needs a positive number.
    if (limit <= 0) return 0;
    // For a limit of 37 the power is 10: 50 is too long, 20 fits and is the answer.
    const double power = std::pow(10.0, std::floor(std::log10(limit)));
    for (double step : {5.0, 2.0, 1.0})
        if (step * power <= limit) return step * power;
    // Reached when rounding in the logarithm leaves the power a touch above the limit.
    return power;
}

}  // namespace

// Follows the device's position for the map and hands it over; the map owns it.
class MKMapView::Tracker : public NSObject, public CLLocationManagerDelegate {
public:
    explicit Tracker(MKMapView* map) : map_(map) {}
    void start() {
        manager_ = std::make_shared<CLLocationManager>();
        manager_->setDesiredAccuracy(kCLLocationAccuracyHundredMeters);
        // shared_from_this needs an owning shared_ptr, which does not exist yet during
        // construction; hence start() is separate from the constructor.
        manager_->setDelegate(std::static_pointer_cast<Tracker>(shared_from_this()));
        manager_->startUpdatingLocation();
    }
    void stop() {
        // Cleared first, so a position that still arrives while the manager is being stopped finds
        // no map to call.
        map_ = nullptr;
        if (manager_) {
            manager_->stopUpdatingLocation();
            manager_->setDelegate(nullptr);
        }
    }
    void locationManager_didUpdateLocations(CLLocationManager&,
                                            const std::vector<std::shared_ptr<CLLocation>>& locations) override {
        // The manager lists positions oldest first, so the last one is the newest.
        if (map_ && !locations.empty()) map_->userLocationUpdated(locations.back());
    }
    // A failure changes nothing: the map keeps showing the last position it was given.
    void locationManager_didFailWithError(CLLocationManager&, const NSError&) override {}

private:
    // Not owning. The map must call stop() before it goes away, as its destructor and
    // setShowsUserLocation do.
    MKMapView* map_;
    std::shared_ptr<CLLocationManager> manager_;
};

MKMapView::MKMapView(CGRect frame) : UIView(frame) {
    setClipsToBounds(true);
    setOpaque(true);
    setBackgroundColor(landColor());
    // Until told otherwise the map shows the lower 48 states.
    const MKMapRect start = MKMapRectUnion(MKMapRect{MKMapPointForCoordinate({49.5, -125}), {0, 0}},
                                           MKMapRect{MKMapPointForCoordinate({24.5, -66.5}), {0, 0}});
    center_ = {MKMapRectGetMidX(start), MKMapRectGetMidY(start)};
    const CGSize size = frame.size;
    // The larger of the two ratios makes the whole rectangle fit. A frame of zero size is counted
    // as 1 point to avoid dividing by zero.
    scale_ = std::max(start.size.width / std::max<CGFloat>(1, size.width), start.size.height / std::max<CGFloat>(1, size.height));
    userLocation_ = std::make_shared<MKUserLocation>();
    setAccessibilityLabel("Map");
    setIsAccessibilityElement(true);

    pan_ = std::make_shared<UIPanGestureRecognizer>(this, [this](UIGestureRecognizer& r) {
        auto& pan = static_cast<UIPanGestureRecognizer&>(r);
        if (pan.state() == UIGestureRecognizerStateBegan) {
            // A running animation would go on writing center_ and pull the map away from the
            // finger.
            if (ticker_) CAMediaClock::removeTicker(ticker_), ticker_ = 0;
            panStartCenter_ = center_;
            if (delegate_) delegate_->mapView_regionWillChangeAnimated(*this, false);
        }
        if (pan.state() == UIGestureRecognizerStateBegan || pan.state() == UIGestureRecognizerStateChanged) {
            const CGPoint t = pan.translationInView(this);
            // Worked out from the centre at the start and the whole translation, so rounding does
            // not add up over a long drag. Dragging 10 points to the right at scale 2 moves the
            // centre 20 map points west.
            center_ = {panStartCenter_.x - t.x * scale_, panStartCenter_.y - t.y * scale_};
            center_.y = std::clamp(center_.y, 0.0, kMKMapWorldSide);
            setNeedsDisplay();
            placeAnnotationViews();
        } else if (pan.state() == UIGestureRecognizerStateEnded || pan.state() == UIGestureRecognizerStateCancelled) {
            if (delegate_) delegate_->mapView_regionDidChangeAnimated(*this, false);
        }
    });
    addGestureRecognizer(pan_);
    doubleTap_ = std::make_shared<UITapGestureRecognizer>(this, [this](UIGestureRecognizer& r) {
        const CGPoint p = r.locationInView(this);
        // Zoom in by two about the tapped point: the point stays under the finger.
        const MKMapPoint under = mapPointForPoint(p);
        // Limited before the centre is worked out: were setCenterAndScale to raise the scale
        // afterwards, the centre would no longer fit it and the tapped point would slide.
        const double scale = std::max(kMinimumScale, scale_ / 2);
        const CGSize s = bounds().size;
        // This solves mapPointForPoint for the centre. In a view 320 wide at scale 4, a tap at x =
        // 240 lies 320 map points east of the centre. At scale 2 the new centre lies 160 east of
        // the old one, which leaves the point 160 / 2 = 80 points right of the middle, again at x
        // = 240.
        const MKMapPoint centre{under.x - (p.x - s.width / 2) * scale, under.y - (p.y - s.height / 2) * scale};
        setCenterAndScale(centre, scale, true);
    });
    doubleTap_->setNumberOfTapsRequired(2);
    addGestureRecognizer(doubleTap_);
    // Creates the single-tap recognizer, which may have to wait for doubleTap_, so it comes after
    // that one is set up.
    updateTapRequirements();
}

MKMapView::~MKMapView() {
    // The ticker's block and the tracker both hold a bare pointer to this map, so both must be cut
    // off before it is gone.
    if (ticker_) CAMediaClock::removeTicker(ticker_);
    if (tracker_) tracker_->stop();
}

// --- The visible area ---

MKMapRect MKMapView::visibleMapRect() const {
    const CGSize s = bounds().size;
    // At scale 1000 a view 320 points wide covers 320,000 map points.
    const double w = s.width * scale_, h = s.height * scale_;
    return {{center_.x - w / 2, center_.y - h / 2}, {w, h}};
}

void MKMapView::setVisibleMapRect_animated(const MKMapRect& rect, bool animated) {
    setVisibleMapRect_edgePadding_animated(rect, UIEdgeInsets{0, 0, 0, 0}, animated);
}

void MKMapView::setVisibleMapRect_edgePadding_animated(const MKMapRect& rect, UIEdgeInsets padding, bool animated) {
    // A null or infinite rectangle would put values into center_ and scale_ that no later
    // conversion could use.
    if (MKMapRectIsNull(rect) || !std::isfinite(rect.size.width) || !std::isfinite(rect.size.height)) return;
    const CGSize s = bounds().size;
    // Padding larger than the view would leave a width of zero or less; at least 1 point keeps the
    // division meaningful.
    const double innerW = std::max<double>(1, s.width - padding.left - padding.right);
    const double innerH = std::max<double>(1, s.height - padding.top - padding.bottom);
    // The larger ratio shows the whole rectangle, with room to spare along the other axis.
    const double scale = std::max({rect.size.width / innerW, rect.size.height / innerH, kMinimumScale});
    // The rectangle's middle goes to the middle of the padded area.
    const double dx = (padding.left - padding.right) / 2, dy = (padding.top - padding.bottom) / 2;
    // With 100 points of padding on the left alone, dx is 50: the map's centre moves 50 points'
    // worth west, and the rectangle's middle appears 50 points right of the view's middle.
    const MKMapPoint centre{MKMapRectGetMidX(rect) - dx * scale, MKMapRectGetMidY(rect) - dy * scale};
    setCenterAndScale(centre, scale, animated);
}

void MKMapView::setRegion_animated(const MKCoordinateRegion& region, bool animated) {
    setVisibleMapRect_animated(MKMapRectForCoordinateRegion(region), animated);
}

void MKMapView::setCenterCoordinate_animated(CLLocationCoordinate2D coordinate, bool animated) {
    if (!CLLocationCoordinate2DIsValid(coordinate)) return;
    setCenterAndScale(MKMapPointForCoordinate(coordinate), scale_, animated);
}

void MKMapView::zoomWithFactor_aboutPoint(double factor, CGPoint point) {
    // Written as a negated comparison so that a NaN is refused along with zero and negative
    // factors.
    if (!(factor > 0) || !std::isfinite(factor)) return;
    if (ticker_) CAMediaClock::removeTicker(ticker_), ticker_ = 0;
    const MKMapPoint under = mapPointForPoint(point);
    // A factor of 2 halves the scale, which doubles the size of things. The limit is applied
    // before the centre is derived, so the point stays put at the ends of the zoom range as well.
    const double scale = std::clamp(scale_ / factor, kMinimumScale, maximumScaleForSize(bounds().size));
    const CGSize s = bounds().size;
    setCenterAndScale({under.x - (point.x - s.width / 2) * scale, under.y - (point.y - s.height / 2) * scale}, scale,
                      false);
}

// The common end of the programmatic moves and of both zooms. It limits the target, stops an
// animation under way, tells the delegate that a change is coming, and then either jumps there or
// starts a ticker; the delegate hears of the end once the target is reached.
void MKMapView::setCenterAndScale(MKMapPoint center, double scale, bool animated) {
    // std::clamp requires that the upper bound is not below the lower one. In a very large view
    // the whole world could need less than kMinimumScale, so the upper bound is raised to it.
    scale = std::clamp(scale, kMinimumScale, std::max(kMinimumScale, maximumScaleForSize(bounds().size)));
    center.y = std::clamp(center.y, 0.0, kMKMapWorldSide);
    if (ticker_) CAMediaClock::removeTicker(ticker_), ticker_ = 0;
    if (delegate_) delegate_->mapView_regionWillChangeAnimated(*this, animated);
    // An animated move to where the map already is finishes at once instead of running a ticker
    // for nothing; the delegate still gets both calls.
    if (!animated || (center == center_ && scale == scale_)) {
        center_ = center;
        scale_ = scale;
        regionChanged();
        if (delegate_) delegate_->mapView_regionDidChangeAnimated(*this, animated);
        return;
    }
    // Zoom in logarithmic steps so that a large change of scale looks even; the centre moves with it.
    const MKMapPoint fromCentre = center_;
    const double fromScale = scale_;
    const double start = CAMediaClock::now();
    // Each tick works from the captured start values and the time passed, not from the previous
    // tick, so dropped frames change neither the duration nor the end. Returning true keeps the
    // ticker running, false ends it.
    ticker_ = CAMediaClock::addTicker([this, fromCentre, fromScale, center, scale, start](CFTimeInterval now) {
        const double t = std::clamp((now - start) / kAnimationSeconds, 0.0, 1.0);
        const double e = easeInOut(t);
        center_ = {fromCentre.x + (center.x - fromCentre.x) * e, fromCentre.y + (center.y - fromCentre.y) * e};
        // Halfway from 1000 to 250 the scale is 500: each half of the way zooms in by the same
        // factor of two.
        scale_ = std::exp(std::log(fromScale) + (std::log(scale) - std::log(fromScale)) * e);
        regionChanged();
        if (t < 1) return true;
        // Cleared before the delegate is called: a delegate that starts another animated move
        // stores a new ticker here, which must not be overwritten afterwards.
        ticker_ = 0;
        if (delegate_) delegate_->mapView_regionDidChangeAnimated(*this, true);
        return false;
    });
}

void MKMapView::regionChanged() {
    setNeedsDisplay();
    placeAnnotationViews();
}

void MKMapView::setFrame(CGRect frame) {
    UIView::setFrame(frame);
    // Centre and scale are kept, so a resized view shows more or less of the map around the same
    // middle, and the annotation views have to move with it.
    regionChanged();
}

void MKMapView::setBounds(CGRect bounds) {
    UIView::setBounds(bounds);
    regionChanged();
}

// --- Conversions ---

CGPoint MKMapView::pointForMapPoint(MKMapPoint point) const {
    const CGSize s = bounds().size;
    // A map point 500 east of the centre at scale 10 lies 50 points right of the middle: x = 210
    // in a view 320 wide. mapPointForPoint is the exact reverse, and the two must change together.
    return {static_cast<CGFloat>((point.x - center_.x) / scale_ + s.width / 2),
            static_cast<CGFloat>((point.y - center_.y) / scale_ + s.height / 2)};
}

MKMapPoint MKMapView::mapPointForPoint(CGPoint point) const {
    const CGSize s = bounds().size;
    return {center_.x + (point.x - s.width / 2) * scale_, center_.y + (point.y - s.height / 2) * scale_};
}

CGPoint MKMapView::convertCoordinate_toPointToView(CLLocationCoordinate2D coordinate, const UIView* view) const {
    return convertPoint_toView(pointForMapPoint(MKMapPointForCoordinate(coordinate)), view);
}

CLLocationCoordinate2D MKMapView::convertPoint_toCoordinateFromView(CGPoint point, const UIView* view) const {
    return MKCoordinateForMapPoint(mapPointForPoint(convertPoint_fromView(point, view)));
}

// --- Interaction ---

void MKMapView::setZoomEnabled(bool enabled) {
    zoomEnabled_ = enabled;
    updateTapRequirements();
}

void MKMapView::setScrollEnabled(bool enabled) {
    scrollEnabled_ = enabled;
    pan_->setEnabled(enabled);
}

void MKMapView::updateTapRequirements() {
    doubleTap_->setEnabled(zoomEnabled_);
    // A single tap waits for a possible second one only while a double tap means something.
    if (tap_) removeGestureRecognizer(tap_.get());
    // A fresh recognizer replaces the old one, so with zooming off it carries no requirement and a
    // single tap is answered without delay.
    tap_ = std::make_shared<UITapGestureRecognizer>(this, [this](UIGestureRecognizer& r) { tapped(r.locationInView(this)); });
    // Annotation views under the finger still receive their touches.
    tap_->setCancelsTouchesInView(false);
    if (zoomEnabled_) tap_->requireGestureRecognizerToFail(doubleTap_);
    addGestureRecognizer(tap_);
}

void MKMapView::setShowsPointsOfInterest(bool shows) {
    showsPointsOfInterest_ = shows;
    setNeedsDisplay();
}

void MKMapView::setShowsScale(bool shows) {
    showsScale_ = shows;
    setNeedsDisplay();
}

std::shared_ptr<MKAnnotation> MKMapView::annotationAtPoint(CGPoint point) const {
    // Backwards, so that of overlapping pins the one added last wins. The user's location is kept
    // at the front of entries_ and is therefore tried last.
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
        const auto& view = it->view;
        // Views that cannot be seen or do not accept touches are not hit.
        if (!view || view->isHidden() || !view->superview() || !view->isUserInteractionEnabled()) continue;
        CGRect f = view->frame();
        // A view smaller than kMinimumTapSide is grown equally on both sides up to that size; a
        // larger one keeps its frame.
        const CGFloat growX = std::max<CGFloat>(0, (kMinimumTapSide - f.size.width) / 2);
        const CGFloat growY = std::max<CGFloat>(0, (kMinimumTapSide - f.size.height) / 2);
        f = CGRectInset(f, -growX, -growY);
        if (CGRectContainsPoint(f, point)) return it->annotation;
    }
    return nullptr;
}

void MKMapView::tapped(CGPoint point) {
    auto hit = annotationAtPoint(point);
    if (hit) {
        // A tap on the pin already selected leaves it selected; a tap beside all pins, below,
        // takes the selection away.
        if (hit != selected_) selectAnnotation_animated(hit.get(), true);
    } else if (selected_) {
        deselectAnnotation_animated(selected_.get(), true);
    }
}

// --- Annotations ---

std::shared_ptr<MKAnnotationView> MKMapView::makeView(const std::shared_ptr<MKAnnotation>& annotation) {
    std::shared_ptr<MKAnnotationView> view;
    // The delegate may answer null, and the map then supplies its own view.
    if (delegate_) view = delegate_->mapView_viewForAnnotation(*this, annotation);
    if (!view) {
        if (annotation.get() == static_cast<MKAnnotation*>(userLocation_.get()))
            view = std::make_shared<MKUserLocationView>(annotation);
        else
            view = std::make_shared<MKAnnotationView>(annotation, "Pin");
    }
    // A view from the delegate may have been used for another annotation before.
    view->setAnnotation(annotation);
    // Each pin is read as what it marks (its title and subtitle) and can be chosen like a button;
    // a view its maker labelled keeps that label.
    view->setIsAccessibilityElement(true);
    if (view->accessibilityLabel().empty()) {
        const bool isUser = annotation.get() == static_cast<MKAnnotation*>(userLocation_.get());
        std::string label = isUser ? std::string("Current Location") : annotation->title();
        // Title "Cinema" and subtitle "2 miles" are read as "Cinema, 2 miles". A subtitle alone
        // stands without the comma, and with neither the label is "Pin".
        if (!isUser && !annotation->subtitle().empty()) label += label.empty() ? annotation->subtitle() : ", " + annotation->subtitle();
        view->setAccessibilityLabel(label.empty() ? std::string("Pin") : label);
    }
    if (view->accessibilityTraits() == UIAccessibilityTraitNone) view->setAccessibilityTraits(UIAccessibilityTraitButton);
    return view;
}

void MKMapView::addAnnotation(const std::shared_ptr<MKAnnotation>& annotation) { addAnnotations({annotation}); }

void MKMapView::addAnnotations(const std::vector<std::shared_ptr<MKAnnotation>>& annotations) {
    std::vector<std::shared_ptr<MKAnnotationView>> added;
    for (const auto& annotation : annotations) {
        if (!annotation) continue;
        // Tested against entries_, which grows during the loop, so an annotation given twice in
        // the same list is also added once.
        const bool present = std::any_of(entries_.begin(), entries_.end(),
                                         [&](const Entry& e) { return e.annotation == annotation; });
        if (present) continue;
        auto view = makeView(annotation);
        const bool isUser = annotation.get() == static_cast<MKAnnotation*>(userLocation_.get());
        // The user's dot lies under the pins.
        if (isUser) insertSubview_atIndex(view, 0);
        else addSubview(view);
        // Both lists hold the same annotations and must be changed together. annotations_ keeps
        // the order of adding, while entries_ is rearranged below for hit testing.
        entries_.push_back({annotation, view});
        annotations_.push_back(annotation);
        added.push_back(view);
    }
    // The user's location stays first, so the front-most pin wins a tap.
    std::stable_partition(entries_.begin(), entries_.end(), [this](const Entry& e) {
        return e.annotation.get() == static_cast<MKAnnotation*>(userLocation_.get());
    });
    // Placed before the delegate hears of the new views, so it finds them with their positions.
    placeAnnotationViews();
    // The new views were added on top and would otherwise cover an open callout.
    if (callout_) bringSubviewToFront(callout_.get());
    // Names under the new views give way to them.
    if (!added.empty()) setNeedsDisplay();
    if (!added.empty() && delegate_) delegate_->mapView_didAddAnnotationViews(*this, added);
}

void MKMapView::removeAnnotation(const MKAnnotation* annotation) {
    if (!annotation) return;
    // Done while the entry still exists: deselecting looks up the view there in order to reset it
    // and to tell the delegate.
    if (selected_.get() == annotation) deselectAnnotation_animated(annotation, false);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->annotation.get() != annotation) continue;
        it->view->removeFromSuperview();
        // Erasing invalidates the iterator, so the loop must end here; an annotation has at most
        // one entry.
        entries_.erase(it);
        setNeedsDisplay();
        updateAccessibilityElement();
        break;
    }
    annotations_.erase(std::remove_if(annotations_.begin(), annotations_.end(),
                                      [&](const auto& a) { return a.get() == annotation; }),
                       annotations_.end());
}

void MKMapView::removeAnnotations(const std::vector<std::shared_ptr<MKAnnotation>>& annotations) {
    for (const auto& annotation : annotations) removeAnnotation(annotation.get());
}

std::shared_ptr<MKAnnotationView> MKMapView::viewForAnnotation(const MKAnnotation* annotation) const {
    for (const auto& e : entries_)
        if (e.annotation.get() == annotation) return e.view;
    return nullptr;
}

std::vector<std::shared_ptr<MKAnnotation>> MKMapView::selectedAnnotations() const {
    if (!selected_) return {};
    return {selected_};
}

void MKMapView::selectAnnotation_animated(const MKAnnotation* annotation, bool animated) {
    auto view = viewForAnnotation(annotation);
    if (!view) return;
    // The previous selection ends first, so the delegate hears of the deselection before the new
    // selection and its callout is gone by then.
    if (selected_ && selected_.get() != annotation) deselectAnnotation_animated(selected_.get(), animated);
    // The parameter is a bare pointer; the view supplies the shared one that keeps the selected
    // annotation alive.
    selected_ = view->annotation();
    view->setSelected_animated(true, animated);
    // Without a title there is nothing to put in the bubble, so the pin is selected without one.
    if (view->canShowCallout() && !selected_->title().empty()) {
        callout_ = std::make_shared<MKCalloutView>(selected_->title(), selected_->subtitle());
        addSubview(callout_);
        placeCallout();
    }
    if (delegate_) delegate_->mapView_didSelectAnnotationView(*this, *view);
}

void MKMapView::deselectAnnotation_animated(const MKAnnotation* annotation, bool animated) {
    if (!selected_ || selected_.get() != annotation) return;
    auto view = viewForAnnotation(annotation);
    // Cleared before the delegate is told, so that selectedAnnotations() is already empty in its
    // callback.
    selected_.reset();
    if (callout_) {
        callout_->removeFromSuperview();
        callout_.reset();
    }
    if (view) {
        view->setSelected_animated(false, animated);
        if (delegate_) delegate_->mapView_didDeselectAnnotationView(*this, *view);
    }
}

// Brings the annotation views in line with the current centre and scale. Whatever changes those,
// the view's size or an annotation's place has to end up here, since the views are subviews and do
// not move with the drawing.
void MKMapView::placeAnnotationViews() {
    const CGSize s = bounds().size;
    for (const auto& e : entries_) {
        const CLLocationCoordinate2D coordinate = e.annotation->coordinate();
        if (!CLLocationCoordinate2DIsValid(coordinate)) {
            // An invalid coordinate has no place on the map; the view returns once a later
            // placement finds a valid one.
            e.view->setHidden(true);
            continue;
        }
        const MKMapPoint mapPoint = MKMapPointForCoordinate(coordinate);
        CGPoint p = pointForMapPoint(mapPoint);
        if (auto user = std::dynamic_pointer_cast<MKUserLocationView>(e.view)) {
            const auto& location = userLocation_->location();
            const double accuracy = location ? std::max(0.0, location->horizontalAccuracy()) : 0;
            // Metres times map points per metre, divided by map points per view point: 100 m at 10
            // map points per metre and scale 20 gives a radius of 50 points. A negative accuracy,
            // which marks an invalid position, was raised to 0 above.
            user->setAccuracyRadius(static_cast<CGFloat>(accuracy * MKMapPointsPerMeterAtLatitude(coordinate.latitude) / scale_));
        }
        // The offset lets a view mark its place with something other than its middle, such as the
        // tip of a pin.
        p.x += e.view->centerOffset().x;
        p.y += e.view->centerOffset().y;
        const CGSize v = e.view->bounds().size;
        // Far outside the view the view is hidden rather than placed at an enormous offset.
        const bool near = p.x > -v.width - s.width && p.x < 2 * s.width + v.width && p.y > -v.height - s.height &&
                          p.y < 2 * s.height + v.height;
        // Up to one view's size beyond the edges still counts as near: a pin 30 wide on a map 320
        // wide is shown for x between -350 and 670.
        e.view->setHidden(!near);
        // Rounded to half points: 10.3 becomes 10.5 and 10.2 becomes 10.
        if (near) e.view->setCenter({std::round(p.x * 2) / 2, std::round(p.y * 2) / 2});
    }
    // The callout reads its annotation view's new frame and the accessibility check reads the
    // hidden flags, so both come after the loop.
    placeCallout();
    updateAccessibilityElement();
}

void MKMapView::updateAccessibilityElement() {
    const CGRect shown{{0, 0}, bounds().size};
    const bool pinInSight = std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) {
        return !e.view->isHidden() && CGRectIntersectsRect(e.view->frame(), shown);
    });
    // An accessibility element hides its subviews from assistive technology. The map is therefore
    // one itself only while no pin is in sight, and steps back when there are pins to reach.
    setIsAccessibilityElement(!pinInSight);
}

void MKMapView::placeCallout() {
    if (!callout_ || !selected_) return;
    auto view = viewForAnnotation(selected_.get());
    if (!view) return;
    const CGRect f = view->frame();
    const CGSize c = callout_->bounds().size;
    // The arrow's tip ends 1 point above the view: for a view whose top is at 200 and a callout 52
    // high the centre is at 173 and the bottom at 199.
    callout_->setCenter({std::round(CGRectGetMidX(f)), std::round(f.origin.y - c.height / 2 - 1)});
}

void MKMapView::layoutSubviews() { placeAnnotationViews(); }

void MKMapView::tintColorDidChange() {
    for (const auto& e : entries_) e.view->setNeedsDisplay();
}

// --- The user's location ---

void MKMapView::setShowsUserLocation(bool shows) {
    // Without this a repeated true would start a second tracker and drop the first without
    // stopping it.
    if (shows == showsUserLocation_) return;
    showsUserLocation_ = shows;
    if (shows) {
        // The user's dot is not added yet; it waits for the first position, in
        // userLocationUpdated.
        tracker_ = std::make_shared<Tracker>(this);
        tracker_->start();
    } else {
        if (tracker_) tracker_->stop();
        tracker_.reset();
        userLocation_->setUpdating(false);
        removeAnnotation(userLocation_.get());
    }
}

void MKMapView::userLocationUpdated(std::shared_ptr<CLLocation> location) {
    // A position that arrives after the display was turned off must not bring the dot back.
    if (!showsUserLocation_ || !location) return;
    userLocation_->setLocation(std::move(location));
    userLocation_->setUpdating(true);
    const bool present = viewForAnnotation(userLocation_.get()) != nullptr;
    if (!present) {
        addAnnotation(userLocation_);
    } else {
        placeAnnotationViews();
        // Town names make way for the dot, so they have to be placed again when it moves.
        setNeedsDisplay();
    }
    if (delegate_) delegate_->mapView_didUpdateUserLocation(*this, *userLocation_);
}

bool MKMapView::isUserLocationVisible() const {
    return showsUserLocation_ && userLocation_->location() &&
           MKMapRectContainsPoint(visibleMapRect(), MKMapPointForCoordinate(userLocation_->coordinate()));
}

// --- Drawing ---

void MKMapView::drawRect(CGRect) {
    CGContextRef c = UIGraphicsGetCurrentContext();
    const CGRect b = bounds();
    CGContextSetFillColorWithColor(c, landColor()->CGColor());
    CGContextFillRect(c, b);
    const MKMapRect visible = visibleMapRect();
    drawGraticule(c, visible);
    // Emptied even when the towns are switched off, so drawnTownNames() reports just what this
    // frame shows.
    drawnTownNames_.clear();
    if (showsPointsOfInterest_) drawTowns(c, visible);
    if (showsScale_) drawScaleBar(c);
}

void MKMapView::drawGraticule(CGContextRef c, const MKMapRect& visible) {
    const MKCoordinateRegion region = MKCoordinateRegionForMapRect(visible);
    // The longer of the two spans picks the step: the first candidate that divides it into at most
    // 6 parts. A span of 24 degrees gives 12 parts at 2 and 4.8 at 5, so lines come every 5
    // degrees. Beyond 180 degrees nothing fits and the step stays 30.
    const double span = std::max(region.span.latitudeDelta, region.span.longitudeDelta);
    // About four lines across the longer side.
    double step = 30;
    for (double candidate : {0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1.0, 2.0, 5.0, 10.0, 15.0, 30.0}) {
        if (span / candidate <= 6) {
            step = candidate;
            break;
        }
    }
    const CGSize s = bounds().size;
    CGContextSetRGBStrokeColor(c, 0.35, 0.42, 0.5, 0.14);
    CGContextSetLineWidth(c, 1);
    const double west = region.center.longitude - region.span.longitudeDelta / 2;
    const double east = region.center.longitude + region.span.longitudeDelta / 2;
    const double south = region.center.latitude - region.span.latitudeDelta / 2;
    const double north = region.center.latitude + region.span.latitudeDelta / 2;
    CGContextBeginPath(c);
    // Starts at the first multiple of the step inside the view, so lines keep their coordinates
    // while the map is panned: a west edge of -123.4 with step 5 starts at -120.
    for (double lon = std::ceil(west / step) * step; lon <= east; lon += step) {
        // The half point puts the one-point line onto a whole column instead of across two.
        const CGFloat x = std::round(pointForMapPoint(MKMapPointForCoordinate({0, lon})).x) + 0.5f;
        CGContextMoveToPoint(c, x, 0);
        CGContextAddLineToPoint(c, x, s.height);
    }
    for (double lat = std::ceil(south / step) * step; lat <= north; lat += step) {
        const CGFloat y = std::round(pointForMapPoint(MKMapPointForCoordinate({lat, 0})).y) + 0.5f;
        CGContextMoveToPoint(c, 0, y);
        CGContextAddLineToPoint(c, s.width, y);
    }
    // One stroke for the whole path, so the translucent lines do not grow darker where they cross.
    CGContextStrokePath(c);
}

void MKMapView::drawTowns(CGContextRef c, const MKMapRect& visible) {
    const auto gazetteer = CLGazetteer::shared();
    if (!gazetteer) return;
    const CGAffineTransform ctm = CGContextGetCTM(c);
    // The length of the transformed x axis, which gives the scale even if the context is rotated.
    const CGFloat contextScale = std::hypot(ctm.a, ctm.b);
    // towns_ runs parallel to the gazetteer's places, and the remembered placement refers to it by
    // index. A different gazetteer therefore replaces the one and invalidates the other.
    if (gazetteer != townsSource_) {
        townsSource_ = gazetteer;
        towns_.clear();
        townPlacement_.valid = false;
        towns_.reserve(gazetteer->places().size());
        for (const auto& place : gazetteer->places()) towns_.push_back({MKMapPointForCoordinate(place.coordinate), nullptr});
    }
    // Dots and labels are prepared for one scale. When it changes the labels are dropped and made
    // again as they are needed.
    if (contextScale != townsScale_ || !townDots_) {
        townsScale_ = contextScale;
        for (Town& town : towns_) town.label.reset();
        townPlacement_.valid = false;
        townDots_ = MKTownDots::scaleFor(contextScale);
    }
    const auto& places = gazetteer->places();
    // Negative insets enlarge the rectangle, by 40 view points on either side and 20 above and
    // below, so a town just past the edge is still considered.
    const MKMapRect around = MKMapRectInset(visible, -40 * scale_, -20 * scale_);
    const CGRect b = bounds();
    townBlocks_.clear();
    // The annotations' views lie over the names: a name one of them would cover is left out, as a
    // name another name covers is. The user's faint accuracy ring leaves names readable; its dot does not.
    std::vector<CGRect> covers;
    covers.reserve(entries_.size());
    for (const Entry& e : entries_) {
        if (e.view->isHidden() || !e.view->superview()) continue;
        CGRect cover = e.view->frame();
        if (std::dynamic_pointer_cast<MKUserLocationView>(e.view)) {
            const CGPoint mid = e.view->center();
            const CGFloat side = MKUserLocationView::kDotSide;
            cover = CGRectMake(mid.x - side / 2, mid.y - side / 2, side, side);
        }
        covers.push_back(cover);
    }
    // While the map, its size and its pins stay where they were (a frame drawn for a callout, a
    // pin's selection or anything else over a still map), the names go where they went last time:
    // placing them is most of a frame's cost.
    const auto sameRect = [](const MKMapRect& x, const MKMapRect& y) {
        return x.origin.x == y.origin.x && x.origin.y == y.origin.y && x.size.width == y.size.width &&
               x.size.height == y.size.height;
    };
    // Everything the placement depends on is compared, the pins' rectangles included; something
    // new that influences where names go must be added here and stored below. std::equal with both
    // ends also notices a changed number of pins.
    const bool still = townPlacement_.valid && sameRect(townPlacement_.visible, visible) &&
                       CGRectEqualToRect(townPlacement_.bounds, b) &&
                       CGAffineTransformEqualToTransform(townPlacement_.ctm, ctm) && townPlacement_.scale == townsScale_ &&
                       std::equal(covers.begin(), covers.end(), townPlacement_.covers.begin(), townPlacement_.covers.end(),
                                  [](const CGRect& x, const CGRect& y) { return CGRectEqualToRect(x, y); });
    if (!still) {
        townPlacement_.valid = true;
        townPlacement_.visible = visible;
        townPlacement_.bounds = b;
        townPlacement_.ctm = ctm;
        townPlacement_.scale = townsScale_;
        townPlacement_.covers = covers;
        townPlacement_.towns.clear();
        placedTownLabels_.reset(b);
        // The pins must go in before any name: placeTownName takes the first `pins` rectangles of
        // the grid as those it may push a name past.
        for (const CGRect& cover : covers) placedTownLabels_.insert(cover);
        const size_t pins = covers.size();
        // Towns are placed in the gazetteer's order, and a name once placed is not moved again, so
        // an earlier town wins the space over a later one.
        for (size_t i = 0; i < towns_.size(); ++i) {
            Town& town = towns_[i];
            if (!MKMapRectContainsPoint(around, town.point)) continue;
            const CGPoint p = pointForMapPoint(town.point);
            if (!town.label) town.label = MKTownLabel::labelFor(places[i].locality, townsScale_);
            const auto label = placeTownName(p, town.label->size(), b, placedTownLabels_, pins);
            // Stored with its clear room, and placeTownName adds the same room to the name it
            // tries, so two names stay at least about 4 points apart sideways or 2 vertically.
            if (label) placedTownLabels_.insert(CGRectInset(*label, -2, -1));
            // Kept even without a label: a town whose name found no room still gets its dot.
            townPlacement_.towns.push_back({i, p, label});
        }
    }
    static const CGFloat dotColor[4] = {0.42, 0.42, 0.44, 1};
    for (const PlacedTown& placed : townPlacement_.towns) {
        const Town& town = towns_[placed.index];
        // Every block is painted in order: a later town's dot lies over an earlier town's name.
        if (const CGCoverageBlock dot = townDots_->blockAt(CGPointApplyAffineTransform(placed.dot, ctm), dotColor); dot.samples)
            townBlocks_.push_back(dot);
        if (!placed.label || !town.label) continue;
        drawnTownNames_.push_back({placed.index, *placed.label});
        if (const CGCoverageBlock name = town.label->blockAt(c, placed.label->origin); name.samples) townBlocks_.push_back(name);
    }
    // Painted in one call after the loop; the blocks' order in the vector decides what lies on
    // top.
    CGContextFillCoverageBlocks(c, townBlocks_.data(), townBlocks_.size());
}

std::vector<MKMapView::DrawnTownName> MKMapView::drawnTownNames() const {
    std::vector<DrawnTownName> names;
    if (!townsSource_) return names;
    // The indices were recorded against this gazetteer, which the map holds on to, so the names
    // match what was drawn even if the shared one has changed since.
    const auto& places = townsSource_->places();
    for (const auto& [index, frame] : drawnTownNames_)
        if (index < places.size()) names.push_back({places[index].locality, frame});
    return names;
}

void MKMapView::drawScaleBar(CGContextRef c) {
    const CGSize s = bounds().size;
    const double latitude = centerCoordinate().latitude;
    // Metres per map point vary with latitude, so the bar is exact for the middle of the map.
    const double metresPerPoint = scale_ * MKMetersPerMapPointAtLatitude(latitude);
    const double maxPoints = std::min<double>(100, s.width / 3);
    // A view less than 60 points wide has no room for a useful bar.
    if (maxPoints < 20 || !(metresPerPoint > 0)) return;
    constexpr double kMetresPerMile = 1609.344, kFeetPerMetre = 3.28084;
    // At 80 m per point, 100 points are 8000 m or 4.97 miles. The round figure is 2 miles, and the
    // bar becomes 2 * 1609.344 / 80, about 40 points.
    const double limitMiles = maxPoints * metresPerPoint / kMetresPerMile;
    double length;
    char text[32];
    if (limitMiles >= 1) {
        const double miles = roundDistance(limitMiles);
        length = miles * kMetresPerMile / metresPerPoint;
        std::snprintf(text, sizeof text, "%g mi", miles);
    } else {
        // Below one mile the figure is rounded in feet: half a mile is 2640 ft and gives "2000
        // ft".
        const double feet = roundDistance(limitMiles * 5280);
        length = feet / kFeetPerMetre / metresPerPoint;
        std::snprintf(text, sizeof text, "%g ft", feet);
    }
    const CGFloat x = 8, y = s.height - 8;
    const CGFloat w = static_cast<CGFloat>(std::round(length));
    CGContextSetRGBFillColor(c, 1, 1, 1, 0.8);
    // A pale backing that reaches 1 point beyond the bar on all sides, so it must be painted
    // first.
    CGContextFillRect(c, CGRectMake(x - 1, y - 4, w + 2, 5));
    CGContextSetRGBFillColor(c, 0.25, 0.25, 0.27, 1);
    CGContextFillRect(c, CGRectMake(x, y - 3, w, 3));
    static const auto& font = *new auto(UIFont::boldSystemFontOfSize(9));
    NSAttributes attributes;
    attributes.set(NSFontAttributeName, Value(font));
    attributes.set(NSForegroundColorAttributeName, Value(UIColor::colorWithWhite_alpha(0.25, 1)));
    const CGSize size = NSStringDrawing::sizeWithAttributes(text, attributes);
    // The text's bottom lies 2 points above the bar, whose top is at y - 3.
    NSStringDrawing::drawAtPoint_withAttributes(text, {x, y - 5 - size.height}, attributes);
}
