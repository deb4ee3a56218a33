#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "CoreGraphics/CGAffineTransform.h"
#include "CoreGraphics/CGCoverage.h"
#include "CoreGraphics/CGGeometry.h"
#include "MapKit/MKAnnotation.h"
#include "MapKit/MKAnnotationView.h"
#include "MapKit/MKGeometry.h"
#include "MapKit/MKLabelGrid.h"
#include "MapKit/MKUserLocation.h"
#include "UIKit/UIView.h"

class CLGazetteer;
class MKMapView;
class MKTownDots;
class MKTownLabel;
class UIGestureRecognizer;
class UILabel;
class UIPanGestureRecognizer;
class UITapGestureRecognizer;

// What a map tells its owner. Every call has a default that does nothing.
class MKMapViewDelegate {
public:
    virtual ~MKMapViewDelegate() = default;
    // The view for an annotation; nullptr: the map makes its own (a pin, or the user-location dot).
    virtual std::shared_ptr<MKAnnotationView> mapView_viewForAnnotation(MKMapView&, const std::shared_ptr<MKAnnotation>&) {
        return nullptr;
    }
    // Views were made for newly added annotations (once each, right after they were added).
    virtual void mapView_didAddAnnotationViews(MKMapView&, const std::vector<std::shared_ptr<MKAnnotationView>>&) {}
    virtual void mapView_didSelectAnnotationView(MKMapView&, MKAnnotationView&) {}
    virtual void mapView_didDeselectAnnotationView(MKMapView&, MKAnnotationView&) {}
    // A new position of the device while the map shows it.
    virtual void mapView_didUpdateUserLocation(MKMapView&, MKUserLocation&) {}
    // The visible area is about to change / has changed (an animated change reports at its end).
    virtual void mapView_regionWillChangeAnimated(MKMapView&, bool) {}
    virtual void mapView_regionDidChangeAnimated(MKMapView&, bool) {}
};

// A map drawn from coordinates: no tiles can be fetched here, so the map is real but simple. It
// shows a flat Web-Mercator projection (MKGeometry.h) with a land colour, a graticule of latitudes
// and longitudes, the gazetteer's towns in view as labelled points (a label that would overlap one
// already placed is left out), a scale bar, the annotations' views and, while showsUserLocation,
// the device's position as a tinted dot with its accuracy ring.
//
// The visible area is kept as a centre and a scale (map points per view point), so it keeps its
// centre and zoom when the view is resized; visibleMapRect() is that area at the current bounds.
// With scrolling enabled a drag pans; with zooming enabled a double tap zooms in about the tapped
// point and zoomWithFactor_aboutPoint (the window host's wheel) zooms about any point. A tap on an
// annotation's view selects it (a callout with its title and subtitle when the view can show one);
// a tap elsewhere deselects. Animated changes run on the media clock. Main thread only.
class MKMapView : public UIView {
public:
    explicit MKMapView(CGRect frame);
    ~MKMapView() override;

    // Not owned: the owner clears it before it goes.
    MKMapViewDelegate* delegate() const { return delegate_; }
    void setDelegate(MKMapViewDelegate* delegate) { delegate_ = delegate; }

    // --- The visible area ---
    MKMapRect visibleMapRect() const;
    void setVisibleMapRect(const MKMapRect& rect) { setVisibleMapRect_animated(rect, false); }
    void setVisibleMapRect_animated(const MKMapRect& rect, bool animated);
    // Shows the whole rectangle inside the bounds less the padding, as large as the view's aspect
    // allows, centred in the padded area. A null rectangle changes nothing; an empty one (a point)
    // is shown at the closest zoom.
    void setVisibleMapRect_edgePadding_animated(const MKMapRect& rect, UIEdgeInsets padding, bool animated);
    MKCoordinateRegion region() const { return MKCoordinateRegionForMapRect(visibleMapRect()); }
    void setRegion_animated(const MKCoordinateRegion& region, bool animated);
    CLLocationCoordinate2D centerCoordinate() const { return MKCoordinateForMapPoint(center_); }
    // Moves the map without zooming.
    void setCenterCoordinate_animated(CLLocationCoordinate2D coordinate, bool animated);
    // Map points per view point.
    double scale() const { return scale_; }
    // The closest zoom: 2 map points per view point (a few metres).
    static constexpr double kMinimumScale = 2;
    // Zooms about a point of the view (factor > 1 zooms in), not animated; the wheel's path.
    void zoomWithFactor_aboutPoint(double factor, CGPoint point);
    // An animated change is running.
    bool isAnimatingRegion() const { return ticker_ != 0; }

    // --- Conversions (points of `view`, nullptr: the window) ---
    CGPoint convertCoordinate_toPointToView(CLLocationCoordinate2D coordinate, const UIView* view) const;
    CLLocationCoordinate2D convertPoint_toCoordinateFromView(CGPoint point, const UIView* view) const;
    CGPoint pointForMapPoint(MKMapPoint point) const;
    MKMapPoint mapPointForPoint(CGPoint point) const;

