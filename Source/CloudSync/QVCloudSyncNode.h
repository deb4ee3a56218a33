#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/NSDate.h"
#include "Foundation/NSObject.h"
#include "Foundation/Value.h"

class QVCloudSyncTransaction;

inline constexpr char QVCloudSyncNode_DataVersionKey[] = "DataVersion";
inline constexpr char QVCloudSyncNode_KeyKey[] = "key";
inline constexpr char QVCloudSyncNode_VersionKey[] = "version";
inline constexpr char QVCloudSyncNode_ValueKey[] = "value";
inline constexpr char QVCloudSyncNodeWrapper_FirstRevision[] = "1";
inline constexpr char QVCloudSyncNode_HasNoVersion[] = "1";

// One key of a sync payload. Its value is an XML property list wrapping the object with the
// revision of the wrapper: {"DataVersion": r, "<r>": object}. A node reads wrappers up to the
// class's highest revision; a newer one reads as nothing and its key is remembered process-wide, so
// that keyWithPrefix_assetID no longer hands it out (this client must not overwrite data it cannot
// read). Used by one thread at a time.
class QVCloudSyncNode : public NSObject {
public:
    QVCloudSyncNode() = default;

    // --- Keys and the registry of keys written by newer clients ---
    // prefix + identifier (the prefix alone without one); nullopt when the key is in the registry.
    static std::optional<std::string> keyWithPrefix_assetID(const std::string& prefix,
                                                            const std::optional<std::string>& assetID);
    // nullopt for an empty list; otherwise the keys above, leaving out the registered ones.
    static std::optional<std::vector<std::string>> keysWithPrefix_assetIDs(const std::string& prefix,
                                                                           const std::vector<std::string>& assetIDs);
    // The key without as many leading characters as the prefix has (the prefix is not checked).
    static std::string assetIDForKey_withPrefix(const std::string& key, const std::string& prefix);
    static void setServerRevisionNewerThanClient(const std::string& key);
    static bool isServerRevisionNewerThanClient(const std::string& key);
    static std::vector<std::string> serverRevisionNewerThanClientKeys();

    // The revision this class writes and the highest it reads.
    virtual int64_t cloudDataCurrentRevision() const;
    virtual int64_t cloudDataMaxRevision() const;

    // --- Fields ---
    std::shared_ptr<QVCloudSyncTransaction> transaction() const { return transaction_; }
    void setTransaction(std::shared_ptr<QVCloudSyncTransaction> transaction) { transaction_ = std::move(transaction); }
    const std::optional<std::string>& key() const { return key_; }
    void setKey(std::optional<std::string> key) { key_ = std::move(key); }
    const Value& version() const { return version_; }
    void setVersion(Value version) { version_ = std::move(version); }
    const std::optional<Value::Data>& value() const { return value_; }
    void setValue(std::optional<Value::Data> value) { value_ = std::move(value); }
    bool mismatch() const { return mismatch_; }
    void setMismatch(bool mismatch) { mismatch_ = mismatch; }
    // Written into the wrapper instead of the class's revision when set and not "0".
    const std::optional<std::string>& wrapperRevision() const { return wrapperRevision_; }
    void setWrapperRevision(std::optional<std::string> revision) { wrapperRevision_ = std::move(revision); }
    virtual std::optional<std::string> name() const { return name_; }
    void setName(std::optional<std::string> name) { name_ = std::move(name); }

    // --- The wrapped object ---
    Value objectValue() const;
    void setObjectValue(const Value& object);
    Value objectValueMatchingType(Value::Type type) const;
    std::optional<std::string> stringValue() const;
    void setStringValue(const std::string& value) { setObjectValue(value); }
    Value numberValue() const;
    void setNumberValue(const Value& value) { setObjectValue(value); }
    std::optional<NSDate> dateValue() const;
    void setDateValue(NSDate value) { setObjectValue(value); }
    std::optional<Value::Data> dataValue() const;
    void setDataValue(const Value::Data& value) { setObjectValue(value); }
    std::optional<Value::Array> arrayValue() const;
    void setArrayValue(const Value::Array& value) { setObjectValue(value); }
    std::optional<Value::Dictionary> dictionaryValue() const;
    void setDictionaryValue(const Value::Dictionary& value) { setObjectValue(Value(value)); }
    bool hasData() const { return value_ && !value_->empty(); }

    std::string description() const override;

private:
    std::shared_ptr<QVCloudSyncTransaction> transaction_;
    std::optional<std::string> key_;
    Value version_;
    std::optional<Value::Data> value_;
    bool mismatch_ = false;
    std::optional<std::string> wrapperRevision_;
    std::optional<std::string> name_;
};
