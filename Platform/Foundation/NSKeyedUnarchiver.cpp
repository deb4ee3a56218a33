/*
 * Reads a keyed archive back into Values and objects. initForReadingWithData checks the outer
 * shape; after that each decode call looks up its key in the innermost dictionary of containers_,
 * and object references go through decodeUID, which builds an entry when first needed and keeps
 * the result. decodeObjectEntry builds the built-in classes itself and hands others to a factory
 * registered by class name, which calls back into the same decoder with its own entry innermost.
 * After an error the decode calls answer empty values, so a caller has to look at error() before
 * using what it got.
 */
#include "Foundation/KeyedArchiveFormat.h"
#include "Foundation/NSKeyedUnarchiver.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "Foundation/NSData.h"
#include "Foundation/NSObject.h"
#include "Foundation/NSPropertyListSerialization.h"

using keyed_archive::archiveKey;
using keyed_archive::kMaxDepth;

namespace {

// The factories by class name, shared by all unarchivers of the process; lock guards each access
// to the map.
struct DecoderRegistry {
    std::mutex lock;
    std::unordered_map<std::string, NSKeyedUnarchiver::Factory> factories;

    static DecoderRegistry& shared() {
        // Created on first use, so static initializers can register in whatever order they run,
        // and never destroyed, so it can still be used during exit.
        static auto& registry = *new DecoderRegistry();
        return registry;
    }

    // Answers a copy, so that the factory runs with the lock released. A factory that decodes
    // nested objects comes back here, and would deadlock if the lock were still held.
    NSKeyedUnarchiver::Factory find(const std::string& name) {
        std::lock_guard guard(lock);
        auto it = factories.find(name);
        return it == factories.end() ? nullptr : it->second;
    }
};

// Recognizes a reference by its exact shape; a dictionary with a second key is not one. On false
// uid keeps its old value. The range is not checked here, which is left to decodeUID and classOf.
bool uidOf(const Value& value, int64_t& uid) {
    const ValueDictionary* entries = value.asDictionary();
    if (!entries || entries->size() != 1) return false;
    const Value* number = entries->get("CF$UID");
    if (!number || !number->isInteger()) return false;
    uid = number->integerValue();
    return true;
}

// Sets are stored like arrays and decode to a plain array: the stored order is kept and repeated
// elements are not removed.
bool isArrayClass(const std::string& name) {
    return name == "NSArray" || name == "NSMutableArray" || name == "NSSet" || name == "NSMutableSet" ||
           name == "NSOrderedSet" || name == "NSMutableOrderedSet";
}

// The classes decoded here without a registered factory.
bool isBuiltInClass(const std::string& name) {
    // Each name here needs its own branch in decodeObjectEntry. The search through the
    // superclasses is skipped for these names, so one without a branch or a factory would fail as
    // unregistered.
    return name == "NSString" || name == "NSMutableString" || name == "NSData" || name == "NSMutableData" ||
           name == "NSDate" || name == "NSNull" || name == "NSDictionary" || name == "NSMutableDictionary" ||
           isArrayClass(name);
}

// The description is the same for every failure; the particular cause goes under
// NSDebugDescription.
NSError corruptError(std::string why) {
    return NSError::errorWithDomain(
        "NSCocoaErrorDomain", NSKeyedUnarchiver::kCoderReadCorruptError,
        Value::dictionary({{NSError::NSLocalizedDescriptionKey,
                            "The data couldn\u2019t be read because it isn\u2019t in the correct format."},
                           {"NSDebugDescription", std::move(why)}}));
}

}  // namespace

void NSKeyedUnarchiver::setClass_forClassName(Factory factory, const std::string& className) {
    DecoderRegistry& registry = DecoderRegistry::shared();
    std::lock_guard guard(registry.lock);
    // An empty factory removes the registration, and a second one for the same name replaces the
    // first.
    if (factory) {
        registry.factories[className] = std::move(factory);
    } else {
        registry.factories.erase(className);
    }
}

// The archive must have passed the checks of initForReadingWithData, since the pointers taken here
// are used without a null test. They point into archive_, which therefore must not change while
// the unarchiver lives.
NSKeyedUnarchiver::NSKeyedUnarchiver(Value archive) : archive_(std::move(archive)) {
    objects_ = archive_["$objects"].asArray();
    containers_.push_back(archive_["$top"].asDictionary());
    states_.assign(objects_->size(), State::Pending);
    decoded_.resize(objects_->size());
}

