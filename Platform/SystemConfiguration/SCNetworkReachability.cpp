#include "SystemConfiguration/SCNetworkReachability.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "Foundation/NSString.h"

namespace {

constexpr unsigned kRouteUp = 0x0001;       // RTF_UP
constexpr unsigned kRouteGateway = 0x0002;  // RTF_GATEWAY
constexpr unsigned kRouteReject = 0x0200;   // RTF_REJECT

std::string readFile(const char* path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::optional<unsigned long> parseHex(std::string_view text) {
    if (text.empty() || text.size() > 16) return std::nullopt;
    unsigned long value = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return std::nullopt;
        value = value * 16 + static_cast<unsigned long>(digit);
    }
    return value;
}

std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

template <class F>
void forEachLine(std::string_view text, F&& f) {
    while (!text.empty()) {
        auto nl = text.find('\n');
        f(text.substr(0, nl));
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
}

std::optional<std::vector<uint8_t>> parseAddressLiteral(std::string_view host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    std::string text(host);
    in_addr v4{};
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1) {
        const auto* b = reinterpret_cast<const uint8_t*>(&v4);
        return std::vector<uint8_t>(b, b + 4);
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
        const auto* b = reinterpret_cast<const uint8_t*>(&v6);
        return std::vector<uint8_t>(b, b + 16);
    }
    return std::nullopt;
}

bool isLoopbackAddress(const std::vector<uint8_t>& a) {
    if (a.size() == 4) return a[0] == 127;
    static const uint8_t v6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return a.size() == 16 && std::equal(a.begin(), a.end(), v6);
}

bool isUnspecified(const std::vector<uint8_t>& a) {
    return std::all_of(a.begin(), a.end(), [](uint8_t b) { return b == 0; });
}

bool prefixMatches(const std::vector<uint8_t>& address, const std::vector<uint8_t>& network, int prefix) {
    if (address.size() != network.size()) return false;
    for (int bit = 0; bit < prefix && bit < static_cast<int>(address.size()) * 8; bit += 8) {
        int bits = std::min(8, prefix - bit);
        auto mask = static_cast<uint8_t>(0xFF << (8 - bits));
        size_t i = static_cast<size_t>(bit / 8);
        if ((address[i] & mask) != (network[i] & mask)) return false;
    }
    return true;
}

const SCNetworkState::Interface* findInterface(const SCNetworkState& state, std::string_view name) {
    for (const auto& i : state.interfaces)
        if (i.name == name) return &i;
    return nullptr;
}

SCNetworkReachabilityFlags linkFlags(const SCNetworkState::Interface& interface) {
    SCNetworkReachabilityFlags flags = kSCNetworkReachabilityFlagsReachable;
    const std::string& n = interface.name;
    if (interface.pointToPoint || n.starts_with("ppp") || n.starts_with("tun"))
        flags |= kSCNetworkReachabilityFlagsTransientConnection;
    if (n.starts_with("wwan") || n.starts_with("rmnet")) flags |= kSCNetworkReachabilityFlagsIsWWAN;
    return flags;
}

bool usableInterface(const SCNetworkState& state, const SCNetworkState::Route& route) {
    if (route.reject) return false;
    const auto* interface = findInterface(state, route.interface);
    return interface && interface->up && !interface->loopback;
}

constexpr SCNetworkReachabilityFlags kLocalFlags = kSCNetworkReachabilityFlagsReachable |
                                                   kSCNetworkReachabilityFlagsIsLocalAddress |
                                                   kSCNetworkReachabilityFlagsIsDirect;

SCNetworkReachabilityFlags flagsForDefaultRoute(const SCNetworkState& state) {
    for (const auto& route : state.routes)
        if (route.prefixLength == 0 && usableInterface(state, route))
            return linkFlags(*findInterface(state, route.interface));
    return 0;
}

// --- settings -------------------------------------------------------------------------------

std::atomic<bool>& forcedOffline() {
    static std::atomic<bool> offline = [] {
        const char* value = std::getenv("MB_FORCE_OFFLINE");
        return value && std::string_view(value) == "1";
    }();
    return offline;
}

std::mutex providerMutex;
std::function<SCNetworkState()>& stateProvider() {
    static auto& provider = *new std::function<SCNetworkState()>();
    return provider;
}

// The machine's state as last read, valid until the monitor hears of a change of links, addresses
// or routes (or the test provider changes): reading it costs the interface list and both route tables.
class StateCache {
public:
    static StateCache& shared() {
        static auto* cache = new StateCache();  // never destroyed, like the monitor that invalidates it
        return *cache;
    }

