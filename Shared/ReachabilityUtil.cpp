/*
 * Compares the current reachability status, asked anew on each call, with QVXNotReachable.
 */
#include "ReachabilityUtil.h"

#include "Networking/QVXReachability.h"

bool ReachabilityUtil::checkIsOnline() {
    return QVXReachability::reachabilityForInternetConnection()->currentReachabilityStatus() != QVXNotReachable;
}
