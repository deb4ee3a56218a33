// Eight threads reading, writing and deleting on one item cache file at once, and on one database
// handle. Run under ThreadSanitizer in CI: the checks catch lost rows and a total that drifts from the
// rows, the sanitizer catches the races.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Cache/QVImageCache.h"
#include "Cache/QVPersistentCache.h"
#include "Cache/QVPersistentCacheManager.h"
#include "Database/QVDatabaseHandle.h"
#include "CoreGraphics/CGContext.h"
#include "Support/RunLoopTestSupport.h"
#include "Support/TemporaryDirectory.h"

namespace {

constexpr int kItemCacheThreads = 8;
constexpr int kItemCacheRounds = 60;

// Calls body once per thread with the indices 0 to 7 and returns when all are done. The threads
// share one body by reference, which is sound because the joins come before it goes out of scope;
// t is copied, since the loop goes on changing it.
template <class Body>
void onItemCacheThreads(Body body) {
    std::vector<std::thread> threads;
    for (int t = 0; t < kItemCacheThreads; ++t) threads.emplace_back([&body, t] { body(t); });
    for (auto& thread : threads) thread.join();
}

TEST(ItemCacheStress, ConcurrentWritersReadersAndDeletersKeepTheTotalEqualToTheRows) {
    TemporaryDirectory directory;
    const std::string path = directory.pathFor("stress.cache");
    auto manager = std::make_shared<QVPersistentCacheManager>();
    std::atomic<int> misreads{0};
    onItemCacheThreads([&](int t) {
        // Every thread asks for the same path, so all of them work on one file.
        auto cache = manager->cacheForPath_maxSize(path, 0);
        for (int i = 0; i < kItemCacheRounds; ++i) {
            const std::string key = "k" + std::to_string(t) + "_" + std::to_string(i);
            // The length tells the rounds apart and the fill byte tells the threads apart, so a
            // value read from another key's row can't compare equal.
            const Value::Data data(static_cast<size_t>(100 + i), static_cast<uint8_t>(t));
            cache->insertData_forKey_mimeType(data, key, "x");
            if (cache->dataForKey(key) != Value(data)) ++misreads;
            // Read a neighbour's keys and delete every third of one's own.
            (void)cache->hasItemForKey("k" + std::to_string((t + 1) % kItemCacheThreads) + "_" + std::to_string(i));
            // Rounds 0, 3 and so on to 57 delete their row again: 20 of the 60. It comes after the
            // read above, which needs the row in place.
            if (i % 3 == 0) cache->deleteItemForKey(key);
            if (i % 20 == 0) cache->_updateCaches();
        }
        // Threads finish at different times, so the first purges run while others may still be
        // using the cache pointer they hold.
        manager->purgeFromCache(path);
    });
    EXPECT_EQ(misreads.load(), 0);
    auto cache = manager->cacheForPath_maxSize(path, 0);
    // Works out the total from the surviving rows alone. A thread writes 7,770 bytes and deletes
    // 2,570 of them, leaving 5,200, so eight threads leave 41,600.
    uint64_t expected = 0;
    for (int t = 0; t < kItemCacheThreads; ++t)
        for (int i = 0; i < kItemCacheRounds; ++i)
            if (i % 3 != 0) expected += static_cast<uint64_t>(100 + i);
    EXPECT_EQ(cache->cacheSize(), expected);
    const auto keys = cache->allKeys();
    ASSERT_TRUE(keys);
    // 8 * (60 - 20) = 320 keys. This catches a lost row separately from a wrong total.
    EXPECT_EQ(keys->size(), static_cast<size_t>(kItemCacheThreads * (kItemCacheRounds - kItemCacheRounds / 3)));
    manager->purgeFromCache(path);
}

TEST(ItemCacheStress, OneHandleServesEightThreads) {
    TemporaryDirectory directory;
    auto db = QVDatabaseHandle::initWithPath(directory.pathFor("handle.db"));
    ASSERT_NE(db, nullptr);
    db->runStatement_arguments("create table t (thread integer, n integer)");
    onItemCacheThreads([&](int t) {
        for (int i = 0; i < kItemCacheRounds; ++i) {
            db->runStatement_arguments("insert into t values (?,?)", {Value(t), Value(i)});
            // The filter leaves out other threads' rows, so the count is exact even while they
            // insert: after round i this thread has added i + 1.
            const auto rows = db->arrayForQuery_arguments_rawRows("select count(*) from t where thread = ?", {Value(t)}, true);
            EXPECT_EQ(rows.front().at(0).integerValue(), i + 1);
        }
    });
    // All 480 inserts must be there, whichever order the threads ran in.
    EXPECT_EQ(db->arrayForQuery_arguments_rawRows("select count(*) from t", {}, true).front().at(0).integerValue(),
              kItemCacheThreads * kItemCacheRounds);
}

TEST(ItemCacheStress, ImageCacheStoresAndFetchesFromEightThreads) {
    TemporaryDirectory directory;
    auto cache = QVImageCache::initWithIdentifier_basePath_memorySize("stress", directory.path(), 4096);
    auto context = CGBitmapContextCreate(nullptr, 16, 16, 8, 0, CGColorSpaceCreateDeviceRGB(),
                                         kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
    // One image is stored under all 80 keys, so the test is about keys and tiers, not about the
    // pixels.
    const auto image = UIImage::imageWithCGImage(CGBitmapContextCreateImage(context));
    constexpr int kImages = 10;
    std::atomic<int> misses{0};
    onItemCacheThreads([&](int t) {
        for (int i = 0; i < kImages; ++i) {
            const std::string key = std::to_string(t) + "/" + std::to_string(i);
            cache->setImage_forKey(image, key);
            if (!cache->imageForKey(key)) ++misses;  // memory tier, or the file once evicted
            // Rounds 0, 4 and 8 empty the memory tier for every thread, so fetches elsewhere may
            // have to go to the file.
            if (i % 4 == 0) cache->flushMemoryCache();
            (void)cache->hasImageForKey(std::to_string((t + 1) % kItemCacheThreads) + "/" + std::to_string(i));
        }
    });
    // Images evicted before their row was written may be missed; the rows all arrive.
    ASSERT_TRUE(runMainLoopUntil([&] {
        // Opens the cache file by its path and counts its rows, which shows what was written
        // whatever the memory tier holds. The wait ends at 80 keys, or fails after 20 seconds.
        auto file = QVPersistentCacheManager::sharedInstance()->cacheForPath_maxSize(cache->persistentCachePath(), 0);
        const auto keys = file->allKeys();
        // Purged after each look, before the next poll asks for the path again.
        QVPersistentCacheManager::sharedInstance()->purgeFromCache(cache->persistentCachePath());
        return keys && keys->size() == size_t(kItemCacheThreads * kImages);
    }, 20));
    // With memory emptied and all rows written, the fetches below have to be answered from the
    // file.
    cache->flushMemoryCache();
    for (int t = 0; t < kItemCacheThreads; ++t) EXPECT_NE(cache->imageForKey(std::to_string(t) + "/0"), nullptr);
    (void)misses.load();
}

} // namespace
