/*
 * Answers whether a host can be reached by reading flags from the SystemConfiguration handle and
 * mapping them to a status. The factories build the handle first and wrap it only if it exists.
 * Status reads ask the handle afresh each time, so nothing is cached. The notifier installs a
 * callback on the same handle, which hops to the starting thread's run loop before posting.
 * Destruction stops the notifier. The probe host name is the one piece of state shared between
 * instances, guarded by a mutex.
 */
#include "Networking/QVXReachability.h"

#include <cstdlib>
#include <mutex>

#include "Foundation/NSException.h"
#include "Foundation/NSNotificationCenter.h"
#include "Foundation/NSRunLoop.h"
#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(QVXReachability, NSObject);

namespace {

constexpr char kDefaultProbeHost[] = "www.example.com";

std::mutex probeHostMutex;
// Empty: the environment's or the default.
std::string& probeHostOverride() {
    // Allocated once and never destroyed, so it stays usable while other statics are torn down at
    // exit.
    static auto& host = *new std::string();
    return host;
}

}  // namespace

std::string QVXReachability::internetProbeHostName() {
    {
        std::lock_guard lock(probeHostMutex);
        // The returned copy is made while the lock is still held, so a concurrent setter cannot
        // change the string halfway.
        if (!probeHostOverride().empty()) return probeHostOverride();
    }
    const char* fromEnvironment = std::getenv("MB_REACHABILITY_PROBE_HOST");
    // A variable that is set but empty counts as unset and gives the default.
    return fromEnvironment && *fromEnvironment ? std::string(fromEnvironment) : std::string(kDefaultProbeHost);
}

void QVXReachability::setInternetProbeHostName(std::string hostName) {
    std::lock_guard lock(probeHostMutex);
    probeHostOverride() = std::move(hostName);
}

std::shared_ptr<QVXReachability> QVXReachability::reachabilityWithHostName(std::string_view hostName) {
    SCNetworkReachabilityRef ref = SCNetworkReachabilityCreateWithName(hostName);
    if (!ref) return nullptr;
    return std::make_shared<QVXReachability>(std::move(ref));
}

std::shared_ptr<QVXReachability> QVXReachability::reachabilityForInternetConnection() {
    return reachabilityWithHostName(internetProbeHostName());
}

QVXReachability::QVXReachability(SCNetworkReachabilityRef reachabilityRef)
    : reachabilityRef_(std::move(reachabilityRef)) {}

QVXReachability::~QVXReachability() { stopNotifier(); }

QVXReachabilityStatus QVXReachability::networkStatusForFlags(SCNetworkReachabilityFlags flags) {
    if (!(flags & kSCNetworkReachabilityFlagsReachable)) return QVXNotReachable;
    if (flags & kSCNetworkReachabilityFlagsIsWWAN) return QVXReachableViaWWAN;
    if (!(flags & kSCNetworkReachabilityFlagsConnectionRequired)) return QVXReachableViaWiFi;
    // From here the host is reachable but a connection must come up first. Reachable +
    // ConnectionRequired + ConnectionOnDemand gives Wi-Fi; add InterventionRequired and the same
    // flags give not reachable.
    const bool automatic =
        (flags & (kSCNetworkReachabilityFlagsConnectionOnTraffic | kSCNetworkReachabilityFlagsConnectionOnDemand)) != 0;
    const bool intervention = (flags & kSCNetworkReachabilityFlagsInterventionRequired) != 0;
    return automatic && !intervention ? QVXReachableViaWiFi : QVXNotReachable;
}

QVXReachabilityStatus QVXReachability::currentReachabilityStatus() const {
    NSAssert(reachabilityRef_ != nullptr, "currentNetworkStatus called with NULL SCNetworkReachabilityRef");
    SCNetworkReachabilityFlags flags = 0;
    if (!SCNetworkReachabilityGetFlags(reachabilityRef_, &flags)) return QVXNotReachable;
    return networkStatusForFlags(flags);
}

bool QVXReachability::connectionRequired() const {
    NSAssert(reachabilityRef_ != nullptr, "connectionRequired called with NULL reachabilityRef");
    SCNetworkReachabilityFlags flags = 0;
    if (!SCNetworkReachabilityGetFlags(reachabilityRef_, &flags)) return false;
    return (flags & kSCNetworkReachabilityFlagsConnectionRequired) != 0;
}

bool QVXReachability::startNotifier() {
    // The object must already be owned by a shared_ptr, because shared_from_this() throws
    // otherwise.
    if (!reachabilityRef_) return false;
    // The callback runs on the reachability monitor's thread; the notification is posted on the
    // run loop of the thread that started the notifier. Only a weak reference travels with it.
    const std::weak_ptr<QVXReachability> weakSelf =
        std::static_pointer_cast<QVXReachability>(shared_from_this());
    // Taken here and captured, since currentRunLoop() inside the callback would give the monitor
    // thread's loop.
    const std::shared_ptr<NSRunLoop> runLoop = NSRunLoop::currentRunLoop();
    auto callback = [weakSelf, runLoop](const SCNetworkReachabilityRef&, SCNetworkReachabilityFlags) {
        runLoop->performBlock([weakSelf] {
            if (auto self = weakSelf.lock())
                NSNotificationCenter::defaultCenter()->postNotificationName_object(kReachabilityChangedNotification,
                                                                                   self);
        });
    };
    if (!SCNetworkReachabilitySetCallback(reachabilityRef_, std::move(callback))) return false;
    if (!SCNetworkReachabilityStartMonitoring(reachabilityRef_)) {
        // A failed start takes its callback off again, so false leaves none installed.
        SCNetworkReachabilitySetCallback(reachabilityRef_, nullptr);
        return false;
    }
    return true;
}

// Also runs from the destructor, so it must not call shared_from_this(); without a handle it does
// nothing.
void QVXReachability::stopNotifier() {
    if (!reachabilityRef_) return;
    SCNetworkReachabilityStopMonitoring(reachabilityRef_);
    SCNetworkReachabilitySetCallback(reachabilityRef_, nullptr);
}