    std::shared_ptr<const SCNetworkState> get() {
        uint64_t generation;
        {
            std::lock_guard lock(mutex_);
            if (state_ && stateGeneration_ == generation_) return state_;
            generation = generation_;
        }
        auto state = std::make_shared<const SCNetworkState>(SCNetworkState::read());
        std::lock_guard lock(mutex_);
        // Kept only when no change was heard while it was read.
        if (generation == generation_) {
            state_ = state;
            stateGeneration_ = generation;
        }
        return state;
    }

    void invalidate() {
        std::lock_guard lock(mutex_);
        ++generation_;
        state_ = nullptr;
    }

private:
    std::mutex mutex_;
    std::shared_ptr<const SCNetworkState> state_;
    uint64_t generation_ = 0;
    uint64_t stateGeneration_ = 0;
};

// Whether the monitor is listening to the kernel's change events (starting it if needed): only then
// may the state be kept between reads.
bool monitorListening();

std::shared_ptr<const SCNetworkState> currentState() {
    std::function<SCNetworkState()> provider;
    {
        std::lock_guard lock(providerMutex);
        provider = stateProvider();
    }
    if (provider) return std::make_shared<const SCNetworkState>(provider());
    if (!monitorListening()) return std::make_shared<const SCNetworkState>(SCNetworkState::read());
    return StateCache::shared().get();
}

}  // namespace

// --- the target ------------------------------------------------------------------------------

class SCNetworkReachability {
public:
    explicit SCNetworkReachability(std::string host) : host_(std::move(host)) {}
    ~SCNetworkReachability();

    SCNetworkReachabilityFlags flags() const {
        const auto state = currentState();
        SCNetworkReachabilityFlags f = SCNetworkReachabilityFlagsForHost(*state, host_);
        if (SCNetworkReachabilityIsForcedOffline() && !(f & kSCNetworkReachabilityFlagsIsLocalAddress)) f = 0;
        return f;
    }

    std::string host_;
    std::mutex mutex_;
    SCNetworkReachabilityCallBack callback_;
    SCNetworkReachabilityExecutor executor_;
    SCNetworkReachabilityFlags lastReported_ = 0;
    bool monitoring_ = false;
    // Held while a callback runs and by StopMonitoring, so that once stopping returns no callback
    // is running or starts. Recursive: a callback may stop its own target.
    std::recursive_mutex deliveryMutex_;
};

namespace {

// Watches the kernel's link, address and route events on one thread and calls back the watched
// targets whose flags changed.
class Monitor {
public:
    // Never destroyed: targets held in other statics may be released after this file's statics
    // are gone, and the thread only ever sleeps in poll() when there is nothing to report.
    static Monitor& shared() {
        static Monitor* monitor = new Monitor();
        return *monitor;
    }

    void watch(SCNetworkReachability* target, const SCNetworkReachabilityRef& ref) {
        std::lock_guard lock(mutex_);
        startIfNeeded();
        for (auto& w : watched_)
            if (w.raw == target) return;
        watched_.push_back({target, ref});
    }

    void unwatch(SCNetworkReachability* target) {
        std::lock_guard lock(mutex_);
        std::erase_if(watched_, [&](const Watched& w) { return w.raw == target; });
    }

