#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "SystemConfiguration/SCNetworkReachability.h"

namespace {

using namespace std::chrono_literals;

constexpr SCNetworkReachabilityFlags kReachable = kSCNetworkReachabilityFlagsReachable;
constexpr SCNetworkReachabilityFlags kLocal =
    kSCNetworkReachabilityFlagsReachable | kSCNetworkReachabilityFlagsIsLocalAddress | kSCNetworkReachabilityFlagsIsDirect;

// The route tables of a machine with a wired link: IPv4 default via 192.0.2.1 on eth0, the
// 192.0.2.0/24 subnet on the link, IPv6 routes including the kernel's unreachable default on lo.
constexpr const char* kIPv4Routes =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
    "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"
    "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n";
constexpr const char* kIPv6Routes =
    "fd000000000000000000000000000000 40 00000000000000000000000000000000 00 00000000000000000000000000000000 "
    "00000100 00000001 00000000 00000001     eth0\n"
    "00000000000000000000000000000000 00 00000000000000000000000000000000 00 fd000000000000000000000000000001 "
    "00000400 00000002 00000000 00000003     eth0\n"
    "00000000000000000000000000000000 00 00000000000000000000000000000000 00 00000000000000000000000000000000 "
    "ffffffff 00000001 00000000 00200200       lo\n";

std::vector<uint8_t> addressBytes(const char* address) {
    in6_addr v6{};
    in_addr v4{};
    if (inet_pton(AF_INET, address, &v4) == 1) {
        auto* b = reinterpret_cast<uint8_t*>(&v4);
        return {b, b + 4};
    }
    inet_pton(AF_INET6, address, &v6);
    auto* b = reinterpret_cast<uint8_t*>(&v6);
    return {b, b + 16};
}

SCNetworkState wiredState(bool linkUp = true) {
    SCNetworkState state;
    state.interfaces.push_back({"lo", true, true, false, {addressBytes("127.0.0.1"), addressBytes("::1")}});
    state.interfaces.push_back({"eth0", linkUp, false, false, {addressBytes("192.0.2.2"), addressBytes("fd00::2")}});
    state.routes = SCNetworkState::parseIPv4Routes(kIPv4Routes);
    auto v6 = SCNetworkState::parseIPv6Routes(kIPv6Routes);
    state.routes.insert(state.routes.end(), v6.begin(), v6.end());
    return state;
}

SCNetworkState loopbackOnlyState() {
    SCNetworkState state;
    state.interfaces.push_back({"lo", true, true, false, {addressBytes("127.0.0.1")}});
    // A default route that rejects, as the kernel keeps on lo, makes nothing reachable.
    state.routes = SCNetworkState::parseIPv6Routes(
        "00000000000000000000000000000000 00 00000000000000000000000000000000 00 00000000000000000000000000000000 "
        "ffffffff 00000001 00000000 00200201       lo\n");
    return state;
}

TEST(SCNetworkState, ParsesTheKernelRouteTables) {
    auto v4 = SCNetworkState::parseIPv4Routes(kIPv4Routes);
    ASSERT_EQ(v4.size(), 2u);
    EXPECT_EQ(v4[0].interface, "eth0");
    EXPECT_EQ(v4[0].prefixLength, 0);
    EXPECT_TRUE(v4[0].gateway);
    EXPECT_EQ(v4[1].destination, addressBytes("192.0.2.0"));
    EXPECT_EQ(v4[1].prefixLength, 24);
    EXPECT_FALSE(v4[1].gateway);

    auto v6 = SCNetworkState::parseIPv6Routes(kIPv6Routes);
    ASSERT_EQ(v6.size(), 2u);  // the kernel's unreachable default is not up
    EXPECT_EQ(v6[0].destination, addressBytes("fd00::"));
    EXPECT_EQ(v6[0].prefixLength, 64);
    EXPECT_FALSE(v6[0].gateway);
    EXPECT_EQ(v6[1].prefixLength, 0);
    EXPECT_TRUE(v6[1].gateway);
    auto rejected = SCNetworkState::parseIPv6Routes(
        "00000000000000000000000000000000 00 00000000000000000000000000000000 00 00000000000000000000000000000000 "
        "ffffffff 00000001 00000000 00200201       eth0\n");
    ASSERT_EQ(rejected.size(), 1u);
    EXPECT_TRUE(rejected[0].reject);

    EXPECT_TRUE(SCNetworkState::parseIPv4Routes("garbage\n\tmore garbage\n").empty());
    EXPECT_TRUE(SCNetworkState::parseIPv6Routes("zz 40 short\n").empty());
}

TEST(SCNetworkReachability, FlagsFollowInterfacesAndRoutes) {
    const SCNetworkState wired = wiredState();
    const SCNetworkState linkDown = wiredState(false);
    const SCNetworkState loopbackOnly = loopbackOnlyState();
    SCNetworkState ipv6Only = wiredState();
    std::erase_if(ipv6Only.routes, [](const auto& route) { return route.destination.size() == 4; });
    SCNetworkState ppp;
    ppp.interfaces.push_back({"ppp0", true, false, true, {addressBytes("10.64.0.2")}});
    ppp.routes = SCNetworkState::parseIPv4Routes("ppp0\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n");
    SCNetworkState cellular = ppp;
    cellular.interfaces[0].name = "wwan0";
    cellular.interfaces[0].pointToPoint = false;
    cellular.routes[0].interface = "wwan0";

    const std::tuple<const char*, const SCNetworkState*, const char*, SCNetworkReachabilityFlags> cases[] = {
        {"wired", &wired, "content.example.com", kReachable},
        {"wired", &wired, "0.0.0.0", kReachable},
        {"wired", &wired, "198.51.100.7", kReachable},
        {"wired", &wired, "192.0.2.77", kReachable | kSCNetworkReachabilityFlagsIsDirect},
        {"wired", &wired, "192.0.2.2", kLocal},
        {"wired", &wired, "fd00::9", kReachable | kSCNetworkReachabilityFlagsIsDirect},
        {"wired", &wired, "[2001:db8::1]", kReachable},
        {"wired", &wired, "localhost", kLocal},
        {"wired", &wired, "LOCALHOST.", kLocal},
        {"wired", &wired, "127.0.0.53", kLocal},
        {"wired", &wired, "::1", kLocal},
        {"link down", &linkDown, "content.example.com", 0},
        {"link down", &linkDown, "192.0.2.77", 0},
        {"link down", &linkDown, "localhost", kLocal},
        {"loopback only", &loopbackOnly, "content.example.com", 0},
        {"loopback only", &loopbackOnly, "2001:db8::1", 0},
        {"loopback only", &loopbackOnly, "127.0.0.1", kLocal},
        {"IPv6 default only", &ipv6Only, "content.example.com", kReachable},
        {"point to point", &ppp, "content.example.com", kReachable | kSCNetworkReachabilityFlagsTransientConnection},
        {"cellular", &cellular, "content.example.com", kReachable | kSCNetworkReachabilityFlagsIsWWAN},
    };
    for (const auto& [name, state, host, expected] : cases) {
        SCOPED_TRACE(std::string(name) + " " + host);
        EXPECT_EQ(SCNetworkReachabilityFlagsForHost(*state, host), expected);
    }
}

// Installs a state for the duration of a test and clears the offline switch afterwards.
class ReachabilityTest : public ::testing::Test {
protected:
    void SetUp() override { setState(wiredState()); }
    void TearDown() override {
        SCNetworkReachabilitySetForcedOffline(false);
        SCNetworkReachabilitySetStateProviderForTesting(nullptr);
    }
    void setState(SCNetworkState state) {
        {
            std::lock_guard lock(stateMutex_);
            state_ = std::move(state);
        }
        SCNetworkReachabilitySetStateProviderForTesting([this] {
            std::lock_guard lock(stateMutex_);
            return state_;
        });
    }

