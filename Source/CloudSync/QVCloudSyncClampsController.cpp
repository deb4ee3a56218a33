/*
 * Keeps the moments and counts that decide whether a transaction may go out.
 * canScheduleTransaction_error goes from the widest clamp to the narrowest and stops at the first
 * that refuses: networking block, server back-off, the sign-in holds, then the window for the
 * transaction's kind. Checking counts nothing; a caller that goes ahead must call
 * setTimestampForTransaction itself. Among the moments 0 means unset, and a check that finds one
 * run out clears it in passing.
 */
#include "CloudSync/QVCloudSyncClampsController.h"

#include <cmath>

#include "CloudSync/QVCloudSyncTransaction.h"
#include "CloudSync/QVCloudSyncTransactionProcessing.h"
#include "Foundation/NSDate.h"
#include "Foundation/NSString.h"
#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(QVCloudSyncClampsController, NSObject);

QVCloudSyncClampsController::QVCloudSyncClampsController()
    : clock_([] { return NSDate::date().timeIntervalSinceReferenceDate(); }), transactionClamps_(Value::Dictionary()) {}

std::string QVCloudSyncClampsController::keyForTransaction(const std::shared_ptr<QVCloudSyncTransaction>& transaction) {
    auto processor = transaction->processor();
    // Only the number of keys matters, not which they are: two transactions of one type and
    // processor class with three keys each share a window.
    size_t count = transaction->keys() ? transaction->keys()->size() : 0;
    return std::to_string(static_cast<int>(transaction->type())) + "-" + (processor ? processor->className() : "(null)") +
           "-" + std::to_string(count);
}

bool QVCloudSyncClampsController::isNetworkingBlocked() {
    double end = networkingBlockedUntil_;
    if (end == 0) return false;
    if (end > now()) return true;
    clearNetworkingBlocked();
    return false;
}

bool QVCloudSyncClampsController::hasUserRecentlyAcceptedSync() {
    double moment = userAcceptedSyncTimestamp_;
    // Accepted at 1000, the answer is yes up to and including 1060; at 1061 it is no, and the
    // acceptance is forgotten.
    if (moment != 0 && now() - moment <= kUserAcceptanceSeconds) return true;
    clearUserAcceptedSyncTimestamp();
    return false;
}

bool QVCloudSyncClampsController::hasAuthenticatedTooRecentlyForTransaction_error(
    const std::shared_ptr<QVCloudSyncTransaction>& transaction, QVCloudSyncError* error) {
    // Set at 500.0 and asked at 500.4, the elapsed 0.4 gives a refusal with 0.6 seconds to wait.
    // An unset timestamp of 0 makes the elapsed time huge, so nothing is held.
    double elapsed = now() - authenticationNeededTimestamp_;
    if (elapsed < kAuthenticationInterval) {
        if (error) {
            *error = QVCloudSyncError::userClampErrorWithTransaction_retrySeconds(transaction,
                                                                                kAuthenticationInterval - elapsed);
        }
        return true;
    }
    return false;
}

