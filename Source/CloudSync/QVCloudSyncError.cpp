/*
 * Builds the sync engine's errors and answers questions about them. The factories all end in one
 * function that fills in domain, code, text and transaction; anything more, such as a wait,
 * account names or an underlying failure, travels in userInfo under a key. The accessors read
 * those keys back and check the type first, so an error built without the entry yields 0 or
 * nullopt. The predicates look at the code alone, two of them by numeric range, so the number
 * given to a new code also decides its group.
 */
#include "CloudSync/QVCloudSyncError.h"

#include "CloudSync/QVCloudSyncTransaction.h"
#include "Foundation/NSString.h"
#include "Foundation/NSURLConnection.h"

QVCloudSyncError QVCloudSyncError::cloudSyncErrorWithCode_localizedDescription_transaction(
    int64_t code, const std::string& text, std::shared_ptr<QVCloudSyncTransaction> transaction, Value extra) {
    QVCloudSyncError error;
    error.domain = QVCloudSyncErrorDomain;
    error.code = code;
    // Anything but a dictionary is replaced by an empty one, so the text below has a place to go.
    // The text is set last and therefore wins over a description already in extra.
    error.userInfo = extra.isDictionary() ? extra : Value(Value::Dictionary());
    error.userInfo.set(NSError::NSLocalizedDescriptionKey, text);
    error.transaction_ = std::move(transaction);
    return error;
}

namespace {

using Transaction = std::shared_ptr<QVCloudSyncTransaction>;

QVCloudSyncError make(int64_t code, const char* text, Transaction transaction, Value extra = {}) {
    return QVCloudSyncError::cloudSyncErrorWithCode_localizedDescription_transaction(code, text, std::move(transaction),
                                                                                     std::move(extra));
}

// A wait of 0 is left out altogether; retrySeconds() returns 0 for a missing key, so the reader
// sees the same result.
Value retryInfo(double seconds) {
    Value info = Value(Value::Dictionary());
    if (seconds != 0) info.set(QVCloudSyncRetrySecondsKey, seconds);
    return info;
}

}  // namespace

