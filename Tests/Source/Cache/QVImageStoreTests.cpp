#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Cache/QVImageStore.h"
#include "Dispatch/Dispatch.h"
#include "Foundation/NSException.h"
#include "Foundation/NSNotificationCenter.h"
#include "Foundation/NSThread.h"
#include "Support/CraftedImages.h"
#include "Support/RunLoopTestSupport.h"
#include "Support/TemporaryDirectory.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIDeviceSettings.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UIGraphics.h"
#include "UIKit/UIScreen.h"
#include "Utilities/UIImage+QVAdditions.h"

namespace fs = std::filesystem;

namespace {

// An opaque image of size points at scale 1, filled with one colour.
UIImageRef solidStoreImage(CGSize size, double red = 0.8, double green = 0.2, double blue = 0.1) {
    UIGraphicsBeginImageContextWithOptions(size, true, 1);
    CGContextSetRGBFillColor(UIGraphicsGetCurrentContext(), red, green, blue, 1);
    CGContextFillRect(UIGraphicsGetCurrentContext(), CGRectMake(0, 0, size.width, size.height));
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

size_t pixelWidth(const UIImageRef& image) { return CGImageGetWidth(image->CGImage()); }
size_t pixelHeight(const UIImageRef& image) { return CGImageGetHeight(image->CGImage()); }

class QVImageStoreTest : public TemporaryDirectoryTest {
protected:
    void SetUp() override {
        UIScreen::mainScreen()->setScale(2);
        store = QVImageStore::make("Test", temporaryPath());
    }
    void TearDown() override {
        if (store) store->diskCache()->waitForPendingWrites();
    }
    std::string storeDirectory() const { return pathFor("QVImageStore-Test"); }
    std::set<std::string> files() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(storeDirectory())) names.insert(entry.path().filename());
        return names;
    }
    void settle() { store->diskCache()->waitForPendingWrites(); }

    std::shared_ptr<QVImageStore> store;
};

}  // namespace

TEST_F(QVImageStoreTest, StoresInBothTiersAndReadsBackFromDisk) {
    EXPECT_EQ(store->fullName(), "QVImageStore-Test");
    EXPECT_EQ(store->memoryCache()->name(), "QVImageStore-Test");
    EXPECT_EQ(store->memoryCache()->totalCostLimit(), QVImageStore::memorySize());
    EXPECT_TRUE(store->isEmpty());

    auto image = solidStoreImage({60, 90});
    store->addImage_forKey(image, "http://host/p/1.jpg?x=1");
    settle();
    EXPECT_EQ(files(), (std::set<std::string>{"http%3A%2F%2Fhost%2Fp%2F1.jpg%3Fx%3D1.jpg"}));
    EXPECT_EQ(store->memoryCache()->count(), 1u);
    EXPECT_EQ(store->memoryCache()->totalCost(), CGImageGetBytesPerRow(image->CGImage()) * 90);
    EXPECT_EQ(store->imageForKey("http://host/p/1.jpg?x=1"), image);  // the memory tier's own object
    EXPECT_FALSE(store->isEmpty());

    // A memory warning empties the memory tier only; the next lookup decodes the file and refills it.
    NSNotificationCenter::defaultCenter()->postNotificationName_object(UIApplicationDidReceiveMemoryWarningNotification,
                                                                       nullptr);
    EXPECT_EQ(store->memoryCache()->count(), 0u);
    auto fromDisk = store->imageForKey("http://host/p/1.jpg?x=1");
    ASSERT_NE(fromDisk, nullptr);
    EXPECT_NE(fromDisk, image);
    EXPECT_EQ(pixelWidth(fromDisk), 60u);
    EXPECT_EQ(pixelHeight(fromDisk), 90u);
    EXPECT_EQ(fromDisk->scale(), 1);
    EXPECT_EQ(store->memoryCache()->count(), 1u);

    EXPECT_EQ(store->imageForKey(""), nullptr);
    EXPECT_EQ(store->imageForKey("absent"), nullptr);
    EXPECT_FALSE(store->hasItemForKey("absent"));
    EXPECT_TRUE(store->hasItemForKey("http://host/p/1.jpg?x=1"));
}

