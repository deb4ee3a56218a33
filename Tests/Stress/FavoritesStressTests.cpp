// Two devices share one cloud folder: their screens add and remove favourites and the model asks
// whether movies are favourites, while each device's watcher thread merges the other's changes. Run
// under ThreadSanitizer in CI: the sanitizer catches the races, the checks catch lost state.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "FavoritesKVSManager.h"
#include "Foundation/NSUbiquitousKeyValueStore.h"
#include "Support/RunLoopTestSupport.h"
#include "Support/TemporaryDirectory.h"
#include "WebServicesAdaptor.h"

TEST(FavoritesStress, LookupsWhileBothDevicesChangeAndMerge) {
    TemporaryDirectory directory;
    WebServicesAdaptor::instance()->setRootUrl("http://127.0.0.1:1");  // listeners find no movies, quickly
    const std::string cloud = directory.pathFor("cloud/alice");
    auto phone = FavoritesKVSManager::makeWithStore(NSUbiquitousKeyValueStore::storeWithDirectory(cloud));
    auto tablet = FavoritesKVSManager::makeWithStore(NSUbiquitousKeyValueStore::storeWithDirectory(cloud));
    std::atomic<bool> done{false};
    std::atomic<long> lookups{0};
    std::vector<std::thread> threads;
    for (auto* device : {&phone, &tablet}) {
        threads.emplace_back([&, device] {
            for (int round = 0; round < 60; ++round) {
                const std::string uid = "m" + std::to_string(round % 7);
                if (round % 3 == 2)
                    (*device)->removeFavoriteMovie(uid);
                else
                    (*device)->addFavoriteMovie(uid);
                (*device)->addFavoriteTheater("t" + std::to_string(round % 4));
            }
        });
        threads.emplace_back([&, device] {
            while (!done) {
                for (int i = 0; i < 7; ++i) (*device)->isMovieAFavorite("m" + std::to_string(i));
                (*device)->isTheaterAFavorite("t1");
                (*device)->favoriteMovies();
                ++lookups;
            }
        });
    }
    threads[0].join();
    threads[2].join();
    done = true;
    threads[1].join();
    threads[3].join();
    EXPECT_GT(lookups.load(), 0);
    // Quiet again, the two devices come to hold the same favourites.
    EXPECT_TRUE(runMainLoopUntil([&] { return phone->favoriteMovies() == tablet->favoriteMovies() &&
                                              phone->favoriteTheaters() == tablet->favoriteTheaters(); },
                                 30));
    // Lists still being made hold their manager: no work of this test outlives it.
    std::weak_ptr<FavoritesKVSManager> phoneGone = phone, tabletGone = tablet;
    phone.reset();
    tablet.reset();
    EXPECT_TRUE(runMainLoopUntil([&] { return phoneGone.expired() && tabletGone.expired(); }, 20));
}