bool QVCloudSyncClampsController::canScheduleTransaction_error(const std::shared_ptr<QVCloudSyncTransaction>& transaction,
                                                               QVCloudSyncError* error) {
    auto refuse = [&](QVCloudSyncError refusal) {
        if (error) *error = std::move(refusal);
        return false;
    };
    if (isNetworkingBlocked()) return refuse(QVCloudSyncError::networkingBlockedErrorWithTransaction(transaction));

    double end = backOffUntil_;
    if (end != 0) {
        double moment = now();
        // At exactly the end moment the back-off still refuses, with 0 seconds to wait.
        if (moment > end) {
            clearBackOff();
        } else {
            return refuse(QVCloudSyncError::serverClampErrorWithTransaction_retrySeconds(transaction, end - moment));
        }
    }

    const bool optIn = QVCloudSyncTransactionRequiresUserOptIn(transaction);
    if (optIn) {
        end = userCancelledSignInBackOffUntil_;
        if (end != 0) {
            double moment = now();
            if (moment > end) {
                clearUserCancelledSignIn();
            } else {
                return refuse(QVCloudSyncError::userClampErrorWithTransaction_retrySeconds(transaction, end - moment));
            }
        }
        // This hold has no end moment, hence the 0 seconds: it lasts until
        // clearDSIDCheckTimestamp, which the controller calls when an error is resolved, or reset.
        if (dsidCheckTimestamp_ != 0) {
            return refuse(QVCloudSyncError::userClampErrorWithTransaction_retrySeconds(transaction, 0));
        }
    }

    const std::string key = keyForTransaction(transaction);
    const Value& window = transactionClamps_[key];
    if (window.isDictionary()) {
        int64_t hits = window[kQVCloudSyncClampsControllerHitDictionaryHitsKey].integerValue();
        double start = window[kQVcloudSyncClampsControllerHitDictionaryDateKey].asDate()
                           ? window[kQVcloudSyncClampsControllerHitDictionaryDateKey].asDate()->timeIntervalSinceReferenceDate()
                           : 0;
        // The absolute value covers a clock set back: a window that seems to start 100 seconds
        // ahead counts as 100 seconds old and is dropped, instead of lasting until the clock
        // catches up.
        double elapsed = std::fabs(now() - start);
        // With ten hits since 100.0, an eleventh transaction at 101.2 is refused with 1.8 seconds
        // to wait.
        if (hits >= kTransactionsPerWindow && elapsed <= kWindowSeconds) {
            return refuse(QVCloudSyncError::serverClampErrorWithTransaction_retrySeconds(transaction,
                                                                                       kWindowSeconds - elapsed));
        }
        // The next setTimestampForTransaction then opens a fresh window. The window variable may
        // refer to the erased entry, so it must not be read after this.
        if (elapsed > kWindowSeconds) transactionClamps_.mutableDictionary().erase(key);
    }
    return true;
}

void QVCloudSyncClampsController::setTimestampForTransaction(const std::shared_ptr<QVCloudSyncTransaction>& transaction) {
    const std::string key = keyForTransaction(transaction);
    const Value& window = transactionClamps_[key];
    if (window.isDictionary()) {
        // Only the hits change and the date stays that of the first transaction, so the window is
        // fixed and does not slide with later hits.
        Value updated = window;
        updated.set(kQVCloudSyncClampsControllerHitDictionaryHitsKey,
                    window[kQVCloudSyncClampsControllerHitDictionaryHitsKey].integerValue() + 1);
        transactionClamps_.set(key, updated);
    } else {
        transactionClamps_.set(key, Value::dictionary({{kQVCloudSyncClampsControllerHitDictionaryHitsKey, 1},
                                                       {kQVcloudSyncClampsControllerHitDictionaryDateKey, NSDate(now())}}));
    }
}

void QVCloudSyncClampsController::clearTimestampForTransaction(const std::shared_ptr<QVCloudSyncTransaction>& transaction) {
    // This drops the whole window of the transaction's kind, including the hits of others that
    // share its key.
    transactionClamps_.mutableDictionary().erase(keyForTransaction(transaction));
}

void QVCloudSyncClampsController::backOffForTimeInterval(double seconds) {
    double end = now() + seconds;
    // A 60-second back-off begun at 100 ends at 160; one of 10 seconds begun at 120 would end at
    // 130, so 160 stands.
    if (end > backOffUntil_) backOffUntil_ = end;
}

void QVCloudSyncClampsController::reset() {
    transactionClamps_ = Value(Value::Dictionary());
    clearDSIDCheckTimestamp();
    clearAuthenticationRequest();
    clearBackOff();
    clearNetworkingBlocked();
    clearUserAcceptedSyncTimestamp();
    clearUserCancelledSignIn();
}

std::string QVCloudSyncClampsController::description() const {
    const std::string indent(29, ' ');
    // An unset moment is printed as the reference date itself.
    auto date = [](double moment) { return Value(NSDate(moment)).stringValue(); };
    return "<" + className() + ": " + NSString::stringWithFormat("%p", static_cast<const void*>(this)) + ">\n" + indent +
           "Current Date = " + date(now()) + "\n" + indent + "transactionClamps = " + transactionClamps_.description() +
           "\n" + indent + "dsidCheckTimestamp = " + date(dsidCheckTimestamp_) + "\n" + indent +
           "authenticationNeededTimestamp = " + date(authenticationNeededTimestamp_) + "\n" + indent +
           "userAcceptedSyncTimestamp = " + date(userAcceptedSyncTimestamp_) + "\n" + indent +
           "networkingBlockedUntil = " + date(networkingBlockedUntil_) + "\n" + indent + "backOffUntil= " +
           date(backOffUntil_) + "\n" + indent + "userCancelledSignInBackOffUntil = " +
           date(userCancelledSignInBackOffUntil_);
}
