/*
 * Flattens a graph of Values into a table of entries, then writes that table as a binary or XML
 * property list. encodeValue answers an entry's position in objects_, and that position is the UID
 * by which other entries refer to it. Fields of entries still being built gather on the stack
 * pending_, and closeEntry moves an entry's share to fields_, sorted and with unique keys.
 * Top-level fields stay at the bottom of that stack until finishEncoding files them and picks the
 * writer. Once an error is set, encode calls add no more fields and the encoded data stays empty.
 */
#include "Foundation/KeyedArchiveFormat.h"
#include "Foundation/NSKeyedArchiver.h"

#include <algorithm>

#include "Foundation/BinaryPropertyListTable.h"
#include "Foundation/NSData.h"
#include "Foundation/NSObject.h"
#include "Foundation/NSString.h"

using keyed_archive::archiveKey;
using keyed_archive::kMaxDepth;

namespace {

// A reference in property-list form, a dictionary whose one entry is an integer. The unarchiver's
// uidOf accepts just this shape, so the two must change together.
Value uidReference(int64_t uid) { return Value::dictionary({{"CF$UID", uid}}); }

// What a property list cannot hold in a text.
bool writable(std::string_view text) { return text.find('\0') == std::string_view::npos && NSString::isValidUTF8(text); }

}  // namespace

// Leaves kind at its default, Reference. The key is set as it stands; archiveKey is applied only
// in push, to the keys that encoders choose.
NSKeyedArchiver::Field NSKeyedArchiver::classField(int64_t uid) {
    Field field;
    field.key = "$class";
    field.uid = uid;
    return field;
}

NSKeyedArchiver::Entry NSKeyedArchiver::keyedEntry() {
    Entry entry;
    entry.keyed = true;
    return entry;
}

NSKeyedArchiver::NSKeyedArchiver() {
    // Room for a list of some dozens of objects without growing, which is what most archives hold.
    objects_.reserve(128);
    fields_.reserve(128);
    pending_.reserve(32);
    shared_.reserve(64);
    sharedIndex_ = FlatIndex(64);
    stringUIDs_ = FlatIndex(64);
    // Must be the first entry: encodeValue answers 0 for a null, and nullUID_ uses 0 for "not made
    // yet". It is not entered in stringUIDs_, so a caller's own string "$null" gets a separate
    // entry instead of reading back as null.
    objects_.emplace_back().leaf = Value("$null");
    starts_.push_back(0);  // $top's fields
}

void NSKeyedArchiver::fail(std::string why) {
    failWithError(NSError::errorWithDescription("NSCocoaErrorDomain", kCoderInvalidValueError, std::move(why)));
}

// Adds to the innermost open entry, since that entry's fields are the last on pending_. The scalar
// encoders rely on this check to do nothing after an error or after finishEncoding.
void NSKeyedArchiver::push(std::string_view key, Field field) {
    if (finished_ || error()) return;
    field.key = archiveKey(key);
    pending_.push_back(std::move(field));
}

void NSKeyedArchiver::pushReference(std::string_view key, int64_t uid) {
    Field field;
    field.uid = uid;
    push(key, std::move(field));
}

namespace {
// The multiplication binds before the shift. Aligned addresses agree in their low bits, so the
// hash is taken from the higher bits of the product, where the differing bits have been spread.
uint64_t identityHash(const void* identity) { return std::hash<const void*>()(identity) * 0x9E3779B97F4A7C15ull >> 16; }
}  // namespace

int64_t NSKeyedArchiver::sharedUID(const void* identity) const {
    // Different identities can share a hash, so the position found counts only if the address
    // stored there is the same.
    const uint32_t found =
        sharedIndex_.find(identityHash(identity), [&](uint32_t at) { return shared_[at].identity == identity; });
    return found == FlatIndex::npos ? -1 : shared_[found].uid;
}

void NSKeyedArchiver::share(const void* identity, Value kept, int64_t uid) {
    // The index takes the position the new element is about to get, so this line must come before
    // the push_back.
    sharedIndex_.insert(identityHash(identity), static_cast<uint32_t>(shared_.size()));
    shared_.push_back(Shared{identity, std::move(kept), uid});
}

int64_t NSKeyedArchiver::appendLeaf(Value object) {
    objects_.emplace_back().leaf = std::move(object);
    return static_cast<int64_t>(objects_.size() - 1);
}