QVCloudSyncError QVCloudSyncError::unknownErrorWithTransaction(Transaction t) {
    return make(QVCloudSyncErrorUnknown, "QVCloudSyncErrorUnknown", std::move(t));
}
// Flattens the underlying error into a plain dictionary, which underlyingError() turns back into
// an NSError. Domain, code and description are kept, but of its userInfo only the failing URL is
// carried over, and only when it is a string. An entry added here also comes back in the rebuilt
// error's userInfo.
QVCloudSyncError QVCloudSyncError::unknownErrorWithTransaction_underlyingError(Transaction t, const NSError& underlying) {
    Value info = Value::dictionary({{"domain", underlying.domain},
                                    {"code", underlying.code},
                                    {NSError::NSLocalizedDescriptionKey, underlying.localizedDescription()}});
    if (const Value& url = underlying.userInfo[NSURLErrorFailingURLStringErrorKey]; url.isString()) {
        info.set(NSURLErrorFailingURLStringErrorKey, url);
    }
    return make(QVCloudSyncErrorUnknown, "QVCloudSyncErrorUnknown", std::move(t),
                Value::dictionary({{NSError::NSUnderlyingErrorKey, info}}));
}
QVCloudSyncError QVCloudSyncError::noStoreAccountErrorWithTransaction(Transaction t) {
    return make(QVCloudSyncErrorNoStoreAccount, "QVCloudSyncErrorNoStoreAccount", std::move(t));
}
// Without a previous account the key is not set, so previousStoreAccountKey() can tell "none"
// (nullopt) from an empty name.
QVCloudSyncError QVCloudSyncError::storeLoggedOutErrorWithPreviousStoreAccountText_transaction(
    const std::optional<std::string>& previous, Transaction t) {
    Value info = Value(Value::Dictionary());
    if (previous) info.set(QVCloudSyncPreviousStoreAccountKey, *previous);
    return make(QVCloudSyncErrorStoreAccountLoggedOut, "QVCloudSyncErrorStoreAccountLoggedOut", std::move(t), info);
}
QVCloudSyncError QVCloudSyncError::storeAccountMismatchErrorWithPreviousStoreAccountText_currentStoreAccontText_transaction(
    const std::optional<std::string>& previous, const std::optional<std::string>& current, Transaction t) {
    Value info = Value(Value::Dictionary());
    if (previous) info.set(QVCloudSyncPreviousStoreAccountKey, *previous);
    if (current) info.set(QVCloudSyncCurrentStoreAccountKey, *current);
    return make(QVCloudSyncErrorStoreAccountMismatch, "QVCloudSyncErrorStoreAccountMismatch", std::move(t), info);
}
QVCloudSyncError QVCloudSyncError::storeAccountSessionExpiredWithTransaction(Transaction t) {
    return make(QVCloudSyncErrorStoreAccountSessionExpired, "QVCloudSyncErrorStoreAccountSessionExpired", std::move(t));
}
QVCloudSyncError QVCloudSyncError::userCancelledSignInErrorWithTransaction(Transaction t) {
    // The text differs from the constant's name here and in the wrong-credentials error below, so
    // searching a log for the constant will not find it.
    return make(QVCloudSyncErrorUserCancelledSignIn, "QVCloudSyncErrorStoreAccountUserCancelledSignedIn", std::move(t));
}
QVCloudSyncError QVCloudSyncError::userEnteredWrongCredentialsErrorWithTransaction(Transaction t) {
    return make(QVCloudSyncErrorUserEnteredWrongCredentials, "QVCloudSyncErrorStoreAccountUserEnteredWrongCredentials",
                std::move(t));
}
QVCloudSyncError QVCloudSyncError::serverClampErrorWithTransaction_retrySeconds(Transaction t, double seconds) {
    return make(QVCloudSyncErrorServerClamp, "QVCloudSyncErrorServerClamp", std::move(t), retryInfo(seconds));
}
QVCloudSyncError QVCloudSyncError::userClampErrorWithTransaction_retrySeconds(Transaction t, double seconds) {
    return make(QVCloudSyncErrorUserClamp, "QVCloudSyncErrorUserClamp", std::move(t), retryInfo(seconds));
}
QVCloudSyncError QVCloudSyncError::networkingBlockedErrorWithTransaction(Transaction t) {
    return make(QVCloudSyncErrorNetworkingBlocked, "QVCloudSyncErrorNetworkingBlocked", std::move(t));
}
QVCloudSyncError QVCloudSyncError::killSwitchErrorWithTransaction(Transaction t) {
    return make(QVCloudSyncErrorKillSwitch, "QVCloudSyncErrorKillSwitch", std::move(t));
}
QVCloudSyncError QVCloudSyncError::cloudSyncDisabledErrorWithTransaction(Transaction t) {
    return make(QVCloudSyncErrorDisabled, "QVCloudSyncErrorDisabled", std::move(t));
}
QVCloudSyncError QVCloudSyncError::transactionMissingURLErrorWithTransaction(Transaction t) {
    return make(QVCloudSyncErrorMissingURL, "QVCloudSyncErrorMissingURL", std::move(t));
}
QVCloudSyncError QVCloudSyncError::transactionMissingDomainErrorWithTransaction(Transaction t) {
    return make(QVCloudSyncErrorMissingDomain, "QVCloudSyncErrorMissingDomain", std::move(t));
}
QVCloudSyncError QVCloudSyncError::transactionCancelledErrorWithTransaction(Transaction t) {
    return make(QVCloudSyncErrorCancelled, "QVCloudSyncErrorCancelled", std::move(t));
}
QVCloudSyncError QVCloudSyncError::delegateCancelledErrorWithTransaction(Transaction t) {
    return make(QVCloudSyncErrorDelegateCancelled, "QVCloudSyncErrorDelegateCancelled", std::move(t));
}
QVCloudSyncError QVCloudSyncError::localReadFailedErrorWithTransaction_reason(Transaction t, const std::string& reason) {
    // Calls the common function directly because this text is put together at run time, while
    // make() takes a C string.
    return cloudSyncErrorWithCode_localizedDescription_transaction(QVCloudSyncErrorLocalReadFailed,
                                                                   "the data to sync could not be read: " + reason, std::move(t));
}

double QVCloudSyncError::retrySeconds() const {
    const Value& seconds = userInfo[QVCloudSyncRetrySecondsKey];
    // Only a number counts; a wait stored as a string reads as 0.
    return seconds.isNumber() ? seconds.doubleValue() : 0;
}

std::optional<std::string> QVCloudSyncError::previousStoreAccountKey() const {
    const Value& value = userInfo[QVCloudSyncPreviousStoreAccountKey];
    return value.isString() ? std::optional<std::string>(*value.asString()) : std::nullopt;
}

