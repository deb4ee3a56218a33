/*
 * Writes small keyed archives into a temporary directory, loads them through QVVitreAnimator and
 * checks the result: which file is chosen, which documents are refused, how the root layer is set
 * up, how artwork reaches its layer. The fixture points the main bundle at that directory, so the
 * tests name a document without path or extension. Its clock is frozen while a test runs, so a
 * begin time taken during loading can be compared with the current time exactly.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "Foundation/NSData.h"
#include "Foundation/NSKeyedArchiver.h"
#include "Foundation/NSKeyedUnarchiver.h"
#include "QuartzCore/CAMediaClock.h"
#include "Support/MainBundleAt.h"
#include "Support/TemporaryDirectory.h"
#include "UIKit/UIDeviceSettings.h"
#include "Utilities/QVDeviceSettings.h"
#include "Views/QVVitreAnimator.h"

namespace {

// Something a document must not be able to build.
class Intruder : public NSObject, public NSCoding {
public:
    void encodeWithCoder(NSCoder&) const override {}
    // The archive stores this name, and the failure test registers its factory under the same
    // string, so the two must match.
    std::string classNameForCoder() const override { return "Intruder"; }
};

class QVVitreAnimatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        CAMediaClock::setFrozen(true);
    }
    void TearDown() override {
        // The idiom and the clock belong to the process, so what one test sets would carry over
        // into the next.
        QVDeviceSettings::reset();
        CAMediaClock::reset();
        CAMediaClock::setFrozen(false);
    }
    // A document whose root layer is named `name`.
    void write(const std::string& file, const std::string& layerName, bool flipped = true, Value extra = Value()) {
        auto root = CALayer::layer();
        root->setName(layerName);
        auto badge = CALayer::layer();
        badge->setName("badge*");
        root->addSublayer(badge);
        // The badge is referenced twice, as a sublayer and as a published object. The archive
        // keeps one object for both, so after loading the two can be compared by identity.
        Value document = Value::dictionary({{"rootLayer", Value(root)},
                                            {"publishedObjects", Value::dictionary({{"badge", Value(badge)}})},
                                            {"geometryFlipped", Value(flipped)}});
        // A non-null extra replaces the whole document: layerName and flipped are then ignored and
        // rootLayer is its sole entry.
        if (!extra.isNull()) document = Value::dictionary({{"rootLayer", extra}});
        ASSERT_TRUE(NSData::writeToFile_atomically(NSKeyedArchiver::archivedDataWithRootObject(document), dir.path() + "/" + file, true));
    }
    // Must stay above bundle_: members are built in order and bundle_ takes this path, and it is
    // destroyed before the directory object.
    TemporaryDirectory dir;
    MainBundleAt bundle_{dir.path()};
};

TEST_F(QVVitreAnimatorTest, TheDevicesVariantIsPreferred) {
    write("Intro.caar", "plain");
    write("Intro~ipad.caar", "tablet");
    // No TV file exists and the phone file is written further down, so both idioms fall back to
    // the name without a suffix.
    const std::pair<QVDeviceIdiom, const char*> cases[] = {
        {QVDeviceIdiom::Tablet, "tablet"}, {QVDeviceIdiom::Phone, "plain"}, {QVDeviceIdiom::TV, "plain"}};
    for (const auto& [idiom, expected] : cases) {
        QVDeviceSettings::setIdiom(idiom);
        auto animator = QVVitreAnimator::initWithFileName("Intro");
        ASSERT_NE(animator, nullptr);
        EXPECT_EQ(animator->rootLayer()->name(), expected);
    }
    // Now that a phone file exists, a new load of the same name must pick it over the plain one
    // found before.
    write("Intro~iphone.caar", "phone");
    QVDeviceSettings::setIdiom(QVDeviceIdiom::Phone);
    EXPECT_EQ(QVVitreAnimator::initWithFileName("Intro")->rootLayer()->name(), "phone");
}

TEST_F(QVVitreAnimatorTest, LoadFailuresAnswerNothing) {
    std::ofstream(dir.path() + "/Junk.caar") << "not an archive";
    // A well-formed archive whose rootLayer has the wrong type, unlike Junk, which cannot be
    // unarchived at all.
    write("NoRoot.caar", "x", true, Value("a string, not a layer"));
    auto intruder = std::make_shared<Intruder>();
    ASSERT_TRUE(NSData::writeToFile_atomically(
        NSKeyedArchiver::archivedDataWithRootObject(Value::dictionary({{"rootLayer", Value(intruder)}})),
        dir.path() + "/Intruder.caar", true));
    // With a factory registered the class name can be resolved, so the null expected below cannot
    // be put down to an unknown class.
    NSKeyedUnarchiver::setClass_forClassName([](NSCoder&) { return std::make_shared<Intruder>(); }, "Intruder");
    for (const char* name : {"Missing", "Junk", "NoRoot", "Intruder"})
        EXPECT_EQ(QVVitreAnimator::initWithFileName(name), nullptr) << name;
    // Reached even when a check above fails, as EXPECT does not leave the test; the registration
    // would otherwise outlast it.
    NSKeyedUnarchiver::setClass_forClassName(nullptr, "Intruder");
}

TEST_F(QVVitreAnimatorTest, LoadedTreeRunsForeverFlippedAsTheDocumentSays) {
    write("Flipped.caar", "a", true);
    write("Upright.caar", "b", false);
    // Moves the frozen clock on before loading, so the begin time checked below has to be the time
    // of the load.
    CAMediaClock::step(12);
    auto flipped = QVVitreAnimator::initWithFileName("Flipped");
    auto upright = QVVitreAnimator::initWithFileName("Upright");
    ASSERT_TRUE(flipped && upright);
    // The layer's flag is the opposite of the document's: true gives false here, and false gives
    // true for the upright one.
    EXPECT_FALSE(flipped->rootLayer()->isGeometryFlipped());
    EXPECT_TRUE(upright->rootLayer()->isGeometryFlipped());
    EXPECT_GT(flipped->rootLayer()->repeatCount(), 1e38);
    EXPECT_DOUBLE_EQ(flipped->rootLayer()->beginTime(), CACurrentMediaTime());
    EXPECT_EQ(flipped->publishedObjectWithKey_required("badge", true).asObject<CALayer>(),
              flipped->rootLayer()->sublayers().front());
    EXPECT_TRUE(flipped->publishedObjectWithKey_required("nothing", true).isNull());
}

TEST_F(QVVitreAnimatorTest, ArtworkAndPlacement) {
    write("Art.caar", "root");
    // The image the "badge*" layer asks for.
    std::ofstream(dir.path() + "/badge.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(NSData::dataWithContentsOfFile(std::string(MB_RESOURCES_DIR) + "/vitre-badge.png")->data()),
               static_cast<std::streamsize>(NSData::dataWithContentsOfFile(std::string(MB_RESOURCES_DIR) + "/vitre-badge.png")->size()));
    auto animator = QVVitreAnimator::initWithFileName("Art");
    ASSERT_NE(animator, nullptr);
    CALayer* badge = animator->rootLayer()->sublayers().front().get();
    // This hands out images that were fetched earlier and fetches none itself, so the order
    // update, fetch, update matters.
    animator->updateArtwork();
    EXPECT_EQ(badge->contents(), nullptr) << "nothing fetched yet";
    animator->fetchArtwork();
    animator->updateArtwork();
    EXPECT_NE(badge->contents(), nullptr);
    // The layer name "badge*" without its star is the key, and also the base name of badge.png.
    EXPECT_EQ(animator->preFetchedLayerImages().count("badge"), 1u);

    auto host = CALayer::layer();
    host->addSublayer(CALayer::layer());
    animator->addToLayer(host.get());
    // Adding to the same host twice must not insert the root again: one layer already there plus
    // the root makes 2.
    animator->addToLayer(host.get());
    EXPECT_EQ(host->sublayers().size(), 2u);
    EXPECT_EQ(host->sublayers().front(), animator->rootLayer()) << "behind the others";
    animator->removeFromSuperlayer();
    EXPECT_EQ(host->sublayers().size(), 1u);
}

}  // namespace