    bool listening() {
        std::lock_guard lock(mutex_);
        startIfNeeded();
        return netlinkFd_ >= 0;
    }

    void wake() {
        std::lock_guard lock(mutex_);
        if (wakeFd_ >= 0) {
            uint64_t one = 1;
            [[maybe_unused]] auto n = ::write(wakeFd_, &one, sizeof one);
        }
    }

private:
    struct Watched {
        SCNetworkReachability* raw;
        std::weak_ptr<SCNetworkReachability> target;
    };

    void startIfNeeded() {
        if (started_) return;
        wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        netlinkFd_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
        if (netlinkFd_ >= 0) {
            sockaddr_nl address{};
            address.nl_family = AF_NETLINK;
            address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE |
                                RTMGRP_IPV6_ROUTE;
            if (::bind(netlinkFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                ::close(netlinkFd_);
                netlinkFd_ = -1;  // still wakes for the offline switch
            }
        }
        std::thread([this] { run(); }).detach();
        started_ = true;
    }

    void run() {
        pthread_setname_np(pthread_self(), "SCNetworkReachability");
        while (true) {
            pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {netlinkFd_, POLLIN, 0}};
            int count = netlinkFd_ >= 0 ? 2 : 1;
            if (::poll(fds, static_cast<nfds_t>(count), -1) < 0 && errno != EINTR) break;
            uint64_t drained;
            while (::read(wakeFd_, &drained, sizeof drained) > 0) {
            }
            if (netlinkFd_ >= 0) {
                char buffer[8192];
                while (::recv(netlinkFd_, buffer, sizeof buffer, 0) > 0) {
                }
            }
            // After draining: a state read from now on has seen every change drained.
            StateCache::shared().invalidate();
            notifyChanges();
        }
    }

    void notifyChanges() {
        std::vector<SCNetworkReachabilityRef> targets;
        {
            std::lock_guard lock(mutex_);
            for (auto& w : watched_)
                if (auto t = w.target.lock()) targets.push_back(std::move(t));
        }
        for (auto& target : targets) {
            // A pass that began before its owners let go of it is the only holder left: nobody
            // is listening any more.
            if (target.use_count() == 1) continue;
            SCNetworkReachabilityFlags flags = target->flags();
            std::lock_guard delivery(target->deliveryMutex_);
            SCNetworkReachabilityCallBack callback;
            SCNetworkReachabilityExecutor executor;
            {
                std::lock_guard lock(target->mutex_);
                // Stopped since this pass took its list of targets.
                if (!target->monitoring_ || flags == target->lastReported_) continue;
                target->lastReported_ = flags;
                callback = target->callback_;
                executor = target->executor_;
            }
            if (!callback) continue;
            if (executor) {
                executor([callback, weak = std::weak_ptr<SCNetworkReachability>(target), flags] {
                    auto target = weak.lock();
                    if (!target) return;
                    std::lock_guard delivery(target->deliveryMutex_);
                    {
                        std::lock_guard lock(target->mutex_);
                        if (!target->monitoring_) return;
                    }
                    callback(target, flags);
                });
            } else {
                callback(target, flags);
            }
        }
    }

    std::mutex mutex_;
    std::vector<Watched> watched_;
    bool started_ = false;
    int wakeFd_ = -1;
    int netlinkFd_ = -1;
};

bool startMonitoring(const SCNetworkReachabilityRef& target, SCNetworkReachabilityExecutor executor) {
    if (!target) return false;
    SCNetworkReachabilityFlags flags = target->flags();
    {
        std::lock_guard lock(target->mutex_);
        target->executor_ = std::move(executor);
        target->lastReported_ = flags;
        target->monitoring_ = true;
    }
    Monitor::shared().watch(target.get(), target);
    return true;
}

bool monitorListening() { return Monitor::shared().listening(); }

}  // namespace

SCNetworkReachability::~SCNetworkReachability() { Monitor::shared().unwatch(this); }

// --- state -----------------------------------------------------------------------------------

