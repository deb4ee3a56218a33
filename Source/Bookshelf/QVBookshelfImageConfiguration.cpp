#include "Bookshelf/QVBookshelfImageConfiguration.h"

#include "Bookshelf/QVBookshelfArtwork.h"
#include "Utilities/QVDevicePredicates.h"

namespace {

UIColorRef shelfColor(int r, int g, int b) { return UIColor::colorWithRed_green_blue_alpha(r / 255.0, g / 255.0, b / 255.0, 1); }

void setMeasurements(QVBookshelfImageConfiguration& c, bool pad) {
    c.numberOfShelves = pad ? 8 : 6;
    c.shelfHeight = pad ? 192 : 139;
    c.topShelfHeight = pad ? 576 : 341;
}

}  // namespace

std::shared_ptr<QVBookshelfImageConfiguration> QVBookshelfImageConfiguration::defaultConfiguration(bool isPad) {
    auto c = std::make_shared<QVBookshelfImageConfiguration>();
    setMeasurements(*c, isPad);
    c->shelfBackgroundImage = QVBookshelfArtwork::woodGrain();
    c->topShelfShadingImage = QVBookshelfArtwork::topShelfShading();
    c->kestrumLogoImage = QVBookshelfArtwork::logo();
    c->shelfShadingImage = QVBookshelfArtwork::shelfShading();
    // 14 points above a row's top plus the gap the top-shelf image keeps below its area.
    const CGFloat plankHeight = isPad ? 38 : 32;
    c->shelfImage = QVBookshelfArtwork::plank(64, plankHeight);
    c->landscapeShelfImage = c->shelfImage;
    c->alternateLandscapeShelfImage = c->shelfImage;
    // Wood tones, for the tiles a classic screen shows before its pictures are ready.
    c->shelfGradientTopColor = shelfColor(120, 74, 38);
    c->shelfGradientMidColor = shelfColor(156, 101, 56);
    c->shelfGradientMidY = 0.3f;
    c->shelfGradientBottomColor = shelfColor(140, 90, 48);
    return c;
}

std::shared_ptr<QVBookshelfImageConfiguration> QVBookshelfImageConfiguration::modernConfiguration(bool isPad) {
    auto c = std::make_shared<QVBookshelfImageConfiguration>();
    setMeasurements(*c, isPad);
    c->usesModernUI = true;
    // A pale wall that darkens slightly to a thin grey ledge at the bottom of each row.
    c->shelfGradientTopColor = shelfColor(246, 246, 244);
    c->shelfGradientMidColor = shelfColor(236, 236, 233);
    c->shelfGradientMidY = 0.92f;
    c->shelfGradientBottomColor = shelfColor(196, 196, 192);
    return c;
}

std::shared_ptr<QVBookshelfImageConfiguration> QVBookshelfImageConfiguration::defaultConfigurationForDevice() {
    return defaultConfiguration(isPad());
}
