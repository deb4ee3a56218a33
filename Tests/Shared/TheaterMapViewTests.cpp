#include <gtest/gtest.h>

#include <vector>

#include "TheaterMapView.h"
#include "TheaterScreensTestSupport.h"
#include "UIKit/UITouchSynthesizer.h"

namespace {

struct Recorder : TheaterMapViewDelegate {
    std::vector<std::string> selected;
    void theaterSelected(const std::shared_ptr<Theater>& theater) override { selected.push_back(theater->uid()); }
};

MKMapRect square(double latitude, double longitude, double expansion) {
    return TheaterMapView::mapPointAsMapRect_withExpansion(MKMapPointForCoordinate({latitude, longitude}), expansion);
}

}  // namespace

class TheaterMapViewTest : public TheaterScreensTest {
protected:
    void SetUp() override {
        TheaterScreensTest::SetUp();
        map = std::make_shared<TheaterMapView>(CGRectMake(0, 0, 320, 223));
        fixture_->window->addSubview(map);
    }
    void TearDown() override {
        map.reset();
        TheaterScreensTest::TearDown();
    }
    // The rectangle the map shows once its zoom has settled, less the 17-point padding.
    MKMapRect shownLessPadding() {
        CAMediaClock::stepInFrames(0.5);
        const MKMapRect visible = map->mapView()->visibleMapRect();
        const double pad = TheaterMapView::kEdgePadding * map->mapView()->scale();
        return MKMapRectInset(visible, pad, pad);
    }
    static bool contains(const MKMapRect& outer, const MKMapRect& inner) {
        return outer.origin.x <= inner.origin.x + 1e-3 && outer.origin.y <= inner.origin.y + 1e-3 &&
               MKMapRectGetMaxX(outer) >= MKMapRectGetMaxX(inner) - 1e-3 &&
               MKMapRectGetMaxY(outer) >= MKMapRectGetMaxY(inner) - 1e-3;
    }

    std::shared_ptr<TheaterMapView> map;
};

TEST_F(TheaterMapViewTest, ZoomFitsTheDevicesPlaceAndEveryTheaterSquare) {
    // The small square: any expansion under 3000 map points counts as 3000.
    EXPECT_EQ(TheaterMapView::mapPointAsMapRect_withExpansion({100000, 200000}, 10),
              MKMapRectMake(97000, 197000, 6000, 6000));

    deviceAtTown();
    // A theater far from the town (40 km north): the map spans the town's area and the theater's square.
    auto far = theaterAt("Far", kTownLatitude + 0.36, kTownLongitude);
    map->setTheaters(TheaterMapView::Theaters{far});
    const MKMapRect shown = shownLessPadding();
    const double townExpansion = MKMapPointsPerMeterAtLatitude(kTownLatitude) * CLPlacemark::kTownRadiusMeters;
    EXPECT_TRUE(contains(shown, square(kTownLatitude, kTownLongitude, townExpansion)));
    EXPECT_TRUE(contains(shown, square(kTownLatitude + 0.36, kTownLongitude, 3000)));
    // And no more than it needs: the union's height fills the padded height.
    const MKMapRect both = MKMapRectUnion(square(kTownLatitude, kTownLongitude, townExpansion),
                                          square(kTownLatitude + 0.36, kTownLongitude, 3000));
    EXPECT_NEAR(shown.size.height, both.size.height, both.size.height * 1e-6);
    // The device's dot shows once its place is known.
    EXPECT_TRUE(map->mapView()->showsUserLocation());
}