std::unique_ptr<NSKeyedUnarchiver> NSKeyedUnarchiver::initForReadingWithData(std::string_view data, NSError* error) {
    NSError failure;
    auto plist = NSPropertyListSerialization::propertyListWithData_options_format_error(data, 0, nullptr, &failure);
    if (!plist) {
        if (error) *error = corruptError("Not a property list: " + failure.userInfo["NSDebugDescription"].stringValue());
        return nullptr;
    }
    const Value& archiver = (*plist)["$archiver"];
    const Value& version = (*plist)["$version"];
    // The version only has to be an integer; its value is not compared. At least one object is
    // required, as entry 0 stands for nil.
    if (!archiver.asString() || *archiver.asString() != "NSKeyedArchiver" || !version.isInteger() ||
        !(*plist)["$top"].isDictionary() || !(*plist)["$objects"].isArray() || (*plist)["$objects"].count() == 0) {
        if (error) *error = corruptError("Not a keyed archive.");
        return nullptr;
    }
    // The move comes last because archiver and version refer into *plist.
    return std::unique_ptr<NSKeyedUnarchiver>(new NSKeyedUnarchiver(std::move(*plist)));
}

std::unique_ptr<NSKeyedUnarchiver> NSKeyedUnarchiver::initForReadingWithData(const Value::Data& data, NSError* error) {
    return initForReadingWithData(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), error);
}

// A null answer is ambiguous: the root may be null, the key "root" may be absent, or decoding may
// have failed. Only the last sets the error.
Value NSKeyedUnarchiver::unarchiveObjectWithData(const Value::Data& data, NSError* error) {
    auto unarchiver = initForReadingWithData(data, error);
    if (!unarchiver) return Value();
    Value root = unarchiver->decodeObjectForKey("root");
    unarchiver->finishDecoding();
    if (unarchiver->error()) {
        if (error) *error = *unarchiver->error();
        return Value();
    }
    return root;
}

Value NSKeyedUnarchiver::unarchiveObjectWithFile(const std::string& path, NSError* error) {
    auto data = NSData::dataWithContentsOfFile(path, error);
    if (!data) return Value();
    return unarchiveObjectWithData(*data, error);
}

void NSKeyedUnarchiver::fail(std::string why) { failWithError(corruptError(std::move(why))); }

// Looks in the innermost container: $top, or the entry of the object whose factory is running.
// After an error each key seems absent, which makes the decode methods answer their defaults and
// containsValueForKey answer false. archiveKey must be applied here as it is on writing, or the
// keys would not match.
const Value* NSKeyedUnarchiver::entry(std::string_view key) const {
    if (error()) return nullptr;
    return containers_.back()->get(archiveKey(key));
}

// An entry goes from Pending through Decoding to Done and is built once, however many references
// lead to it. On failure the answer is null and error() is set.
Value NSKeyedUnarchiver::decodeUID(int64_t uid, int depth) {
    if (error()) return Value();
    if (uid < 0 || static_cast<uint64_t>(uid) >= objects_->size()) {
        fail("Object reference out of range: " + std::to_string(uid));
        return Value();
    }
    // Reference 0 is nil, whatever entry 0 holds.
    if (uid == 0) return Value();
    const auto index = static_cast<size_t>(uid);
    // Comes before the depth check, so a finished entry is answered at any depth.
    if (states_[index] == State::Done) return decoded_[index];
    if (states_[index] == State::Decoding) {
        fail("Object references form a cycle at " + std::to_string(uid));
        return Value();
    }
    if (depth > kMaxDepth) {
        fail("Objects nested too deeply.");
        return Value();
    }
    const Value& object = (*objects_)[index];
    Value result;
    switch (object.type()) {
        case Value::Type::String:
        case Value::Type::Bool:
        case Value::Type::Integer:
        case Value::Type::Real:
        case Value::Type::Data:
        // These refer to no other entry, so they cannot be part of a cycle and skip the Decoding
        // state.
        case Value::Type::Date: result = object; break;
        case Value::Type::Dictionary: {
            int64_t ignored = 0;
            if (uidOf(object, ignored)) {
                fail("An object entry is a bare reference.");
                return Value();
            }
            // Marked before descending, so that a reference leading back here from inside is
            // caught by the check above instead of recursing.
            states_[index] = State::Decoding;
            result = decodeObjectEntry(*object.asDictionary(), uid, depth);
            break;
        }
        default: fail("Object entry of an unexpected kind at " + std::to_string(uid)); return Value();
    }
    // A factory may answer an object although something inside it failed to decode; the error wins
    // and the object is not kept.
    if (error()) return Value();
    states_[index] = State::Done;
    decoded_[index] = result;
    return result;
}

