#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "CloudSync/QVCloudSyncError.h"
#include "Foundation/NSObject.h"
#include "Foundation/Value.h"

class QVCloudSyncTransaction;

inline constexpr char kQVCloudSyncClampsControllerHitDictionaryHitsKey[] = "kQVCloudSyncClampsControllerHitDictionaryHitsKey";
inline constexpr char kQVcloudSyncClampsControllerHitDictionaryDateKey[] = "kQVcloudSyncClampsControllerHitDictionaryDateKey";

// Decides whether the sync controller may schedule or send a transaction: a networking block (the
// kill switch), a server back-off, a back-off after a cancelled sign-in, a hold after an account
// check refused to send, and a rate window per kind of transaction (type, processor class, number
// of keys). Every refusal is a clamp error saying how long to wait. Moments are seconds since the
// reference date, read from the clock (NSDate's by default; tests give their own). Used only on the
// controller's queue; nothing is stored.
class QVCloudSyncClampsController : public NSObject {
public:
    static constexpr long kTransactionsPerWindow = 10;
    static constexpr double kWindowSeconds = 3;
    static constexpr double kAuthenticationInterval = 1;
    static constexpr double kUserAcceptanceSeconds = 60;
    static constexpr double kCancelledSignInBackOff = 86400;
    static constexpr double kNetworkingBlock = 31536000;

    using Clock = std::function<double()>;

    QVCloudSyncClampsController();
    void setClock(Clock clock) { clock_ = std::move(clock); }

    bool canScheduleTransaction_error(const std::shared_ptr<QVCloudSyncTransaction>& transaction,
                                      QVCloudSyncError* error);
    bool hasAuthenticatedTooRecentlyForTransaction_error(const std::shared_ptr<QVCloudSyncTransaction>& transaction,
                                                         QVCloudSyncError* error);
    bool hasUserRecentlyAcceptedSync();
    bool isNetworkingBlocked();

    void setTimestampForTransaction(const std::shared_ptr<QVCloudSyncTransaction>& transaction);
    void clearTimestampForTransaction(const std::shared_ptr<QVCloudSyncTransaction>& transaction);

    void setDSIDCheckTimestamp() { dsidCheckTimestamp_ = now(); }
    void clearDSIDCheckTimestamp() { dsidCheckTimestamp_ = 0; }
    void setAuthenticationRequest() { authenticationNeededTimestamp_ = now(); }
    void clearAuthenticationRequest() { authenticationNeededTimestamp_ = 0; }
    void setUserAcceptedSyncTimestamp() { userAcceptedSyncTimestamp_ = now(); }
    void clearUserAcceptedSyncTimestamp() { userAcceptedSyncTimestamp_ = 0; }
    void setUserCancelledSignIn() { userCancelledSignInBackOffUntil_ = now() + kCancelledSignInBackOff; }
    void clearUserCancelledSignIn() { userCancelledSignInBackOffUntil_ = 0; }
    // A shorter back-off never shortens a running one.
    void backOffForTimeInterval(double seconds);
    void clearBackOff() { backOffUntil_ = 0; }
    void setNetworkingBlocked() { networkingBlockedUntil_ = now() + kNetworkingBlock; }
    void clearNetworkingBlocked() { networkingBlockedUntil_ = 0; }
    void reset();

    double dsidCheckTimestamp() const { return dsidCheckTimestamp_; }
    double authenticationNeededTimestamp() const { return authenticationNeededTimestamp_; }
    double userAcceptedSyncTimestamp() const { return userAcceptedSyncTimestamp_; }
    double networkingBlockedUntil() const { return networkingBlockedUntil_; }
    double backOffUntil() const { return backOffUntil_; }
    double userCancelledSignInBackOffUntil() const { return userCancelledSignInBackOffUntil_; }
    // Clamp key -> {hits, date of the window's first transaction}.
    const Value& transactionClamps() const { return transactionClamps_; }
    // "<type>-<processor class>-<number of keys>".
    static std::string keyForTransaction(const std::shared_ptr<QVCloudSyncTransaction>& transaction);

    std::string description() const override;

private:
    double now() const { return clock_(); }

    Clock clock_;
    Value transactionClamps_;
    std::atomic<double> dsidCheckTimestamp_{0};
    std::atomic<double> authenticationNeededTimestamp_{0};
    std::atomic<double> userAcceptedSyncTimestamp_{0};
    std::atomic<double> networkingBlockedUntil_{0};
    std::atomic<double> backOffUntil_{0};
    std::atomic<double> userCancelledSignInBackOffUntil_{0};
};
