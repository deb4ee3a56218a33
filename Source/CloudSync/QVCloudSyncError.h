#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Foundation/NSError.h"

class QVCloudSyncTransaction;

inline constexpr char QVCloudSyncErrorDomain[] = "QVCloudSyncErrorDomain";
inline constexpr char QVCloudSyncPreviousStoreAccountKey[] = "QVCloudSyncPreviousStoreAccountKey";
inline constexpr char QVCloudSyncCurrentStoreAccountKey[] = "QVCloudSyncCurrentStoreAccountKey";
inline constexpr char QVCloudSyncRetrySecondsKey[] = "QVCloudSyncRetrySecondsKey";

enum QVCloudSyncErrorCode : int64_t {
    QVCloudSyncErrorUnknown = -1,
    QVCloudSyncErrorNoStoreAccount = -1001,
    QVCloudSyncErrorStoreAccountLoggedOut = -1002,
    QVCloudSyncErrorStoreAccountMismatch = -1003,
    QVCloudSyncErrorStoreAccountSessionExpired = -1004,
    QVCloudSyncErrorUserCancelledSignIn = -1005,
    QVCloudSyncErrorUserEnteredWrongCredentials = -1006,
    QVCloudSyncErrorServerClamp = -2002,
    QVCloudSyncErrorUserClamp = -2003,
    QVCloudSyncErrorNetworkingBlocked = -2004,
    QVCloudSyncErrorKillSwitch = -2005,
    QVCloudSyncErrorDisabled = -2006,
    QVCloudSyncErrorMissingURL = -3001,
    QVCloudSyncErrorMissingDomain = -3002,
    QVCloudSyncErrorCancelled = -4001,
    QVCloudSyncErrorDelegateCancelled = -4002,
    QVCloudSyncErrorLocalReadFailed = -5001,
};

// A failure of the sync engine: an NSError of QVCloudSyncErrorDomain whose description is a fixed
// text, with the transaction it concerns (null only for the kill switch of an HTTP 511 and for the
// cancellations of disabling). Copies keep the transaction.
class QVCloudSyncError : public NSError {
public:
    QVCloudSyncError() = default;

    static QVCloudSyncError cloudSyncErrorWithCode_localizedDescription_transaction(
        int64_t code, const std::string& text, std::shared_ptr<QVCloudSyncTransaction> transaction, Value extra = {});

    static QVCloudSyncError unknownErrorWithTransaction(std::shared_ptr<QVCloudSyncTransaction> transaction);
    // The unknown error with what lies behind it (a transport failure, an answer too large) under
    // NSUnderlyingErrorKey, so that whoever reports it can say more than "unknown".
    static QVCloudSyncError unknownErrorWithTransaction_underlyingError(std::shared_ptr<QVCloudSyncTransaction> transaction,
                                                                        const NSError& underlying);
    static QVCloudSyncError noStoreAccountErrorWithTransaction(std::shared_ptr<QVCloudSyncTransaction> transaction);
    static QVCloudSyncError storeLoggedOutErrorWithPreviousStoreAccountText_transaction(
        const std::optional<std::string>& previous, std::shared_ptr<QVCloudSyncTransaction> transaction);
    static QVCloudSyncError storeAccountMismatchErrorWithPreviousStoreAccountText_currentStoreAccontText_transaction(
        const std::optional<std::string>& previous, const std::optional<std::string>& current,
        std::shared_ptr<QVCloudSyncTransaction> transaction);
    static QVCloudSyncError storeAccountSessionExpiredWithTransaction(std::shared_ptr<QVCloudSyncTransaction> transaction);
    static QVCloudSyncError userCancelledSignInErrorWithTransaction(std::shared_ptr<QVCloudSyncTransaction> transaction);
    static QVCloudSyncError userEnteredWrongCredentialsErrorWithTransaction(
        std::shared_ptr<QVCloudSyncTransaction> transaction);
    static QVCloudSyncError serverClampErrorWithTransaction_retrySeconds(std::shared_ptr<QVCloudSyncTransaction> transaction,
                                                                         double retrySeconds);
    static QVCloudSyncError userClampErrorWithTransaction_retrySeconds(std::shared_ptr<QVCloudSyncTransaction> transaction,
                                                                       double retrySeconds);
    static QVCloudSyncError networkingBlockedErrorWithTransaction(std::shared_ptr<QVCloudSyncTransaction> transaction);
    static QVCloudSyncError killSwitchErrorWithTransaction(std::shared_ptr<QVCloudSyncTransaction> transaction);
    static QVCloudSyncError cloudSyncDisabledErrorWithTransaction(std::shared_ptr<QVCloudSyncTransaction> transaction);
    static QVCloudSyncError transactionMissingURLErrorWithTransaction(std::shared_ptr<QVCloudSyncTransaction> transaction);
    static QVCloudSyncError transactionMissingDomainErrorWithTransaction(
        std::shared_ptr<QVCloudSyncTransaction> transaction);
    static QVCloudSyncError transactionCancelledErrorWithTransaction(std::shared_ptr<QVCloudSyncTransaction> transaction);
    static QVCloudSyncError delegateCancelledErrorWithTransaction(std::shared_ptr<QVCloudSyncTransaction> transaction);
    // The processor could not read what the transaction sends; the description says why.
    static QVCloudSyncError localReadFailedErrorWithTransaction_reason(std::shared_ptr<QVCloudSyncTransaction> transaction,
                                                                      const std::string& reason);

    const std::shared_ptr<QVCloudSyncTransaction>& transaction() const { return transaction_; }
    void setTransaction(std::shared_ptr<QVCloudSyncTransaction> transaction) { transaction_ = std::move(transaction); }

    // The seconds under QVCloudSyncRetrySecondsKey; 0 when absent.
    double retrySeconds() const;
    std::optional<std::string> previousStoreAccountKey() const;
    std::optional<std::string> currentStoreAccountKey() const;
    // The failure under NSUnderlyingErrorKey (its domain, code and description), when there is one.
    std::optional<NSError> underlyingError() const;
    // A sentence for a person at a terminal about this failure of a call to the sync server at
    // `server`: that it could not be reached, or what was wrong with its answer, else the error's own
    // text and code ("QVCloudSyncErrorUnknown (-1)").
    std::string explanationForServer(const std::string& server) const;

    bool isAuthenticationError() const;
    bool isAccountsChangedError() const;
    bool isClampError() const;
    bool isTransactionCancelledError() const;
    bool isTransactionMissingInformationError() const;
    bool isRecoverableError() const;

    // "<QVCloudSyncError: address> \"text\"".
    std::string description() const;

private:
    std::shared_ptr<QVCloudSyncTransaction> transaction_;
};