// The entry takes its UID before its contents are encoded, so what is first met inside it gets a
// higher one. Calls nest like brackets: each needs its closeEntry, the innermost first and on
// error paths too, or an outer entry would pick up the wrong fields.
int64_t NSKeyedArchiver::openEntry() {
    objects_.push_back(keyedEntry());
    starts_.push_back(pending_.size());
    return static_cast<int64_t>(objects_.size() - 1);
}

// Files the fields pushed since the matching openEntry, so uid must be that of the innermost open
// entry. Fields b=1, a=2, b=3 are sorted to a=2, b=1, b=3; b=1 is skipped because the next key is
// equal, and the entry gets a=2, b=3 with a count of 2.
void NSKeyedArchiver::closeEntry(int64_t uid) {
    const size_t start = starts_.back();
    starts_.pop_back();
    const auto begin = pending_.begin() + static_cast<std::ptrdiff_t>(start);
    // Sorted as a dictionary keeps its keys, by insertion since an entry has a handful (stable: a key
    // given twice keeps its last value below).
    for (auto it = begin; it != pending_.end(); ++it) {
        for (auto at = it; at != begin && at->key < std::prev(at)->key; --at) std::iter_swap(at, std::prev(at));
    }
    // Nothing below grows objects_, so the reference holds until the end of the method.
    Entry& entry = objects_[static_cast<size_t>(uid)];
    entry.first = fields_.size();
    for (auto it = begin; it != pending_.end(); ++it) {
        if (std::next(it) != pending_.end() && std::next(it)->key == it->key) continue;
        fields_.push_back(std::move(*it));
    }
    entry.count = fields_.size() - entry.first;
    pending_.erase(begin, pending_.end());
}

// Makes the class entry on first use and answers the same UID for that name afterwards, whatever
// hierarchy a later object reports. It may run while another entry is open: the nested openEntry
// and closeEntry leave that entry's pending fields as they were.
int64_t NSKeyedArchiver::classUID(const std::string& name, const NSCoding& coding) {
    if (auto it = classUIDs_.find(name); it != classUIDs_.end()) return it->second;
    std::vector<std::string> hierarchy = coding.classHierarchyForCoder();
    // The class itself stands in for a missing hierarchy, so that $classes lists at least one
    // name.
    if (hierarchy.empty()) hierarchy.push_back(name);
    const int64_t uid = openEntry();
    Field classes;
    classes.kind = Field::Kind::Value;
    classes.value = Value(Value::Array(hierarchy.begin(), hierarchy.end()));
    pending_.push_back(std::move(classes));
    pending_.back().key = "$classes";
    Field className;
    className.kind = Field::Kind::Value;
    className.value = Value(name);
    pending_.push_back(std::move(className));
    pending_.back().key = "$classname";
    closeEntry(uid);
    classUIDs_.emplace(name, uid);
    return uid;
}

namespace {

// The platform's own classes, which have no NSCoding object here.
class BuiltInClass : public NSCoding {
public:
    explicit BuiltInClass(std::string name) : name_(std::move(name)) {}
    // classUID asks such an object only for its hierarchy, so there is nothing to encode.
    void encodeWithCoder(NSCoder&) const override {}
    std::string classNameForCoder() const override { return name_; }

private:
    std::string name_;
};

}  // namespace

// A null element of a collection is the platform's NSNull, one shared instance; a null object for a
// key is nil, the reference 0.
int64_t NSKeyedArchiver::nullUID() {
    // Zero can mean "not made yet" because UID 0 belongs to "$null".
    if (nullUID_ != 0) return nullUID_;
    // A class met here first takes its place before the entry that names it.
    const int64_t classReference = classUID("NSNull", BuiltInClass("NSNull"));
    nullUID_ = openEntry();
    pending_.push_back(classField(classReference));
    closeEntry(nullUID_);
    return nullUID_;
}