    // --- Interaction ---
    bool isZoomEnabled() const { return zoomEnabled_; }
    void setZoomEnabled(bool enabled);
    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool enabled);
    // The gazetteer's towns are drawn (true by default).
    bool showsPointsOfInterest() const { return showsPointsOfInterest_; }
    void setShowsPointsOfInterest(bool shows);
    bool showsScale() const { return showsScale_; }
    void setShowsScale(bool shows);

    // --- Annotations ---
    const std::vector<std::shared_ptr<MKAnnotation>>& annotations() const { return annotations_; }
    void addAnnotation(const std::shared_ptr<MKAnnotation>& annotation);
    void addAnnotations(const std::vector<std::shared_ptr<MKAnnotation>>& annotations);
    void removeAnnotation(const MKAnnotation* annotation);
    void removeAnnotations(const std::vector<std::shared_ptr<MKAnnotation>>& annotations);
    // The view shown for the annotation, or nullptr.
    std::shared_ptr<MKAnnotationView> viewForAnnotation(const MKAnnotation* annotation) const;
    std::vector<std::shared_ptr<MKAnnotation>> selectedAnnotations() const;
    void selectAnnotation_animated(const MKAnnotation* annotation, bool animated);
    void deselectAnnotation_animated(const MKAnnotation* annotation, bool animated);
    // The callout of the selected annotation, or nullptr.
    const std::shared_ptr<UIView>& calloutView() const { return callout_; }

    // --- The user's location ---
    bool showsUserLocation() const { return showsUserLocation_; }
    // Follows the device's position (CLLocationSettings) through a location manager while true; the
    // user-location annotation is on the map once a position is known.
    void setShowsUserLocation(bool shows);
    const std::shared_ptr<MKUserLocation>& userLocation() const { return userLocation_; }
    bool isUserLocationVisible() const;

    // The annotation whose view contains the point (the front-most; small views count as at least
    // kMinimumTapSide square), or nullptr.
    std::shared_ptr<MKAnnotation> annotationAtPoint(CGPoint point) const;
    static constexpr CGFloat kMinimumTapSide = 30;

    void drawRect(CGRect rect) override;
    void layoutSubviews() override;
    void setFrame(CGRect frame) override;
    void setBounds(CGRect bounds) override;
    void tintColorDidChange() override;

    // The towns' names the last drawing showed, in the gazetteer's order, each with the rectangle
    // it was drawn in (points of the view).
    struct DrawnTownName {
        std::string name;
        CGRect frame;
    };
    std::vector<DrawnTownName> drawnTownNames() const;

    // Recognizers (tests).
    const std::shared_ptr<UIPanGestureRecognizer>& panRecognizer() const { return pan_; }
    const std::shared_ptr<UITapGestureRecognizer>& doubleTapRecognizer() const { return doubleTap_; }

    // Delivered by the map's location tracker.
    void userLocationUpdated(std::shared_ptr<CLLocation> location);

private:
    struct Entry {
        std::shared_ptr<MKAnnotation> annotation;
        std::shared_ptr<MKAnnotationView> view;
    };
    class Tracker;

    void setCenterAndScale(MKMapPoint center, double scale, bool animated);
    void regionChanged();
    void placeAnnotationViews();
    // With no pin in sight the reader would find nothing of the map: the map itself is then an
    // element, read as "Map"; with pins in sight they are the elements.
    void updateAccessibilityElement();
    void placeCallout();
    void tapped(CGPoint point);
    void updateTapRequirements();
    std::shared_ptr<MKAnnotationView> makeView(const std::shared_ptr<MKAnnotation>& annotation);
    void drawTowns(CGContextRef context, const MKMapRect& visible);
    void drawGraticule(CGContextRef context, const MKMapRect& visible);
    void drawScaleBar(CGContextRef context);

    MKMapViewDelegate* delegate_ = nullptr;
    MKMapPoint center_;
    double scale_ = 1;
    bool zoomEnabled_ = true, scrollEnabled_ = true, showsPointsOfInterest_ = true, showsScale_ = true;
    std::vector<Entry> entries_;
    std::vector<std::shared_ptr<MKAnnotation>> annotations_;
    std::shared_ptr<MKAnnotation> selected_;
    std::shared_ptr<UIView> callout_;
    bool showsUserLocation_ = false;
    std::shared_ptr<MKUserLocation> userLocation_;
    std::shared_ptr<Tracker> tracker_;
    std::shared_ptr<UIPanGestureRecognizer> pan_;
    std::shared_ptr<UITapGestureRecognizer> tap_, doubleTap_;
    uint64_t ticker_ = 0;
    MKMapPoint panStartCenter_;
    // The gazetteer's places where the map last drew them, in its order: their map points, and
    // their labels at the context's scale once they came into view.
    struct Town {
        MKMapPoint point;
        std::shared_ptr<const MKTownLabel> label;
    };
    std::shared_ptr<const CLGazetteer> townsSource_;
    CGFloat townsScale_ = 0;
    std::vector<Town> towns_;
    // The rectangles placed in the last placement: the pins' covers, then the names.
    MKLabelGrid placedTownLabels_;
    // The last placement and what it was made for: the towns near the view in the gazetteer's
    // order, their dots' view points and their names' rectangles (none for a name that did not fit).
    struct PlacedTown {
        size_t index;
        CGPoint dot;
        std::optional<CGRect> label;
    };
    struct TownPlacement {
        bool valid = false;
        MKMapRect visible{};
        CGRect bounds = CGRectZero;
        CGAffineTransform ctm{};
        CGFloat scale = 0;
        std::vector<CGRect> covers;
        std::vector<PlacedTown> towns;
    };
    TownPlacement townPlacement_;
    // The names the last frame drew: their places in the gazetteer and their rectangles.
    std::vector<std::pair<size_t, CGRect>> drawnTownNames_;
    // The dots at the context's scale, and one frame's dots and names in the order they are painted.
    std::shared_ptr<MKTownDots> townDots_;
    std::vector<CGCoverageBlock> townBlocks_;
};
