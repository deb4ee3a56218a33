/*
 * Checks how connection flags turn into a reachability status, how that status follows the state
 * of the network, and how changes are posted as notifications. The stateful tests replace the real
 * network with a fixed description and then flip a forced-offline switch to make a change happen.
 * Both are process-wide settings, so the fixture puts them back after each test. Notifications
 * arrive through the run loop, so a test first starts a notifier, then flips the switch, then runs
 * the main loop until its counter moves.
 */
#include "Networking/QVXReachability.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "Foundation/NSException.h"
#include "Foundation/NSNotificationCenter.h"
#include "Foundation/NSThread.h"
#include "Support/RunLoopTestSupport.h"

namespace {

constexpr SCNetworkReachabilityFlags kReachable = kSCNetworkReachabilityFlagsReachable;
constexpr SCNetworkReachabilityFlags kRequired = kSCNetworkReachabilityFlagsConnectionRequired;
constexpr SCNetworkReachabilityFlags kOnTraffic = kSCNetworkReachabilityFlagsConnectionOnTraffic;
constexpr SCNetworkReachabilityFlags kOnDemand = kSCNetworkReachabilityFlagsConnectionOnDemand;
constexpr SCNetworkReachabilityFlags kIntervention = kSCNetworkReachabilityFlagsInterventionRequired;
constexpr SCNetworkReachabilityFlags kWWAN = kSCNetworkReachabilityFlagsIsWWAN;

// Without the Reachable bit the answer is not reachable, whatever else is set. With it, WWAN
// decides at once, even when a connection is still required. Otherwise a required connection
// counts as WiFi only if it can come up by itself, on demand or on traffic, and needs no
// intervention: Reachable, Required and OnDemand give WiFi, and adding Intervention gives not
// reachable.
TEST(QVXReachability, StatusForFlags) {
    const std::pair<SCNetworkReachabilityFlags, QVXReachabilityStatus> cases[] = {
        {0, QVXNotReachable},
        {kReachable, QVXReachableViaWiFi},
        {kReachable | kWWAN | kRequired, QVXReachableViaWWAN},
        {kReachable | kWWAN, QVXReachableViaWWAN},
        {kReachable | kRequired | kOnDemand, QVXReachableViaWiFi},
        {kReachable | kRequired | kOnTraffic, QVXReachableViaWiFi},
        {kReachable | kRequired | kOnDemand | kIntervention, QVXNotReachable},
        {kReachable | kRequired, QVXNotReachable},
        {kWWAN | kRequired | kOnDemand | kSCNetworkReachabilityFlagsIsDirect, QVXNotReachable},  // no Reachable
        {kReachable | kSCNetworkReachabilityFlagsIsLocalAddress | kSCNetworkReachabilityFlagsIsDirect,
         QVXReachableViaWiFi},
    };
    for (const auto& [flags, status] : cases) EXPECT_EQ(QVXReachability::networkStatusForFlags(flags), status) << flags;
    // The platform's bit values, which the flags above are spelled with.
    EXPECT_EQ(kReachable | kRequired | kOnTraffic | kIntervention | kOnDemand | kWWAN, 0x2u | 0x4u | 0x8u | 0x10u | 0x20u | 0x40000u);
    EXPECT_STREQ(kReachabilityChangedNotification, "kNetworkReachabilityChangedNotification");
}

// A machine with one wired link and a default route; offline forced or not.
class QVXReachabilityStateTest : public ::testing::Test {
protected:
    // The provider builds a new state on each call and captures nothing, so it may outlive this
    // constructor.
    QVXReachabilityStateTest() {
        SCNetworkReachabilitySetStateProviderForTesting([] {
            SCNetworkState state;
            state.interfaces.push_back({"lo", true, true, false, {{127, 0, 0, 1}}});
            state.interfaces.push_back({"eth0", true, false, false, {{192, 0, 2, 2}}});
            // One row in the layout of Linux's /proc/net/route: an all-zero destination and mask
            // make it the default route. The gateway column is little-endian hex, so its last
            // pair, C0, is the first octet, 192, which puts the gateway on eth0's own network.
            state.routes = SCNetworkState::parseIPv4Routes("eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n");
            return state;
        });
    }
    // These settings are static and would otherwise leak into the next test, which would start
    // offline or with this machine's links.
    ~QVXReachabilityStateTest() override {
        SCNetworkReachabilitySetForcedOffline(false);
        SCNetworkReachabilitySetStateProviderForTesting(nullptr);
        QVXReachability::setInternetProbeHostName("");
    }
};

TEST_F(QVXReachabilityStateTest, ReadsTheStatusOfAHost) {
    // An empty name gives no object at all, rather than one that reports not reachable.
    EXPECT_EQ(QVXReachability::reachabilityWithHostName(""), nullptr);

    const auto remote = QVXReachability::reachabilityWithHostName("content.example.com");
    const auto loopback = QVXReachability::reachabilityWithHostName("127.0.0.1");
    ASSERT_NE(remote, nullptr);
    ASSERT_NE(loopback, nullptr);
    EXPECT_EQ(remote->currentReachabilityStatus(), QVXReachableViaWiFi);
    EXPECT_FALSE(remote->connectionRequired());
    EXPECT_EQ(loopback->currentReachabilityStatus(), QVXReachableViaWiFi);

    // The same two objects are asked again with no notifier running, so the status has to follow
    // the switch by itself.
    SCNetworkReachabilitySetForcedOffline(true);
    EXPECT_EQ(remote->currentReachabilityStatus(), QVXNotReachable);
    EXPECT_EQ(loopback->currentReachabilityStatus(), QVXReachableViaWiFi);  // this machine stays reachable

    {
        // The default, where the environment names no probe (the test programs name one).
        const char* set = std::getenv("MB_REACHABILITY_PROBE_HOST");
        // Copied before unsetenv, which may invalidate the pointer from getenv. Afterwards the
        // pointer serves only to tell a variable that was set, even to an empty text, from one
        // that was absent.
        const std::string saved = set ? set : "";
        ::unsetenv("MB_REACHABILITY_PROBE_HOST");
        EXPECT_EQ(QVXReachability::internetProbeHostName(), "www.example.com");
        if (set) ::setenv("MB_REACHABILITY_PROBE_HOST", saved.c_str(), 1);
    }
    // A name set in code wins over the environment variable, which may be back in place by now.
    QVXReachability::setInternetProbeHostName("probe.example.org");
    const auto probe = QVXReachability::reachabilityForInternetConnection();
    ASSERT_NE(probe, nullptr);
    // The switch from above is still on, so the probe host is offline too.
    EXPECT_EQ(probe->currentReachabilityStatus(), QVXNotReachable);
    EXPECT_EQ(QVXReachability::internetProbeHostName(), "probe.example.org");
}

// Counts the change notifications of one sender, and where they were posted.
struct ChangeCounter {
    // The counter's own address is the observer key and is captured by the block, so the counter
    // must stay where it is while registered. The sender is kept as a raw pointer, used only to
    // compare identity.
    explicit ChangeCounter(const std::shared_ptr<QVXReachability>& sender) : sender_(sender.get()) {
        NSNotificationCenter::defaultCenter()->addObserver_selector_name_object(
            this,
            [this](const NSNotification& notification) {
                std::lock_guard lock(mutex);
                ++count;
                // Stays false after a single delivery off the main thread, whereas sawSender
                // describes just the latest notification.
                onMainThread = onMainThread && NSThread::isMainThread();
                sawSender = notification.object().get() == sender_ && notification.userInfo().isNull();
            },
            kReachabilityChangedNotification, sender.get());
    }
    // Without this, a later notification would run the block on a destroyed counter.
    ~ChangeCounter() { NSNotificationCenter::defaultCenter()->removeObserver(this); }
    int value() {
        std::lock_guard lock(mutex);
        return count;
    }

