#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "Foundation/NSObject.h"
#include "SystemConfiguration/SCNetworkReachability.h"

// Posted on every reachability change of a QVXReachability whose notifier runs; the sender is that
// object, with no user info. Observers ask the sender for its current status.
inline constexpr char kReachabilityChangedNotification[] = "kNetworkReachabilityChangedNotification";

using QVXReachabilityStatus = int32_t;
enum : QVXReachabilityStatus {
    QVXNotReachable = 0,
    // Reachable without the cellular link (Wi-Fi, wired), including a link made automatically on
    // demand or on traffic without user intervention.
    QVXReachableViaWiFi = 1,
    QVXReachableViaWWAN = 2,
};

// Whether a host can be reached now, and over which kind of link. Callers usually make one for a
// host, read its status once and let it go; one with a started notifier also posts
// kReachabilityChangedNotification on every change, on the run loop of the thread that started it.
// Status reads are synchronous and safe from any thread.
class QVXReachability : public NSObject {
public:
    // nullptr when no reachability handle can be made for the name (an empty name).
    static std::shared_ptr<QVXReachability> reachabilityWithHostName(std::string_view hostName);
    // For the fixed probe host (internetProbeHostName()).
    static std::shared_ptr<QVXReachability> reachabilityForInternetConnection();
    // The probe host: $MB_REACHABILITY_PROBE_HOST, else "www.example.com". Thread-safe.
    static std::string internetProbeHostName();
    // An empty name restores the default.
    static void setInternetProbeHostName(std::string hostName);

    // The status for the flags read now; QVXNotReachable when they cannot be read.
    QVXReachabilityStatus currentReachabilityStatus() const;
    // Whether the flags read now say a connection must be made first; false when they cannot be read.
    bool connectionRequired() const;
    // First match wins: not Reachable -> not reachable; IsWWAN -> cellular; no ConnectionRequired ->
    // Wi-Fi; ConnectionRequired with OnTraffic or OnDemand and no InterventionRequired -> Wi-Fi;
    // otherwise not reachable.
    static QVXReachabilityStatus networkStatusForFlags(SCNetworkReachabilityFlags flags);

    // Starts posting changes on the calling thread's run loop. The notifier does not keep the
    // object alive: a change that arrives after the object is gone is dropped.
    bool startNotifier();
    void stopNotifier();

    const SCNetworkReachabilityRef& reachabilityRef() const { return reachabilityRef_; }

    // Use the factories; public only for std::make_shared.
    explicit QVXReachability(SCNetworkReachabilityRef reachabilityRef);
    ~QVXReachability() override;

private:
    SCNetworkReachabilityRef reachabilityRef_;
};