TEST_F(QVImageStoreTest, FileNamesAreReversibleSoKeysNeverShareAFile) {
    // Keys that differ only in characters the escaping touches, a key that looks escaped already,
    // names the file system would not take as they are, and keys too long for one file name.
    const std::string longA = "http://host/" + std::string(600, 'a') + "/one";
    const std::string longB = "http://host/" + std::string(600, 'a') + "/two";
    const std::vector<std::string> keys = {"a/b c", "a%2Fb c", "a%252Fb c", "a/b+c", "a/b%20c", "a:b",
                                           "A/b c", ".", "..", "", "k-{100.000000,150.000000}",
                                           "caf\xC3\xA9", "bad\xFF", longA, longB};
    std::set<std::string> names;
    for (const auto& key : keys) {
        auto name = store->diskCache()->fileNameForKey(key);
        EXPECT_LE(name.size(), QVBaseDiskCache::kMaxFileNameBytes) << key;
        EXPECT_EQ(name.find('/'), std::string::npos) << key;
        EXPECT_TRUE(name != "." && name != "..") << key;
        names.insert(name);
    }
    EXPECT_EQ(names.size(), keys.size());
    EXPECT_EQ(store->diskCache()->fileNameForKey("a/b c"), "a%2Fb%20c.jpg");

    // Each key reads back its own image from its own file.
    for (size_t i = 0; i < keys.size(); ++i)
        store->diskCache()->addImage_forKey(solidStoreImage({8, 8 + static_cast<CGFloat>(i)}), keys[i]);
    settle();
    EXPECT_EQ(files().size(), keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        auto image = store->diskCache()->imageForKey(keys[i]);
        ASSERT_NE(image, nullptr) << i;
        EXPECT_EQ(pixelHeight(image), 8 + i) << i;
    }

    // Prefix removal reaches digest-named files through their head.
    store->removeItemsWithPrefx("http://host/aaaa");
    EXPECT_FALSE(store->hasItemForKey(longA));
    EXPECT_FALSE(store->hasItemForKey(longB));
    EXPECT_EQ(files().size(), keys.size() - 2);
}

TEST_F(QVImageStoreTest, RemovesByKeyPrefixAndClears) {
    for (const char* key : {"ab/c1", "ab/c2", "ab/d", "x/ab/c"}) store->addImage_forKey(solidStoreImage({4, 4}), key);
    settle();
    store->removeItemsWithPrefx("ab/c");
    EXPECT_EQ(files(), (std::set<std::string>{"ab%2Fd.jpg", "x%2Fab%2Fc.jpg"}));
    auto keys = store->memoryCache()->allKeys();
    EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()), (std::set<std::string>{"ab/d", "x/ab/c"}));

    store->removeItemForKey("ab/d");
    EXPECT_EQ(files(), (std::set<std::string>{"x%2Fab%2Fc.jpg"}));
    EXPECT_FALSE(store->hasItemForKey("ab/d"));

    store->clearCache();
    EXPECT_TRUE(fs::is_directory(storeDirectory()));
    EXPECT_TRUE(store->isEmpty());
    EXPECT_EQ(store->memoryCache()->count(), 0u);
}

TEST_F(QVImageStoreTest, ExistingFileIsNotOverwrittenButMemoryTierTakesTheImage) {
    store->addImage_forKey(solidStoreImage({10, 10}, 1, 0, 0), "k");
    settle();
    auto before = fs::last_write_time(storeDirectory() + "/k.jpg");
    auto second = solidStoreImage({20, 20}, 0, 0, 1);
    store->addImage_forKey(second, "k");
    settle();
    EXPECT_EQ(fs::last_write_time(storeDirectory() + "/k.jpg"), before);
    EXPECT_EQ(store->imageForKey("k"), second);
    store->memoryWarning();
    EXPECT_EQ(pixelWidth(store->imageForKey("k")), 10u);  // the file still holds the first image
}