std::optional<std::string> QVCloudSyncError::currentStoreAccountKey() const {
    const Value& value = userInfo[QVCloudSyncCurrentStoreAccountKey];
    return value.isString() ? std::optional<std::string>(*value.asString()) : std::nullopt;
}

// Reverses the flattening done by unknownErrorWithTransaction_underlyingError(). Anything under
// the key that is not a dictionary with a string "domain" counts as no underlying error.
std::optional<NSError> QVCloudSyncError::underlyingError() const {
    const Value& info = userInfo[NSError::NSUnderlyingErrorKey];
    if (!info.isDictionary() || !info["domain"].isString()) return std::nullopt;
    // Domain and code become fields of the new error, so they are taken out of what remains as its
    // userInfo. They are still read from info afterwards, which is why the erasing is done on
    // rest.
    Value rest = info;
    rest.mutableDictionary().erase("domain");
    rest.mutableDictionary().erase("code");
    return NSError::errorWithDomain(std::string(*info["domain"].asString()), info["code"].integerValue(), rest);
}

// Picks the sentence by what lies underneath. With no underlying error it is the own text and
// code, as in "QVCloudSyncErrorDisabled (-2006)". An underlying error of the URL domain means the
// request itself failed; one of any other domain is reported as an answer that was not taken.
std::string QVCloudSyncError::explanationForServer(const std::string& server) const {
    const std::string own = localizedDescription() + " (" + std::to_string(code) + ")";
    const auto underlying = underlyingError();
    if (!underlying) return own;
    const std::string detail = underlying->localizedDescription();
    if (underlying->domain == NSURLErrorDomain) {
        // These five codes mean that no connection was made or that it did not last, so the reader
        // is told the server could not be reached. Other transport failures get the more general
        // wording.
        switch (underlying->code) {
            case NSURLErrorCannotConnectToHost:
            case NSURLErrorCannotFindHost:
            case NSURLErrorTimedOut:
            case NSURLErrorNetworkConnectionLost:
            case NSURLErrorNotConnectedToInternet:
                return "the sync server at " + server + " could not be reached: " + detail;
            default: return "the request to the sync server at " + server + " failed: " + detail;
        }
    }
    return "the answer of the sync server at " + server + " was not taken: " + detail;
}

// The codes are negative, so the upper bound is the one nearer zero. The range runs from no
// account (-1001) to session expired (-1004); a cancelled sign-in (-1005) and wrong credentials
// (-1006) lie outside it.
bool QVCloudSyncError::isAuthenticationError() const { return code <= -1001 && code >= -1004; }
bool QVCloudSyncError::isAccountsChangedError() const {
    return code == QVCloudSyncErrorNoStoreAccount || code == QVCloudSyncErrorStoreAccountMismatch;
}
// Covers the server clamp (-2002), the user clamp (-2003) and blocked networking (-2004). The kill
// switch (-2005) and disabled sync (-2006) are not clamps.
bool QVCloudSyncError::isClampError() const { return code <= -2001 && code >= -2004; }
bool QVCloudSyncError::isTransactionCancelledError() const {
    return code == QVCloudSyncErrorCancelled || code == QVCloudSyncErrorDelegateCancelled;
}
bool QVCloudSyncError::isTransactionMissingInformationError() const {
    return code == QVCloudSyncErrorMissingURL || code == QVCloudSyncErrorMissingDomain;
}
// Lists the exceptions only: a code not named here, including one added later or the unknown
// error, counts as recoverable. A new final failure therefore has to be added to the cases.
bool QVCloudSyncError::isRecoverableError() const {
    switch (code) {
        case QVCloudSyncErrorDelegateCancelled:
        case QVCloudSyncErrorCancelled:
        case QVCloudSyncErrorKillSwitch:
        case QVCloudSyncErrorUserEnteredWrongCredentials:
        case QVCloudSyncErrorUserCancelledSignIn: return false;
        default: return true;
    }
}

// The address is that of this very object, so a copy of the same error prints a different one.
std::string QVCloudSyncError::description() const {
    return "<QVCloudSyncError: " + NSString::stringWithFormat("%p", static_cast<const void*>(this)) + "> \"" +
           userInfo[NSError::NSLocalizedDescriptionKey].stringValue() + "\"";
}
