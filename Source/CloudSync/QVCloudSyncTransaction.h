#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/NSObject.h"
#include "Foundation/NSURL.h"
#include "Foundation/Value.h"

class QVCloudSyncTransactionProcessing;

// What a transaction does with its keys. Any other value is neither sent as a read nor as a write.
enum QVCloudSyncTransactionType : int32_t {
    QVCloudSyncTransactionTypeGet = 1,  // read the keys changed since a version
    QVCloudSyncTransactionTypeSet = 2,  // write key values
};

// One read or write of sync keys, scheduled on the controller and sent as one request. Its processor
// supplies the versions and values and merges what comes back. Domain, URL, processor and user info
// may be read and written from any thread; type and keys belong to the owner.
class QVCloudSyncTransaction : public NSObject {
public:
    QVCloudSyncTransaction(QVCloudSyncTransactionType type, std::optional<std::string> domain,
                           std::shared_ptr<const NSURL> URL, std::optional<std::vector<std::string>> keys);
    static std::shared_ptr<QVCloudSyncTransaction> initWithType_domain_URL_keys(
        QVCloudSyncTransactionType type, std::optional<std::string> domain, std::shared_ptr<const NSURL> URL,
        std::optional<std::vector<std::string>> keys) {
        return std::make_shared<QVCloudSyncTransaction>(type, std::move(domain), std::move(URL), std::move(keys));
    }

    QVCloudSyncTransactionType type() const { return type_; }
    void setType(QVCloudSyncTransactionType type) { type_ = type; }
    std::optional<std::string> domain() const;
    void setDomain(std::optional<std::string> domain);
    std::shared_ptr<const NSURL> URL() const;
    void setURL(std::shared_ptr<const NSURL> URL);
    // nullopt when the processor supplies the keys.
    const std::optional<std::vector<std::string>>& keys() const { return keys_; }
    std::shared_ptr<QVCloudSyncTransactionProcessing> processor() const;
    void setProcessor(std::shared_ptr<QVCloudSyncTransactionProcessing> processor);

    // Free values for the transaction's owner; a null value removes the key.
    void setUserInfoValue_forKey(const Value& value, const std::string& key);
    Value userInfoValueForKey(const std::string& key) const;

    // "GET", "SET" or "Unknown".
    static std::string typeName(QVCloudSyncTransactionType type);
    // "<Class:address type:GET<key>>" for one key, " keyCount:N" after the type for several.
    std::string description() const override;

private:
    mutable std::mutex mutex_;
    QVCloudSyncTransactionType type_;
    std::optional<std::string> domain_;
    std::shared_ptr<const NSURL> URL_;
    const std::optional<std::vector<std::string>> keys_;
    std::shared_ptr<QVCloudSyncTransactionProcessing> processor_;
    Value userInfo_;
};