// A caller on a worker thread encodes the file itself, so the write queue holds bytes, not the
// bitmap: the file is what the store would have written, and the memory tier still takes the image.
TEST_F(QVImageStoreTest, AFileEncodedByTheCallerIsWrittenAsTheStoreWouldWriteIt) {
    const auto readFile = [this](const std::string& key) {
        std::ifstream in(storeDirectory() + "/" + store->diskCache()->fileNameForKey(key), std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    };
    auto image = solidStoreImage({30, 20}, 0.1, 0.6, 0.3);
    auto file = QVImageDiskCache::fileData(image);
    ASSERT_TRUE(file.has_value());
    store->addImage_forKey(image, "given", file);
    store->addImage_forKey(image, "encoded");
    settle();
    EXPECT_EQ(readFile("given"), *file);
    EXPECT_EQ(readFile("encoded"), *file);
    EXPECT_EQ(store->imageInMemoryForKey("given"), image);
    EXPECT_EQ(QVImageDiskCache::fileData(nullptr), std::nullopt);
}

// The memory tier holds a few screens of pictures, so a larger screen keeps as many screens as a
// small one, and it keeps to that at every insertion, even in a burst the cache's own eviction
// throttle would let through. The application's end empties it.
TEST_F(QVImageStoreTest, TheMemoryTierHoldsAFewScreensOfPicturesAtEveryInsertion) {
    struct Screen {
        const char* name;
        CGSize points;
    };
    const Screen screens[] = {{"phone", {375, 667}}, {"tablet", {768, 1024}}};
    uint64_t smaller = 0;
    for (const Screen& screen : screens) {
        SCOPED_TRACE(screen.name);
        UIDeviceSettings::setScreenSize(screen.points);
        const uint64_t screenBytes = static_cast<uint64_t>(screen.points.width * 2) *
                                     static_cast<uint64_t>(screen.points.height * 2) * 4;
        const uint64_t limit = QVImageStore::memorySize();
        EXPECT_LE(limit, QVImageStore::kLargeMemoryCost);
        if (limit < QVImageStore::kSmallMemoryCost) {
            EXPECT_EQ(limit, QVImageStore::kScreensKept * screenBytes);
        }
        EXPECT_GT(limit, smaller);
        smaller = limit;
        store->memoryWarning();
        // Pictures of a tenth of a screen each, one after the other at once.
        const CGSize picture{screen.points.width * 2 / 10, screen.points.height * 2};
        for (int i = 0; i < 40; ++i) {
            store->addImage_forKey(solidStoreImage(picture), std::string(screen.name) + std::to_string(i));
            ASSERT_LE(store->memoryCache()->totalCost(), limit) << "after picture " << i;
        }
        EXPECT_GT(store->memoryCache()->totalCost(), limit - limit / 5);
        EXPECT_NE(store->imageInMemoryForKey(std::string(screen.name) + "39"), nullptr);
    }
    NSNotificationCenter::defaultCenter()->postNotificationName_object(UIApplicationWillTerminateNotification, nullptr);
    EXPECT_EQ(store->memoryCache()->count(), 0u);
    settle();
    UIDeviceSettings::reloadFromEnvironment();
}

TEST_F(QVImageStoreTest, OversizedImagesAreWrittenRawThenDownscaled) {
    auto small = QVImageStore::make("Small", temporaryPath(), 100);
    auto disk = small->diskCache();
    small->addImage_forKey(solidStoreImage({400, 200}), "k");
    EXPECT_EQ(small->memoryCache()->count(), 0u);  // never in memory at full size
    disk->waitForPendingWrites();
    const std::string dir = pathFor("QVImageStore-Small");
    EXPECT_FALSE(fs::exists(dir + "/k-raw.jpg"));
    ASSERT_TRUE(fs::exists(dir + "/k.jpg"));
    auto image = small->imageForKey("k");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(std::max(pixelWidth(image), pixelHeight(image)), 100u);
    EXPECT_EQ(pixelHeight(image), 50u);
    EXPECT_TRUE(disk->addImage_forKey(solidStoreImage({101, 10}), "other"));
    EXPECT_FALSE(disk->addImage_forKey(solidStoreImage({100, 100}), "fits"));
    disk->waitForPendingWrites();
}

TEST_F(QVImageStoreTest, SizedLookupsMakeAndStoreVariants) {
    store->addImage_forKey(solidStoreImage({200, 300}), "poster");
    settle();
    store->memoryWarning();  // the base image now comes from disk at scale 1: 200 x 300 points

    auto variant = store->imageForKey_size("poster", {50, 75});
    ASSERT_NE(variant, nullptr);
    EXPECT_EQ(variant->size().width, 50);
    EXPECT_EQ(variant->size().height, 75);
    const std::string sizedKey = "poster-{50.000000,75.000000}";
    EXPECT_EQ(QVImageStore::keyForSize_withBaseKey(50, 75, "poster"), sizedKey);
    EXPECT_EQ(store->imageInMemoryForKey_size("poster", {50, 75}), variant);
    // The base read from disk to make it is not kept in memory beside it.
    EXPECT_EQ(store->imageInMemoryForKey("poster"), nullptr);
    EXPECT_EQ(store->memoryCache()->count(), 1u);
    settle();
    EXPECT_TRUE(fs::exists(storeDirectory() + "/" + store->diskCache()->fileNameForKey(sizedKey)));
    EXPECT_TRUE(store->hasItemForKey_size("poster", {50, 75}));
    EXPECT_EQ(store->imageForKey_size("poster", {50, 75}), variant);

    // Larger than the base in either direction: the base itself, nothing stored.
    auto base = store->imageForKey("poster");
    EXPECT_EQ(store->imageForKey_size("poster", {400, 100}), base);
    EXPECT_EQ(store->imageForKey_size("poster", {100, 301}), base);
    EXPECT_FALSE(store->hasItemForKey_size("poster", {400, 100}));

    EXPECT_EQ(store->imageForKey_size("missing", {10, 10}), nullptr);
    EXPECT_THROW(store->imageForKey_size("poster", {0, 10}), NSException);

    // Removing the base key leaves its variants.
    store->removeItemForKey("poster");
    EXPECT_TRUE(store->hasItemForKey(sizedKey));
}

// A copy with half its base's pixels or more costs about what the base does to read back, so it is
// kept in memory only; a smaller one is also written to disk (above).
TEST_F(QVImageStoreTest, SizedCopiesNearlyAsLargeAsTheirBaseStayInMemory) {
    store->addImage_forKey(solidStoreImage({200, 300}), "poster");
    settle();
    store->memoryWarning();
    const double scale = UIScreen::mainScreen()->scale();
    struct Case {
        CGSize points;
        bool written;
    };
    const Case cases[] = {
        {{150 / scale, 225 / scale}, false},  // 56% of the base's pixels
        {{140 / scale, 210 / scale}, true},   // 49%
        {{100 / scale, 150 / scale}, true},   // a quarter
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.points.width);
        auto copy = store->imageForKey_size("poster", c.points);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(store->imageInMemoryForKey_size("poster", c.points), copy);
        settle();
        const std::string file = store->diskCache()->fileNameForKey(QVImageStore::keyForSize_withBaseKey(c.points.width, c.points.height, "poster"));
        EXPECT_EQ(fs::exists(storeDirectory() + "/" + file), c.written);
        // Asked again once the memory tier has let it go: made again from the base, or read back.
        store->memoryWarning();
        auto again = store->imageForKey_size("poster", c.points);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(CGImageGetWidth(again->CGImage()), CGImageGetWidth(copy->CGImage()));
        EXPECT_EQ(CGImageGetHeight(again->CGImage()), CGImageGetHeight(copy->CGImage()));
    }
    // A large base (over 1 MiB decoded) keeps its copies' files: making one again would decode it whole.
    store->addImage_forKey(solidStoreImage({600, 600}), "backdrop");
    settle();
    store->memoryWarning();
    const CGSize large = {450 / scale, 450 / scale};  // 56% of its pixels
    ASSERT_NE(store->imageForKey_size("backdrop", large), nullptr);
    settle();
    EXPECT_TRUE(fs::exists(storeDirectory() + "/" +
                           store->diskCache()->fileNameForKey(QVImageStore::keyForSize_withBaseKey(large.width, large.height, "backdrop"))));
}