    // Collects callbacks; wait() blocks until one satisfies the predicate or a bound passes.
    struct Recorder {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<std::pair<SCNetworkReachabilityFlags, std::thread::id>> calls;

        SCNetworkReachabilityCallBack callback() {
            return [this](const SCNetworkReachabilityRef&, SCNetworkReachabilityFlags flags) {
                std::lock_guard lock(mutex);
                calls.emplace_back(flags, std::this_thread::get_id());
                changed.notify_all();
            };
        }
        // Waits for a call with these flags among the calls after the first `since`.
        bool waitFor(SCNetworkReachabilityFlags flags, size_t since = 0) {
            std::unique_lock lock(mutex);
            return changed.wait_for(lock, 10s, [&] {
                return std::any_of(calls.begin() + static_cast<std::ptrdiff_t>(std::min(since, calls.size())),
                                   calls.end(), [&](const auto& call) { return call.first == flags; });
            });
        }
        size_t count() {
            std::lock_guard lock(mutex);
            return calls.size();
        }
    };

private:
    std::mutex stateMutex_;
    SCNetworkState state_;
};

TEST_F(ReachabilityTest, CreatesTargetsAndReadsFlags) {
    EXPECT_EQ(SCNetworkReachabilityCreateWithName(""), nullptr);
    sockaddr_un local{};
    local.sun_family = AF_UNIX;
    EXPECT_EQ(SCNetworkReachabilityCreateWithAddress(reinterpret_cast<sockaddr*>(&local)), nullptr);
    SCNetworkReachabilityFlags flags = 99;
    EXPECT_FALSE(SCNetworkReachabilityGetFlags(nullptr, &flags));
    EXPECT_EQ(flags, 0u);

    sockaddr_in zero{};
    zero.sin_family = AF_INET;
    auto internet = SCNetworkReachabilityCreateWithAddress(reinterpret_cast<sockaddr*>(&zero));
    ASSERT_NE(internet, nullptr);
    ASSERT_TRUE(SCNetworkReachabilityGetFlags(internet, &flags));
    EXPECT_EQ(flags, kReachable);

    auto host = SCNetworkReachabilityCreateWithName("content.example.com");
    ASSERT_TRUE(SCNetworkReachabilityGetFlags(host, &flags));
    EXPECT_EQ(flags & (kReachable | kSCNetworkReachabilityFlagsConnectionRequired), kReachable);
}

TEST_F(ReachabilityTest, ForcedOfflineLeavesOnlyLoopback) {
    auto host = SCNetworkReachabilityCreateWithName("content.example.com");
    auto loopback = SCNetworkReachabilityCreateWithName("localhost");
    SCNetworkReachabilitySetForcedOffline(true);
    EXPECT_TRUE(SCNetworkReachabilityIsForcedOffline());
    SCNetworkReachabilityFlags flags = 99;
    ASSERT_TRUE(SCNetworkReachabilityGetFlags(host, &flags));
    EXPECT_EQ(flags, 0u);
    ASSERT_TRUE(SCNetworkReachabilityGetFlags(loopback, &flags));
    EXPECT_EQ(flags, kLocal);
    SCNetworkReachabilitySetForcedOffline(false);
    ASSERT_TRUE(SCNetworkReachabilityGetFlags(host, &flags));
    EXPECT_EQ(flags, kReachable);
}

TEST_F(ReachabilityTest, CallsBackOnTheMonitorThreadWhenFlagsChange) {
    auto host = SCNetworkReachabilityCreateWithName("content.example.com");
    Recorder recorder;
    ASSERT_TRUE(SCNetworkReachabilitySetCallback(host, recorder.callback()));
    ASSERT_TRUE(SCNetworkReachabilityStartMonitoring(host));

    SCNetworkReachabilitySetForcedOffline(true);
    ASSERT_TRUE(recorder.waitFor(0));
    SCNetworkReachabilitySetForcedOffline(false);
    ASSERT_TRUE(recorder.waitFor(kReachable, 1));
    {
        std::lock_guard lock(recorder.mutex);
        EXPECT_NE(recorder.calls.front().second, std::this_thread::get_id());
    }

    // A change of the machine's links is seen the same way.
    size_t before = recorder.count();
    setState(wiredState(false));
    ASSERT_TRUE(recorder.waitFor(0, before));
    EXPECT_TRUE(SCNetworkReachabilityStopMonitoring(host));
}

TEST_F(ReachabilityTest, StoppedOrDestroyedTargetsAreNotCalled) {
    auto stopped = SCNetworkReachabilityCreateWithName("stopped.example.com");
    auto destroyed = SCNetworkReachabilityCreateWithName("destroyed.example.com");
    auto watched = SCNetworkReachabilityCreateWithName("watched.example.com");
    Recorder stoppedCalls, destroyedCalls, watchedCalls;
    SCNetworkReachabilitySetCallback(stopped, stoppedCalls.callback());
    SCNetworkReachabilitySetCallback(destroyed, destroyedCalls.callback());
    SCNetworkReachabilitySetCallback(watched, watchedCalls.callback());
    SCNetworkReachabilityStartMonitoring(stopped);
    SCNetworkReachabilityStartMonitoring(destroyed);
    SCNetworkReachabilityStartMonitoring(watched);
    SCNetworkReachabilityStopMonitoring(stopped);
    destroyed.reset();

    SCNetworkReachabilitySetForcedOffline(true);
    // The monitor handles every target in one pass, so once the watched one is called back the others
    // would have been too.
    ASSERT_TRUE(watchedCalls.waitFor(0));
    SCNetworkReachabilitySetForcedOffline(false);
    ASSERT_TRUE(watchedCalls.waitFor(kReachable, 1));
    EXPECT_EQ(stoppedCalls.count(), 0u);
    EXPECT_EQ(destroyedCalls.count(), 0u);
    SCNetworkReachabilityStopMonitoring(watched);
}

// The monitor's pass takes its list of targets and then reads each one's flags: a target stopped or
// released while the pass reads must not be called back once stopping or releasing has returned.
TEST_F(ReachabilityTest, APassUnderWayDoesNotCallTargetsStoppedOrReleasedMeanwhile) {
    auto stopped = SCNetworkReachabilityCreateWithName("stopped.example.com");
    auto released = SCNetworkReachabilityCreateWithName("released.example.com");
    auto watched = SCNetworkReachabilityCreateWithName("watched.example.com");
    Recorder stoppedCalls, releasedCalls, watchedCalls;
    SCNetworkReachabilitySetCallback(stopped, stoppedCalls.callback());
    SCNetworkReachabilitySetCallback(released, releasedCalls.callback());
    SCNetworkReachabilitySetCallback(watched, watchedCalls.callback());
    for (const auto& target : {stopped, released, watched}) SCNetworkReachabilityStartMonitoring(target);

    // The first read on the monitor's thread waits until the test lets it go on. The gate is shared
    // with the provider, which the monitor may still be calling when this test has ended.
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool entered = false, open = false;
    };
    auto gate = std::make_shared<Gate>();
    SCNetworkReachabilitySetStateProviderForTesting(
        [gate, testThread = std::this_thread::get_id(), linkDown = wiredState(false)] {
            std::unique_lock lock(gate->mutex);
            if (std::this_thread::get_id() != testThread && !gate->entered) {
                gate->entered = true;
                gate->changed.notify_all();
                gate->changed.wait_for(lock, 10s, [&] { return gate->open; });
            }
            return linkDown;
        });
    {
        std::unique_lock lock(gate->mutex);
        ASSERT_TRUE(gate->changed.wait_for(lock, 10s, [&] { return gate->entered; }));
    }
    SCNetworkReachabilityStopMonitoring(stopped);
    released.reset();
    {
        std::lock_guard lock(gate->mutex);
        gate->open = true;
    }
    gate->changed.notify_all();