// All or nothing for the caller: on false uids may already hold the first few references. A null
// list is refused, while an empty array is accepted and gives no references.
bool NSKeyedUnarchiver::referenceList(const Value& list, std::vector<int64_t>& uids) {
    const Value::Array* items = list.asArray();
    if (!items) return false;
    uids.reserve(items->size());
    for (const Value& item : *items) {
        int64_t uid = 0;
        if (!uidOf(item, uid)) return false;
        uids.push_back(uid);
    }
    return true;
}

// Answers null when the class reference is missing, out of range, or leads to no named class; UID
// 0 is refused too, as nil names no class. Without $classes the chain stays empty, and then the
// name alone decides how the object decodes.
const ValueDictionary* NSKeyedUnarchiver::classOf(const ValueDictionary& entry, std::string& name,
                                                  std::vector<std::string>& chain) {
    int64_t uid = 0;
    const Value* reference = entry.get("$class");
    if (!reference || !uidOf(*reference, uid) || uid <= 0 || static_cast<uint64_t>(uid) >= objects_->size()) {
        return nullptr;
    }
    const ValueDictionary* classEntry = (*objects_)[static_cast<size_t>(uid)].asDictionary();
    if (!classEntry) return nullptr;
    const Value* className = classEntry->get("$classname");
    if (!className || !className->asString()) return nullptr;
    name = *className->asString();
    if (const Value* classes = classEntry->get("$classes"); classes && classes->asArray()) {
        for (const Value& superclass : *classes->asArray()) {
            if (const auto s = superclass.asString()) chain.emplace_back(*s);
        }
    }
    return classEntry;
}

Value NSKeyedUnarchiver::decodeObjectEntry(const ValueDictionary& entry, int64_t uid, int depth) {
    std::string name;
    std::vector<std::string> chain;
    if (!classOf(entry, name, chain)) {
        fail("Object without a valid class at " + std::to_string(uid));
        return Value();
    }
    // A class unknown here (another runtime's private subclass, say) decodes as the first class of its
    // chain that is known: built in, or registered.
    DecoderRegistry& registry = DecoderRegistry::shared();
    Factory factory = registry.find(name);
    std::string knownAs = name;
    if (!factory && !isBuiltInClass(name)) {
        // An unregistered "Foo" with the chain Foo, NSMutableArray, NSArray decodes as
        // NSMutableArray. A built-in match also replaces name, which the branches below test; a
        // registered match leaves name alone and only sets factory and knownAs.
        for (const std::string& superclass : chain) {
            if (isBuiltInClass(superclass)) {
                name = knownAs = superclass;
                break;
            }
            if ((factory = registry.find(superclass))) {
                knownAs = superclass;
                break;
            }
        }
    }
    // Where only some classes may be decoded, the class they decode as decides.
    if (allowedClassNames_ &&
        std::find(allowedClassNames_->begin(), allowedClassNames_->end(), knownAs) == allowedClassNames_->end()) {
        fail("Object of class " + knownAs + " is not among the classes allowed here.");
        return Value();
    }
    // The built-in branches come before the factory call, so a factory registered under one of
    // these names is not used.
    if (name == "NSString" || name == "NSMutableString") {
        const Value* text = entry.get("NS.string");
        if (!text || !text->isString()) {
            fail("String without NS.string.");
            return Value();
        }
        return *text;
    }
    if (name == "NSData" || name == "NSMutableData") {
        const Value* bytes = entry.get("NS.data");
        if (!bytes || !bytes->isData()) {
            fail("Data without NS.data.");
            return Value();
        }
        return *bytes;
    }
    if (name == "NSDate") {
        const Value* time = entry.get("NS.time");
        // A whole number of seconds may be stored as an integer, so both kinds are taken.
        if (!time || !(time->isReal() || time->isInteger())) {
            fail("Date without NS.time.");
            return Value();
        }
        return Value(NSDate(time->doubleValue()));
    }
    // The writer keeps a null element apart from a nil reference, but both read back as the same
    // null value.
    if (name == "NSNull") return Value();
    if (isArrayClass(name)) {
        std::vector<int64_t> uids;
        // A missing NS.objects is passed on as null, which referenceList refuses, so it fails like
        // a malformed list.
        if (!referenceList(entry.get("NS.objects") ? *entry.get("NS.objects") : Value::null(), uids)) {
            fail(name + " without a list of references in NS.objects.");
            return Value();
        }
        Value::Array items;
        items.reserve(uids.size());
        for (int64_t element : uids) {
            items.push_back(decodeUID(element, depth + 1));
            if (error()) return Value();
        }
        return Value(std::move(items));
    }
    if (name == "NSDictionary" || name == "NSMutableDictionary") {
        std::vector<int64_t> keys, values;
        if (!referenceList(entry.get("NS.keys") ? *entry.get("NS.keys") : Value::null(), keys) ||
            !referenceList(entry.get("NS.objects") ? *entry.get("NS.objects") : Value::null(), values) ||
            keys.size() != values.size()) {
            fail(name + " without matching NS.keys and NS.objects.");
            return Value();
        }
        ValueDictionary entries;
        entries.reserve(keys.size());
        for (size_t i = 0; i < keys.size(); ++i) {
            Value key = decodeUID(keys[i], depth + 1);
            if (error()) return Value();
            // ValueDictionary is keyed by text, so a key that decodes to something else, null
            // included, fails the archive.
            if (!key.isString()) {
                fail("Dictionary key that is not a string.");
                return Value();
            }
            Value item = decodeUID(values[i], depth + 1);
            if (error()) return Value();
            entries.appendUnsorted(std::string(*key.asString()), std::move(item));
        }
        // The stored order of the keys is not relied on: entries are appended as they come and put
        // in order once, here.
        entries.finishUnsorted();
        return Value(std::move(entries));
    }

    if (!factory) {
        fail("Cannot decode object of class " + name + ": no class registered for it.");
        return Value();
    }
    // While the factory runs, the decode methods read from this entry. Afterwards the container
    // and depth_ are put back, so that the enclosing object goes on reading its own keys at its
    // own level.
    containers_.push_back(&entry);
    const int savedDepth = depth_;
    depth_ = depth + 1;
    std::shared_ptr<NSObject> object = factory(*this);
    depth_ = savedDepth;
    containers_.pop_back();
    // A factory that answers nothing gives a null value, which by itself is not an error.
    return object ? Value(std::move(object)) : Value();
}

