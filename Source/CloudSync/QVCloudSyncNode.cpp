/*
 * Builds the keys of synced items and wraps their values in a versioned property list. Writing
 * stores the object in a dictionary under its revision number, beside an entry naming that
 * revision; reading follows the entry back to the object. A value with a revision above the
 * supported one reads as null and puts its key in a process-wide registry. Key building consults
 * that registry, so such items drop out of later syncs. The typed getters all go through
 * objectValue and can therefore register a key too.
 */
#include "CloudSync/QVCloudSyncNode.h"

#include <mutex>
#include <set>

#include "Foundation/NSLog.h"
#include "Foundation/NSPropertyListSerialization.h"
#include "Foundation/NSString.h"
#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(QVCloudSyncNode, NSObject);

namespace {

// Serves both as the revision written and as the highest one read. Raising it makes clients that
// still have the lower number treat newly written values as too new.
constexpr int64_t kNodeRevision = 2;

// Shared by all nodes on whatever thread they run, so the set is touched only with the mutex held.
struct RevisionRegistry {
    std::mutex mutex;
    std::set<std::string> keys;
};

RevisionRegistry& nodeRegistry() {
    static RevisionRegistry* shared = new RevisionRegistry();  // never emptied, never destroyed
    return *shared;
}

}  // namespace

std::optional<std::string> QVCloudSyncNode::keyWithPrefix_assetID(const std::string& prefix,
                                                                  const std::optional<std::string>& assetID) {
    // Without an asset ID the prefix alone is the key.
    std::string key = assetID ? prefix + *assetID : prefix;
    // A key goes in an XML property list: one that is not UTF-8 or holds a character XML forbids
    // would leave the whole body unwritten, and with it every other key. That asset is left out.
    if (!NSString::isValidUTF8(key) || NSString::characterXMLForbids(key)) {
        NSLog("Warning: leaving out key \"%@\" of the sync: it is not text a sync can carry",
              NSString::isValidUTF8(key) ? NSString::showingCharactersXMLForbids(key) : std::string("(not UTF-8)"));
        return std::nullopt;
    }
    // Leaving the key out keeps this client from writing its older format over data it cannot
    // read.
    if (isServerRevisionNewerThanClient(key)) return std::nullopt;
    return key;
}

std::optional<std::vector<std::string>> QVCloudSyncNode::keysWithPrefix_assetIDs(const std::string& prefix,
                                                                                 const std::vector<std::string>& assetIDs) {
    // No IDs at all gives nullopt, while IDs that were all left out give an empty list; callers
    // have to expect both.
    if (assetIDs.empty()) return std::nullopt;
    std::vector<std::string> keys;
    for (const auto& assetID : assetIDs) {
        if (auto key = keyWithPrefix_assetID(prefix, assetID)) keys.push_back(std::move(*key));
    }
    return keys;
}

std::string QVCloudSyncNode::assetIDForKey_withPrefix(const std::string& key, const std::string& prefix) {
    // Counted in the platform's string units (UTF-16), as the prefix's length is.
    size_t units = NSString::length(prefix);
    size_t total = NSString::length(key);
    // Prefix "ab" and key "abXY" give "XY"; a key no longer than the prefix gives an empty string.
    // Only lengths are compared, so the caller must pass a key that begins with the prefix.
    if (units >= total) return "";
    return NSString::substringFromIndex(key, units);
}

void QVCloudSyncNode::setServerRevisionNewerThanClient(const std::string& key) {
    std::lock_guard lock(nodeRegistry().mutex);
    // Nothing removes a key again, so the mark lasts as long as the process.
    nodeRegistry().keys.insert(key);
}

bool QVCloudSyncNode::isServerRevisionNewerThanClient(const std::string& key) {
    std::lock_guard lock(nodeRegistry().mutex);
    return nodeRegistry().keys.contains(key);
}

std::vector<std::string> QVCloudSyncNode::serverRevisionNewerThanClientKeys() {
    std::lock_guard lock(nodeRegistry().mutex);
    return {nodeRegistry().keys.begin(), nodeRegistry().keys.end()};
}