    // The watched target comes last in the pass.
    ASSERT_TRUE(watchedCalls.waitFor(0));
    EXPECT_EQ(stoppedCalls.count(), 0u);
    EXPECT_EQ(releasedCalls.count(), 0u);
    SCNetworkReachabilityStopMonitoring(watched);
}

TEST_F(ReachabilityTest, DispatchQueueReceivesTheCallbacks) {
    auto host = SCNetworkReachabilityCreateWithName("content.example.com");
    auto queue = dispatch_queue_create("reachability.tests", DISPATCH_QUEUE_SERIAL);
    Recorder recorder;
    std::atomic<bool> ranOnQueue{false};
    auto record = recorder.callback();
    SCNetworkReachabilitySetCallback(host, [&, record](const SCNetworkReachabilityRef& target, SCNetworkReachabilityFlags flags) {
        ranOnQueue = dispatch_get_current_queue() == queue;
        record(target, flags);
    });
    SCNetworkReachabilitySetDispatchQueue(host, queue);
    SCNetworkReachabilitySetForcedOffline(true);
    EXPECT_TRUE(recorder.waitFor(0));
    EXPECT_TRUE(ranOnQueue.load());
    SCNetworkReachabilitySetDispatchQueue(host, nullptr);
}

// A TCP socket on a free loopback port, listening or not.
struct LoopbackPort {
    explicit LoopbackPort(bool listen) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port = ntohs(address.sin_port);
        // Bound but never listening: a connection to it is refused, and no other socket takes it.
        if (listen) ::listen(fd, 4);
    }
    ~LoopbackPort() { ::close(fd); }
    int fd = -1;
    uint16_t port = 0;
};