// Answers the UID of the value's entry, making the entry and those below it when needed. The array
// ["a", null, "a"], encoded first, becomes entry 1, "a" entry 2, the NSNull class 3, the null 4
// and the NSArray class 5; its NS.objects are 2, 4, 2. Numbers are not looked up, so [1, 1] makes
// two number entries. A 0 means null or a failure, and only error() tells which.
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
        case Value::Type::Real: return appendLeaf(value);
        case Value::Type::String: {
            const std::string_view s = *value.asString();
            const uint64_t hash = std::hash<std::string_view>()(s);
            // Only UIDs of string entries go into stringUIDs_, so asString has a value for each
            // candidate.
            const uint32_t found = stringUIDs_.find(hash, [&](uint32_t uid) { return *objects_[uid].leaf.asString() == s; });
            if (found != FlatIndex::npos) return found;
            const int64_t uid = appendLeaf(value);
            stringUIDs_.insert(hash, static_cast<uint32_t>(uid));
            return uid;
        }
        case Value::Type::Date: {
            // Dates have no identity to share by: two equal dates become two entries that refer to
            // one class entry.
            const int64_t classReference = classUID("NSDate", BuiltInClass("NSDate"));
            const int64_t uid = openEntry();
            Field time;
            time.kind = Field::Kind::Value;
            time.value = value.asDate()->timeIntervalSinceReferenceDate();
            time.key = "NS.time";
            pending_.push_back(std::move(time));
            pending_.push_back(classField(classReference));
            closeEntry(uid);
            return uid;
        }
        case Value::Type::Data: identity = value.asData(); break;
        case Value::Type::Array: identity = value.asArray(); break;
        case Value::Type::Dictionary: identity = value.asDictionary(); break;
        case Value::Type::Object: return encodeNSObject(value.asObject(), depth);
    }
    if (const int64_t known = sharedUID(identity); known >= 0) return known;

    int64_t uid = 0;
    if (value.isData()) {
        uid = appendLeaf(value);
    } else if (value.isArray()) {
        uid = openEntry();
        // Collected locally because encoding an element may append runs of its own to references_,
        // while this array's run there must be contiguous.
        std::vector<int64_t> references;
        references.reserve(value.count());
        for (const Value& item : *value.asArray()) references.push_back(item.isNull() ? nullUID() : encodeValue(item, depth + 1));
        const int64_t classReference = classUID("NSArray", BuiltInClass("NSArray"));
        // After an error no fields are added, but closeEntry still runs, so that starts_ keeps
        // matching the entries open further out.
        if (!error()) {
            Field objects;
            objects.kind = Field::Kind::References;
            objects.first = references_.size();
            objects.count = references.size();
            objects.key = "NS.objects";
            references_.insert(references_.end(), references.begin(), references.end());
            pending_.push_back(std::move(objects));
            pending_.push_back(classField(classReference));
        }
        closeEntry(uid);
    } else {
        uid = openEntry();
        // The two lists run in parallel: the key at position i belongs to the reference at
        // position i, and the unarchiver refuses lists of different lengths.
        std::vector<int64_t> keys, references;
        keys.reserve(value.count());
        references.reserve(value.count());
        for (const auto& [key, item] : *value.asDictionary()) {
            // Keys are looked up like other strings, so in {"a": "a"} the key and the value refer
            // to the same entry.
            keys.push_back(encodeValue(Value(key), depth + 1));
            references.push_back(item.isNull() ? nullUID() : encodeValue(item, depth + 1));
        }
        const int64_t classReference = classUID("NSDictionary", BuiltInClass("NSDictionary"));
        if (!error()) {
            // The runs lie one after the other. If references_ already holds 5 items, a dictionary
            // of two gets NS.keys at 5 and NS.objects at 7, each with a count of 2.
            for (auto [name, uids] : {std::pair{"NS.keys", &keys}, std::pair{"NS.objects", &references}}) {
                Field run;
                run.kind = Field::Kind::References;
                run.first = references_.size();
                run.count = uids->size();
                run.key = name;
                references_.insert(references_.end(), uids->begin(), uids->end());
                pending_.push_back(std::move(run));
            }
            pending_.push_back(classField(classReference));
        }
        closeEntry(uid);
    }
    share(identity, value, uid);
    return uid;
}

// Lets the object encode itself into an entry opened for it. While encodeWithCoder runs, the
// public encode methods add to this entry, because it is the innermost one open.
int64_t NSKeyedArchiver::encodeNSObject(const std::shared_ptr<NSObject>& object, int depth) {
    const void* identity = object.get();
    if (const int64_t known = sharedUID(identity); known >= 0) return known;
    const auto* coding = dynamic_cast<const NSCoding*>(object.get());
    if (!coding) {
        fail("Object does not adopt NSCoding: " + object->description());
        return 0;
    }
    // An object enters shared_ only after its fields are written, so the lookup above misses one
    // that is still being encoded. Without this check a cycle would recurse until the depth limit.
    if (std::find(encoding_.begin(), encoding_.end(), identity) != encoding_.end()) {
        fail("Object graph holds a cycle: " + coding->classNameForCoder());
        return 0;
    }
    encoding_.push_back(identity);
    const int64_t uid = openEntry();
    // encodeWithCoder takes no depth, so the level travels in depth_, from which
    // encodeObject_forKey starts. It is put back afterwards so that the object's siblings count
    // from their own level.
    const int savedDepth = depth_;
    depth_ = depth + 1;
    coding->encodeWithCoder(*this);
    depth_ = savedDepth;
    encoding_.pop_back();
    const int64_t classReference = classUID(coding->classNameForCoder(), *coding);
    pending_.push_back(classField(classReference));
    closeEntry(uid);
    share(identity, Value(object), uid);
    return uid;
}