namespace {

// A poster-like picture of size points at scale 1: a diagonal gradient crossed by stripes, so that a
// copy shifted, stretched or flipped would show.
UIImageRef detailedStoreImage(CGSize size) {
    UIGraphicsBeginImageContextWithOptions(size, true, 1);
    CGContextRef c = UIGraphicsGetCurrentContext();
    const CGFloat components[] = {0.9, 0.2, 0.1, 1, 0.1, 0.3, 0.9, 1};
    auto gradient = CGGradientCreateWithColorComponents(CGColorSpaceCreateDeviceRGB(), components, nullptr, 2);
    CGContextDrawLinearGradient(c, gradient, {0, 0}, {size.width, size.height}, 0);
    CGContextSetRGBFillColor(c, 1, 1, 1, 1);
    for (CGFloat x = 10; x < size.width; x += 37) CGContextFillRect(c, CGRectMake(x, 0, 9, size.height));
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

// Mean absolute difference of two images' colour channels, over 255; -1 when their pixel sizes differ.
double meanDifference(const UIImageRef& a, const UIImageRef& b) {
    const size_t w = pixelWidth(a), h = pixelHeight(a);
    if (w != pixelWidth(b) || h != pixelHeight(b)) return -1;
    auto pixels = [w, h](const UIImageRef& image) {
        auto c = CGBitmapContextCreate(nullptr, w, h, 8, w * 4, CGColorSpaceCreateDeviceRGB(),
                                       kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
        CGContextDrawImage(c, CGRectMake(0, 0, static_cast<CGFloat>(w), static_cast<CGFloat>(h)), image->CGImage());
        const auto* p = static_cast<const uint8_t*>(CGBitmapContextGetData(c));
        return std::vector<uint8_t>(p, p + w * h * 4);
    };
    const auto pa = pixels(a), pb = pixels(b);
    double sum = 0;
    for (size_t i = 0; i < pa.size(); ++i)
        if (i % 4 != 3) sum += std::abs(static_cast<int>(pa[i]) - static_cast<int>(pb[i]));
    return sum / (static_cast<double>(w * h) * 3);
}

}  // namespace

TEST_F(QVImageStoreTest, ACopyDrawnFromAReducedDecodeMatchesOneDrawnFromTheWholePicture) {
    struct Case {
        CGSize base, size;
        int32_t options;
        CGSize decoded;  // the base's decode, at the screen's scale of 2
    };
    using UIImage_QVAdditions::QVImageSizeAspectFill;
    using UIImage_QVAdditions::QVImageSizeAspectFit;
    using UIImage_QVAdditions::QVImageSizeExact;
    const Case cases[] = {
        {{268, 386}, {40, 60}, QVImageSizeAspectFit, {101, 145}},   // a chart row's poster: 3/8
        {{267, 385}, {40, 60}, QVImageSizeAspectFit, {101, 145}},   // odd sides round up
        {{267, 385}, {25, 25}, QVImageSizeExact, {67, 97}},         // 1/4
        {{268, 386}, {122, 176}, QVImageSizeAspectFit, {268, 386}}, // a grid cell: no scale covers less
        {{200, 300}, {50, 50}, QVImageSizeAspectFill, {200, 300}},  // a filled copy overflows the size
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.base.width << " x " << c.base.height << " to " << c.size.width << " x "
                                        << c.size.height << ", option " << c.options);
        store->removeItemForKey("poster");
        store->removeItemForKey(QVImageStore::keyForSize_withBaseKey(c.size.width, c.size.height, "poster"));
        store->addImage_forKey(detailedStoreImage(c.base), "poster");
        settle();
        store->memoryWarning();

        CGSize full = CGSizeZero;
        auto reduced = store->diskCache()->imageForKey_covering("poster", {c.size.width * 2, c.size.height * 2}, &full);
        ASSERT_NE(reduced, nullptr);
        EXPECT_EQ(full.width, c.base.width);
        EXPECT_EQ(full.height, c.base.height);
        if (c.options != QVImageSizeAspectFill) {
            EXPECT_EQ(pixelWidth(reduced), static_cast<size_t>(c.decoded.width));
            EXPECT_EQ(pixelHeight(reduced), static_cast<size_t>(c.decoded.height));
        }

        // The copy the whole decode gives, as sized lookups drew it before reduced decodes.
        auto whole = store->diskCache()->imageForKey("poster");
        ASSERT_NE(whole, nullptr);
        auto expected = UIImage_QVAdditions::imageWithSize_options(whole, c.size, c.options);
        auto copy = store->imageForKey_size_resizeOptions("poster", c.size, c.options);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->size().width, expected->size().width);
        EXPECT_EQ(copy->size().height, expected->size().height);
        EXPECT_EQ(copy->scale(), expected->scale());
        const double difference = meanDifference(copy, expected);
        EXPECT_GE(difference, 0);
        // The two shrink the stripes' hard edges with different filters (a few levels apart there);
        // a copy of the wrong part of the picture, flipped or stretched would be tens apart.
        EXPECT_LT(difference, 12.0) << "mean absolute difference " << difference;
        // Drawn from the reduced decode where there is one (the filters part at the edges), else the
        // same pixels as the whole decode gives.
        if (c.decoded.width < c.base.width) EXPECT_GT(difference, 0) << "drawn from the whole decode";
        else EXPECT_EQ(difference, 0);
        // The base is never kept reduced: asked for whole, it comes whole.
        auto base = store->imageForKey("poster");
        ASSERT_NE(base, nullptr);
        EXPECT_EQ(pixelWidth(base), static_cast<size_t>(c.base.width));
        settle();
    }
}

