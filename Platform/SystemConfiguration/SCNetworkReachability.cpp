/*
 * Answers whether a host, an address or a host with a port can be reached, judging by the
 * machine's interfaces and routes, and calls back when the answer changes. A target's flags()
 * judges a bare address or local name from the network state alone; a name to resolve or a port to
 * try goes through resolvedFlags and is kept briefly in Answers. One Monitor thread hears netlink
 * events, raises StateCache's generation, which puts kept states and answers out of date, and asks
 * the watched targets again. Locks go in one order: a target's deliveryMutex_ before its mutex_,
 * and neither mutex_ is held while flags() runs.
 */
#include "SystemConfiguration/SCNetworkReachability.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "Dispatch/WorkerPool.h"
#include "Foundation/NSString.h"
#include "System/ThreadStart.h"

namespace {

// Tested against the flags column of both route tables under /proc/net, which is printed in
// hexadecimal.
constexpr unsigned kRouteUp = 0x0001;       // RTF_UP
constexpr unsigned kRouteGateway = 0x0002;  // RTF_GATEWAY
constexpr unsigned kRouteReject = 0x0200;   // RTF_REJECT

// A file that cannot be opened gives an empty string, which the route parsers turn into no routes.
// Reading to the end of the stream matters for /proc, whose files report a size of zero.
std::string readFile(const char* path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Takes bare digits with no "0x" or sign; one foreign character refuses the whole text. "1F" goes
// 1, then 1 * 16 + 15 = 31.
std::optional<unsigned long> parseHex(std::string_view text) {
    // Sixteen digits fill the 64 bits of an unsigned long on 64-bit Linux; one more would push the
    // top digit out unnoticed.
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

// Splits at runs of blanks and tabs, so column padding makes no empty fields. The views point into
// `line` and last no longer than its text.
std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        // Blanks at the end of a line leave i equal to start: no field there.
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

// A last line without a newline is still handed over, and a newline at the very end adds no empty
// line after it. A `return` in the callback leaves that line only; the walk goes on.
template <class F>
void forEachLine(std::string_view text, F&& f) {
    while (!text.empty()) {
        auto nl = text.find('\n');
        f(text.substr(0, nl));
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
}

// The address in network byte order, 4 bytes for IPv4 and 16 for IPv6; the size is how the rest of
// the code tells the families apart. Brackets are taken off first, so "[::1]" and "::1" give the
// same bytes. A name gives nullopt, which callers take to mean that it is to be judged as a name.
std::optional<std::vector<uint8_t>> parseAddressLiteral(std::string_view host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    // inet_pton wants a terminated string, which a view does not promise.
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

// Compares the first `prefix` bits a byte at a time. With prefix 20, bytes 0 and 1 are compared
// whole and byte 2 by its upper 4 bits. Prefix 0 skips the loop and matches any address of the
// same family, which is how a default route comes to match.
bool prefixMatches(const std::vector<uint8_t>& address, const std::vector<uint8_t>& network, int prefix) {
    // Without this an IPv6 address would match the IPv4 default route.
    if (address.size() != network.size()) return false;
    for (int bit = 0; bit < prefix && bit < static_cast<int>(address.size()) * 8; bit += 8) {
        int bits = std::min(8, prefix - bit);
        // For 4 bits 0xFF << 4 is 0xFF0, and the cast cuts it to 0xF0; for 8 bits it stays 0xFF.
        auto mask = static_cast<uint8_t>(0xFF << (8 - bits));
        size_t i = static_cast<size_t>(bit / 8);
        if ((address[i] & mask) != (network[i] & mask)) return false;
    }
    return true;
}

// Points into `state`, so the result is good for as long as that state lives; null when no
// interface has the name.
const SCNetworkState::Interface* findInterface(const SCNetworkState& state, std::string_view name) {
    for (const auto& i : state.interfaces)
        if (i.name == name) return &i;
    return nullptr;
}

// Adds to "reachable" what kind of link it is, from the point-to-point flag and the name's
// beginning: "ppp0" is transient, "wwan0" is WWAN, "eth0" is neither unless it is point-to-point.
SCNetworkReachabilityFlags linkFlags(const SCNetworkState::Interface& interface) {
    SCNetworkReachabilityFlags flags = kSCNetworkReachabilityFlagsReachable;
    const std::string& n = interface.name;
    if (interface.pointToPoint || n.starts_with("ppp") || n.starts_with("tun"))
        flags |= kSCNetworkReachabilityFlagsTransientConnection;
    if (n.starts_with("wwan") || n.starts_with("rmnet")) flags |= kSCNetworkReachabilityFlagsIsWWAN;
    return flags;
}

// Also false for a route whose interface is not in the list. Callers rely on that: after a true
// answer they dereference findInterface's result without a null check.
bool usableInterface(const SCNetworkState& state, const SCNetworkState::Route& route) {
    if (route.reject) return false;
    const auto* interface = findInterface(state, route.interface);
    return interface && interface->up && !interface->loopback;
}

// The local-address bit matters beyond the report: it is what lets an answer stand while the
// process is forced offline.
constexpr SCNetworkReachabilityFlags kLocalFlags = kSCNetworkReachabilityFlagsReachable |
                                                   kSCNetworkReachabilityFlagsIsLocalAddress |
                                                   kSCNetworkReachabilityFlagsIsDirect;

// The first usable route of prefix length 0 decides, in table order and of either family. Without
// one the answer is 0, not reachable.
SCNetworkReachabilityFlags flagsForDefaultRoute(const SCNetworkState& state) {
    for (const auto& route : state.routes)
        if (route.prefixLength == 0 && usableInterface(state, route))
            return linkFlags(*findInterface(state, route.interface));
    return 0;
}

// --- settings -------------------------------------------------------------------------------

std::atomic<bool>& forcedOffline() {
    // The environment is read once, at the first use; after that only
    // SCNetworkReachabilitySetForcedOffline changes the value. Anything but exactly "1" means
    // online.
    static std::atomic<bool> offline = [] {
        const char* value = std::getenv("MB_FORCE_OFFLINE");
        return value && std::string_view(value) == "1";
    }();
    return offline;
}

// Guards the function that stateProvider() refers to, which the monitor's thread reads while a
// test may be replacing it.
std::mutex providerMutex;
std::function<SCNetworkState()>& stateProvider() {
    // Not destroyed at exit, when the monitor's thread may still be asking for the state.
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

    // The state is read with the mutex released, so invalidate() need not wait for it. Two threads
    // that miss together both read; each gets a whole state that nobody changes afterwards.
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
        // A read under way sees by this that it is stale: it began at generation 4, finds 5 when
        // it comes back, and returns its state without keeping it.
        ++generation_;
        state_ = nullptr;
    }

    // Changes with every invalidation: what was worked out from an older state is out of date.
    uint64_t generation() {
        std::lock_guard lock(mutex_);
        return generation_;
    }

private:
    std::mutex mutex_;
    std::shared_ptr<const SCNetworkState> state_;
    uint64_t generation_ = 0;
    // The generation state_ was read under; get() hands state_ out only while this equals
    // generation_.
    uint64_t stateGeneration_ = 0;
};

// Whether the monitor is listening to the kernel's change events (starting it if needed): only then
// may the state be kept between reads.
bool monitorListening();

// The state to judge by, and whether a test made it.
std::pair<std::shared_ptr<const SCNetworkState>, bool> currentState() {
    // Copied under the lock and called after it is released, so that a provider may take its time,
    // or itself set another one, without a deadlock.
    std::function<SCNetworkState()> provider;
    {
        std::lock_guard lock(providerMutex);
        provider = stateProvider();
    }
    // A test's state is made anew at each call and does not go through the cache.
    if (provider) return {std::make_shared<const SCNetworkState>(provider()), true};
    // With no change events nothing would mark a kept state as out of date, so the machine is read
    // each time.
    if (!monitorListening()) return {std::make_shared<const SCNetworkState>(SCNetworkState::read()), false};
    return {StateCache::shared().get(), false};
}

// The order decides: loopback needs no interface, the unspecified address stands for the default
// route, an address of one of the machine's own interfaces that are up is local, and what remains
// goes by the route table. Routes are not consulted for the first and third, which therefore hold
// with an empty table.
SCNetworkReachabilityFlags flagsForAddress(const SCNetworkState& state, const std::vector<uint8_t>& address) {
    if (isLoopbackAddress(address)) return kLocalFlags;
    if (isUnspecified(address)) return flagsForDefaultRoute(state);
    for (const auto& interface : state.interfaces)
        if (interface.up && std::find(interface.addresses.begin(), interface.addresses.end(), address) !=
                                interface.addresses.end())
            return kLocalFlags;
    const SCNetworkState::Route* best = nullptr;
    for (const auto& route : state.routes)
        if (usableInterface(state, route) && prefixMatches(address, route.destination, route.prefixLength) &&
            (!best || route.prefixLength > best->prefixLength))
            best = &route;
    if (!best) return 0;
    SCNetworkReachabilityFlags flags = linkFlags(*findInterface(state, best->interface));
    // A route without a gateway means that the address is on the link itself.
    if (!best->gateway) flags |= kSCNetworkReachabilityFlagsIsDirect;
    return flags;
}

bool isLocalName(std::string_view host) {
    // Case and trailing dots do not count, so "LocalHost." is local. The suffix is tested with its
    // dot: "a.localhost" is local, "mylocalhost" is not.
    std::string name = NSString::asciiLowercaseString(host);
    while (!name.empty() && name.back() == '.') name.pop_back();
    return name == "localhost" || name.ends_with(".localhost");
}

// A target's host and port: "host:port" and "[v6]:port" carry one; a bare IPv6 literal does not.
struct HostAndPort {
    std::string host;
    std::optional<uint16_t> port;
};

// "example.com:443" gives the name and 443; "[::1]:80" gives "[::1]" and 80, the brackets left for
// parseAddressLiteral to take off. When the part after the last colon is no port, the whole text
// comes back as the host.
HostAndPort splitPort(std::string_view target) {
    const size_t colon = target.rfind(':');
    if (colon == std::string_view::npos) return {std::string(target), std::nullopt};
    const std::string_view host = target.substr(0, colon), digits = target.substr(colon + 1);
    const bool bracketed = host.size() >= 2 && host.front() == '[' && host.back() == ']';
    // More than one colon without brackets is a bare IPv6 literal: in "fe80::1" the 1 is part of
    // the address, not a port.
    if (!bracketed && host.find(':') != std::string_view::npos) return {std::string(target), std::nullopt};
    unsigned port = 0;
    // An unsigned has room for more than a port, so 70000 is read in full and then turned down by
    // the range check; cut to 16 bits it would pass as 4464.
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    // The end must be reached as well, since from_chars stops without an error at the first
    // character that is not a digit: "80x" would otherwise count as 80.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || port == 0 || port > 65535)
        return {std::string(target), std::nullopt};
    return {std::string(host), static_cast<uint16_t>(port)};
}

// The name service's addresses for a name (none when it does not resolve).
std::vector<std::vector<uint8_t>> resolveName(const std::string& name) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // With no socket type given, getaddrinfo lists an address once for each type it supports.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    std::vector<std::vector<uint8_t>> addresses;
    // Blocks until the name service answers or gives up. On failure there is no list to free.
    if (::getaddrinfo(name.c_str(), nullptr, &hints, &list) != 0) return addresses;
    for (addrinfo* a = list; a; a = a->ai_next) {
        std::vector<uint8_t> bytes;
        if (a->ai_family == AF_INET) {
            const auto* b = reinterpret_cast<const uint8_t*>(&reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr);
            bytes.assign(b, b + 4);
        } else if (a->ai_family == AF_INET6) {
            const auto* b = reinterpret_cast<const uint8_t*>(&reinterpret_cast<const sockaddr_in6*>(a->ai_addr)->sin6_addr);
            bytes.assign(b, b + 16);
        } else {
            continue;
        }
        // Duplicates are dropped so that the same address is not tried twice; the order of the
        // name service is kept, as the choice among equals goes by it.
        if (std::find(addresses.begin(), addresses.end(), bytes) == addresses.end()) addresses.push_back(std::move(bytes));
    }
    ::freeaddrinfo(list);
    return addresses;
}

// For one address, not for the whole target: addresses are tried in turn, so three silent ones
// take up to six seconds.
constexpr int kConnectTimeoutMilliseconds = 2000;

// Whether a TCP connection to the address and port is accepted within the time limit.
bool acceptsConnection(const std::vector<uint8_t>& address, uint16_t port) {
    // Large enough for either family's address. The port is turned to network order below; the
    // address bytes already are in it.
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (address.size() == 4) {
        auto* in = reinterpret_cast<sockaddr_in*>(&storage);
        in->sin_family = AF_INET;
        in->sin_port = htons(port);
        std::memcpy(&in->sin_addr, address.data(), 4);
        length = sizeof(sockaddr_in);
    } else if (address.size() == 16) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        std::memcpy(&in6->sin6_addr, address.data(), 16);
        length = sizeof(sockaddr_in6);
    } else {
        return false;
    }
    // Non-blocking, so that connect returns at once with EINPROGRESS and the wait is bounded by
    // poll rather than by the system's much longer limit.
    const int fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool accepted = ::connect(fd, reinterpret_cast<const sockaddr*>(&storage), length) == 0;
    if (!accepted && errno == EINPROGRESS) {
        pollfd wait{fd, POLLOUT, 0};
        int error = 0;
        socklen_t size = sizeof error;
        // Writable means that the attempt is over, not that it succeeded: a refused connection
        // wakes poll too, and SO_ERROR tells the two apart.
        accepted = ::poll(&wait, 1, kConnectTimeoutMilliseconds) == 1 &&
                   ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
    }
    ::close(fd);
    return accepted;
}

// The flags of a target whose reading resolves a name or tries a connection, worked out afresh.
SCNetworkReachabilityFlags resolvedFlags(const SCNetworkState& state, bool testState, const HostAndPort& target,
                                         bool offline) {
    // A name look-up or a connection can take seconds, waiting on the network: on a shared worker the
    // pool runs its other work meanwhile.
    WorkerPool::BlockingScope blocking;
    std::vector<std::vector<uint8_t>> addresses;
    SCNetworkReachabilityFlags flags = 0;
    // A literal comes here only with a port, as flags() answers one without a port itself.
    if (auto literal = parseAddressLiteral(target.host)) {
        addresses.push_back(*literal);
        flags = flagsForAddress(state, *literal);
    } else if (isLocalName(target.host)) {
        // Gives the port check below an address to try, with no name look-up.
        addresses.push_back({127, 0, 0, 1});
        flags = kLocalFlags;
    } else if (offline) {
        return 0;  // no name service answers for a remote name while the network is down
    } else {
        // The state's own names are consulted for a test's state only; `listed` may be the end
        // when the state is the machine's.
        const auto listed = std::find_if(state.names.begin(), state.names.end(),
                                         [&](const auto& entry) { return entry.first == target.host; });
        if (testState && listed == state.names.end()) {
            flags = flagsForDefaultRoute(state);  // a test's state that leaves the name to the routes
            // Without a port nothing will be connected to, so the look-up is spared.
            if (flags && target.port) addresses = resolveName(target.host);
        } else {
            // `listed` is valid here in a test: the branch above took the case where the name is
            // missing.
            addresses = testState ? listed->second : resolveName(target.host);
            // The best address: the first that can be reached, a local one before the others. It
            // comes first for the connection too.
            size_t best = 0;
            // With answers of 0, reachable and local in that order, the second sets best to 1,
            // then the local one sets it to 2 and ends the loop. When no address can be reached,
            // or none was found, flags stays 0.
            for (size_t i = 0; i < addresses.size(); ++i) {
                const SCNetworkReachabilityFlags f = flagsForAddress(state, addresses[i]);
                if (f & kSCNetworkReachabilityFlagsIsLocalAddress) {
                    flags = f;
                    best = i;
                    break;
                }
                if (!flags && f) {
                    flags = f;
                    best = i;
                }
            }
            if (best) std::swap(addresses[0], addresses[best]);
        }
    }
    // Literals and local names get this far while offline; those that are not the machine's own
    // are turned down here, before a connection is tried.
    if (offline && !(flags & kSCNetworkReachabilityFlagsIsLocalAddress)) return 0;
    // One address that has a route and accepts is enough, and none_of stops at it. With no
    // addresses at all none_of is true, so a name that did not resolve is unreachable. The flags
    // returned stay those of the best address, even when another one accepted.
    if (flags && target.port && std::none_of(addresses.begin(), addresses.end(), [&](const auto& a) {
            return flagsForAddress(state, a) != 0 && acceptsConnection(a, *target.port);
        }))
        return 0;
    return flags;
}

// Answers that cost a name look-up or a connection, kept a short while and until the state changes.
class Answers {
public:
    static Answers& shared() {
        static auto* answers = new Answers();
        return *answers;
    }

    // An answer counts only under the same offline setting and generation, and for two seconds:
    // kept at 10.0 s it still serves at 12.0 s, and at 12.1 s it is worked out again.
    std::optional<SCNetworkReachabilityFlags> find(const std::string& target, bool offline, uint64_t generation) {
        std::lock_guard lock(mutex_);
        auto it = answers_.find(target);
        if (it == answers_.end()) return std::nullopt;
        const Answer& a = it->second;
        if (a.offline != offline || a.generation != generation || std::chrono::steady_clock::now() - a.at > kLifetime)
            return std::nullopt;
        return a.flags;
    }

    void keep(const std::string& target, bool offline, uint64_t generation, SCNetworkReachabilityFlags flags) {
        std::lock_guard lock(mutex_);
        // Cleared when 65 are held, so the map does not grow past that.
        if (answers_.size() > 64) answers_.clear();  // targets are few; never let odd ones pile up
        // Timed from now, when the work is done: a look-up that took three seconds still serves
        // its full lifetime.
        answers_[target] = {flags, offline, generation, std::chrono::steady_clock::now()};
    }

private:
    // Bounds what no kernel event reports, such as a server that stops listening or a name that
    // gets another address.
    static constexpr std::chrono::seconds kLifetime{2};
    struct Answer {
        SCNetworkReachabilityFlags flags;
        bool offline;
        uint64_t generation;
        std::chrono::steady_clock::time_point at;
    };
    std::mutex mutex_;
    std::map<std::string, Answer> answers_;
};

}  // namespace

// --- the target ------------------------------------------------------------------------------

class SCNetworkReachability {
public:
    explicit SCNetworkReachability(std::string host) : host_(std::move(host)) {}
    ~SCNetworkReachability();

