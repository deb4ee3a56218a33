/*
 * Builds the XML body of a transaction by pulling from its processor. payload walks the keys, gets
 * a version and, for a write, the data of each one, makes one dictionary per key and lets
 * dataWithNodes add them to the base dictionary that holds the domain. Nothing is cached between
 * calls, so each payload() asks the processor again.
 */
#include "CloudSync/QVCloudSyncSerializer.h"

#include "CloudSync/QVCloudSyncTransaction.h"
#include "CloudSync/QVCloudSyncTransactionProcessing.h"
#include "Foundation/NSPropertyListSerialization.h"
#include "ObjC/ObjCClass.h"
#include "Utilities/NSData+Gzip.h"

OBJC_REGISTER_CLASS(QVCloudSyncSerializer, NSObject);

std::vector<std::string> QVCloudSyncSerializer::keys() const {
    if (!transaction_) return {};
    // An empty list from the processor counts as an answer and leads to no body; only nullopt
    // falls back to the transaction's own keys.
    if (auto processor = transaction_->processor()) {
        if (auto keys = processor->keysForTransaction(transaction_)) return *keys;
    }
    return transaction_->keys().value_or(std::vector<std::string>{});
}

// When the processor gives no version, a write goes out with "1" and a read with "0": a read of
// key "a" without a processor becomes {"key": "a", "since-version": "0"}.
QVCloudSyncSerializer::ObjectVersionPair QVCloudSyncSerializer::objectVersionPairForKey(const std::string& key) const {
    ObjectVersionPair pair;
    auto processor = transaction_->processor();
    switch (transaction_->type()) {
        case QVCloudSyncTransactionTypeSet:
            if (processor) pair.object = processor->dataForSetTransaction_key_version(transaction_, key, pair.version);
            if (!pair.version) pair.version = "1";
            break;
        case QVCloudSyncTransactionTypeGet:
            if (processor) pair.version = processor->versionForGetTransaction_key(transaction_, key);
            if (!pair.version) pair.version = "0";
            break;
    }
    return pair;
}

Value QVCloudSyncSerializer::baseDictionary() const {
    Value base = Value(Value::Dictionary());
    if (auto domain = transaction_ ? transaction_->domain() : std::nullopt) base.set("domain", *domain);
    return base;
}

std::optional<Value::Data> QVCloudSyncSerializer::dataWithNodes(const Value::Array& nodes) const {
    if (nodes.empty()) return std::nullopt;
    Value body = baseDictionary();
    body.set("keys", Value(nodes));
    return NSPropertyListSerialization::dataWithPropertyList_format_options_error(body, NSPropertyListXMLFormat_v1_0);
}

std::optional<Value::Data> QVCloudSyncSerializer::payload() const {
    if (!transaction_) return std::nullopt;
    const auto type = transaction_->type();
    Value::Array nodes;
    for (const auto& key : keys()) {
        auto pair = objectVersionPairForKey(key);
        if (type != QVCloudSyncTransactionTypeGet && type != QVCloudSyncTransactionTypeSet) continue;
        Value node = Value::dictionary({{"key", key}, {"since-version", pair.version.value_or("")}});
        if (type == QVCloudSyncTransactionTypeSet) {
            // Without an object the key is left out, while an empty object still gets a node. A
            // write without a processor thus has no nodes, and payload gives nullopt.
            if (!pair.object) continue;
            auto deflated = NSData_Gzip::gzipDeflate(*pair.object);
            if (deflated) node.set("value", std::move(*deflated));
        }
        nodes.push_back(std::move(node));
    }
    return dataWithNodes(nodes);
}
