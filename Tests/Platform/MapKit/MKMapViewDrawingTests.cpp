// The drawn map, pixel for pixel: a reference picture of towns, labels, pins and the scale bar,
// and a panned map drawing exactly what a map opened at the same place draws.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CoreGraphics/CGContext.h"
#include "CoreLocation/CLGazetteer.h"
#include "MapKit/MKMapView.h"
#include "Platform/UIKit/ViewTestSupport.h"
#include "UIKit/UIImage.h"

namespace {

class DrawnPin : public NSObject, public MKAnnotation {
public:
    explicit DrawnPin(CLLocationCoordinate2D c) : c_(c) {}
    CLLocationCoordinate2D coordinate() const override { return c_; }

private:
    CLLocationCoordinate2D c_;
};

constexpr CLLocationCoordinate2D kDrawnCentre{37.6, -121.9};

// Names with descenders, capitals that overhang, a long name, an accent, crowded neighbours whose
// labels must give way, and towns at the right edge whose names go to the left of their points.
std::shared_ptr<CLGazetteer> drawnTownsGazetteer(const std::string& suffix = "") {
    struct Town {
        const char* name;
        double dLatitude, dLongitude;
    };
    const std::vector<Town> towns = {
        {"Jackson", 0.00, 0.00},       {"Wyoming", 0.004, 0.01},   {"Pleasanton", -0.03, -0.05},
        {"Livermore", 0.05, 0.06},     {"San José", -0.06, 0.03},  {"Walnut Creek", 0.08, -0.10},
        {"Fairfield", -0.09, -0.12},   {"Ojai", 0.02, -0.16},      {"Big Yellow Gap", -0.10, 0.09},
        {"Quay", 0.12, 0.02},          {"Tiny", 0.121, 0.025},     {"Edge East", 0.03, 0.205},
        {"Edgeward", -0.05, 0.195},    {"Far Away", 0.5, 0.5},     {"Glyph", -0.13, -0.02},
    };
    std::string text;
    int code = 96000;
    for (const Town& t : towns) {
        char line[200];
        std::snprintf(line, sizeof line, "%s%s,County,CA,%05d,%.5f,%.5f\n", t.name, suffix.c_str(), code++,
                      kDrawnCentre.latitude + t.dLatitude, kDrawnCentre.longitude + t.dLongitude);
        text += line;
    }
    return CLGazetteer::parse(text);
}

// A map of the theater lists' size at the screen's scale around the centre, with two pins.
std::shared_ptr<MKMapView> drawnMap(UIWindow& window) {
    auto map = std::make_shared<MKMapView>(CGRectMake(0, 0, 320, 223));
    window.addSubview(map);
    map->addAnnotation(std::make_shared<DrawnPin>(CLLocationCoordinate2D{37.61, -121.93}));
    map->addAnnotation(std::make_shared<DrawnPin>(CLLocationCoordinate2D{37.56, -121.85}));
    map->setRegion_animated({kDrawnCentre, {0.3, 0.45}}, false);
    return map;
}

// The window's pixels as A, R, G, B rows.
std::vector<uint8_t> windowPixels(UIWindow& window) {
    const CGContextRef& c = window.renderIfNeeded();
    std::vector<uint8_t> out;
    out.reserve(c->width() * c->height() * 4);
    for (size_t y = 0; y < c->height(); ++y) {
        const uint8_t* row = c->data() + y * c->bytesPerRow();
        for (size_t x = 0; x < c->width(); ++x) {
            const uint8_t* p = row + x * 4;
            out.insert(out.end(), {p[3], p[2], p[1], p[0]});
        }
    }
    return out;
}

// A picture's pixels as A, R, G, B rows, drawn into a bitmap of its own size.
std::vector<uint8_t> picturePixels(const std::shared_ptr<UIImage>& image) {
    const CGImageRef& cg = image->CGImage();
    const size_t w = cg->width(), h = cg->height();
    std::vector<uint8_t> bytes(w * h * 4);
    auto c = CGBitmapContextCreate(bytes.data(), w, h, 8, w * 4, CGColorSpaceCreateDeviceRGB(),
                                   kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
    CGContextDrawImage(c, CGRectMake(0, 0, static_cast<CGFloat>(w), static_cast<CGFloat>(h)), cg);
    std::vector<uint8_t> out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); i += 4) out.insert(out.end(), {bytes[i + 3], bytes[i + 2], bytes[i + 1], bytes[i]});
    return out;
}