void NSKeyedArchiver::encodeObject_forKey(const Value& object, std::string_view key) {
    // Checked here as well as in push, because encodeValue would already have added entries by the
    // time push refused the field.
    if (finished_ || error()) return;
    const int64_t uid = encodeValue(object, depth_);
    pushReference(key, uid);
}

// Scalars encoded by key live in the field itself and get no entry or UID. A number passed to
// encodeObject_forKey gets both, so it has to be read back with decodeObjectForKey.
void NSKeyedArchiver::encodeBool_forKey(bool value, std::string_view key) {
    Field field;
    field.kind = Field::Kind::Value;
    field.value = value;
    push(key, std::move(field));
}

void NSKeyedArchiver::encodeInt64_forKey(int64_t value, std::string_view key) {
    Field field;
    field.kind = Field::Kind::Value;
    field.value = value;
    push(key, std::move(field));
}

void NSKeyedArchiver::encodeDouble_forKey(double value, std::string_view key) {
    Field field;
    field.kind = Field::Kind::Value;
    field.value = value;
    push(key, std::move(field));
}

void NSKeyedArchiver::encodeBytes_length_forKey(const void* bytes, size_t length, std::string_view key) {
    Field field;
    field.kind = Field::Kind::Value;
    field.value = Value::data(bytes, length);
    push(key, std::move(field));
}

// The range must be one that closeEntry filed: its keys are already in ascending order, as
// appendSorted needs them.
Value NSKeyedArchiver::fieldsValue(size_t first, size_t count) const {
    ValueDictionary entries;
    entries.reserve(count);
    for (size_t i = first; i < first + count; ++i) {
        const Field& field = fields_[i];
        switch (field.kind) {
            case Field::Kind::Reference: entries.appendSorted(field.key, uidReference(field.uid)); break;
            case Field::Kind::Value: entries.appendSorted(field.key, field.value); break;
            case Field::Kind::References: {
                Value::Array uids;
                uids.reserve(field.count);
                for (size_t r = field.first; r < field.first + field.count; ++r) uids.push_back(uidReference(references_[r]));
                entries.appendSorted(field.key, Value(std::move(uids)));
                break;
            }
        }
    }
    return Value(std::move(entries));
}

// Meaningful only once finishEncoding has set topFirst_ and topCount_; before that $top would come
// out empty.
Value NSKeyedArchiver::archiveValue() const {
    Value::Array objects;
    objects.reserve(objects_.size());
    for (const Entry& entry : objects_) objects.push_back(entry.keyed ? fieldsValue(entry.first, entry.count) : entry.leaf);
    return Value::dictionary({{"$archiver", "NSKeyedArchiver"},
                              {"$version", 100000},
                              {"$top", fieldsValue(topFirst_, topCount_)},
                              {"$objects", Value(std::move(objects))}});
}

