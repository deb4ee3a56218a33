#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Dispatch/Dispatch.h"

// Network reachability: whether traffic to a host could leave this machine now, read from the
// machine's interfaces and routes. The first query starts the monitor thread (below); the interfaces
// and routes are then read once and kept until it hears the kernel announce a change of links,
// addresses or routes, so a query costs no reading of the interface list and route tables. Without
// the kernel's events every query reads them.
//
// - A loopback target ("localhost", 127.0.0.0/8, ::1) is Reachable | IsLocalAddress | IsDirect.
// - An address literal is Reachable when a route over a non-loopback interface that is up and
//   running covers it (the default route, IPv4 or IPv6, covers every address). One inside a directly
//   connected subnet is also IsDirect; one of this machine's own addresses is IsLocalAddress too. A
//   route over a point-to-point link (ppp, tun) adds TransientConnection; over a cellular modem
//   (wwan, rmnet) IsWWAN.
// - A host name is resolved (getaddrinfo) and read as its best address: a name that does not
//   resolve is 0, since nothing could be sent to it.
// - A name or address may end in a port ("host:port", "[v6]:port"): then the target also needs a
//   TCP connection to that port to be accepted (tried with a 2-second limit); a refused or timed-out
//   connection reads as 0, so a host whose server is down reads as unreachable.
// Resolving and connecting block the caller: read such targets off the main thread. Their answers
// are kept for 2 seconds, and dropped at once when the monitor hears of a change.
// - While offline is forced (MB_FORCE_OFFLINE=1 in the environment, or
//   SCNetworkReachabilitySetForcedOffline(true)) every non-loopback target reads as 0.

using SCNetworkReachabilityFlags = uint32_t;
enum : SCNetworkReachabilityFlags {
    kSCNetworkReachabilityFlagsTransientConnection = 1u << 0,
    kSCNetworkReachabilityFlagsReachable = 1u << 1,
    kSCNetworkReachabilityFlagsConnectionRequired = 1u << 2,
    kSCNetworkReachabilityFlagsConnectionOnTraffic = 1u << 3,
    kSCNetworkReachabilityFlagsInterventionRequired = 1u << 4,
    kSCNetworkReachabilityFlagsConnectionOnDemand = 1u << 5,
    kSCNetworkReachabilityFlagsIsLocalAddress = 1u << 16,
    kSCNetworkReachabilityFlagsIsDirect = 1u << 17,
    kSCNetworkReachabilityFlagsIsWWAN = 1u << 18,
    kSCNetworkReachabilityFlagsConnectionAutomatic = kSCNetworkReachabilityFlagsConnectionOnTraffic,
};

class SCNetworkReachability;
using SCNetworkReachabilityRef = std::shared_ptr<SCNetworkReachability>;

// Called with the target and its new flags when they change. The context of the platform's
// callback is whatever the function captures.
using SCNetworkReachabilityCallBack = std::function<void(const SCNetworkReachabilityRef& target,
                                                         SCNetworkReachabilityFlags flags)>;
// Runs a callback somewhere else (a dispatch queue, the main run loop).
using SCNetworkReachabilityExecutor = std::function<void(std::function<void()>)>;

// nullptr for an empty name.
SCNetworkReachabilityRef SCNetworkReachabilityCreateWithName(std::string_view nodename);
// nullptr for an address of another family than AF_INET / AF_INET6. 0.0.0.0 stands for "the internet".
SCNetworkReachabilityRef SCNetworkReachabilityCreateWithAddress(const sockaddr* address);

// Reads the target's flags now. false (flags 0) only for a null target.
bool SCNetworkReachabilityGetFlags(const SCNetworkReachabilityRef& target, SCNetworkReachabilityFlags* flags);

// Sets (or, with nullptr, clears) the change callback.
bool SCNetworkReachabilitySetCallback(const SCNetworkReachabilityRef& target, SCNetworkReachabilityCallBack callback);

// Starts or stops watching the target. While watched, the callback runs on the reachability
// monitor thread ("SCNetworkReachability"), which listens to the kernel's netlink link, address
// and route events and to changes of the forced-offline setting, and calls back whenever the
// target's flags differ from the last ones it reported. The target must be kept alive by its
// owner; a destroyed target simply stops being watched.
bool SCNetworkReachabilityStartMonitoring(const SCNetworkReachabilityRef& target);
bool SCNetworkReachabilityStopMonitoring(const SCNetworkReachabilityRef& target);
// Like StartMonitoring, but the callback runs on queue; a null queue stops monitoring.
bool SCNetworkReachabilitySetDispatchQueue(const SCNetworkReachabilityRef& target, dispatch_queue_t queue);

// The offline switch for tests and demonstrations. Starts from MB_FORCE_OFFLINE=1 in the
// environment; changing it wakes the monitor, which calls back every watched target whose flags change.
void SCNetworkReachabilitySetForcedOffline(bool offline);
bool SCNetworkReachabilityIsForcedOffline();

// What the flags are computed from; read from getifaddrs, /proc/net/route and /proc/net/ipv6_route.
struct SCNetworkState {
    struct Interface {
        std::string name;
        bool up = false;  // IFF_UP and IFF_RUNNING
        bool loopback = false;
        bool pointToPoint = false;
        std::vector<std::vector<uint8_t>> addresses;  // 4 or 16 bytes each
    };
    struct Route {
        std::string interface;
        std::vector<uint8_t> destination;  // 4 or 16 bytes, network order
        int prefixLength = 0;
        bool gateway = false;
        bool reject = false;
    };
    std::vector<Interface> interfaces;
    std::vector<Route> routes;
    // Host names and their addresses, for a test's state only (the machine's state asks the name
    // service instead).
    std::vector<std::pair<std::string, std::vector<std::vector<uint8_t>>>> names;

    // Parses the kernel's route tables in their /proc text form.
    static std::vector<Route> parseIPv4Routes(std::string_view procNetRoute);
    static std::vector<Route> parseIPv6Routes(std::string_view procNetIPv6Route);
    // The machine's current state.
    static SCNetworkState read();
};

// The flags of a host name or address literal under a given state, without resolving names (a name
// reads as the default route) or connecting (ignores the offline switch and any port).
SCNetworkReachabilityFlags SCNetworkReachabilityFlagsForHost(const SCNetworkState& state, std::string_view host);

// Tests replace the machine's state with their own (nullptr restores it); the monitor re-reads at once.
// A test's state resolves the names it lists in `names` (an empty list: the name does not resolve)
// and reads any other name by the default route, so that no test depends on the machine's name
// service.
void SCNetworkReachabilitySetStateProviderForTesting(std::function<SCNetworkState()> provider);
