/*
 * Prepares the shelf pictures ahead of the first screen: startTask configures a generator, then
 * creates the portrait and the landscape variant in turn. The generator stays in imageProducer_
 * afterwards.
 */
#include "Bookshelf/QVBookshelfImageGeneratorUpgradeTask.h"

#include "Bookshelf/QVBookshelfImageGenerator.h"
#include "UIKit/UIScreen.h"
#include "Utilities/QVDevicePredicates.h"

void QVBookshelfImageGeneratorUpgradeTask::startTask() {
    auto screen = UIScreen::mainScreen();
    const CGSize size = screen->bounds().size;
    const CGFloat scale = screen->scale();
    const bool pad = isPad();
    imageProducer_ = std::make_shared<QVBookshelfImageGenerator>();
    const auto& generator = imageProducer_;
    if (!outputDirectory_.empty()) generator->setOutputDirectory(outputDirectory_);
    // Has to precede the create calls, which read this flag to decide whether to render before
    // returning.
    generator->setUseSynchronousWrites(true);
    generator->setNumberOfShelves(pad ? 8 : 6);
    generator->setShelfHeight(pad ? 192 : 139);
    generator->setConfiguration(configuration_ ? configuration_ : QVBookshelfImageConfiguration::defaultConfiguration(pad));
    generator->createWithSize_isPad_isPortrait_scale(size, pad, true, scale);
    // Landscape swaps the sides: 320 x 480 becomes 480 x 320.
    generator->createWithSize_isPad_isPortrait_scale(CGSizeMake(size.height, size.width), pad, false, scale);
}
