/*
 * Shows theaters as dots on a fixed map and chooses the visible area itself. New theaters and
 * changes of the observed placemark both lead to updateMapZoom, which fits the area around the
 * map's annotations and, when available, the current place. As the map's delegate, the view also
 * styles the dots, suppresses callouts and passes a tapped theater on to its own delegate.
 */
#include "TheaterMapView.h"

#include <algorithm>

#include "LocationDateManager.h"
#include "ObjC/ObjCClass.h"
#include "Theater.h"
#include "UIKit/UIImage.h"

OBJC_REGISTER_CLASS(TheaterMapView, UIView);

TheaterMapView::TheaterMapView(CGRect frame) : UIView(frame) {
    layer()->setCornerRadius(4);
    layer()->setMasksToBounds(true);
    mapView_ = std::make_shared<MKMapView>(bounds());
    mapView_->setTintColor(UIColor::colorWithRed_green_blue_alpha(0.28, 0.53, 0.99, 1));
    // Zooming and scrolling by hand are off, so the area set by updateMapZoom is not moved by the
    // user.
    mapView_->setZoomEnabled(false);
    mapView_->setScrollEnabled(false);
    mapView_->setDelegate(this);
    addSubview(mapView_);
    observed_ = LocationDateManager::sharedInstance();
    observed_->addObserver_forKeyPath_options_context(this, "placemark", NSKeyValueObservingOptionNew, nullptr);
    // Observing with only the "new" option reports later changes, not the present value, so the
    // first state is applied by hand.
    updateShowsUserLocation();
}

TheaterMapView::~TheaterMapView() {
    // The observer and the delegate are registered as plain pointers to this view, so both are
    // withdrawn before it goes; the map view is shared and may live longer.
    observed_->removeObserver_forKeyPath(this, "placemark");
    mapView_->setDelegate(nullptr);
}

void TheaterMapView::observeValueForKeyPath_ofObject_change_context(const std::string&, NSObject*, const Value&, void*) {
    updateShowsUserLocation();
    updateMapZoom();
}

void TheaterMapView::updateShowsUserLocation() {
    // This only switches the dot on; nothing here switches it off again.
    if (observed_->isCurrentLocationAvailable()) mapView_->setShowsUserLocation(true);
}

void TheaterMapView::setTheaters(std::optional<Theaters> theaters) {
    // The old annotations are removed while theaters_ still holds them, as removal goes by their
    // raw pointers.
    if (theaters_)
        for (const auto& theater : *theaters_) mapView_->removeAnnotation(theater.get());
    theaters_ = std::move(theaters);
    // No list at all leaves the visible area as it is, while an empty list goes on and zooms
    // again.
    if (!theaters_) return;
    std::vector<std::shared_ptr<MKAnnotation>> annotations(theaters_->begin(), theaters_->end());
    // Added before the zoom update, which reads the annotations back from the map and not from
    // theaters_.
    mapView_->addAnnotations(annotations);
    updateMapZoom();
}

MKMapRect TheaterMapView::mapPointAsMapRect_withExpansion(MKMapPoint point, double expansion) {
    // The expansion is half the side of the square: at x 5000 with an expansion of 1000 it spans
    // 4000 to 6000. The minimum keeps a single point from becoming an area of no size.
    const double e = std::max(expansion, kMinimumExpansion);
    return MKMapRectMake(point.x - e, point.y - e, 2 * e, 2 * e);
}

void TheaterMapView::updateMapZoom() {
    // The null rectangle is the neutral start for the union: the first real rectangle replaces it,
    // whereas a zero one would pull in the map's origin.
    MKMapRect rect = MKMapRectNull;
    const auto placemark = observed_->placemark();
    // Call this only when hasPlace is true, since it uses the placemark's location unchecked. The
    // region's radius in metres is converted to map points at that latitude; without a region it
    // is 0 and the minimum expansion applies.
    auto placeRect = [&placemark] {
        const CLLocationCoordinate2D coordinate = placemark->location()->coordinate();
        const auto region = placemark->region();
        const double radius = region ? region->radius() : 0;
        return mapPointAsMapRect_withExpansion(MKMapPointForCoordinate(coordinate),
                                               MKMapPointsPerMeterAtLatitude(coordinate.latitude) * radius);
    };
    const bool hasPlace = placemark && placemark->location();
    if (hasPlace && observed_->isCurrentLocationAvailable()) rect = placeRect();
    for (const auto& annotation : mapView_->annotations()) {
        // The user's own dot is skipped, because the current place enters through the placemark
        // above.
        if (dynamic_cast<const MKUserLocation*>(annotation.get())) continue;
        rect = MKMapRectUnion(rect, mapPointAsMapRect_withExpansion(MKMapPointForCoordinate(annotation->coordinate()),
                                                                    kMinimumExpansion));
    }
    // With no dot to show (no theater near a searched place, location services off) the map shows the
    // place in use rather than whatever it showed before, which may be a whole region away.
    if (MKMapRectIsNull(rect) && hasPlace) rect = placeRect();
    mapView_->setVisibleMapRect_edgePadding_animated(rect, UIEdgeInsets{kEdgePadding, kEdgePadding, kEdgePadding, kEdgePadding},
                                                     true);
}

void TheaterMapView::mapView_didAddAnnotationViews(MKMapView&, const std::vector<std::shared_ptr<MKAnnotationView>>& views) {
    // The image is loaded once and deliberately never destroyed, so no destructor runs for it at
    // exit.
    static const auto& dot = *new auto(UIImage::imageNamed("map_location_dot"));
    for (const auto& view : views) {
        view->setCanShowCallout(false);
        if (!dynamic_cast<const MKUserLocation*>(view->annotation().get())) view->setImage(dot);
    }
}

void TheaterMapView::mapView_didSelectAnnotationView(MKMapView& map, MKAnnotationView& view) {
    auto annotation = view.annotation();
    if (!annotation || dynamic_cast<const MKUserLocation*>(annotation.get())) return;
    // Deselected at once, because a marker that stays selected would not report a second tap.
    map.deselectAnnotation_animated(annotation.get(), false);
    auto theater = std::dynamic_pointer_cast<Theater>(annotation);
    if (auto delegate = delegate_.lock(); delegate && theater) delegate->theaterSelected(theater);
}

void TheaterMapView::mapView_didUpdateUserLocation(MKMapView& map, MKUserLocation& location) {
    for (const auto& annotation : map.annotations())
        if (annotation.get() == static_cast<MKAnnotation*>(&location))
            if (auto view = map.viewForAnnotation(annotation.get())) view->setCanShowCallout(false);
}