TEST_F(TheaterMapViewTest, NilRemovesTheDotsWithoutZoomingWhileEmptyZoomsToThePlace) {
    searchedPlaceOnly();
    auto a = theaterAt("A", kTownLatitude + 0.01, kTownLongitude), b = theaterAt("B", kTownLatitude - 0.01, kTownLongitude);
    map->setTheaters(TheaterMapView::Theaters{a, b});
    // A searched place with the device's place unknown: only the dots count.
    const MKMapRect shown = shownLessPadding();
    EXPECT_NEAR(shown.size.height,
                MKMapRectUnion(square(kTownLatitude + 0.01, kTownLongitude, 3000),
                               square(kTownLatitude - 0.01, kTownLongitude, 3000))
                    .size.height,
                1);
    EXPECT_FALSE(map->mapView()->showsUserLocation());
    EXPECT_EQ(map->mapView()->annotations().size(), 2u);

    const MKMapRect before = map->mapView()->visibleMapRect();
    map->setTheaters(std::nullopt);
    CAMediaClock::stepInFrames(0.5);
    EXPECT_TRUE(map->mapView()->annotations().empty());
    EXPECT_FALSE(map->theaters().has_value());
    EXPECT_EQ(map->mapView()->visibleMapRect(), before);

    // Empty, with no dot to show: the map goes to the searched place, not left where it was (which
    // could be a whole region away), and no farther out than the place's area.
    const double townExpansion = MKMapPointsPerMeterAtLatitude(kTownLatitude) * CLPlacemark::kTownRadiusMeters;
    const MKMapRect townArea = square(kTownLatitude, kTownLongitude, townExpansion);
    map->mapView()->setVisibleMapRect_edgePadding_animated(MKMapRectWorld, UIEdgeInsets{}, false);
    map->setTheaters(TheaterMapView::Theaters{});
    const MKMapRect searched = shownLessPadding();
    EXPECT_TRUE(contains(searched, townArea));
    EXPECT_LT(searched.size.width, townArea.size.width * 3);
    // Empty with the device's place: the map goes to the town.
    deviceAtTown();
    map->setTheaters(TheaterMapView::Theaters{});
    const MKMapRect town = shownLessPadding();
    EXPECT_TRUE(contains(town, townArea));
    EXPECT_NE(town, before);

    // With no place at all and no dot, the null rectangle leaves the map alone.
    manager_->setPlacemark(nullptr);
    const MKMapRect placeless = map->mapView()->visibleMapRect();
    map->setTheaters(TheaterMapView::Theaters{});
    CAMediaClock::stepInFrames(0.5);
    EXPECT_EQ(map->mapView()->visibleMapRect(), placeless);
}

TEST_F(TheaterMapViewTest, ATappedDotTellsTheDelegateOnceAndStaysUnselected) {
    deviceAtTown();
    auto recorder = std::make_shared<Recorder>();
    map->setDelegate(recorder);
    auto rialto = theaterAt("Rialto", kTownLatitude + 0.02, kTownLongitude + 0.02);
    map->setTheaters(TheaterMapView::Theaters{rialto, theaterAt("Bijou", kTownLatitude - 0.02, kTownLongitude - 0.02)});
    CAMediaClock::stepInFrames(0.5);
    fixture_->window->layoutIfNeeded();
    // Every theater dot carries the dot image and no callout.
    auto view = map->mapView()->viewForAnnotation(rialto.get());
    ASSERT_NE(view, nullptr);
    EXPECT_NE(view->image(), nullptr);
    EXPECT_FALSE(view->canShowCallout());

    UITouchSynthesizer touch(fixture_->window);
    // Not a pan: a drag on the small map leaves it where it is.
    const MKMapRect before = map->mapView()->visibleMapRect();
    touch.dragFrom({160, 100}, {220, 160}, 8, 0.2);
    EXPECT_EQ(map->mapView()->visibleMapRect(), before);

    touch.tap(map->mapView()->convertCoordinate_toPointToView(rialto->coordinate(), nullptr));
    CAMediaClock::stepInFrames(0.5);
    EXPECT_EQ(recorder->selected, std::vector<std::string>{"Rialto"});
    EXPECT_TRUE(map->mapView()->selectedAnnotations().empty());
    // The device's own dot does nothing.
    runMainLoopTurns();
    if (auto dot = map->mapView()->viewForAnnotation(map->mapView()->userLocation().get())) {
        EXPECT_FALSE(dot->canShowCallout());
        map->mapView()->selectAnnotation_animated(map->mapView()->userLocation().get(), false);
        EXPECT_EQ(recorder->selected.size(), 1u);
    }
}