namespace {

// Holds the disk cache's next write on its worker (its free-space probe runs in the middle of a
// write) until released.
class HeldWrite {
public:
    explicit HeldWrite(const std::shared_ptr<QVImageDiskCache>& disk) {
        auto proceeding = proceed_.get_future().share();
        disk->setFreeSpaceProvider([this, proceeding](const std::string&) -> std::optional<uint64_t> {
            if (first_.exchange(false)) {
                entered_.set_value();
                proceeding.wait();
            }
            return std::nullopt;
        });
    }
    void waitUntilHeld() { entered_.get_future().wait(); }
    void release() { proceed_.set_value(); }

private:
    std::promise<void> entered_, proceed_;
    std::atomic<bool> first_{true};
};

}  // namespace

TEST_F(QVImageStoreTest, RemovalDuringAnInFlightWriteWins) {
    // The free-space probe runs on the worker in the middle of a write: hold the write there.
    for (bool oversized : {false, true}) {
        SCOPED_TRACE(oversized ? "oversized" : "plain");
        auto target = QVImageStore::make(oversized ? "Raw" : "Plain", temporaryPath(), oversized ? 50 : FLT_MAX);
        auto disk = target->diskCache();
        HeldWrite held(disk);
        target->addImage_forKey(solidStoreImage({80, 80}), "k");
        held.waitUntilHeld();
        EXPECT_TRUE(disk->isProcessingKey(oversized ? "k-raw" : "k"));
        // Never a half-written file: the picture being written answers, and an oversized one not at all.
        const auto during = disk->imageForKey(oversized ? "k-raw" : "k");
        if (oversized) {
            EXPECT_EQ(during, nullptr);
        } else {
            ASSERT_NE(during, nullptr);
            EXPECT_EQ(pixelWidth(during), 80u);
        }
        target->removeItemForKey("k");
        EXPECT_FALSE(disk->isProcessingKey(oversized ? "k-raw" : "k"));
        EXPECT_FALSE(target->hasItemForKey("k"));
        EXPECT_EQ(target->imageForKey("k"), nullptr);
        held.release();
        disk->waitForPendingWrites();
        EXPECT_TRUE(disk->isEmpty());
        EXPECT_FALSE(target->hasItemForKey("k"));
        // The key can be written again afterwards.
        target->addImage_forKey(solidStoreImage({20, 20}), "k");
        disk->waitForPendingWrites();
        EXPECT_TRUE(disk->hasItemForKey("k"));
    }
}