std::vector<SCNetworkState::Route> SCNetworkState::parseIPv4Routes(std::string_view text) {
    std::vector<Route> routes;
    forEachLine(text, [&](std::string_view line) {
        auto f = fields(line);
        if (f.size() < 8) return;
        auto destination = parseHex(f[1]);
        auto gateway = parseHex(f[2]);
        auto flags = parseHex(f[3]);
        auto mask = parseHex(f[7]);
        if (!destination || !gateway || !flags || !mask || !(*flags & kRouteUp)) return;  // also skips the header
        Route route;
        route.interface = std::string(f[0]);
        // The kernel prints the addresses as host-order words of network-order bytes.
        for (int shift = 0; shift < 32; shift += 8) route.destination.push_back(static_cast<uint8_t>(*destination >> shift));
        route.prefixLength = std::popcount(static_cast<uint32_t>(*mask));
        route.gateway = (*flags & kRouteGateway) != 0 || *gateway != 0;
        route.reject = (*flags & kRouteReject) != 0;
        routes.push_back(std::move(route));
    });
    return routes;
}

std::vector<SCNetworkState::Route> SCNetworkState::parseIPv6Routes(std::string_view text) {
    std::vector<Route> routes;
    forEachLine(text, [&](std::string_view line) {
        auto f = fields(line);
        if (f.size() < 10 || f[0].size() != 32 || f[4].size() != 32) return;
        auto prefix = parseHex(f[1]);
        auto flags = parseHex(f[8]);
        if (!prefix || !flags || !(*flags & kRouteUp)) return;
        Route route;
        route.interface = std::string(f[9]);
        for (size_t i = 0; i < 32; i += 2) {
            auto byte = parseHex(f[0].substr(i, 2));
            if (!byte) return;
            route.destination.push_back(static_cast<uint8_t>(*byte));
        }
        route.prefixLength = static_cast<int>(std::min(128ul, *prefix));
        route.gateway = (*flags & kRouteGateway) != 0 || f[4] != std::string_view("00000000000000000000000000000000");
        route.reject = (*flags & kRouteReject) != 0;
        routes.push_back(std::move(route));
    });
    return routes;
}

SCNetworkState SCNetworkState::read() {
    SCNetworkState state;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) == 0) {
        for (ifaddrs* a = list; a; a = a->ifa_next) {
            if (!a->ifa_name) continue;
            auto it = std::find_if(state.interfaces.begin(), state.interfaces.end(),
                                   [&](const Interface& i) { return i.name == a->ifa_name; });
            if (it == state.interfaces.end()) {
                Interface interface;
                interface.name = a->ifa_name;
                interface.up = (a->ifa_flags & IFF_UP) && (a->ifa_flags & IFF_RUNNING);
                interface.loopback = (a->ifa_flags & IFF_LOOPBACK) != 0;
                interface.pointToPoint = (a->ifa_flags & IFF_POINTOPOINT) != 0;
                state.interfaces.push_back(std::move(interface));
                it = std::prev(state.interfaces.end());
            }
            if (!a->ifa_addr) continue;
            if (a->ifa_addr->sa_family == AF_INET) {
                const auto* b = reinterpret_cast<const uint8_t*>(&reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr);
                it->addresses.emplace_back(b, b + 4);
            } else if (a->ifa_addr->sa_family == AF_INET6) {
                const auto* b = reinterpret_cast<const uint8_t*>(&reinterpret_cast<const sockaddr_in6*>(a->ifa_addr)->sin6_addr);
                it->addresses.emplace_back(b, b + 16);
            }
        }
        ::freeifaddrs(list);
    }
    state.routes = parseIPv4Routes(readFile("/proc/net/route"));
    auto v6 = parseIPv6Routes(readFile("/proc/net/ipv6_route"));
    state.routes.insert(state.routes.end(), std::make_move_iterator(v6.begin()), std::make_move_iterator(v6.end()));
    return state;
}