// A content host whose name does not resolve, or whose server is down, must read as unreachable:
// the routes alone say nothing about either.
TEST_F(ReachabilityTest, NamesAreResolvedAndAPortMustAcceptAConnection) {
    SCNetworkState state = wiredState();
    state.names = {{"content.example.com", {addressBytes("198.51.100.7")}},
                   {"lan.example.com", {addressBytes("192.0.2.77")}},
                   {"self.example.com", {addressBytes("198.51.100.7"), addressBytes("127.0.0.1")}},
                   {"gone.example.com", {}}};
    setState(state);
    LoopbackPort open(true), closed(false);
    ASSERT_NE(open.port, 0);
    ASSERT_NE(closed.port, 0);
    const std::string up = ":" + std::to_string(open.port), down = ":" + std::to_string(closed.port);
    const std::pair<std::string, SCNetworkReachabilityFlags> cases[] = {
        {"content.example.com", kReachable},
        {"lan.example.com", kReachable | kSCNetworkReachabilityFlagsIsDirect},
        {"self.example.com", kLocal},
        {"gone.example.com", 0},
        {"unlisted.example.com", kReachable},  // left to the routes, as before
        {"127.0.0.1" + up, kLocal},
        {"localhost" + up, kLocal},
        {"self.example.com" + up, kLocal},
        {"127.0.0.1" + down, 0},
        {"localhost" + down, 0},
        {"gone.example.com" + up, 0},
        {"::1", kLocal},  // an IPv6 literal's colons are no port
    };
    for (const auto& [host, expected] : cases) {
        SCOPED_TRACE(host);
        SCNetworkReachabilityFlags flags = 99;
        ASSERT_TRUE(SCNetworkReachabilityGetFlags(SCNetworkReachabilityCreateWithName(host), &flags));
        EXPECT_EQ(flags, expected);
    }
    // The answers are kept a short while, but not across a change of the machine's state.
    auto content = SCNetworkReachabilityCreateWithName("content.example.com");
    state.names[0].second.clear();
    setState(state);
    SCNetworkReachabilityFlags flags = 99;
    ASSERT_TRUE(SCNetworkReachabilityGetFlags(content, &flags));
    EXPECT_EQ(flags, 0u);
    // Forced offline, nothing is tried beyond the machine itself.
    SCNetworkReachabilitySetForcedOffline(true);
    ASSERT_TRUE(SCNetworkReachabilityGetFlags(SCNetworkReachabilityCreateWithName("lan.example.com"), &flags));
    EXPECT_EQ(flags, 0u);
    ASSERT_TRUE(SCNetworkReachabilityGetFlags(SCNetworkReachabilityCreateWithName("127.0.0.1" + up), &flags));
    EXPECT_EQ(flags, kLocal);
}

TEST(SCNetworkReachabilityMachine, ReadsThisMachine) {
    SCNetworkState state = SCNetworkState::read();
    auto lo = std::find_if(state.interfaces.begin(), state.interfaces.end(), [](const auto& i) { return i.loopback; });
    ASSERT_NE(lo, state.interfaces.end());
    auto localhost = SCNetworkReachabilityCreateWithName("localhost");
    SCNetworkReachabilityFlags flags = 0;
    ASSERT_TRUE(SCNetworkReachabilityGetFlags(localhost, &flags));
    EXPECT_EQ(flags, kLocal);
    // A name reserved never to resolve, asked of this machine's name service.
    ASSERT_TRUE(SCNetworkReachabilityGetFlags(SCNetworkReachabilityCreateWithName("no-such-host.invalid"), &flags));
    EXPECT_EQ(flags, 0u);
}

}  // namespace
