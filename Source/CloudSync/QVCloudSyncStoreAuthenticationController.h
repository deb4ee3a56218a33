#pragma once

#include <memory>
#include <optional>
#include <string>

#include "CloudSync/QVCloudSyncError.h"
#include "Foundation/NSObject.h"

#include "StoreServices/StoreAccountStore.h"

class NSUserDefaults;
class QVCloudSyncTransaction;

inline constexpr char QVCloudSyncLastDSID[] = "QVCloudSync.LastDsid";
inline constexpr char QVCloudSyncLastDSIDText[] = "QVCloudSync.LastDsidText";

// Knows the store account signed in on the device and the one the user accepted for sync (kept in
// the user defaults, so it outlives the process), and decides whether a transaction that needs the
// user's opt-in may be sent. Used on the sync controller's queue.
class QVCloudSyncStoreAuthenticationController : public NSObject {
public:
    // The default store's active account and the standard user defaults, read at each use.
    QVCloudSyncStoreAuthenticationController();
    // Tests give their own account store and defaults.
    QVCloudSyncStoreAuthenticationController(std::shared_ptr<StoreAccountStore> accounts,
                                             std::shared_ptr<NSUserDefaults> defaults);

    const std::string& acceptedDSIDUserDefaultsKey() const { return acceptedDSIDKey_; }
    void setAcceptedDSIDUserDefaultsKey(std::string key) { acceptedDSIDKey_ = std::move(key); }
    const std::string& acceptedDSIDTextUserDefaultsKey() const { return acceptedDSIDTextKey_; }
    void setAcceptedDSIDTextUserDefaultsKey(std::string key) { acceptedDSIDTextKey_ = std::move(key); }
    bool shouldAuthenticate() const { return shouldAuthenticate_; }
    void setShouldAuthenticate(bool value) { shouldAuthenticate_ = value; }

    // The account store read (the default store unless one was given) and its signed-in account,
    // read from the file at each call. A request reads it once and goes with what it read.
    std::shared_ptr<StoreAccountStore> accounts() const;
    std::optional<StoreAccount> signedInAccount() const;
    // The signed-in account's identifier (decimal) and name; nullopt when nobody is signed in.
    std::optional<std::string> DSID() const;
    static std::optional<std::string> DSIDOfAccount(const std::optional<StoreAccount>& account);
    std::optional<std::string> DSIDText() const;
    std::optional<std::string> acceptedDSID() const;
    void setAcceptedDSID(const std::optional<std::string>& value);
    std::optional<std::string> acceptedDSIDText() const;
    void setAcceptedDSIDText(const std::optional<std::string>& value);

    // YES when a request with authentication is due, or the signed-in account is the accepted one;
    // otherwise NO with the error of authenticationErrorsForTransaction.
    bool isAuthenticationValidForTransaction_error(const std::shared_ptr<QVCloudSyncTransaction>& transaction,
                                                   QVCloudSyncError& error) const;
    // The same, with the signed-in account as the caller read it.
    bool isAuthenticationValidForTransaction_account_error(const std::shared_ptr<QVCloudSyncTransaction>& transaction,
                                                           const std::optional<StoreAccount>& account,
                                                           QVCloudSyncError& error) const;
    // nullopt for a transaction without opt-in; else -1001, -1003 or -1002 in that order.
    std::optional<QVCloudSyncError> authenticationErrorsForTransaction(
        const std::shared_ptr<QVCloudSyncTransaction>& transaction) const;
    bool shouldForceAuthenticationForTransaction(const std::shared_ptr<QVCloudSyncTransaction>& transaction) const;
    // Accepts the signed-in account (nobody signed in removes the accepted one). A read of the account
    // file that failed tells nothing: the accepted account stays, and the answer is false with the reason.
    bool resetAcceptedCredentials(NSError* error = nullptr);
    // Accepts the given account: the one whose request the server answered, which another process
    // may have signed out meanwhile (the account signed in since is the user's to accept).
    void acceptAccount(const std::optional<StoreAccount>& account);

private:
    std::shared_ptr<NSUserDefaults> defaults() const;

    std::shared_ptr<StoreAccountStore> accounts_;
    std::shared_ptr<NSUserDefaults> defaults_;
    std::string acceptedDSIDKey_ = QVCloudSyncLastDSID;
    std::string acceptedDSIDTextKey_ = QVCloudSyncLastDSIDText;
    bool shouldAuthenticate_ = false;
};
