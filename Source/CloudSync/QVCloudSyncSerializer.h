#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/NSObject.h"
#include "Foundation/Value.h"

class QVCloudSyncTransaction;

// Turns a transaction into its request body: an XML property list {"domain": d, "keys": [{"key": k,
// "since-version": v, "value": raw-deflated data (writes only)}, ...]}, asking the processor for
// each key's version and, for a write, its value. Runs on the controller's queue.
class QVCloudSyncSerializer : public NSObject {
public:
    explicit QVCloudSyncSerializer(std::shared_ptr<QVCloudSyncTransaction> transaction)
        : transaction_(std::move(transaction)) {}

    const std::shared_ptr<QVCloudSyncTransaction>& transaction() const { return transaction_; }
    void setTransaction(std::shared_ptr<QVCloudSyncTransaction> transaction) { transaction_ = std::move(transaction); }

    // The body; nullopt when no key has a node (nothing to send).
    std::optional<Value::Data> payload() const;
    // The processor's keys when it supplies them, else the transaction's own.
    std::vector<std::string> keys() const;

    struct ObjectVersionPair {
        std::optional<Value::Data> object;  // writes only
        std::optional<std::string> version;
    };
    ObjectVersionPair objectVersionPairForKey(const std::string& key) const;
    // nullopt for no nodes; else the base dictionary with the nodes under "keys", as XML.
    std::optional<Value::Data> dataWithNodes(const Value::Array& nodes) const;
    Value baseDictionary() const;

private:
    std::shared_ptr<QVCloudSyncTransaction> transaction_;
};
