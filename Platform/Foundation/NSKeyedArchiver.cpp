#include "Foundation/KeyedArchiveFormat.h"
#include "Foundation/NSKeyedArchiver.h"

#include "Foundation/NSData.h"
#include "Foundation/NSObject.h"

using keyed_archive::archiveKey;
using keyed_archive::kMaxDepth;

namespace {

Value uidReference(int64_t uid) { return Value::dictionary({{"CF$UID", uid}}); }

}  // namespace

NSKeyedArchiver::NSKeyedArchiver() {
    objects_.emplace_back("$null");
    containers_.push_back(&top_);
}

void NSKeyedArchiver::fail(std::string why) {
    failWithError(NSError::errorWithDescription("NSCocoaErrorDomain", kCoderInvalidValueError, std::move(why)));
}

void NSKeyedArchiver::set(std::string_view key, Value value) {
    if (finished_ || error()) return;
    current().set(archiveKey(key), std::move(value));
}

int64_t NSKeyedArchiver::append(Value object) {
    objects_.push_back(std::move(object));
    return static_cast<int64_t>(objects_.size() - 1);
}

int64_t NSKeyedArchiver::classUID(const std::vector<std::string>& hierarchy) {
    const std::string& name = hierarchy.front();
    if (auto it = classUIDs_.find(name); it != classUIDs_.end()) return it->second;
    Value::Array classes(hierarchy.begin(), hierarchy.end());
    const int64_t uid = append(Value::dictionary({{"$classname", name}, {"$classes", Value(std::move(classes))}}));
    classUIDs_.emplace(name, uid);
    return uid;
}

// A null element of a collection is the platform's NSNull, one shared instance; a null object for a
// key is nil, the reference 0.
int64_t NSKeyedArchiver::nullUID() {
    if (nullUID_ == 0) nullUID_ = append(Value::dictionary({{"$class", uidReference(classUID({"NSNull", "NSObject"}))}}));
    return nullUID_;
}

int64_t NSKeyedArchiver::encodeValue(const Value& value, int depth) {
    if (error()) return 0;
    if (depth > kMaxDepth) {
        fail("Object graph nested too deeply to archive.");
        return 0;
    }
    const void* identity = nullptr;
    switch (value.type()) {
        case Value::Type::Null: return 0;
        case Value::Type::Bool:
        case Value::Type::Integer:
        case Value::Type::Real: return append(value);
        case Value::Type::String: {
            const std::string_view s = *value.asString();
            if (auto it = stringUIDs_.find(s); it != stringUIDs_.end()) return it->second;
            const int64_t uid = append(value);
            stringUIDs_.emplace(s, uid);
            return uid;
        }
        case Value::Type::Date:
            return append(Value::dictionary({{"NS.time", value.asDate()->timeIntervalSinceReferenceDate()},
                                             {"$class", uidReference(classUID({"NSDate", "NSObject"}))}}));
        case Value::Type::Data: identity = value.asData(); break;
        case Value::Type::Array: identity = value.asArray(); break;
        case Value::Type::Dictionary: identity = value.asDictionary(); break;
        case Value::Type::Object: return encodeNSObject(value.asObject(), depth);
    }
    if (auto it = sharedUIDs_.find(identity); it != sharedUIDs_.end()) return it->second.second;

    int64_t uid = 0;
    if (value.isData()) {
        uid = append(value);
    } else if (value.isArray()) {
        uid = append(Value());  // its place, filled once the elements have theirs
        Value::Array references;
        references.reserve(value.count());
        for (const Value& item : *value.asArray()) {
            references.push_back(uidReference(item.isNull() ? nullUID() : encodeValue(item, depth + 1)));
        }
        objects_[uid] = Value::dictionary({{"NS.objects", Value(std::move(references))},
                                           {"$class", uidReference(classUID({"NSArray", "NSObject"}))}});
    } else {
        uid = append(Value());
        Value::Array keys, references;
        keys.reserve(value.count());
        references.reserve(value.count());
        for (const auto& [key, item] : *value.asDictionary()) {
            keys.push_back(uidReference(encodeValue(Value(key), depth + 1)));
            references.push_back(uidReference(item.isNull() ? nullUID() : encodeValue(item, depth + 1)));
        }
        objects_[uid] = Value::dictionary({{"NS.keys", Value(std::move(keys))},
                                           {"NS.objects", Value(std::move(references))},
                                           {"$class", uidReference(classUID({"NSDictionary", "NSObject"}))}});
    }
    sharedUIDs_.emplace(identity, std::make_pair(value, uid));
    return uid;
}