    // May block for seconds when there is a name to resolve or a port to try, so it is called with
    // neither the Monitor's mutex nor the target's mutex_ held.
    SCNetworkReachabilityFlags flags() const {
        const bool offline = SCNetworkReachabilityIsForcedOffline();
        const HostAndPort target = splitPort(host_);
        // These need nothing from the network, so they are judged afresh at each call and do not
        // go into Answers.
        if (!target.port && (parseAddressLiteral(target.host) || isLocalName(target.host))) {
            const auto state = currentState().first;
            SCNetworkReachabilityFlags f = SCNetworkReachabilityFlagsForHost(*state, host_);
            if (offline && !(f & kSCNetworkReachabilityFlagsIsLocalAddress)) f = 0;
            return f;
        }
        // A name to resolve or a port to try: the generation is read before the state, so that an
        // answer worked out from a state that changed meanwhile is never kept as current.
        const uint64_t generation = StateCache::shared().generation();
        // Keyed by the text as given, port included: "host:80" and "host:443" have separate
        // answers.
        if (auto kept = Answers::shared().find(host_, offline, generation)) return *kept;
        const auto [state, testState] = currentState();
        const SCNetworkReachabilityFlags f = resolvedFlags(*state, testState, target, offline);
        Answers::shared().keep(host_, offline, generation, f);
        return f;
    }