TEST_F(QVImageStoreTest, AnImageBeingWrittenStaysReachableUntilItsFileLands) {
    // A view that shows a resized copy drops the full-size picture from the memory tier while its
    // file is still being written: the store must go on answering for the key meanwhile.
    struct Case {
        const char* name;
        bool encodedByCaller;
    };
    for (const Case& c : {Case{"bytes from the caller", true}, Case{"image encoded by the worker", false}}) {
        SCOPED_TRACE(c.name);
        auto target = QVImageStore::make(c.encodedByCaller ? "Bytes" : "Image", temporaryPath());
        auto disk = target->diskCache();
        HeldWrite held(disk);
        auto image = solidStoreImage({60, 90});
        target->addImage_forKey(image, "k", c.encodedByCaller ? QVImageDiskCache::fileData(image) : std::nullopt);
        held.waitUntilHeld();
        target->memoryCache()->removeObjectForKey("k");
        ASSERT_TRUE(disk->isProcessingKey("k"));

        EXPECT_TRUE(target->hasItemForKey("k"));
        auto answered = target->imageForKey("k");
        ASSERT_NE(answered, nullptr);
        EXPECT_EQ(pixelWidth(answered), 60u);
        EXPECT_EQ(pixelHeight(answered), 90u);
        target->memoryCache()->removeObjectForKey("k");
        auto sized = target->imageForKey_size("k", {30, 45});
        ASSERT_NE(sized, nullptr);
        EXPECT_EQ(sized->size().width, 30);

        held.release();
        disk->waitForPendingWrites();
        target->memoryWarning();
        EXPECT_TRUE(target->hasItemForKey("k"));
        ASSERT_NE(target->imageForKey("k"), nullptr);
    }
}

