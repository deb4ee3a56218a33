#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "CloudSync/QVCloudSyncController.h"
#include "CloudSync/QVCloudSyncUbiquitousStoreRemote.h"
#include "Foundation/NSURL.h"
#include "Foundation/NSUbiquitousKeyValueStore.h"
#include "Support/TemporaryDirectory.h"

// The time between reads is held to a day at most, and one that is not a positive number stands for
// the default: an infinite or huge one overflowed the timer of the next read (after which the reads
// ran back to back), whoever the caller.
TEST(CloudSyncUbiquitousStoreRemote, AnIntervalOutsideItsRangeIsHeldToIt) {
    TemporaryDirectory directory;
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    struct Case {
        double given, used;
    };
    const Case cases[] = {
        {2.5, 2.5},         {86400, 86400},    {kInfinity, 86400}, {1e300, 86400}, {86401, 86400},
        {std::nan(""), 5}, {0, 5},           {-1, 5},            {-kInfinity, 5},
    };
    int made = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        auto controller = std::make_shared<QVCloudSyncController>();
        controller->setDefaultDomain("com.example.tests");
        // Nothing listens there: the first read fails at once, and no other is made once stopped.
        controller->setDefaultGetURL(NSURL::URLWithString("http://127.0.0.1:1/sync/get"));
        controller->setDefaultSetURL(NSURL::URLWithString("http://127.0.0.1:1/sync/set"));
        auto store = NSUbiquitousKeyValueStore::storeWithDirectory(directory.pathFor("machine" + std::to_string(made++)));
        auto remote = std::make_shared<QVCloudSyncUbiquitousStoreRemote>(store, controller, std::vector<std::string>{"favoriteMovies"});
        remote->start(c.given);
        EXPECT_EQ(remote->interval(), c.used);
        remote->stop();
    }
}
