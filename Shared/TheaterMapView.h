#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "MapKit/MKMapView.h"
#include "UIKit/UIView.h"

class LocationDateManager;
class Theater;

// Hears which theater's dot was tapped.
class TheaterMapViewDelegate {
public:
    virtual ~TheaterMapViewDelegate() = default;
    virtual void theaterSelected(const std::shared_ptr<Theater>& theater) = 0;
};

// A small map that cannot be panned or zoomed by the user: a dot per listed theater and, once the
// device's place is known, the device's own dot. It zooms itself to the place in use with every
// theater dot, follows changes of the place in use, and tells its delegate which dot was tapped.
// Main thread only.
class TheaterMapView : public UIView, public MKMapViewDelegate {
public:
    using Theaters = std::vector<std::shared_ptr<Theater>>;

    explicit TheaterMapView(CGRect frame);
    ~TheaterMapView() override;

    // Exactly the theaters this view put on the map; nullopt before the first list (or after nil).
    const std::optional<Theaters>& theaters() const { return theaters_; }
    // Replaces the dots; nil removes them without zooming, a list (even empty) zooms again.
    void setTheaters(std::optional<Theaters> theaters);

    std::shared_ptr<TheaterMapViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<TheaterMapViewDelegate> delegate) { delegate_ = std::move(delegate); }
    const std::shared_ptr<MKMapView>& mapView() const { return mapView_; }

    // Shows the device's dot once the device's place is known (never hides it again).
    void updateShowsUserLocation();
    // Fits the place in use (while it is the device's own place is known) and every dot.
    void updateMapZoom();
    // The square of 2 x max(expansion, 3000) map points around the point.
    static MKMapRect mapPointAsMapRect_withExpansion(MKMapPoint point, double expansion);
    static constexpr double kMinimumExpansion = 3000;
    static constexpr CGFloat kEdgePadding = 17;

    void observeValueForKeyPath_ofObject_change_context(const std::string& keyPath, NSObject* object,
                                                        const Value& change, void* context) override;

    // --- Map delegate ---
    void mapView_didAddAnnotationViews(MKMapView&, const std::vector<std::shared_ptr<MKAnnotationView>>& views) override;
    void mapView_didSelectAnnotationView(MKMapView& map, MKAnnotationView& view) override;
    void mapView_didUpdateUserLocation(MKMapView& map, MKUserLocation& location) override;

private:
    std::shared_ptr<MKMapView> mapView_;
    std::optional<Theaters> theaters_;
    std::weak_ptr<TheaterMapViewDelegate> delegate_;
    std::shared_ptr<LocationDateManager> observed_;
};