    // Set at construction and not changed after, so flags() reads it without a lock.
    std::string host_;
    // Guards the callback, the executor, lastReported_ and monitoring_. Not recursive, so it is
    // released before a callback runs, which may set another callback or stop the target.
    std::mutex mutex_;
    SCNetworkReachabilityCallBack callback_;
    SCNetworkReachabilityExecutor executor_;
    // What the callback was last told, or the flags found when monitoring began; a pass that finds
    // the same flags calls nobody.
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

    // Watching a target twice leaves one entry, so a change is reported once.
    void watch(SCNetworkReachability* target, const SCNetworkReachabilityRef& ref) {
        std::lock_guard lock(mutex_);
        startIfNeeded();
        for (auto& w : watched_)
            if (w.raw == target) return;
        // Held as a weak reference: being watched does not keep a target alive.
        watched_.push_back({target, ref});
    }

    // Matches by address because the target's destructor calls this, and by then its weak
    // reference can no longer be locked.
    void unwatch(SCNetworkReachability* target) {
        std::lock_guard lock(mutex_);
        std::erase_if(watched_, [&](const Watched& w) { return w.raw == target; });
    }

    // Starts the thread too, so reading a target's flags is enough to set the monitor going, with
    // no target watched.
    bool listening() {
        std::lock_guard lock(mutex_);
        startIfNeeded();
        return netlinkFd_ >= 0;
    }

