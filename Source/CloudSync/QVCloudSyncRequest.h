#pragma once

#include <memory>
#include <optional>
#include <string>

#include "CloudSync/QVCloudSyncSerializer.h"
#include "CloudSync/QVCloudSyncStoreURLOperation.h"
#include "Foundation/NSObject.h"
#include "Foundation/Value.h"

class QVCloudSyncRequest;
class QVCloudSyncTransaction;

// The sync controller as the request's delegate (and, through the operation, the transport's).
class QVCloudSyncOperationDelegate : public StoreURLOperationDelegate {
public:
    // A ready operation to queue.
    virtual void cloudSyncOperation_scheduleURLOperation(QVCloudSyncRequest& request,
                                                         const std::shared_ptr<QVCloudSyncStoreURLOperation>& operation) = 0;
    // The request had nothing to send.
    virtual void cloudSyncOperationOperationDidFinish(QVCloudSyncRequest& request) = 0;
    // The request sent nothing: the processor could not read what the transaction sends.
    virtual void cloudSyncRequest_localReadFailed(QVCloudSyncRequest& request, const std::string& reason) = 0;
};

inline constexpr char QVCloudSyncRequestContentType[] = "text/xml; charset=UTF-8";

// One send of a transaction: POSTs the serializer's body to the transaction's URL through a store
// operation, which it hands to its delegate to queue.
class QVCloudSyncRequest : public NSObject {
public:
    explicit QVCloudSyncRequest(std::shared_ptr<QVCloudSyncTransaction> transaction)
        : transaction_(std::move(transaction)) {}

    const std::shared_ptr<QVCloudSyncTransaction>& transaction() const { return transaction_; }
    std::shared_ptr<QVCloudSyncOperationDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<QVCloudSyncOperationDelegate>& delegate) { delegate_ = delegate; }
    const std::optional<std::string>& domain() const { return domain_; }
    void setDomain(std::optional<std::string> domain) { domain_ = std::move(domain); }
    std::shared_ptr<QVCloudSyncSerializer> serializer();
    const std::optional<std::string>& DSID() const { return DSID_; }
    void setDSID(std::optional<std::string> DSID) { DSID_ = std::move(DSID); }
    bool shouldAuthenticate() const { return shouldAuthenticate_; }
    void setShouldAuthenticate(bool value) { shouldAuthenticate_ = value; }
    // The signed-in account as read from `store` for this request: handed to the operation, which
    // then does not read the file again (see StoreURLOperation::setSignedInAccount).
    void setSignedInAccount(std::shared_ptr<StoreAccountStore> store, std::optional<StoreAccount> account) {
        accountStore_ = std::move(store);
        account_ = std::move(account);
    }
    // Seconds the exchange may take.
    double timeoutInterval() const { return timeoutInterval_; }
    void setTimeoutInterval(double seconds) { timeoutInterval_ = seconds; }

    void start();
    void postData(const std::optional<Value::Data>& data);
    void scheduleStoreURLOperation_data(const std::shared_ptr<QVCloudSyncStoreURLOperation>& operation,
                                        const Value::Data& data);

private:
    std::shared_ptr<QVCloudSyncTransaction> transaction_;
    std::weak_ptr<QVCloudSyncOperationDelegate> delegate_;
    std::optional<std::string> domain_;
    std::shared_ptr<QVCloudSyncSerializer> serializer_;
    std::optional<std::string> DSID_;
    std::shared_ptr<StoreAccountStore> accountStore_;
    std::optional<StoreAccount> account_;
    bool shouldAuthenticate_ = false;
    double timeoutInterval_ = 60;
};
