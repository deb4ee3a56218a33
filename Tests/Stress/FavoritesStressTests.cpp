// Two devices share one cloud folder: their screens add and remove favourites and the model asks
// whether movies are favourites, while each device's watcher thread merges the other's changes. Run
// under ThreadSanitizer in CI: the sanitizer catches the races, the checks catch lost state.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FavoritesKVSManager.h"
#include "Foundation/NSUbiquitousKeyValueStore.h"
#include "Support/RunLoopTestSupport.h"
#include "Support/TemporaryDirectory.h"
#include "Support/TestChildProcess.h"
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

namespace {

constexpr int kFavoritesProcessRounds = 100;
// Descriptors left free to an adder beyond those open when it starts: its listeners' connections,
// the store's watcher and its own writes compete for them, so opening the store's file fails now and
// then, as in a process busy with the network.
// Under the sanitizers the limit is loose: UndefinedBehaviorSanitizer opens a pipe for a type's first
// check and reports a bad type when it cannot, so there the test checks two writers at once without
// the failed opens (the other builds keep them).
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MB_FAVORITES_LOOSE_DESCRIPTORS 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(MB_FAVORITES_LOOSE_DESCRIPTORS)
constexpr int kScarceDescriptors = 64;
#else
constexpr int kScarceDescriptors = 2;
#endif

// Limits the process to the descriptors open now plus `spare` (the free numbers below the highest
// open one are taken first, so they cannot add to the spare); answers the limit before.
rlimit limitDescriptors(int spare) {
    rlimit saved{};
    ::getrlimit(RLIMIT_NOFILE, &saved);
    int highest = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        highest = std::max(highest, std::atoi(entry.path().filename().c_str()));
    for (;;) {
        const int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);  // any descriptor will do
        if (fd < 0) break;
        if (fd > highest) {
            ::close(fd);
            break;
        }
    }
    rlimit scarce = saved;
    scarce.rlim_cur = static_cast<rlim_t>(highest + 1 + spare);
    ::setrlimit(RLIMIT_NOFILE, &scarce);
    return saved;
}

}  // namespace

// Run by the test below in a process of its own: an instance of the program adding a theater each
// round (and a movie every tenth) with few descriptors to spare, ending at once after its last add
// has been written, as a tool run does. An add that could not be written stays marked in the store
// and goes with a later write; the last one is retried once descriptors are back.
TEST(FavoritesProcess, AdderWhenStartedByTheTwoProcessTest) {
    const char* folder = std::getenv("MB_FAVORITES_CHILD_DIR");
    if (!folder) GTEST_SKIP() << "only runs as a child of TwoProcessesAddingAtOnceLoseNoFavourite";
    const std::string name = testChildName();
    WebServicesAdaptor::instance()->setRootUrl("http://127.0.0.1:1");
    auto store = NSUbiquitousKeyValueStore::storeWithDirectory(folder);
    auto favorites = FavoritesKVSManager::makeWithStore(store);
    // Every path an add takes runs once while descriptors are plentiful: what is made on first use
    // (the global queues) is made then, and a sanitizer's first check of a type, which needs a pipe
    // of its own, is not starved by the limit below.
    favorites->addFavoriteTheater(name + "-warm-up");
    favorites->addFavoriteMovie(name + "-warm-up");
    favorites->removeFavoriteTheater(name + "-warm-up");
    favorites->removeFavoriteMovie(name + "-warm-up");
    if (!waitAtStartLine()) std::_Exit(3);
    const rlimit saved = limitDescriptors(kScarceDescriptors);
    for (int round = 0; round < kFavoritesProcessRounds; ++round) {
        favorites->addFavoriteTheater(name + "-t" + std::to_string(round));
        if (round % 10 == 0) favorites->addFavoriteMovie(name + "-m" + std::to_string(round));
    }
    ::setrlimit(RLIMIT_NOFILE, &saved);
    bool written = store->synchronize();
    for (int attempt = 0; attempt < 20 && !written; ++attempt) written = store->synchronize();
    std::fflush(nullptr);
    std::_Exit(written ? 0 : 1);
}

// Two instances of the program add favourites at the same moments, short of file descriptors: every
// add of both is in the shared file when they have ended, though each quit right after its last
// write, and no readable file was ever taken for damaged and set aside.
TEST(FavoritesProcess, TwoProcessesAddingAtOnceLoseNoFavourite) {
    TemporaryDirectory directory;
    const std::string cloud = directory.pathFor("cloud/alice");
    const std::vector<std::string> environment{"MB_FAVORITES_CHILD_DIR=" + cloud};
    auto children = startChildrenTogether("FavoritesProcess.AdderWhenStartedByTheTwoProcessTest", directory.pathFor("start"),
                                          {{"first", environment}, {"second", environment}});
    ASSERT_EQ(children.size(), 2u);
    for (auto& child : children) EXPECT_EQ(child->wait(), 0);

    auto store = NSUbiquitousKeyValueStore::storeWithDirectory(cloud);
    const Value theaters = store->objectForKey(kFavoriteTheatersKey);
    const Value movies = store->objectForKey(kFavoriteMoviesKey);
    std::vector<std::string> lost;
    for (const char* name : {"first", "second"}) {
        for (int round = 0; round < kFavoritesProcessRounds; ++round) {
            const std::string theater = std::string(name) + "-t" + std::to_string(round);
            if (theaters[theater].isNull()) lost.push_back(theater);
            const std::string movie = std::string(name) + "-m" + std::to_string(round);
            if (round % 10 == 0 && movies[movie].isNull()) lost.push_back(movie);
        }
    }
    EXPECT_TRUE(lost.empty()) << lost.size() << " lost, the first " << (lost.empty() ? "" : lost.front());
    EXPECT_EQ(theaters.count(), 2u * kFavoritesProcessRounds);
    for (const auto& entry : std::filesystem::directory_iterator(cloud))
        EXPECT_FALSE(entry.path().filename().string().starts_with("KeyValueStore.plist.unreadable-")) << entry.path();
}