SCNetworkReachabilityFlags SCNetworkReachabilityFlagsForHost(const SCNetworkState& state, std::string_view host) {
    auto address = parseAddressLiteral(host);
    if (!address) {
        std::string name = NSString::asciiLowercaseString(host);
        while (!name.empty() && name.back() == '.') name.pop_back();
        if (name == "localhost" || name.ends_with(".localhost")) return kLocalFlags;
        return flagsForDefaultRoute(state);
    }
    if (isLoopbackAddress(*address)) return kLocalFlags;
    if (isUnspecified(*address)) return flagsForDefaultRoute(state);
    for (const auto& interface : state.interfaces)
        if (interface.up && std::find(interface.addresses.begin(), interface.addresses.end(), *address) !=
                                interface.addresses.end())
            return kLocalFlags;
    const SCNetworkState::Route* best = nullptr;
    for (const auto& route : state.routes)
        if (usableInterface(state, route) && prefixMatches(*address, route.destination, route.prefixLength) &&
            (!best || route.prefixLength > best->prefixLength))
            best = &route;
    if (!best) return 0;
    SCNetworkReachabilityFlags flags = linkFlags(*findInterface(state, best->interface));
    if (!best->gateway) flags |= kSCNetworkReachabilityFlagsIsDirect;
    return flags;
}

// --- the functions -----------------------------------------------------------------------------

SCNetworkReachabilityRef SCNetworkReachabilityCreateWithName(std::string_view nodename) {
    if (nodename.empty()) return nullptr;
    return std::make_shared<SCNetworkReachability>(std::string(nodename));
}

SCNetworkReachabilityRef SCNetworkReachabilityCreateWithAddress(const sockaddr* address) {
    if (!address) return nullptr;
    char text[INET6_ADDRSTRLEN] = {};
    if (address->sa_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
    } else if (address->sa_family == AF_INET6) {
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text, sizeof text);
    } else {
        return nullptr;
    }
    return std::make_shared<SCNetworkReachability>(text);
}

bool SCNetworkReachabilityGetFlags(const SCNetworkReachabilityRef& target, SCNetworkReachabilityFlags* flags) {
    if (!target) {
        if (flags) *flags = 0;
        return false;
    }
    SCNetworkReachabilityFlags f = target->flags();
    if (flags) *flags = f;
    return true;
}

bool SCNetworkReachabilitySetCallback(const SCNetworkReachabilityRef& target, SCNetworkReachabilityCallBack callback) {
    if (!target) return false;
    std::lock_guard lock(target->mutex_);
    target->callback_ = std::move(callback);
    return true;
}

bool SCNetworkReachabilityStartMonitoring(const SCNetworkReachabilityRef& target) {
    return startMonitoring(target, nullptr);
}

bool SCNetworkReachabilityStopMonitoring(const SCNetworkReachabilityRef& target) {
    if (!target) return false;
    Monitor::shared().unwatch(target.get());
    std::lock_guard delivery(target->deliveryMutex_);
    std::lock_guard lock(target->mutex_);
    target->monitoring_ = false;
    target->executor_ = nullptr;
    return true;
}

bool SCNetworkReachabilitySetDispatchQueue(const SCNetworkReachabilityRef& target, dispatch_queue_t queue) {
    if (!queue) return SCNetworkReachabilityStopMonitoring(target);
    return startMonitoring(target, [queue](std::function<void()> block) { dispatch_async(queue, std::move(block)); });
}

void SCNetworkReachabilitySetForcedOffline(bool offline) {
    if (forcedOffline().exchange(offline) != offline) Monitor::shared().wake();
}

bool SCNetworkReachabilityIsForcedOffline() { return forcedOffline().load(); }

void SCNetworkReachabilitySetStateProviderForTesting(std::function<SCNetworkState()> provider) {
    {
        std::lock_guard lock(providerMutex);
        stateProvider() = std::move(provider);
    }
    StateCache::shared().invalidate();
    Monitor::shared().wake();
}
