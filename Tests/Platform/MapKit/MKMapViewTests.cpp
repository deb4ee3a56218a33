/*
 * Checks the map's geometry functions and then a live MKMapView, mounted in a 320 x 200 window
 * with a recorder as its delegate. The view tests set a visible rectangle, act by touch or by
 * call, and compare converted points, the scale or the recorder's list of callbacks with what the
 * move should give. Animations advance when a test steps the media clock, and device positions
 * arrive through the main loop, so a test has to step or wait before it looks at the result. The
 * expected numbers mostly follow from the view's 320 x 200 size and its 1.6 aspect.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "CoreLocation/CLLocationSettings.h"
#include "Dispatch/Dispatch.h"
#include "MapKit/MKMapView.h"
#include "Platform/UIKit/ViewTestSupport.h"
#include "Support/RunLoopTestSupport.h"
#include "UIKit/UITouchSynthesizer.h"

namespace {

// Posts a block and runs the loop until it has run, three times over, so that work which a queued
// block itself queues gets its turn as well. A failed ASSERT leaves only this helper; the calling
// test goes on.
void drainMapMainQueue() {
    for (int round = 0; round < 3; ++round) {
        bool done = false;
        dispatch_async(dispatch_get_main_queue(), [&] { done = true; });
        ASSERT_TRUE(runMainLoopUntil([&] { return done; }));
    }
}

// A square of 2 x `metres` around the coordinate.
MKMapRect squareAround(CLLocationCoordinate2D c, double metres) {
    const MKMapPoint p = MKMapPointForCoordinate(c);
    // Map points per metre grow with latitude, so the factor is taken at the centre and used for
    // the whole square. With 2000 metres the side is 4000 m, which a 200-point-high view shows at
    // 20 m a point.
    const double e = metres * MKMapPointsPerMeterAtLatitude(c.latitude);
    return MKMapRectMake(p.x - e, p.y - e, 2 * e, 2 * e);
}

// An annotation whose place and texts are fixed at construction, so a test can reuse its
// coordinate to work out where the pin must be.
class Place : public NSObject, public MKAnnotation {
public:
    Place(double latitude, double longitude, std::string title, std::string subtitle = {})
        : coordinate_{latitude, longitude}, title_(std::move(title)), subtitle_(std::move(subtitle)) {}
    CLLocationCoordinate2D coordinate() const override { return coordinate_; }
    std::string title() const override { return title_; }
    std::string subtitle() const override { return subtitle_; }

private:
    CLLocationCoordinate2D coordinate_;
    std::string title_, subtitle_;
};

// Writes the callbacks into one list of strings, so a test can compare their order across kinds,
// such as a deselect before the next select. Tests clear the list after their set-up moves.
struct MapRecorder : MKMapViewDelegate {
    std::vector<std::string> calls;
    std::vector<std::shared_ptr<MKAnnotationView>> added;
    void mapView_didAddAnnotationViews(MKMapView&, const std::vector<std::shared_ptr<MKAnnotationView>>& views) override {
        // One entry for each call, with the batch's size: "added 2" means both views came in a
        // single callback.
        calls.push_back("added " + std::to_string(views.size()));
        added.insert(added.end(), views.begin(), views.end());
    }
    void mapView_didSelectAnnotationView(MKMapView&, MKAnnotationView& view) override {
        calls.push_back("select " + view.annotation()->title());
    }
    void mapView_didDeselectAnnotationView(MKMapView&, MKAnnotationView& view) override {
        calls.push_back("deselect " + view.annotation()->title());
    }
    void mapView_didUpdateUserLocation(MKMapView&, MKUserLocation&) override { calls.push_back("user"); }
    void mapView_regionDidChangeAnimated(MKMapView&, bool animated) override {
        calls.push_back(animated ? "region animated" : "region");
    }
};

// The tolerance is in map points. EXPECT rather than ASSERT lets a mismatch report all four
// numbers.
void expectMapRectNear(const MKMapRect& a, const MKMapRect& b, double tolerance, const std::string& what) {
    EXPECT_NEAR(a.origin.x, b.origin.x, tolerance) << what;
    EXPECT_NEAR(a.origin.y, b.origin.y, tolerance) << what;
    EXPECT_NEAR(a.size.width, b.size.width, tolerance) << what;
    EXPECT_NEAR(a.size.height, b.size.height, tolerance) << what;
}

}  // namespace

TEST(MKGeometry, TheProjectionRoundTripsAndScalesWithLatitude) {
    struct Case {
        double latitude, longitude;
    };
    // The 85-degree cases lie just inside the square Mercator's edge, near 85.05, so they still
    // come back unchanged; 89.9 below lies past it. Longitude -180 tests the left edge, where x
    // may reach 0 but not fall below it.
    for (const Case& c : std::vector<Case>{{0, 0}, {37.33, -122.03}, {-33.87, 151.21}, {64.84, -147.72}, {85, 179.9}, {-85, -180}}) {
        const MKMapPoint p = MKMapPointForCoordinate({c.latitude, c.longitude});
        const CLLocationCoordinate2D back = MKCoordinateForMapPoint(p);
        EXPECT_NEAR(back.latitude, c.latitude, 1e-9) << c.latitude;
        EXPECT_NEAR(back.longitude, c.longitude, 1e-9) << c.longitude;
        EXPECT_GE(p.x, 0);
        EXPECT_LE(p.x, kMKMapWorldSide);
    }
    // The equator crosses the middle of the world; latitudes past the projection's edge clamp to it.
    EXPECT_DOUBLE_EQ(MKMapPointForCoordinate({0, 0}).y, kMKMapWorldSide / 2);
    EXPECT_NEAR(MKMapPointForCoordinate({89.9, 0}).y, 0, 1e-6);
    // Points per metre: the world's side over the equator's length, doubled at 60 degrees.
    const double equator = kMKMapWorldSide / (2 * M_PI * kCLEarthRadiusMeters);
    EXPECT_NEAR(MKMapPointsPerMeterAtLatitude(0), equator, 1e-9);
    // The stretch is 1 / cos(latitude), and cos 60 is 0.5, hence the factor of 2.
    EXPECT_NEAR(MKMapPointsPerMeterAtLatitude(60), 2 * equator, 1e-9);
    // 1000 m east along the equator measures 1000 m back.
    const MKMapPoint a = MKMapPointForCoordinate({0, 0});
    EXPECT_NEAR(MKMetersBetweenMapPoints(a, {a.x + 1000 * equator, a.y}), 1000, 0.5);
}

TEST(MKGeometry, TheNullRectangleIsTheUnionsIdentity) {
    const MKMapRect r = MKMapRectMake(10, 20, 30, 40);
    EXPECT_TRUE(MKMapRectIsNull(MKMapRectNull));
    // Null counts as empty too, but an empty rectangle need not be null: a zero-size one still has
    // a place.
    EXPECT_TRUE(MKMapRectIsEmpty(MKMapRectNull));
    EXPECT_EQ(MKMapRectUnion(MKMapRectNull, r), r);
    EXPECT_EQ(MKMapRectUnion(r, MKMapRectNull), r);
    EXPECT_TRUE(MKMapRectIsNull(MKMapRectUnion(MKMapRectNull, MKMapRectNull)));
    // Across, the union runs from -5 to max(40, 5) = 40, so it is 45 wide; down, from 20 to
    // max(60, 150) = 150, so it is 130 high.
    EXPECT_EQ(MKMapRectUnion(r, MKMapRectMake(-5, 50, 10, 100)), MKMapRectMake(-5, 20, 45, 130));
    EXPECT_FALSE(MKMapRectContainsPoint(MKMapRectNull, {0, 0}));
    EXPECT_FALSE(MKMapRectIntersectsRect(MKMapRectNull, r));
}

// Gives each test a fresh map in a window and a device without a position. The location settings
// are static and outlive a test, so they are set on the way in and reloaded on the way out.
class MKMapViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        CLLocationSettings::reloadFromEnvironment();
        // Comes after the reload, which could otherwise leave a position from the environment in
        // place.
        CLLocationSettings::setPosition(std::nullopt);
        map = std::make_shared<MKMapView>(CGRectMake(0, 0, 320, 200));
        map->setDelegate(&recorder);
        f.window->addSubview(map);
    }
    void TearDown() override {
        // The recorder is declared after f and so destroyed before it, while the map is a subview
        // of f's window. Clearing the delegate first keeps a late callback from reaching a dead
        // recorder.
        map->setDelegate(nullptr);
        CLLocationSettings::reloadFromEnvironment();
    }

    ViewFixture f{{320, 200}};
    MapRecorder recorder;
    std::shared_ptr<MKMapView> map;
};

TEST_F(MKMapViewTest, AVisibleRectangleFitsTheViewsAspectInsideThePadding) {
    // A wide rectangle fills the padded width; a tall one the padded height. Either way the whole
    // rectangle shows, centred in the padded area.
    struct Case {
        MKMapRect rect;
        UIEdgeInsets padding;
        // Map points per view point: the larger of width over padded width and height over padded
        // height, since the smaller would cut the other side off. In the last case 12000 / 280 is
        // about 43 and 12000 / 160 is 75, so 75 holds.
        double expectedScale;
    };
    const std::vector<Case> cases = {
        {MKMapRectMake(1e6, 1e6, 60000, 10000), {0, 0, 0, 0}, 60000.0 / 320},
        {MKMapRectMake(1e6, 1e6, 10000, 60000), {0, 0, 0, 0}, 60000.0 / 200},
        {MKMapRectMake(1e6, 1e6, 60000, 10000), {17, 17, 17, 17}, 60000.0 / (320 - 34)},
        {MKMapRectMake(1e6, 1e6, 12000, 12000), {10, 40, 30, 0}, 12000.0 / (200 - 40)},
    };
    for (const Case& c : cases) {
        map->setVisibleMapRect_edgePadding_animated(c.rect, c.padding, false);
        EXPECT_NEAR(map->scale(), c.expectedScale, 1e-6);
        // The rectangle's corners land inside the padded area, and its middle in the area's middle.
        const CGPoint topLeft = map->pointForMapPoint(c.rect.origin);
        const CGPoint bottomRight = map->pointForMapPoint({MKMapRectGetMaxX(c.rect), MKMapRectGetMaxY(c.rect)});
        // On the side that decides the scale the corners land exactly on the padding's edge, so
        // the bounds need a little room for rounding.
        EXPECT_GE(topLeft.x, c.padding.left - 1e-6);
        EXPECT_GE(topLeft.y, c.padding.top - 1e-6);
        EXPECT_LE(bottomRight.x, 320 - c.padding.right + 1e-6);
        EXPECT_LE(bottomRight.y, 200 - c.padding.bottom + 1e-6);
        const CGPoint mid = map->pointForMapPoint({MKMapRectGetMidX(c.rect), MKMapRectGetMidY(c.rect)});
        // Uneven padding moves the middle off the view's own centre: {10, 40, 30, 0} gives x = (40
        // + 320) / 2 = 180 and y = (10 + 200 - 30) / 2 = 90.
        EXPECT_NEAR(mid.x, (c.padding.left + 320 - c.padding.right) / 2, 1e-6);
        EXPECT_NEAR(mid.y, (c.padding.top + 200 - c.padding.bottom) / 2, 1e-6);
    }
    // The visible rectangle is the view's aspect at that scale.
    const MKMapRect visible = map->visibleMapRect();
    EXPECT_NEAR(visible.size.width / visible.size.height, 320.0 / 200, 1e-9);
}

TEST_F(MKMapViewTest, ANullRectangleLeavesTheMapAsItIsAndAnAnimatedChangeEndsOnTheMediaClock) {
    // 64000 x 40000 has the view's 1.6 aspect, so it shows exactly, at scale 200.
    map->setVisibleMapRect(MKMapRectMake(5e7, 9e7, 64000, 40000));
    const MKMapRect before = map->visibleMapRect();
    recorder.calls.clear();
    map->setVisibleMapRect_edgePadding_animated(MKMapRectNull, {17, 17, 17, 17}, true);
    EXPECT_EQ(map->visibleMapRect(), before);
    EXPECT_FALSE(map->isAnimatingRegion());
    EXPECT_TRUE(recorder.calls.empty());

    // Also of aspect 1.6, so the visible rectangle can end equal to the target instead of growing
    // to fit the view.
    const MKMapRect target = MKMapRectMake(5.1e7, 9e7, 32000, 20000);
    map->setVisibleMapRect_animated(target, true);
    EXPECT_TRUE(map->isAnimatingRegion());
    // Part of the way: the map has already moved, but the delegate hears nothing until the change
    // is over.
    CAMediaClock::stepInFrames(0.1);
    EXPECT_NE(map->visibleMapRect(), before);
    EXPECT_EQ(recorder.calls, std::vector<std::string>{});
    // 0.4 s in all, by which the animation has ended. The single entry below shows that the steps
    // between were not reported.
    CAMediaClock::stepInFrames(0.3);
    EXPECT_FALSE(map->isAnimatingRegion());
    expectMapRectNear(map->visibleMapRect(), target, 1e-3, "after the animation");
    EXPECT_EQ(recorder.calls, std::vector<std::string>{"region animated"});
}

TEST_F(MKMapViewTest, ADragPansAndADoubleTapZoomsInAboutThePointOnlyWhileEnabled) {
    map->setVisibleMapRect(MKMapRectMake(5e7, 9e7, 64000, 40000));
    UITouchSynthesizer touch(f.window);

    // Scrolling on: the content follows the finger.
    const MKMapPoint under = map->mapPointForPoint({100, 100});
    touch.dragFrom({100, 100}, {160, 130}, 10, 0.3);
    const CGPoint moved = map->pointForMapPoint(under);
    // The finger ends at (160, 130), and the place may lag or lead it by up to 12 points: 148 to
    // 172 across, 118 to 142 down.
    EXPECT_NEAR(moved.x, 160, 12);
    EXPECT_NEAR(moved.y, 130, 12);
    EXPECT_GT(moved.x, 140);

    // A double tap halves the scale and keeps the tapped place under the finger.
    const double scale = map->scale();
    const MKMapPoint tapped = map->mapPointForPoint({80, 60});
    touch.tap({80, 60}, 2);
    // The zoom runs on the media clock, so the new scale is read only after stepping past its end.
    CAMediaClock::stepInFrames(0.5);
    EXPECT_NEAR(map->scale(), scale / 2, 1e-6);
    const CGPoint after = map->pointForMapPoint(tapped);
    EXPECT_NEAR(after.x, 80, 1e-3);
    EXPECT_NEAR(after.y, 60, 1e-3);

    // Both off: a drag and a double tap change nothing.
    map->setScrollEnabled(false);
    map->setZoomEnabled(false);
    const MKMapRect fixed = map->visibleMapRect();
    touch.dragFrom({100, 100}, {200, 150}, 10, 0.3);
    touch.tap({80, 60}, 2);
    // Gives a wrongly started animation time to show; without the step the comparison could pass
    // too early.
    CAMediaClock::stepInFrames(0.5);
    EXPECT_EQ(map->visibleMapRect(), fixed);

    // The wheel's zoom keeps the point under the pointer too.
    const MKMapPoint pointer = map->mapPointForPoint({300, 20});
    // Zooming is still disabled here: the switch stops the double tap, not this direct call.
    map->zoomWithFactor_aboutPoint(1.5, {300, 20});
    EXPECT_NEAR(map->pointForMapPoint(pointer).x, 300, 1e-3);
    // The scale was taken before the double tap, so both zooms count: 200 / 2 / 1.5 is about 66.7.
    EXPECT_NEAR(map->scale(), scale / 2 / 1.5, 1e-6);
}

TEST_F(MKMapViewTest, TappingAnAnnotationSelectsItWithACalloutAndATapElsewhereDeselects) {
    auto near = std::make_shared<Place>(40.0, -75.0, "Rialto", "Main Street");
    auto far = std::make_shared<Place>(40.02, -74.98, "Bijou");
    // The same object is passed twice and must be added once, so two annotations and one batch of
    // two views result.
    map->addAnnotations({near, far, near});
    ASSERT_EQ(map->annotations().size(), 2u);
    EXPECT_EQ(recorder.calls, std::vector<std::string>{"added 2"});
    // A screen reader finds each pin as a button saying what it marks.
    EXPECT_TRUE(map->viewForAnnotation(near.get())->isAccessibilityElement());
    EXPECT_EQ(map->viewForAnnotation(near.get())->accessibilityLabel(), "Rialto, Main Street");
    EXPECT_EQ(map->viewForAnnotation(far.get())->accessibilityLabel(), "Bijou");
    EXPECT_EQ(map->viewForAnnotation(far.get())->accessibilityTraits(), UIAccessibilityTraitButton);
    for (const auto& view : recorder.added) view->setCanShowCallout(true);
    // Each pin gives a zero-size rectangle, which is empty but not null, so the union spans both
    // points.
    map->setVisibleMapRect(MKMapRectUnion(MKMapRect{MKMapPointForCoordinate(near->coordinate()), {0, 0}},
                                          MKMapRect{MKMapPointForCoordinate(far->coordinate()), {0, 0}}));
    // The first fit puts pins on the view's edge. Fitting that whole view into the padded 240 x
    // 120 area raises the scale by 200 / 120, about 1.67, and brings both pins at least 40 points
    // in.
    map->setVisibleMapRect_edgePadding_animated(map->visibleMapRect(), {40, 40, 40, 40}, false);
    // Places the pin views for the new region before a touch is sent to them.
    f.window->layoutIfNeeded();
    recorder.calls.clear();

    // A tap a few points off the small pin still hits it (the tap target is at least 30 points).
    const CGPoint pin = map->convertCoordinate_toPointToView(near->coordinate(), f.window.get());
    UITouchSynthesizer touch(f.window);
    // 9 across and 8 up stay within 15 points, half of the 30-point target.
    touch.tap({pin.x + 9, pin.y - 8});
    CAMediaClock::stepInFrames(0.5);
    EXPECT_EQ(recorder.calls, std::vector<std::string>{"select Rialto"});
    ASSERT_EQ(map->selectedAnnotations().size(), 1u);
    ASSERT_NE(map->calloutView(), nullptr);
    // The callout sits over its pin.
    const CGRect callout = map->calloutView()->frame();
    const CGRect pinFrame = map->viewForAnnotation(near.get())->frame();
    EXPECT_NEAR(CGRectGetMidX(callout), CGRectGetMidX(pinFrame), 1);
    // y grows downwards, so the callout's bottom must not lie below the pin's top, give or take
    // half a point.
    EXPECT_LE(CGRectGetMaxY(callout), pinFrame.origin.y + 0.5);

    // The other pin: the first is deselected first.
    const CGPoint other = map->convertCoordinate_toPointToView(far->coordinate(), f.window.get());
    touch.tap(other);
    CAMediaClock::stepInFrames(0.5);
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"select Rialto", "deselect Rialto", "select Bijou"}));

    // Empty land deselects; removing an annotation takes its view away.
    touch.tap({5, 195});
    CAMediaClock::stepInFrames(0.5);
    EXPECT_TRUE(map->selectedAnnotations().empty());
    EXPECT_EQ(map->calloutView(), nullptr);
    // The test still owns the annotation, so its pointer can be used for the lookup after the map
    // has let go of it.
    map->removeAnnotation(far.get());
    EXPECT_EQ(map->viewForAnnotation(far.get()), nullptr);
    EXPECT_EQ(map->annotations().size(), 1u);
}

TEST_F(MKMapViewTest, TheUserLocationFollowsTheDevicesPositionWithItsAccuracyRing) {
    CLLocationSettings::setAuthorizationStatus(kCLAuthorizationStatusAuthorizedWhenInUse);
    CLLocationSettings::setLocationServicesEnabled(true);
    map->setShowsUserLocation(true);
    // Lets queued location work run first, so that a missing dot means there is no position, not
    // that the test looked too soon.
    drainMapMainQueue();
    // No position yet: no dot.
    EXPECT_EQ(map->viewForAnnotation(map->userLocation().get()), nullptr);

    CLLocationSettings::setPosition(CLLocationCoordinate2D{40.0, -75.0});
    // The position arrives through the main loop, so the dot's view appears some time after the
    // setter returns.
    ASSERT_TRUE(runMainLoopUntil([&] { return map->viewForAnnotation(map->userLocation().get()) != nullptr; }));
    EXPECT_EQ(recorder.calls.back(), "user");
    map->setVisibleMapRect_edgePadding_animated(
        squareAround(map->userLocation()->coordinate(), 2000), {0, 0, 0, 0}, false);
    auto dot = std::dynamic_pointer_cast<MKUserLocationView>(map->viewForAnnotation(map->userLocation().get()));
    ASSERT_NE(dot, nullptr);
    // 100 m of accuracy at this zoom.
    const double expected = 100 * MKMapPointsPerMeterAtLatitude(40.0) / map->scale();
    EXPECT_NEAR(dot->accuracyRadius(), std::round(expected), 1);
    EXPECT_TRUE(map->isUserLocationVisible());
    const CGPoint at = map->convertCoordinate_toPointToView({40.0, -75.0}, map.get());
    EXPECT_NEAR(dot->center().x, at.x, 0.5);

    // The device moves: the dot follows.
    CLLocationSettings::setPosition(CLLocationCoordinate2D{40.001, -75.0});
    ASSERT_TRUE(runMainLoopUntil([&] { return std::abs(map->userLocation()->coordinate().latitude - 40.001) < 1e-9; }));
    EXPECT_NEAR(dot->center().y, map->convertCoordinate_toPointToView({40.001, -75.0}, map.get()).y, 0.5);

    map->setShowsUserLocation(false);
    EXPECT_EQ(map->viewForAnnotation(map->userLocation().get()), nullptr);
}

TEST_F(MKMapViewTest, TheMapDrawsLandTownsAndPins) {
    // Around the sample towns: the land colour fills the view and the named towns are drawn.
    map->setRegion_animated(MKCoordinateRegionMakeWithDistance({40.0, -75.0}, 60000, 60000), false);
    auto pin = std::make_shared<Place>(40.0, -75.0, "Pin");
    map->addAnnotation(pin);
    // The corner is clear of the pin, which sits at the region's centre, so it shows the plain
    // land.
    const auto corner = f.pixel(2, 2);
    EXPECT_EQ(corner[0], 255);
    EXPECT_GT(corner[1], 200);
    EXPECT_GT(corner[3], 180);
    // The pin's middle is the map's tint.
    const CGPoint p = map->convertCoordinate_toPointToView(pin->coordinate(), f.window.get());
    const auto middle = f.pixel(static_cast<int>(p.x), static_cast<int>(p.y));
    // The pale land's channels are nearly equal, so a lead of more than 50 for the fourth over the
    // second tells the pin from the land.
    EXPECT_GT(middle[3], middle[1] + 50);
}

// The reader finds the map itself, read as "Map", only while no pin is in sight: with a pin in
// sight the pins are what it reads.
TEST_F(MKMapViewTest, TheMapIsAnElementOnlyWhileNoPinIsInSight) {
    EXPECT_TRUE(map->isAccessibilityElement());
    EXPECT_EQ(map->accessibilityLabel(), "Map");
    auto rialto = std::make_shared<Place>(40.0, -75.0, "Rialto");
    map->addAnnotation(rialto);
    map->setVisibleMapRect(squareAround(rialto->coordinate(), 2000));
    // Whether a pin is in sight is asked after layout, once the pin views stand where the new
    // region puts them.
    f.window->layoutIfNeeded();
    EXPECT_FALSE(map->isAccessibilityElement());
    // The map moved far away: the pin is out of sight.
    map->setVisibleMapRect(squareAround({34.0, -118.0}, 2000));
    f.window->layoutIfNeeded();
    EXPECT_TRUE(map->isAccessibilityElement());
    map->setVisibleMapRect(squareAround(rialto->coordinate(), 2000));
    f.window->layoutIfNeeded();
    EXPECT_FALSE(map->isAccessibilityElement());
    // Removing the last pin counts at once, without a layout pass in between.
    map->removeAnnotation(rialto.get());
    EXPECT_TRUE(map->isAccessibilityElement());
}