TEST_F(QVImageStoreTest, AFullDiskSkipsTheWriteAndKeepsTheMemoryTier) {
    auto disk = store->diskCache();
    disk->setMinimumFreeBytes(1 << 20);
    disk->setFreeSpaceProvider([](const std::string&) -> std::optional<uint64_t> { return 512 * 1024; });
    auto image = solidStoreImage({30, 30});
    store->addImage_forKey(image, "k");
    settle();
    EXPECT_FALSE(disk->hasItemForKey("k"));
    EXPECT_FALSE(disk->isProcessingKey("k"));
    EXPECT_TRUE(disk->isEmpty());
    EXPECT_EQ(store->imageForKey("k"), image);
    store->memoryWarning();
    EXPECT_EQ(store->imageForKey("k"), nullptr);

    // Once there is room again the key is written.
    disk->setFreeSpaceProvider([](const std::string&) -> std::optional<uint64_t> { return uint64_t(1) << 40; });
    store->addImage_forKey(image, "k");
    settle();
    EXPECT_TRUE(disk->hasItemForKey("k"));
}

TEST_F(QVImageStoreTest, UnreadableFilesReadAsNothing) {
    std::ofstream(storeDirectory() + "/bad.jpg") << "not a jpeg";
    EXPECT_EQ(store->imageForKey("bad"), nullptr);
    EXPECT_EQ(store->memoryCache()->count(), 0u);
    EXPECT_EQ(store->diskCache()->resizeImageForKey_size("bad", 10), nullptr);
    EXPECT_EQ(store->diskCache()->resizeImageForKey_size("missing", 10), nullptr);
    EXPECT_EQ(store->diskCache()->resizeImageForKey_size("bad", 0.5f), nullptr);
}

TEST_F(QVImageStoreTest, AFileClaimingAHugeBitmapIsNeverDecoded) {
    // 431 bytes or so claiming 65032 x 64005 pixels: neither the image nor a small variant of it is
    // made (a thumbnail of it used to decode at an eighth of each side).
    const auto bomb = jpegClaimingSize(65032, 64005);
    std::ofstream(storeDirectory() + "/bomb.jpg", std::ios::binary)
        .write(reinterpret_cast<const char*>(bomb.data()), static_cast<std::streamsize>(bomb.size()));
    EXPECT_EQ(store->diskCache()->resizeImageForKey_size("bomb", 120), nullptr);
    EXPECT_EQ(store->imageForKey_size("bomb", {60, 90}), nullptr);
    EXPECT_EQ(store->imageForKey("bomb"), nullptr);
    EXPECT_EQ(store->memoryCache()->count(), 0u);
}

