/*
 * Checks an image cache with two tiers, memory and a file per identifier, where images are usable
 * at once and their rows are written later by a background queue. Tests therefore store an image,
 * wait for its row, and then flush memory or open the file through the persistent cache manager to
 * see what was really kept. Sized lookups, queued callbacks, removal by key prefix and downloads
 * all build on the same store. Callbacks arrive on the main queue, so the tests run the main loop
 * while they wait.
 */
#include "Cache/QVImageCache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "Cache/QVImageStore.h"
#include "Cache/QVPersistentCacheManager.h"
#include "CoreGraphics/CGContext.h"
#include "Foundation/NSThread.h"
#include "ImageIO/CGImageSource.h"
#include "Support/RunLoopTestSupport.h"
#include "Support/TemporaryDirectory.h"
#include "Support/TestHTTPServer.h"

namespace {

// Width and height are pixels, and the size in points is divided by scale: 8 x 6 at scale 2
// reports 4 x 3.
UIImageRef solidImage(size_t width, size_t height, CGFloat red, CGFloat scale = 1) {
    auto context = CGBitmapContextCreate(nullptr, width, height, 8, 0, CGColorSpaceCreateDeviceRGB(),
                                         kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
    CGContextSetRGBFillColor(context, red, 0, 1 - red, 1);
    CGContextFillRect(context, CGRectMake(0, 0, static_cast<CGFloat>(width), static_cast<CGFloat>(height)));
    return UIImage::imageWithCGImage_scale_orientation(CGBitmapContextCreateImage(context), scale, UIImageOrientationUp);
}

// Reads the row through the manager, so the cache's memory tier cannot answer for it. The purge
// gives back the request made by cacheForPath_maxSize; without it the request counts checked
// further down would be too high. An empty string means no row or no type.
std::string mimeTypeInFile(QVImageCache& cache, const std::string& key) {
    auto file = QVPersistentCacheManager::sharedInstance()->cacheForPath_maxSize(cache.persistentCachePath(), 0);
    const auto metadata = file->metadataForKey(key);
    QVPersistentCacheManager::sharedInstance()->purgeFromCache(cache.persistentCachePath());
    return metadata && metadata->get("mimeType") ? metadata->get("mimeType")->stringValue() : "";
}

class QVImageCacheTest : public TemporaryDirectoryTest {
protected:
    std::shared_ptr<QVImageCache> make(const std::string& identifier = "posters") {
        return QVImageCache::initWithIdentifier_basePath_memorySize(identifier, temporaryPath(), 1 << 24);
    }
    // Waits until the low-priority queue has written the key's row.
    static bool persisted(QVImageCache& cache, const std::string& key) {
        return runMainLoopUntil([&] { return !mimeTypeInFile(cache, key).empty(); });
    }
};

// Files written before must still be found: without a folder of their own, image caches live in
// the caches directory and image stores in the documents directory, where they always have.
TEST_F(QVImageCacheTest, DefaultFoldersAreTheStandardDirectories) {
    auto cache = QVImageCache::initWithIdentifier_memorySize("posters", 1 << 20);
    EXPECT_EQ(cache->persistentCachePath(), pathFor("cache/moviebrowser/posters.cache"));
    EXPECT_EQ(QVImageStore::defaultBasePath(), pathFor("data/moviebrowser/Documents"));
}

TEST_F(QVImageCacheTest, EachIdentifierHasAFileOfItsOwn) {
    auto posters = make("posters");
    auto thumbs = make("thumbs");
    EXPECT_EQ(posters->persistentCachePath(), pathFor("posters.cache"));
    posters->setImage_forKey(solidImage(4, 4, 1), "k");
    // The row is awaited first, so that the empty answers from the other cache are not just a
    // matter of the write being late.
    ASSERT_TRUE(persisted(*posters, "k"));
    EXPECT_TRUE(std::filesystem::exists(pathFor("posters.cache")));
    EXPECT_TRUE(std::filesystem::exists(pathFor("thumbs.cache")));
    EXPECT_FALSE(thumbs->hasImageForKey("k"));
    EXPECT_TRUE(thumbs->isEmpty());
    EXPECT_FALSE(posters->isEmpty());
}

TEST_F(QVImageCacheTest, StoresPNGUnlessToldAndNeverReplacesARow) {
    auto cache = make();
    cache->setImage_forKey(solidImage(8, 6, 1, 2), "first");
    // Found in memory at once, before the row is written.
    EXPECT_NE(cache->imageForKey("first"), nullptr);
    ASSERT_TRUE(persisted(*cache, "first"));
    EXPECT_EQ(mimeTypeInFile(*cache, "first"), kPNGType);
    // The type is changed only after the first row is in the file, so it can affect just the
    // second image.
    cache->setDefaultType(std::string(kJPGType));
    cache->setImage_forKey(solidImage(8, 6, 0), "second");
    ASSERT_TRUE(persisted(*cache, "second"));
    EXPECT_EQ(mimeTypeInFile(*cache, "second"), kJPGType);

    // A second image under a stored key changes the memory tier only.
    cache->setImage_forKey(solidImage(2, 2, 0), "first");
    EXPECT_EQ(cache->imageForKey("first")->size().width, 2);
    // With memory flushed the answer has to come from the file, which still holds the first image:
    // 8 x 6 pixels at scale 2, or 4 x 3 points, and not the 2 x 2 replacement.
    cache->flushMemoryCache();
    auto fromFile = cache->imageForKey_forceDecode("first", true);
    ASSERT_NE(fromFile, nullptr);
    EXPECT_EQ(fromFile->scale(), 2);
    EXPECT_EQ(fromFile->size().width, 4);
    EXPECT_EQ(fromFile->size().height, 3);

    CGSize size{};
    // Starts at a value that no result has, so the checks show that the call filled it in.
    float scale = -1;
    cache->getImageMetadataForKey_size_scale("first", &size, &scale);
    // The metadata gives the size in pixels, so the width is 8 here although the image itself
    // reports 4 points.
    EXPECT_EQ(size.width, 8);
    EXPECT_EQ(scale, 2.0f);
    // For an unknown key both outputs are set to zero rather than left with the values of the
    // previous call.
    cache->getImageMetadataForKey_size_scale("missing", &size, &scale);
    EXPECT_EQ(size.width, 0);
    EXPECT_EQ(scale, 0.0f);
}

TEST_F(QVImageCacheTest, SizedLookupsResizeOnceAndNeverEnlarge) {
    auto cache = make();
    cache->setImage_forKey(solidImage(40, 20, 1), "base");
    // The image is fitted with its proportions kept: 40 x 20 into 10 x 10 is scaled by 0.25, the
    // smaller of 10/40 and 10/20, which gives 10 x 5.
    auto small = cache->imageForKey_size("base", CGSizeMake(10, 10));
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(small->size().width, 10);
    EXPECT_EQ(small->size().height, 5);
    const std::string sizedKey = QVImageCache::_keyForSize_withBaseKey(CGSizeMake(10, 10), "base");
    // The requested size, not the resulting 10 x 5, goes into the key, so the same request finds
    // its picture again without resizing.
    EXPECT_EQ(sizedKey, "base-{10.000000,10.000000}");
    EXPECT_TRUE(cache->hasImageForKey_withSize("base", CGSizeMake(10, 10)));
    // Fitting would allow a factor of 10, but the picture keeps its width of 40. It is still
    // stored under the 400 x 400 key, as the last wait shows.
    auto large = cache->imageForKey_size_resizeOptions("base", CGSizeMake(400, 400), 1);
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(large->size().width, 40);
    EXPECT_EQ(cache->imageForKey_size("missing", CGSizeMake(10, 10)), nullptr);
    ASSERT_TRUE(persisted(*cache, "base"));
    ASSERT_TRUE(persisted(*cache, sizedKey));
    ASSERT_TRUE(persisted(*cache, QVImageCache::_keyForSize_withBaseKey(CGSizeMake(400, 400), "base")));
}

TEST_F(QVImageCacheTest, QueuedLookupsAnswerOnTheMainQueue) {
    auto cache = make();
    cache->setImage_forKey(solidImage(20, 20, 1), "q");
    // The callbacks write to these locals by reference, so the test has to stay here until both
    // have run.
    bool plain = false, sized = false;
    cache->imageForKey_completionBlock_queue(
        "q",
        [&](const UIImageRef& image, const std::string& key) {
            EXPECT_TRUE(NSThread::isMainThread());
            EXPECT_NE(image, nullptr);
            EXPECT_EQ(key, "q");
            plain = true;
        },
        nullptr);
    cache->imageForKey_size_completionBlock_queue(
        "q", CGSizeMake(5, 5),
        [&](const UIImageRef& image, const std::string& key, CGSize size) {
            EXPECT_TRUE(NSThread::isMainThread());
            ASSERT_NE(image, nullptr);
            EXPECT_EQ(image->size().width, 5);
            EXPECT_EQ(key, "q");
            // The callback gets back the size that was asked for, together with the base key and
            // not the sized one.
            EXPECT_EQ(size.width, 5);
            sized = true;
        },
        nullptr);
    // The null queue stands for the main queue, so nothing is delivered unless this thread runs
    // its loop.
    ASSERT_TRUE(runMainLoopUntil([&] { return plain && sized; }));
    ASSERT_TRUE(persisted(*cache, QVImageCache::_keyForSize_withBaseKey(CGSizeMake(5, 5), "q")));
}

TEST_F(QVImageCacheTest, RemovingARootKeyTakesOnlyKeysThatBeginWithIt) {
    auto cache = make();
    // The keys contain characters that pattern matching could treat as special. If "a%" were read
    // as a wildcard, it would also remove "ab" and "a_1", which must survive.
    const std::vector<std::string> keys = {"a%1", "a%2", "ab", "a_1", "a\\x"};
    for (const auto& key : keys) cache->setImage_forKey(solidImage(2, 2, 1), key);
    for (const auto& key : keys) ASSERT_TRUE(persisted(*cache, key));
    cache->removeImageWithRootKey("a%");
    // The root is the letter a and a single backslash, which must match itself and not escape what
    // follows.
    cache->removeImageWithRootKey("a\\");
    // Flushing memory makes the checks below depend on the rows in the file.
    cache->flushMemoryCache();
    EXPECT_FALSE(cache->hasImageForKey("a%1"));
    EXPECT_FALSE(cache->hasImageForKey("a%2"));
    EXPECT_FALSE(cache->hasImageForKey("a\\x"));
    EXPECT_TRUE(cache->hasImageForKey("ab"));
    EXPECT_TRUE(cache->hasImageForKey("a_1"));
    // The removal is asked to be synchronous, so the check right after it needs no wait.
    cache->removeImageForKey_synchronous("ab", true);
    EXPECT_FALSE(cache->hasImageForKey("ab"));
    cache->flushAllCaches();
    EXPECT_TRUE(cache->isEmpty());
    EXPECT_EQ(cache->imageForKey("a_1"), nullptr);
}

TEST_F(QVImageCacheTest, QueuedWritesAndRemovalsFinishBeforeTheCacheGoes) {
    const std::string path = pathFor("posters.cache");
    auto manager = QVPersistentCacheManager::sharedInstance();
    const int count = 24;
    {
        // The cache goes out of scope right after 24 writes are queued, with no wait in between.
        // Its destruction has to let them finish, or the rows looked up afterwards would be
        // missing.
        auto cache = make();
        for (int i = 0; i < count; ++i) cache->setImage_forKey(solidImage(64, 64, i / double(count)), "k" + std::to_string(i));
    }
    // Every queued row is written and every request on the file released once the cache is gone.
    EXPECT_EQ(manager->requestCountForPath(path), 0u);
    {
        // This request is the test's own and is given back by the purge below, so it does not
        // disturb the later count.
        auto file = manager->cacheForPath_maxSize(path, 0);
        for (int i = 0; i < count; ++i) EXPECT_TRUE(file->hasItemForKey("k" + std::to_string(i))) << i;
        manager->purgeFromCache(path);
    }

    // Tests (and callers that need the rows) wait without destroying the cache.
    auto cache = make();
    cache->setImage_forKey(solidImage(4, 4, 1), "later");
    cache->waitForPendingWrites();
    EXPECT_EQ(mimeTypeInFile(*cache, "later"), kPNGType);
    cache->removeImageForKey("later");
    // A removal without the synchronous flag is queued like a write, so it has to be awaited
    // before the file is read.
    cache->waitForPendingWrites();
    EXPECT_EQ(mimeTypeInFile(*cache, "later"), "");
    EXPECT_EQ(manager->requestCountForPath(path), 1u);  // the cache's own request only
}

TEST_F(QVImageCacheTest, DownloadsStoreGoodImagesAndRefuseErrorsAndOversizedBodies) {
    TestHTTPServer server;
    const auto png = ImageIOEncodePNG(solidImage(30, 20, 1)->CGImage());
    ASSERT_TRUE(png);
    const std::string body(png->begin(), png->end());
    server.serve("/poster.png", 200, body, "image/png");
    // The body is a valid image, so only the 404 status can be the reason for refusing it.
    server.serve("/missing.png", 404, body, "image/png");
    server.serve("/text", 200, "not an image", "text/plain");
    server.serve("/big.png", 200, body, "image/png");
    auto cache = make();

    struct Case {
        const char* path;
        uint64_t limit;
        bool expectImage;
    };
    const std::vector<Case> cases = {
        {"/poster.png", QVImageCache::kDefaultMaximumDownloadSize, true},
        {"/missing.png", QVImageCache::kDefaultMaximumDownloadSize, false},
        {"/text", QVImageCache::kDefaultMaximumDownloadSize, false},
        {"/big.png", body.size() - 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        cache->setMaximumDownloadSize(c.limit);
        // The flag is set last in the callback, so once it is seen the other two results are in
        // place. They are locals of this round, which is why each download is awaited before the
        // next begins.
        std::atomic<bool> done{false};
        bool onMainThread = false;
        UIImageRef answer;
        cache->addImageFromURL_size_completionBlock_queue(NSURL::URLWithString(server.url(c.path)), CGSizeMake(15, 15),
                                                          [&](const UIImageRef& image) {
                                                              answer = image;
                                                              onMainThread = NSThread::isMainThread();
                                                              done = true;
                                                          },
                                                          nullptr);
        ASSERT_TRUE(runMainLoopUntil([&] { return done.load(); }));
        EXPECT_TRUE(onMainThread);  // the queue asked for (main when none), failures included
        EXPECT_EQ(answer != nullptr, c.expectImage);
        if (answer) {
            // The 30 x 20 picture fits 15 x 15 at half its size, so its width is 15.
            EXPECT_EQ(answer->size().width, 15);
        }
        // The full picture is stored under its URL, and a refused download must leave no entry
        // behind.
        EXPECT_EQ(cache->hasImageForKey(server.url(c.path)), c.expectImage);
    }
    ASSERT_TRUE(persisted(*cache, server.url("/poster.png")));
    // A sized download leaves two rows, the original under the URL and the fitted copy under the
    // sized key.
    ASSERT_TRUE(persisted(*cache, QVImageCache::_keyForSize_withBaseKey(CGSizeMake(15, 15), server.url("/poster.png"))));

    // Already cached: answered at once on this thread, without a request.
    const size_t requests = server.requestCount();
    UIImageRef immediate;
    cache->addImageFromURL_completionBlock_queue(NSURL::URLWithString(server.url("/poster.png")),
                                                 [&](const UIImageRef& image) { immediate = image; }, nullptr);
    // The main loop is not run between the call and this check, so the image can only have been
    // delivered during the call itself.
    EXPECT_NE(immediate, nullptr);
    EXPECT_EQ(server.requestCount(), requests);
}

} // namespace