// How many pixels differ by more than `tolerance` in some channel.
size_t differingPixels(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int tolerance) {
    size_t count = 0;
    for (size_t i = 0; i + 3 < std::min(a.size(), b.size()); i += 4)
        for (int k = 0; k < 4; ++k)
            if (std::abs(a[i + k] - b[i + k]) > tolerance) {
                ++count;
                break;
            }
    return count;
}

class MKMapViewDrawingTest : public ::testing::Test {
protected:
    void SetUp() override { CLGazetteer::setShared(drawnTownsGazetteer()); }
    void TearDown() override { CLGazetteer::setShared(nullptr); }
};

}  // namespace

TEST_F(MKMapViewDrawingTest, TheTownsMapMatchesItsReferencePicture) {
    const std::string golden = std::string(MB_TEST_DATA_DIR) + "/Map/towns_map@2x.png";
    // Drawn once at another scale first, so that nothing kept from that drawing can leak into the
    // picture at the screen's scale.
    {
        ViewFixture once{{320, 223}, 1};
        drawnMap(*once.window);
        once.window->renderIfNeeded();
    }
    ViewFixture f{{320, 223}, 2};
    drawnMap(*f.window);
    f.window->renderIfNeeded();
    if (std::getenv("MB_WRITE_GOLDEN")) {
        auto png = UIImagePNGRepresentation(f.window->renderToImage());
        ASSERT_TRUE(png);
        std::ofstream(golden, std::ios::binary).write(reinterpret_cast<const char*>(png->data()),
                                                     static_cast<std::streamsize>(png->size()));
    }
    auto reference = UIImage::imageWithContentsOfFile(golden);
    ASSERT_TRUE(reference) << golden;
    const auto drawn = windowPixels(*f.window);
    const auto expected = picturePixels(reference);
    ASSERT_EQ(drawn.size(), expected.size());
    // Text composed from a kept picture may round a channel differently by a step; nothing more.
    EXPECT_EQ(differingPixels(drawn, expected, 2), 0u);
}

TEST_F(MKMapViewDrawingTest, APannedMapDrawsWhatAMapOpenedThereDraws) {
    ViewFixture f{{320, 223}, 2};
    auto panned = drawnMap(*f.window);
    const double scale = panned->scale();
    auto sameAsFresh = [&](const std::string& what) {
        const auto seen = windowPixels(*f.window);
        const MKMapPoint centre = panned->mapPointForPoint({160, 111.5});
        panned->removeFromSuperview();
        auto fresh = drawnMap(*f.window);
        fresh->setVisibleMapRect(MKMapRectMake(centre.x - 160 * scale, centre.y - 111.5 * scale, 320 * scale, 223 * scale));
        const auto expected = windowPixels(*f.window);
        fresh->removeFromSuperview();
        f.window->addSubview(panned);
        EXPECT_EQ(differingPixels(seen, expected, 0), 0u) << what;
        return seen;
    };
    // Pans by whole, half and odd fractions of a point, so labels round to other pixels, towns
    // enter and leave the view and names near the right edge change sides.
    const CLLocationCoordinate2D start = panned->centerCoordinate();
    for (const double dx : {0.0, 0.0031, -0.0472, 0.0817, 0.1333, -0.0009}) {
        panned->setCenterCoordinate_animated({start.latitude + dx / 3, start.longitude + dx}, false);
        sameAsFresh("pan " + std::to_string(dx));
    }
    // Another list of towns at the same places: the new names are drawn.
    const auto before = sameAsFresh("before the new list");
    CLGazetteer::setShared(drawnTownsGazetteer(" Two"));
    panned->setNeedsDisplay();
    const auto after = sameAsFresh("after the new list");
    EXPECT_GT(differingPixels(before, after, 0), 100u);
}