int64_t NSKeyedArchiver::encodeNSObject(const std::shared_ptr<NSObject>& object, int depth) {
    const void* identity = object.get();
    if (auto it = sharedUIDs_.find(identity); it != sharedUIDs_.end()) return it->second.second;
    const auto* coding = dynamic_cast<const NSCoding*>(object.get());
    if (!coding) {
        fail("Object does not adopt NSCoding: " + object->description());
        return 0;
    }
    if (!encoding_.insert(identity).second) {
        fail("Object graph holds a cycle: " + coding->classNameForCoder());
        return 0;
    }
    std::vector<std::string> hierarchy = coding->classHierarchyForCoder();
    if (hierarchy.empty()) hierarchy.push_back(coding->classNameForCoder());
    const int64_t uid = append(Value());
    ValueDictionary entries;
    containers_.push_back(&entries);
    const int savedDepth = depth_;
    depth_ = depth + 1;
    coding->encodeWithCoder(*this);
    depth_ = savedDepth;
    containers_.pop_back();
    encoding_.erase(identity);
    entries.set("$class", uidReference(classUID(hierarchy)));
    objects_[uid] = Value(std::move(entries));
    sharedUIDs_.emplace(identity, std::make_pair(Value(object), uid));
    return uid;
}

void NSKeyedArchiver::encodeObject_forKey(const Value& object, std::string_view key) {
    if (finished_ || error()) return;
    const int64_t uid = encodeValue(object, depth_);
    set(key, uidReference(uid));
}

void NSKeyedArchiver::encodeBool_forKey(bool value, std::string_view key) { set(key, value); }
void NSKeyedArchiver::encodeInt64_forKey(int64_t value, std::string_view key) { set(key, value); }
void NSKeyedArchiver::encodeDouble_forKey(double value, std::string_view key) { set(key, value); }
void NSKeyedArchiver::encodeBytes_length_forKey(const void* bytes, size_t length, std::string_view key) {
    set(key, Value::data(bytes, length));
}

void NSKeyedArchiver::finishEncoding() {
    if (finished_) return;
    finished_ = true;
    if (error()) return;
    const Value archive = Value::dictionary({{"$archiver", "NSKeyedArchiver"},
                                             {"$version", 100000},
                                             {"$top", Value(std::move(top_))},
                                             {"$objects", Value(std::move(objects_))}});
    NSError failure;
    auto bytes = NSPropertyListSerialization::dataWithPropertyList_format_options_error(
        archive, outputFormat_, NSPropertyListSerialization::NSPropertyListWriteKeyedArchiveUIDs, &failure);
    if (!bytes) {
        failWithError(std::move(failure));
        return;
    }
    data_ = std::move(*bytes);
    sharedUIDs_.clear();
}

Value::Data NSKeyedArchiver::archivedDataWithRootObject(const Value& root, NSError* error, NSPropertyListFormat format) {
    NSKeyedArchiver archiver;
    archiver.setOutputFormat(format);
    archiver.encodeObject_forKey(root, "root");
    archiver.finishEncoding();
    if (archiver.error()) {
        if (error) *error = *archiver.error();
        return {};
    }
    return archiver.encodedData();
}

bool NSKeyedArchiver::archiveRootObject_toFile(const Value& root, const std::string& path, NSError* error) {
    const Value::Data data = archivedDataWithRootObject(root, error);
    if (data.empty()) return false;
    return NSData::writeToFile_atomically(data, path, true, error);
}
