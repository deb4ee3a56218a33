/*
 * Holds what one sync exchange is about, from its type and keys to the processor that supplies the
 * data. The accessors for domain, URL, processor and user info take the same mutex, so they can be
 * called from different threads. Each call locks on its own, so reading two of these fields is not
 * one atomic step.
 */
#include "CloudSync/QVCloudSyncTransaction.h"

#include "CloudSync/QVCloudSyncTransactionProcessing.h"
#include "Foundation/NSString.h"
#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(QVCloudSyncTransaction, NSObject);

QVCloudSyncTransaction::QVCloudSyncTransaction(QVCloudSyncTransactionType type, std::optional<std::string> domain,
                                               std::shared_ptr<const NSURL> URL,
                                               std::optional<std::vector<std::string>> keys)
    : type_(type), domain_(std::move(domain)), URL_(std::move(URL)), keys_(std::move(keys)) {}

// Returns a copy made under the lock, so a later setDomain does not change what the caller holds.
std::optional<std::string> QVCloudSyncTransaction::domain() const {
    std::lock_guard lock(mutex_);
    return domain_;
}
void QVCloudSyncTransaction::setDomain(std::optional<std::string> domain) {
    std::lock_guard lock(mutex_);
    domain_ = std::move(domain);
}
std::shared_ptr<const NSURL> QVCloudSyncTransaction::URL() const {
    std::lock_guard lock(mutex_);
    return URL_;
}
void QVCloudSyncTransaction::setURL(std::shared_ptr<const NSURL> URL) {
    std::lock_guard lock(mutex_);
    URL_ = std::move(URL);
}
std::shared_ptr<QVCloudSyncTransactionProcessing> QVCloudSyncTransaction::processor() const {
    std::lock_guard lock(mutex_);
    return processor_;
}
void QVCloudSyncTransaction::setProcessor(std::shared_ptr<QVCloudSyncTransactionProcessing> processor) {
    std::lock_guard lock(mutex_);
    processor_ = std::move(processor);
}

void QVCloudSyncTransaction::setUserInfoValue_forKey(const Value& value, const std::string& key) {
    std::lock_guard lock(mutex_);
    if (value.isNull()) {
        // A null value removes the key instead of storing null. The check leaves user info that is
        // not a dictionary untouched.
        if (userInfo_.isDictionary()) userInfo_.mutableDictionary().erase(key);
        return;
    }
    userInfo_.set(key, value);
}

Value QVCloudSyncTransaction::userInfoValueForKey(const std::string& key) const {
    std::lock_guard lock(mutex_);
    return userInfo_[key];
}

std::string QVCloudSyncTransaction::typeName(QVCloudSyncTransactionType type) {
    switch (type) {
        case QVCloudSyncTransactionTypeGet: return "GET";
        case QVCloudSyncTransactionTypeSet: return "SET";
    }
    return "Unknown";
}

std::string QVCloudSyncTransaction::description() const {
    std::string keysText;
    // No keys, or an empty list, add nothing; several are only counted, so a write of three keys
    // ends in "type:SET keyCount:3>".
    if (keys_ && keys_->size() == 1) {
        keysText = keys_->front();
    } else if (keys_ && keys_->size() > 1) {
        keysText = " keyCount:" + std::to_string(keys_->size());
    }
    return "<" + className() + ":" + NSString::stringWithFormat("%p", static_cast<const void*>(this)) +
           " type:" + typeName(type_) + keysText + ">";
}
