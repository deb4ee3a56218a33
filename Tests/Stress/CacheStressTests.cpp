// Eight threads at once on the memory cache and the image store. Run under ThreadSanitizer in CI:
// the checks catch broken counters and lost or resurrected files, the sanitizer catches the races.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Cache/QVImageStore.h"
#include "Cache/QVMemoryCache.h"
#include "Foundation/NSNotificationCenter.h"
#include "Support/TemporaryDirectory.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIGraphics.h"

namespace {

constexpr int kCacheThreads = 8;

// Runs body(0) to body(count - 1) at once and returns when they have all ended. The threads hold
// body by reference, which is sound because they are joined before it goes out of scope.
template <class Body>
void onCacheThreads(int count, Body body) {
    std::vector<std::thread> threads;
    for (int t = 0; t < count; ++t) threads.emplace_back([&body, t] { body(t); });
    for (auto& thread : threads) thread.join();
}

class Payload : public NSObject {
public:
    explicit Payload(uint64_t c) : cost(c) {}
    const uint64_t cost;
};

class CountingDelegate : public QVMemoryCacheDelegate {
public:
    void cache_willEvictObject(QVMemoryCache&, const std::shared_ptr<NSObject>&) override { ++evicted; }
    // Atomic because several threads drive the cache at once, and any of their calls may lead to
    // an eviction.
    std::atomic<int> evicted{0};
};

// At scale 1 the pixel width equals side, which the width check in the image store test relies on.
// The image has to be taken before the context is ended.
UIImageRef tinyImage(CGFloat side) {
    UIGraphicsBeginImageContextWithOptions({side, side}, true, 1);
    CGContextSetRGBFillColor(UIGraphicsGetCurrentContext(), 0.3, 0.5, 0.7, 1);
    CGContextFillRect(UIGraphicsGetCurrentContext(), CGRectMake(0, 0, side, side));
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

}  // namespace

TEST(CacheStress, MemoryCacheCountersStayExactUnderMixedTraffic) {
    auto cache = std::make_shared<QVMemoryCache>();
    auto delegate = std::make_shared<CountingDelegate>();
    cache->setDelegate(delegate);
    // The traffic below uses 600 different keys, twice this limit, so the cache is pushed into
    // evicting.
    cache->setCountLimit(300);
    cache->setTotalCostLimit(20000);
    std::atomic<bool> stop{false};
    // Reads the counters for as long as the workers run; exact values are compared later, when
    // nothing changes them any more.
    std::thread reader([&] {
        // Counters are readable from anywhere at any time.
        uint64_t seen = 0;
        while (!stop.load()) seen += cache->count() + cache->totalCost();
        EXPECT_GE(seen, 0u);
    });
    onCacheThreads(kCacheThreads, [&](int t) {
        for (int i = 0; i < 20000; ++i) {
            // 7 and 600 share no factor, so each thread walks through all of k0 to k599. The
            // offset starts them apart, at k0, k131, k262 and so on.
            std::string key = "k" + std::to_string((i * 7 + t * 131) % 600);
            switch (i % 9) {
            case 0: case 1: case 2: case 3: {
                uint64_t cost = static_cast<uint64_t>(i % 50);
                // The charged cost is one more than the payload's own, so it runs from 1 to 50 and
                // an entry is never free.
                cache->setObject_forKey_cost(std::make_shared<Payload>(cost), key, cost + 1);
                break;
            }
            case 4: case 5: case 6: cache->objectForKey(key); break;
            case 7: cache->removeObjectForKey(key); break;
            default:
                // Rounds 8, 908, 1808 and so on clear the prefix, which matches 111 keys: k1, k10
                // to k19 and k100 to k199. Rounds 458, 1358 and so on check the limits, and the
                // others of this case read a cost.
                if (i % 900 == 8) cache->removeObjectsForKeyWithPrefix("k1");
                else if (i % 450 == 8) cache->checkLimitsAndEvictObjects();
                else cache->costForObjectWithKey(key);
            }
        }
    });
    stop = true;
    reader.join();

    // With the threads gone, the three views of the cache must agree: the counter, the key lists
    // and the cost total, which is added up again from the single entries.
    auto keys = cache->keysInRecencyOrder();
    EXPECT_EQ(cache->count(), keys.size());
    EXPECT_EQ(cache->allKeys().size(), keys.size());
    uint64_t sum = 0;
    for (const auto& key : keys) sum += cache->costForObjectWithKey(key);
    EXPECT_EQ(cache->totalCost(), sum);
    // An explicit check first, so the limits asserted next do not depend on when the cache last
    // enforced them by itself.
    cache->checkLimitsAndEvictObjects();
    EXPECT_LE(cache->count(), 300u);
    EXPECT_LE(cache->totalCost(), 20000u);
    EXPECT_GT(delegate->evicted.load(), 0);
}

TEST(CacheStress, ImageStoreReadersWritersAndRemovers) {
    TemporaryDirectory directory;
    auto store = QVImageStore::make("Stress", directory.path());
    store->memoryCache()->setTotalCostLimit(64 * 64 * 4 * 20);  // keeps evicting
    std::vector<UIImageRef> images;
    // One image per thread, with sides from 16 to 23, so whatever image a reader gets is at least
    // 16 pixels wide.
    for (int i = 0; i < kCacheThreads; ++i) images.push_back(tinyImage(16 + i));
    constexpr int kKeys = 40;

    onCacheThreads(kCacheThreads, [&](int t) {
        for (int i = 0; i < 300; ++i) {
            // 3 and 40 share no factor, so each thread comes past all 40 keys, one key apart from
            // its neighbour in the same round.
            std::string key = "http://host/poster/" + std::to_string((i * 3 + t) % kKeys) + ".jpg";
            // Adding t puts the eight threads on eight different cases in the same round, so
            // reads, writes and removals overlap.
            switch ((i + t) % 8) {
            case 0: case 1: store->addImage_forKey(images[t], key); break;
            case 2: case 3: case 4: {
                auto image = store->imageForKey(key);
                // Null is a valid answer here, as the key may not have been added yet or may just
                // have been removed.
                if (image) {
                    EXPECT_GE(CGImageGetWidth(image->CGImage()), 16u);
                }
                break;
            }
            case 5: store->hasItemForKey(key); break;
            case 6: store->removeItemForKey(key); break;
            default:
                // Round 7 on thread 0 and round 57 on thread 6 post the warning. Rounds 47 and 87
                // on thread 0 remove by prefix, which takes posters 1 and 10 to 19. The remaining
                // rounds of this case ask for an 8 by 8 version.
                if (i % 50 == 7) NSNotificationCenter::defaultCenter()->postNotificationName_object(
                    UIApplicationDidReceiveMemoryWarningNotification, nullptr);
                else if (i % 40 == 7) store->removeItemsWithPrefx("http://host/poster/1");
                else store->imageForKey_size(key, {8, 8});
            }
        }
    });
    // Writes may still be queued when the threads end, so the disk is inspected only after they
    // are done.
    store->diskCache()->waitForPendingWrites();

    // Everything left on disk decodes, and removing every key leaves nothing behind.
    for (int k = 0; k < kKeys; ++k) {
        std::string key = "http://host/poster/" + std::to_string(k) + ".jpg";
        if (store->diskCache()->hasItemForKey(key)) {
            EXPECT_NE(store->diskCache()->imageForKey(key), nullptr) << key;
        }
    }
    // This prefix covers all the keys used above; the second wait lets disk work still queued
    // finish before the store is asked whether it is empty.
    store->removeItemsWithPrefx("http://host/");
    store->diskCache()->waitForPendingWrites();
    EXPECT_TRUE(store->isEmpty());
    EXPECT_EQ(store->memoryCache()->count(), 0u);
}

TEST(CacheStress, RemovalsRacingWritesNeverLeaveAFile) {
    TemporaryDirectory directory;
    auto store = QVImageStore::make("Race", directory.path());
    auto image = tinyImage(8);
    onCacheThreads(kCacheThreads, [&](int t) {
        for (int i = 0; i < 200; ++i) {
            std::string key = "race/" + std::to_string(i % 10);
            // Four even threads add and four odd ones remove, all walking the same ten keys in the
            // same order, so both operations meet on one key often.
            if (t % 2 == 0) store->addImage_forKey(image, key);
            else store->removeItemForKey(key);
        }
    });
    // A final removal of every key, while writes may still be queued, must win.
    for (int i = 0; i < 10; ++i) store->removeItemForKey("race/" + std::to_string(i));
    store->diskCache()->waitForPendingWrites();
    EXPECT_TRUE(store->isEmpty());
    auto files = store->diskCache()->allFiles();
    // Asserted, not just expected, because the next line dereferences the optional.
    ASSERT_TRUE(files.has_value());
    EXPECT_TRUE(files->empty());
    // No temporary files left over either.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(store->diskCache()->basePath()),
                            std::filesystem::directory_iterator()),
              0);
}