    std::mutex mutex;
    int count = 0;
    bool onMainThread = true;
    bool sawSender = false;

private:
    const QVXReachability* sender_;
};

TEST_F(QVXReachabilityStateTest, NotifierPostsChangesOnTheStartingThreadsRunLoop) {
    const auto watched = QVXReachability::reachabilityWithHostName("content.example.com");
    const auto other = QVXReachability::reachabilityWithHostName("other.example.com");
    ChangeCounter watchedChanges(watched);
    ChangeCounter otherChanges(other);
    // Started from the main thread, so the main run loop is where the notifications are expected.
    ASSERT_TRUE(watched->startNotifier());

    SCNetworkReachabilitySetForcedOffline(true);
    ASSERT_TRUE(runMainLoopUntil([&] { return watchedChanges.value() == 1; }));
    EXPECT_TRUE(watchedChanges.onMainThread);
    EXPECT_TRUE(watchedChanges.sawSender);
    EXPECT_EQ(watched->currentReachabilityStatus(), QVXNotReachable);

    // Coming back online is a change as well and must raise the count from 1 to 2.
    SCNetworkReachabilitySetForcedOffline(false);
    ASSERT_TRUE(runMainLoopUntil([&] { return watchedChanges.value() == 2; }));
    EXPECT_EQ(watched->currentReachabilityStatus(), QVXReachableViaWiFi);

    // Once stopped, the object hears nothing more; the other, started now, shows a change went by.
    watched->stopNotifier();
    ASSERT_TRUE(other->startNotifier());
    SCNetworkReachabilitySetForcedOffline(true);
    // The two earlier changes came before this notifier was started, so its count begins at 0 and
    // reaches 1 here.
    ASSERT_TRUE(runMainLoopUntil([&] { return otherChanges.value() == 1; }));
    EXPECT_EQ(watchedChanges.value(), 2);
    EXPECT_EQ(otherChanges.value(), 1);  // never the notifications of another sender
}

TEST_F(QVXReachabilityStateTest, DestroyingTheObjectStopsItsNotifier) {
    auto shortLived = QVXReachability::reachabilityWithHostName("content.example.com");
    const auto survivor = QVXReachability::reachabilityWithHostName("other.example.com");
    ASSERT_TRUE(shortLived->startNotifier());
    ASSERT_TRUE(survivor->startNotifier());
    std::atomic<int> posted{0};
    // A null sender observes every object's notifications, so one from the destroyed object would
    // be counted as well.
    NSNotificationCenter::defaultCenter()->addObserver_selector_name_object(
        &posted, [&](const NSNotification&) { ++posted; }, kReachabilityChangedNotification, nullptr);
    // Released with its notifier still running and no stopNotifier call: destruction alone has to
    // end it.
    shortLived.reset();
    SCNetworkReachabilitySetForcedOffline(true);
    // Waits for at least one, so that two posts arriving together end the wait and fail the exact
    // check below.
    ASSERT_TRUE(runMainLoopUntil([&] { return posted.load() >= 1; }));
    EXPECT_EQ(posted.load(), 1);
    // The block refers to the local counter, so it has to be removed before that goes out of
    // scope.
    NSNotificationCenter::defaultCenter()->removeObserver(&posted);
}

}  // namespace