// An absent key answers null without an error, but a value stored in place under the key is an
// error: only references are followed here.
Value NSKeyedUnarchiver::decodeObjectForKey(std::string_view key) {
    const Value* value = entry(key);
    if (!value) return Value();
    int64_t uid = 0;
    if (!uidOf(*value, uid)) {
        fail("Value for key " + std::string(key) + " is not an object reference.");
        return Value();
    }
    return decodeUID(uid, depth_);
}

// As in the integer and double readers below, an absent key gives the default without an error and
// a value of the wrong kind sets one. containsValueForKey tells an absent key from a stored false
// or zero.
bool NSKeyedUnarchiver::decodeBoolForKey(std::string_view key) {
    const Value* value = entry(key);
    if (!value) return false;
    if (!value->isNumber()) {
        fail("Value for key " + std::string(key) + " is not a boolean.");
        return false;
    }
    return value->boolValue();
}

int64_t NSKeyedUnarchiver::decodeInt64ForKey(std::string_view key) {
    const Value* value = entry(key);
    if (!value) return 0;
    if (!value->isNumber()) {
        fail("Value for key " + std::string(key) + " is not an integer.");
        return 0;
    }
    return value->integerValue();
}

double NSKeyedUnarchiver::decodeDoubleForKey(std::string_view key) {
    const Value* value = entry(key);
    if (!value) return 0;
    if (!value->isNumber()) {
        fail("Value for key " + std::string(key) + " is not a number.");
        return 0;
    }
    return value->doubleValue();
}

// Takes only bytes stored in place; data archived with encodeObject_forKey is a reference and is
// refused here. The optional keeps empty bytes apart from an absent key.
std::optional<Value::Data> NSKeyedUnarchiver::decodeBytesForKey(std::string_view key) {
    const Value* value = entry(key);
    if (!value) return std::nullopt;
    if (!value->isData()) {
        fail("Value for key " + std::string(key) + " is not bytes.");
        return std::nullopt;
    }
    return *value->asData();
}

bool NSKeyedUnarchiver::containsValueForKey(std::string_view key) const { return entry(key) != nullptr; }

// Any reference answers Object, even one that leads to a string or to nil, because the entry
// behind it is not looked at.
std::optional<Value::Type> NSKeyedUnarchiver::storedTypeForKey(std::string_view key) const {
    const Value* value = entry(key);
    if (!value) return std::nullopt;
    int64_t uid = 0;
    return uidOf(*value, uid) ? Value::Type::Object : value->type();
}