    // Makes the thread do a full pass for a change the kernel knows nothing of: the offline switch
    // or a test's provider. Before the thread is started there is no descriptor and nothing to
    // wake.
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

    // Called with mutex_ held. A start that fails leaves started_ false, so the next watch() or
    // listening() tries again.
    void startIfNeeded() {
        if (started_) return;
        // Both descriptors are non-blocking because run() reads them until nothing is left; a
        // blocking read would hang there.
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
        // The descriptors are set before the thread starts and stay as they are once it has, which
        // is why run() reads them without the mutex.
        if (ThreadStart::detached("reachability", [this] { run(); }) != 0) {
            // No thread to be had (a thread limit): nothing is told of changes until a later
            // registration starts it.
            if (netlinkFd_ >= 0) ::close(netlinkFd_);
            if (wakeFd_ >= 0) ::close(wakeFd_);
            netlinkFd_ = wakeFd_ = -1;
            return;
        }
        started_ = true;
    }

    void run() {
        pthread_setname_np(pthread_self(), "SCNetworkReachability");
        while (true) {
            pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {netlinkFd_, POLLIN, 0}};
            // Without a netlink socket the thread waits on the wake descriptor alone.
            int count = netlinkFd_ >= 0 ? 2 : 1;
            // An interrupted wait goes on to a pass that costs a fresh read but reports nothing if
            // nothing changed.
            if (::poll(fds, static_cast<nfds_t>(count), -1) < 0 && errno != EINTR) break;
            uint64_t drained;
            // A read takes the counter and sets it to zero, so several wakes in a row lead to one
            // pass.
            while (::read(wakeFd_, &drained, sizeof drained) > 0) {
            }
            if (netlinkFd_ >= 0) {
                char buffer[8192];
                // What the messages say is not looked at: any of them has the whole state read
                // again.
                while (::recv(netlinkFd_, buffer, sizeof buffer, 0) > 0) {
                }
            }
            // After draining: a state read from now on has seen every change drained.
            StateCache::shared().invalidate();
            notifyChanges();
        }
    }

