// The drawn map as the theater lists show it: 320 x 223 points at scale 2, 300 towns of the
// gazetteer inside the view (dots and the labels that fit) and 50 theater pins, panned a little
// every frame, beside the same view drawing its pins only (towns off). The goal is the full map
// within 3x of the pins alone.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "CoreLocation/CLGazetteer.h"
#include "MapKit/MKMapView.h"
#include "QuartzCore/CAMediaClock.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UIWindow.h"

namespace {

constexpr double kLatitude = 37.6, kLongitude = -121.9;

class Pin : public NSObject, public MKAnnotation {
public:
    explicit Pin(CLLocationCoordinate2D c) : c_(c) {}
    CLLocationCoordinate2D coordinate() const override { return c_; }

private:
    CLLocationCoordinate2D c_;
};

// 300 towns on a 20 x 15 grid over about 0.5 x 0.35 degrees around the centre.
std::shared_ptr<CLGazetteer> denseGazetteer() {
    std::string text;
    char line[160];
    for (int i = 0; i < 300; ++i) {
        std::snprintf(line, sizeof line, "Town %d,County,CA,%05d,%.5f,%.5f\n", i, 90000 + i,
                      kLatitude - 0.175 + (i / 20) * 0.025, kLongitude - 0.25 + (i % 20) * 0.025);
        text += line;
    }
    return CLGazetteer::parse(text);
}

void renderMap(benchmark::State& state, bool towns) {
    CAMediaClock::setFrozen(true);
    UIScreen::mainScreen()->setScale(2);
    CLGazetteer::setShared(denseGazetteer());
    auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 320, 223));
    window->makeKeyAndVisible();
    auto map = std::make_shared<MKMapView>(CGRectMake(0, 0, 320, 223));
    map->setShowsPointsOfInterest(towns);
    window->addSubview(map);
    for (int i = 0; i < 50; ++i)
        map->addAnnotation(std::make_shared<Pin>(CLLocationCoordinate2D{kLatitude - 0.15 + (i / 10) * 0.06, kLongitude - 0.2 + (i % 10) * 0.04}));
    map->setRegion_animated({{kLatitude, kLongitude}, {0.4, 0.55}}, false);
    const CLLocationCoordinate2D centre = map->centerCoordinate();
    int frame = 0;
    for (auto _ : state) {
        // A pan of a few points, as a drag moves it between frames.
        const double dx = (++frame % 2 == 0 ? 0.004 : -0.004);
        map->setCenterCoordinate_animated({centre.latitude, centre.longitude + dx}, false);
        benchmark::DoNotOptimize(window->renderIfNeeded());
    }
    window.reset();
    CLGazetteer::setShared(nullptr);
    CAMediaClock::setFrozen(false);
}

void BM_MapWithTownsAndPins(benchmark::State& state) { renderMap(state, true); }
void BM_MapPinsOnly(benchmark::State& state) { renderMap(state, false); }

BENCHMARK(BM_MapPinsOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapWithTownsAndPins)->Unit(benchmark::kMillisecond);

}  // namespace
