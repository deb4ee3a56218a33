/*
 * Compares the account signed in on the device with the one last accepted for sync and turns a
 * difference into an error for transactions that need opt-in. The signed-in side comes from the
 * account store, the accepted side from two user defaults entries, an identifier and a display
 * text. The validity checks compare identifiers first and consult
 * authenticationErrorsForTransaction only when there is no match; acceptAccount moves the accepted
 * side to a given account, after which that account passes.
 */
#include "CloudSync/QVCloudSyncStoreAuthenticationController.h"

#include "CloudSync/QVCloudSyncTransaction.h"
#include "CloudSync/QVCloudSyncTransactionProcessing.h"
#include "Foundation/NSUserDefaults.h"
#include "ObjC/ObjCClass.h"
#include "StoreServices/StoreAccountStore.h"

OBJC_REGISTER_CLASS(QVCloudSyncStoreAuthenticationController, NSObject);

QVCloudSyncStoreAuthenticationController::QVCloudSyncStoreAuthenticationController() = default;

QVCloudSyncStoreAuthenticationController::QVCloudSyncStoreAuthenticationController(
    std::shared_ptr<StoreAccountStore> accounts, std::shared_ptr<NSUserDefaults> defaults)
    : accounts_(std::move(accounts)), defaults_(std::move(defaults)) {}

std::shared_ptr<StoreAccountStore> QVCloudSyncStoreAuthenticationController::accounts() const {
    return accounts_ ? accounts_ : StoreAccountStore::defaultStore();
}

std::shared_ptr<NSUserDefaults> QVCloudSyncStoreAuthenticationController::defaults() const {
    return defaults_ ? defaults_ : NSUserDefaults::standardUserDefaults();
}

std::optional<StoreAccount> QVCloudSyncStoreAuthenticationController::signedInAccount() const {
    return accounts()->activeAccount();
}

// Gives decimal text because the accepted identifier is stored as a string and the two are
// compared as strings: 1234 becomes "1234".
std::optional<std::string> QVCloudSyncStoreAuthenticationController::DSIDOfAccount(const std::optional<StoreAccount>& account) {
    if (!account) return std::nullopt;
    return std::to_string(account->uniqueIdentifier);
}

std::optional<std::string> QVCloudSyncStoreAuthenticationController::DSID() const {
    return DSIDOfAccount(signedInAccount());
}

std::optional<std::string> QVCloudSyncStoreAuthenticationController::DSIDText() const {
    auto account = accounts()->activeAccount();
    if (!account) return std::nullopt;
    return account->accountName;
}

std::optional<std::string> QVCloudSyncStoreAuthenticationController::acceptedDSID() const {
    return defaults()->stringForKey(acceptedDSIDKey_);
}

void QVCloudSyncStoreAuthenticationController::setAcceptedDSID(const std::optional<std::string>& value) {
    // No value is written as null, which clears the entry, so acceptedDSID() then gives nullopt.
    defaults()->setObject_forKey(value ? Value(*value) : Value(), acceptedDSIDKey_);
}

std::optional<std::string> QVCloudSyncStoreAuthenticationController::acceptedDSIDText() const {
    return defaults()->stringForKey(acceptedDSIDTextKey_);
}

void QVCloudSyncStoreAuthenticationController::setAcceptedDSIDText(const std::optional<std::string>& value) {
    defaults()->setObject_forKey(value ? Value(*value) : Value(), acceptedDSIDTextKey_);
}

// Tells why a transaction is refused but does not compare identifiers: with an accepted account
// and anyone signed in, the answer is a mismatch, even for the same account. A caller that wants a
// verdict must compare first, as isAuthenticationValidForTransaction_account_error does.
std::optional<QVCloudSyncError> QVCloudSyncStoreAuthenticationController::authenticationErrorsForTransaction(
    const std::shared_ptr<QVCloudSyncTransaction>& transaction) const {
    if (!QVCloudSyncTransactionRequiresUserOptIn(transaction)) return std::nullopt;
    auto accepted = acceptedDSID();
    if (!accepted) return QVCloudSyncError::noStoreAccountErrorWithTransaction(transaction);
    auto account = accounts()->activeAccount();
    if (account) {
        return QVCloudSyncError::storeAccountMismatchErrorWithPreviousStoreAccountText_currentStoreAccontText_transaction(
            acceptedDSIDText(), account->accountName, transaction);
    }
    return QVCloudSyncError::storeLoggedOutErrorWithPreviousStoreAccountText_transaction(accepted, transaction);
}

bool QVCloudSyncStoreAuthenticationController::isAuthenticationValidForTransaction_error(
    const std::shared_ptr<QVCloudSyncTransaction>& transaction, QVCloudSyncError& error) const {
    if (shouldAuthenticate_) return true;
    return isAuthenticationValidForTransaction_account_error(transaction, signedInAccount(), error);
}

bool QVCloudSyncStoreAuthenticationController::isAuthenticationValidForTransaction_account_error(
    const std::shared_ptr<QVCloudSyncTransaction>& transaction, const std::optional<StoreAccount>& account,
    QVCloudSyncError& error) const {
    if (shouldAuthenticate_) return true;
    auto dsid = DSIDOfAccount(account);
    auto accepted = acceptedDSID();
    // Both must be present: nobody signed in and nothing accepted is not a match and goes on to
    // the opt-in check. With "42" accepted and "77" signed in, an opt-in transaction is refused
    // and others pass. The error is written only on refusal.
    if (dsid && accepted && *dsid == *accepted) return true;
    if (auto refusal = authenticationErrorsForTransaction(transaction)) {
        error = *refusal;
    } else {
        // No opt-in needed: nothing to refuse, though the accounts differ.
        return true;
    }
    return false;
}

bool QVCloudSyncStoreAuthenticationController::shouldForceAuthenticationForTransaction(
    const std::shared_ptr<QVCloudSyncTransaction>& transaction) const {
    // The flag that makes the validity checks pass at once is what allows forcing here. Having no
    // accepted account yet does not force, as that refusal has another code.
    if (!shouldAuthenticate_) return false;
    auto refusal = authenticationErrorsForTransaction(transaction);
    return refusal && (refusal->code == QVCloudSyncErrorStoreAccountLoggedOut ||
                       refusal->code == QVCloudSyncErrorStoreAccountSessionExpired);
}

bool QVCloudSyncStoreAuthenticationController::resetAcceptedCredentials(NSError* error) {
    std::optional<StoreAccount> account;
    // A failed read must leave here: acceptAccount takes an empty account as nobody signed in and
    // would clear the accepted one.
    if (!accounts()->readActiveAccount(account, error)) return false;
    acceptAccount(account);
    return true;
}

void QVCloudSyncStoreAuthenticationController::acceptAccount(const std::optional<StoreAccount>& account) {
    const auto dsid = account ? std::optional(std::to_string(account->uniqueIdentifier)) : std::nullopt;
    const auto text = account ? std::optional(account->accountName) : std::nullopt;
    // Called after every answer to an opt-in transaction: writing the defaults file (and waiting for the disk)
    // each time cost more than the exchange itself, so only a change is written.
    if (acceptedDSID() == dsid && acceptedDSIDText() == text) return;
    // Reached when the identifier or the name differs, so a renamed account with the same
    // identifier is stored too. Both entries are set before the one synchronize.
    setAcceptedDSID(dsid);
    setAcceptedDSIDText(text);
    defaults()->synchronize();
}