// The same bytes as the property-list writer gives archiveValue(), without making it: the objects in
// the order that writer lists them (each dictionary's keys before its values, depth first).
std::optional<std::string> NSKeyedArchiver::binaryArchive() const {
    BinaryPropertyListTable table;
    // Counts the root, the entries, a key and a value for each field, and the single references.
    table.reserve(1 + objects_.size() + 2 * fields_.size() + references_.size());
    bool ok = true;
    // A text that cannot be written only clears ok. It is still added, so that the references and
    // open containers stay matched, and the whole table is dropped at the end.
    auto text = [&](std::string_view s) {
        ok = ok && writable(s);
        return table.addString(s);
    };
    auto leaf = [&](const Value& value) -> uint64_t {
        if (const auto s = value.asString()) return text(*s);
        if (const auto* items = value.asArray()) {  // a class's names
            const uint64_t index = table.openArray();
            for (const Value& item : *items) table.pushReference(text(item.asString() ? *item.asString() : std::string_view()));
            table.close();
            return index;
        }
        return table.addLeaf(value);
    };
    auto fields = [&](size_t first, size_t count) {
        const uint64_t index = table.openDictionary();
        for (size_t i = first; i < first + count; ++i) table.pushReference(text(fields_[i].key));
        for (size_t i = first; i < first + count; ++i) {
            const Field& field = fields_[i];
            switch (field.kind) {
                case Field::Kind::Reference: table.pushReference(table.addUID(static_cast<uint64_t>(field.uid))); break;
                case Field::Kind::Value: table.pushReference(leaf(field.value)); break;
                case Field::Kind::References: {
                    // The array opens while its dictionary is still open and is closed before its
                    // index is pushed, so that the reference lands in the dictionary and not in
                    // the array itself.
                    const uint64_t run = table.openArray();
                    for (size_t r = field.first; r < field.first + field.count; ++r) {
                        table.pushReference(table.addUID(static_cast<uint64_t>(references_[r])));
                    }
                    table.close();
                    table.pushReference(run);
                    break;
                }
            }
        }
        table.close();
        return index;
    };
    static const Value& version = *new Value(100000);  // made once, never destroyed
    // The root's keys sort as "$archiver", "$objects", "$top", "$version".
    table.openDictionary();
    for (std::string_view key : {"$archiver", "$objects", "$top", "$version"}) table.pushReference(table.addString(key));
    table.pushReference(table.addString("NSKeyedArchiver"));
    const uint64_t objects = table.openArray();
    // An entry's position in this array is its UID, so the entries go in one by one, in order,
    // with none left out.
    for (const Entry& entry : objects_) table.pushReference(entry.keyed ? fields(entry.first, entry.count) : leaf(entry.leaf));
    table.close();
    table.pushReference(objects);
    table.pushReference(fields(topFirst_, topCount_));
    table.pushReference(table.addLeaf(version));
    table.close();
    if (!ok) return std::nullopt;
    return table.write();
}

void NSKeyedArchiver::finishEncoding() {
    if (finished_) return;
    // Set even when encoding has failed, so that a second call returns at once.
    finished_ = true;
    if (error()) return;
    // $top's fields, sorted and filed as an entry's are.
    const size_t first = fields_.size();
    // A borrowed entry lets closeEntry sort the top-level fields and drop repeated keys, using up
    // the start that the constructor pushed. It is removed again so that $top does not show up
    // among $objects. With 3 fields filed before and "root" alone on top, topFirst_ is 3 and
    // topCount_ is 1.
    objects_.push_back(keyedEntry());
    closeEntry(static_cast<int64_t>(objects_.size() - 1));
    objects_.pop_back();
    topFirst_ = first;
    topCount_ = fields_.size() - first;
    if (outputFormat_ == NSPropertyListBinaryFormat_v1_0) {
        if (auto bytes = binaryArchive()) {
            data_.assign(bytes->begin(), bytes->end());
            // Lets go of the values kept alive for their addresses. The positions in sharedIndex_
            // are stale from here on, but finished_ keeps encodes from looking them up.
            shared_.clear();
            return;
        }
    }
    // The XML form, or a text the binary form cannot hold: the property-list writer says which.
    NSError failure;
    auto bytes = NSPropertyListSerialization::dataWithPropertyList_format_options_error(
        archiveValue(), outputFormat_, NSPropertyListSerialization::NSPropertyListWriteKeyedArchiveUIDs, &failure);
    if (!bytes) {
        failWithError(std::move(failure));
        return;
    }
    data_ = std::move(*bytes);
    shared_.clear();
}

Value::Data NSKeyedArchiver::archivedDataWithRootObject(const Value& root, NSError* error, NSPropertyListFormat format) {
    NSKeyedArchiver archiver;
    archiver.setOutputFormat(format);
    archiver.encodeObject_forKey(root, "root");
    // A failed encode needs no check before this: finishEncoding returns early on an error and
    // leaves data_ empty.
    archiver.finishEncoding();
    if (archiver.error()) {
        if (error) *error = *archiver.error();
        return {};
    }
    // A member is not moved on return by itself; without std::move the whole archive would be
    // copied.
    return std::move(archiver.data_);
}

bool NSKeyedArchiver::archiveRootObject_toFile(const Value& root, const std::string& path, NSError* error) {
    const Value::Data data = archivedDataWithRootObject(root, error);
    // Empty data means that archiving failed and the error is already filled in, so nothing is
    // written to path.
    if (data.empty()) return false;
    return NSData::writeToFile_atomically(data, path, true, error);
}