// A pin never lies over a name: the name goes to a side of its dot the pins leave free, or a
// little past them; with every side taken another town's name shows.
TEST_F(MKMapViewDrawingTest, NamesGoWherePinsLeaveThemRoom) {
    // Small, as a theater page's map is: two towns, one low in the middle, one near the top.
    ViewFixture f{{200, 100}, 2};
    auto map = std::make_shared<MKMapView>(CGRectMake(0, 0, 200, 100));
    f.window->addSubview(map);
    map->setRegion_animated({kDrawnCentre, {0.05, 0.05}}, false);
    const CGPoint town{100, 70}, oak{100, 20};
    const CLLocationCoordinate2D townAt = map->convertPoint_toCoordinateFromView(town, map.get());
    const CLLocationCoordinate2D oakAt = map->convertPoint_toCoordinateFromView(oak, map.get());
    char lines[240];
    std::snprintf(lines, sizeof lines, "Junction,County,CA,96100,%.7f,%.7f\nOak,County,CA,96101,%.7f,%.7f\n", townAt.latitude,
                  townAt.longitude, oakAt.latitude, oakAt.longitude);
    CLGazetteer::setShared(CLGazetteer::parse(lines));
    map->setNeedsDisplay();

    std::vector<std::shared_ptr<DrawnPin>> pins;
    auto pinAt = [&](CGPoint at) {
        pins.push_back(std::make_shared<DrawnPin>(map->convertPoint_toCoordinateFromView(at, map.get())));
        map->addAnnotation(pins.back());
    };
    auto drawn = [&] {
        f.window->renderIfNeeded();
        return map->drawnTownNames();
    };
    auto frameOf = [](const std::vector<MKMapView::DrawnTownName>& names, const std::string& name) -> std::optional<CGRect> {
        for (const auto& n : names)
            if (n.name == name) return n.frame;
        return std::nullopt;
    };
    auto clearOfPins = [&](const CGRect& name) {
        for (const auto& pin : pins)
            if (CGRectIntersectsRect(map->viewForAnnotation(pin.get())->frame(), name)) return false;
        return true;
    };
    const auto open = frameOf(drawn(), "Junction");
    ASSERT_TRUE(open);
    EXPECT_GT(open->origin.x, town.x) << "on its own the name goes right of its dot";

    // A theater in the middle of the town and the device beside it: the name still shows, whole,
    // clear of both pins and near its dot.
    pinAt(town);
    pinAt({town.x + 4, town.y - 3});
    auto names = drawn();
    const auto moved = frameOf(names, "Junction");
    ASSERT_TRUE(moved) << "the town under the theater's pin keeps its name";
    EXPECT_TRUE(CGRectContainsRect(map->bounds(), *moved));
    EXPECT_LT(std::hypot(CGRectGetMidX(*moved) - town.x, CGRectGetMidY(*moved) - town.y), 60);
    for (const auto& n : names) EXPECT_TRUE(clearOfPins(n.frame)) << n.name;

    // Pins all around the town: no side is left for its name, and the other town's name shows.
    for (CGFloat y = town.y - 24; y <= 100; y += 12)
        for (CGFloat x = town.x - 80; x <= town.x + 80; x += 12) pinAt({x, y});
    names = drawn();
    EXPECT_FALSE(frameOf(names, "Junction"));
    const auto other = frameOf(names, "Oak");
    ASSERT_TRUE(other) << "a map with towns in view shows a name";
    EXPECT_TRUE(clearOfPins(*other));

    // The pins gone, the name is back beside its dot.
    for (const auto& pin : pins) map->removeAnnotation(pin.get());
    pins.clear();
    const auto back = frameOf(drawn(), "Junction");
    ASSERT_TRUE(back);
    EXPECT_TRUE(CGRectEqualToRect(*back, *open));
}

// A name is drawn whole or not at all: one the map's left edge would cut (its town just beyond the
// edge) is left out, one whose town lies inside is drawn.
TEST_F(MKMapViewDrawingTest, ANameTheEdgeWouldCutIsLeftOut) {
    ViewFixture f{{320, 223}, 2};
    auto map = std::make_shared<MKMapView>(CGRectMake(0, 0, 320, 223));
    f.window->addSubview(map);
    map->setRegion_animated({kDrawnCentre, {0.3, 0.45}}, false);
    // The map's left 130 points around the town's line, in the window's pixels.
    auto leftStrip = [&] {
        const auto all = windowPixels(*f.window);
        std::vector<uint8_t> part;
        for (size_t y = 2 * 100; y < 2 * 122; ++y)
            for (size_t x = 0; x < 2 * 130; ++x)
                for (size_t k = 0; k < 4; ++k) part.push_back(all[(y * 640 + x) * 4 + k]);
        return part;
    };
    const struct {
        CGFloat x;
        bool drawn;
    } cases[] = {{-14, false}, {-8, false}, {20, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE("town at x " + std::to_string(c.x));
        const CLLocationCoordinate2D at = map->convertPoint_toCoordinateFromView({c.x, 111}, map.get());
        char line[120];
        std::snprintf(line, sizeof line, "Longfellow Junction,County,CA,96100,%.6f,%.6f\n", at.latitude, at.longitude);
        CLGazetteer::setShared(CLGazetteer::parse(line));
        map->setShowsPointsOfInterest(true);
        const auto shown = leftStrip();
        map->setShowsPointsOfInterest(false);
        const size_t differing = differingPixels(shown, leftStrip(), 0);
        if (c.drawn) {
            EXPECT_GT(differing, 20u);
        }
        else EXPECT_EQ(differing, 0u);
    }
}