TEST_F(QVImageStoreTest, ADamagedFileIsRemovedAndTheNextAddStoresTheImage) {
    store->addImage_forKey(solidStoreImage({40, 30}), "good");
    settle();
    std::ifstream in(storeDirectory() + "/good.jpg", std::ios::binary);
    const std::string jpeg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(jpeg.size(), 100u);
    // The headers of a real file, the rest cut off: the decoder fails after it has begun.
    std::ofstream(storeDirectory() + "/damaged.jpg", std::ios::binary) << jpeg.substr(0, jpeg.size() / 3);
    store->memoryWarning();

    EXPECT_EQ(store->imageForKey("damaged"), nullptr);
    EXPECT_FALSE(fs::exists(storeDirectory() + "/damaged.jpg"));
    // A good file still decodes on this thread after the damaged one.
    auto good = store->imageForKey("good");
    ASSERT_NE(good, nullptr);
    EXPECT_EQ(pixelWidth(good), 40u);

    store->addImage_forKey(solidStoreImage({20, 10}), "damaged");
    settle();
    store->memoryWarning();
    auto stored = store->imageForKey("damaged");
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(pixelWidth(stored), 20u);
}

TEST_F(QVImageStoreTest, MemoryTierCanBeSwitchedOff) {
    store->addImage_forKey(solidStoreImage({10, 10}), "k");
    settle();
    auto tier = store->memoryCache();
    store->setDisableMemoryCache(true);
    EXPECT_TRUE(store->disableMemoryCache());
    EXPECT_EQ(tier->count(), 0u);
    EXPECT_NE(store->imageForKey("k"), nullptr);  // straight from disk
    store->setDisableMemoryCache(false);
    EXPECT_NE(store->memoryCache(), nullptr);
    EXPECT_EQ(store->memoryCache()->count(), 0u);
}

TEST_F(QVImageStoreTest, AsynchronousLookupsAnswerOnTheMainQueue) {
    store->asyncAddImage_forKey(solidStoreImage({40, 60}), "k");
    ASSERT_TRUE(runMainLoopUntil([&] { return store->hasItemForKey("k"); }));
    settle();

    struct Answer {
        bool done = false;
        bool onMain = false;
        UIImageRef image;
        std::string key;
    };
    auto ask = [&](auto&& start) {
        auto answer = std::make_shared<Answer>();
        start([answer](const UIImageRef& image, const std::string& key) {
            answer->onMain = NSThread::isMainThread();
            answer->image = image;
            answer->key = key;
            answer->done = true;
        });
        EXPECT_TRUE(runMainLoopUntil([&] { return answer->done; }));
        EXPECT_TRUE(answer->onMain);
        return answer;
    };
    auto plain = ask([&](auto h) { store->asyncImageForKey_completionHandler("k", h); });
    EXPECT_NE(plain->image, nullptr);
    EXPECT_EQ(plain->key, "k");
    auto sized = ask([&](auto h) { store->asyncImageForKey_size_completionHandler("k", {20, 30}, h); });
    ASSERT_NE(sized->image, nullptr);
    EXPECT_EQ(sized->image->size().width, 20);
    auto filled = ask([&](auto h) { store->asyncImageForKey_size_resizeOptions_completionHandler("k", {20, 20}, 2, h); });
    ASSERT_NE(filled->image, nullptr);
    EXPECT_EQ(filled->image->size().width, 20);  // covering 20 x 20 keeps the aspect: 20 x 30
    EXPECT_EQ(filled->image->size().height, 30);
    auto missing = ask([&](auto h) { store->asyncImageForKey_completionHandler("none", h); });
    EXPECT_EQ(missing->image, nullptr);
    EXPECT_EQ(missing->key, "none");
}