    void notifyChanges() {
        // Strong references, so no target goes away during the pass. One whose owners let go
        // meanwhile is destroyed here, on this thread, and its destructor takes mutex_, which must
        // be free by then.
        std::vector<SCNetworkReachabilityRef> targets;
        {
            // Held for the copy only: flags() comes back to this mutex through listening(), and a
            // callback may through watch() or unwatch().
            std::lock_guard lock(mutex_);
            for (auto& w : watched_)
                if (auto t = w.target.lock()) targets.push_back(std::move(t));
        }
        for (auto& target : targets) {
            // A pass that began before its owners let go of it is the only holder left: nobody
            // is listening any more.
            if (target.use_count() == 1) continue;
            // Worked out before the delivery lock is taken, so that a slow look-up does not keep
            // StopMonitoring waiting.
            SCNetworkReachabilityFlags flags = target->flags();
            std::lock_guard delivery(target->deliveryMutex_);
            SCNetworkReachabilityCallBack callback;
            SCNetworkReachabilityExecutor executor;
            {
                std::lock_guard lock(target->mutex_);
                // Stopped since this pass took its list of targets.
                if (!target->monitoring_ || flags == target->lastReported_) continue;
                target->lastReported_ = flags;
                // Copies, so that the call runs without mutex_ and is not disturbed by a callback
                // set meanwhile.
                callback = target->callback_;
                executor = target->executor_;
            }
            if (!callback) continue;
            if (executor) {
                // The block may run much later. It holds the target weakly, so a queued report
                // does not prolong its life, and carries the flags of this pass, not those at the
                // time it runs.
                executor([callback, weak = std::weak_ptr<SCNetworkReachability>(target), flags] {
                    auto live = weak.lock();
                    if (!live) return;
                    // Taken again because the pass may have released it long before the block
                    // runs; an executor that runs the block at once locks it a second time on this
                    // thread, which a recursive mutex allows.
                    std::lock_guard liveDelivery(live->deliveryMutex_);
                    {
                        std::lock_guard lock(live->mutex_);
                        // Monitoring was stopped while the block waited in its queue.
                        if (!live->monitoring_) return;
                    }
                    callback(live, flags);
                });
            } else {
                // Runs on the monitor's own thread: until it returns, the other targets wait for
                // their reports.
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

// The flags found now become the baseline, so starting makes no callback by itself. Starting again
// replaces the executor and the baseline; a null executor means callbacks on the monitor's thread.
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

// Takes the raw address out of the watch list, so that a later target at the same address is not
// mistaken for this one.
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
        // Counting bits does not depend on the byte order: "00FFFFFF" has 24 of them, a /24.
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
        // Columns 0 and 4, the destination and the next hop, must be full addresses of 32 digits;
        // other lines are passed over.
        if (f.size() < 10 || f[0].size() != 32 || f[4].size() != 32) return;
        // The prefix length is in hexadecimal as well: "40" is 64.
        auto prefix = parseHex(f[1]);
        auto flags = parseHex(f[8]);
        if (!prefix || !flags || !(*flags & kRouteUp)) return;
        Route route;
        route.interface = std::string(f[9]);
        // Unlike in the IPv4 table the digits stand in network order, so pairs are taken from left
        // to right: "fe80..." gives 0xFE, 0x80. A bad pair drops the whole line.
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

// Collects interfaces and routes; names stays empty, as that list serves tests. A source that
// cannot be read leaves its part empty, and remote targets then come out as unreachable.
SCNetworkState SCNetworkState::read() {
    SCNetworkState state;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) == 0) {
        for (ifaddrs* a = list; a; a = a->ifa_next) {
            if (!a->ifa_name) continue;
            // getifaddrs gives an entry for each address, so a name comes up several times; the
            // first entry makes the interface and later ones add their addresses to it.
            auto it = std::find_if(state.interfaces.begin(), state.interfaces.end(),
                                   [&](const Interface& i) { return i.name == a->ifa_name; });
            if (it == state.interfaces.end()) {
                Interface interface;
                interface.name = a->ifa_name;
                // Both are needed: a port that is switched on but has no cable is up without
                // running.
                interface.up = (a->ifa_flags & IFF_UP) && (a->ifa_flags & IFF_RUNNING);
                interface.loopback = (a->ifa_flags & IFF_LOOPBACK) != 0;
                interface.pointToPoint = (a->ifa_flags & IFF_POINTOPOINT) != 0;
                state.interfaces.push_back(std::move(interface));
                // Fetched anew, since push_back may have moved the elements.
                it = std::prev(state.interfaces.end());
            }
            // An entry without an address has still made its interface known.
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
    // IPv4 routes come first, so with default routes in both families the IPv4 one gives the flags
    // in flagsForDefaultRoute.
    state.routes.insert(state.routes.end(), std::make_move_iterator(v6.begin()), std::make_move_iterator(v6.end()));
    return state;
}

SCNetworkReachabilityFlags SCNetworkReachabilityFlagsForHost(const SCNetworkState& state, std::string_view host) {
    auto address = parseAddressLiteral(host);
    if (!address) return isLocalName(host) ? kLocalFlags : flagsForDefaultRoute(state);
    return flagsForAddress(state, *address);
}

// --- the functions -----------------------------------------------------------------------------

SCNetworkReachabilityRef SCNetworkReachabilityCreateWithName(std::string_view nodename) {
    if (nodename.empty()) return nullptr;
    return std::make_shared<SCNetworkReachability>(std::string(nodename));
}

// Goes through text, so that an address and a name share one path from here on. The port in the
// address is not used. An IPv6 text has no brackets, and splitPort leaves it whole.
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

// False means that there is no target; an unreachable one gives true with flags of 0. Can block as
// flags() does.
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
    // Counts from the next report on; a block already queued keeps the callback it was made with.
    target->callback_ = std::move(callback);
    return true;
}

bool SCNetworkReachabilityStartMonitoring(const SCNetworkReachabilityRef& target) {
    return startMonitoring(target, nullptr);
}

// Waits for a callback running on another thread, so the caller must not hold a lock which that
// callback needs. The callback itself stays set, and monitoring can be started again without
// setting it anew.
bool SCNetworkReachabilityStopMonitoring(const SCNetworkReachabilityRef& target) {
    if (!target) return false;
    Monitor::shared().unwatch(target.get());
    std::lock_guard delivery(target->deliveryMutex_);
    std::lock_guard lock(target->mutex_);
    // Also what makes blocks still waiting in a queue return without calling back.
    target->monitoring_ = false;
    target->executor_ = nullptr;
    return true;
}

// A null queue stops the monitoring; another queue than before takes over the reports from then
// on.
bool SCNetworkReachabilitySetDispatchQueue(const SCNetworkReachabilityRef& target, dispatch_queue_t queue) {
    if (!queue) return SCNetworkReachabilityStopMonitoring(target);
    return startMonitoring(target, [queue](std::function<void()> block) { dispatch_async(queue, std::move(block)); });
}

void SCNetworkReachabilitySetForcedOffline(bool offline) {
    // Setting the value it already has wakes nobody. Kept answers need no clearing, since they
    // record the offline setting they were made under.
    if (forcedOffline().exchange(offline) != offline) Monitor::shared().wake();
}

bool SCNetworkReachabilityIsForcedOffline() { return forcedOffline().load(); }

void SCNetworkReachabilitySetStateProviderForTesting(std::function<SCNetworkState()> provider) {
    {
        std::lock_guard lock(providerMutex);
        stateProvider() = std::move(provider);
    }
    // Done here and not left to the woken thread, so that the caller's next reading already goes
    // by the new provider.
    StateCache::shared().invalidate();
    Monitor::shared().wake();
}