int64_t QVCloudSyncNode::cloudDataCurrentRevision() const { return kNodeRevision; }
int64_t QVCloudSyncNode::cloudDataMaxRevision() const { return kNodeRevision; }

Value QVCloudSyncNode::objectValue() const {
    // Missing bytes, unparsable data and a list that is not a dictionary all read as null.
    if (!value_) return {};
    auto plist = NSPropertyListSerialization::propertyListWithData_options_format_error(*value_);
    if (!plist || !plist->isDictionary()) return {};
    const Value& revision = (*plist)[QVCloudSyncNode_DataVersionKey];
    // A missing revision counts as 0 to pass the limit check, then matches none of the cases below
    // and reads as null.
    int64_t r = revision.isNull() ? 0 : revision.integerValue();
    if (r > cloudDataMaxRevision()) {
        // A node without a key still reads as null but leaves no mark.
        if (key_) setServerRevisionNewerThanClient(*key_);
        return {};
    }
    if (revision.isInteger() || revision.isReal() || revision.isBool()) {
        // Revision 2 leads to the entry named "2"; a real 2.0 is turned into an integer first and
        // finds the same entry.
        return (*plist)[std::to_string(revision.integerValue())];
    }
    if (revision.isString()) return (*plist)[*revision.asString()];
    return {};
}

void QVCloudSyncNode::setObjectValue(const Value& object) {
    int64_t revision = cloudDataCurrentRevision();
    if (wrapperRevision_) {
        int64_t given = Value(*wrapperRevision_).integerValue();
        // A given revision of 0 counts as none, so the current one stays. One above the maximum is
        // written as given, and objectValue then refuses to read it back.
        if (given != 0) revision = given;
    }
    Value wrapper = Value(Value::Dictionary());
    wrapper.set(QVCloudSyncNode_DataVersionKey, revision);
    // A null object leaves just the revision entry, which reads back as null because the numbered
    // entry is absent.
    if (!object.isNull()) wrapper.set(std::to_string(revision), object);
    value_ = NSPropertyListSerialization::dataWithPropertyList_format_options_error(wrapper, NSPropertyListXMLFormat_v1_0);
}

Value QVCloudSyncNode::objectValueMatchingType(Value::Type type) const {
    // The property list is parsed again on each call, so callers needing the value repeatedly
    // should keep it.
    Value object = objectValue();
    return object.type() == type ? object : Value();
}

std::optional<std::string> QVCloudSyncNode::stringValue() const {
    Value object = objectValueMatchingType(Value::Type::String);
    return object.isString() ? std::optional<std::string>(*object.asString()) : std::nullopt;
}

Value QVCloudSyncNode::numberValue() const {
    Value object = objectValue();
    // Asks isNumber instead of matching a single type, as numbers are stored under more than one.
    return object.isNumber() ? object : Value();
}

std::optional<NSDate> QVCloudSyncNode::dateValue() const {
    Value object = objectValueMatchingType(Value::Type::Date);
    return object.isDate() ? std::optional(*object.asDate()) : std::nullopt;
}

std::optional<Value::Data> QVCloudSyncNode::dataValue() const {
    Value object = objectValueMatchingType(Value::Type::Data);
    return object.isData() ? std::optional(*object.asData()) : std::nullopt;
}

std::optional<Value::Array> QVCloudSyncNode::arrayValue() const {
    Value object = objectValueMatchingType(Value::Type::Array);
    return object.isArray() ? std::optional(*object.asArray()) : std::nullopt;
}

std::optional<Value::Dictionary> QVCloudSyncNode::dictionaryValue() const {
    Value object = objectValueMatchingType(Value::Type::Dictionary);
    return object.isDictionary() ? std::optional(*object.asDictionary()) : std::nullopt;
}

std::string QVCloudSyncNode::description() const {
    // Prints the size of the value and not its content, which keeps user data out of descriptions.
    return "<" + className() + ": " + NSString::stringWithFormat("%p", static_cast<const void*>(this)) +
           "> {_key:" + (key_ ? *key_ : "(null)") + "; _version:" + (version_.isNull() ? "(null)" : version_.stringValue()) +
           "; _value:[" + std::to_string(value_ ? value_->size() : 0) + " bytes]}";
}
