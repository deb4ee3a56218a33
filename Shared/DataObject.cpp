/*
 * Equality, hashing, key lookup and the archive all work from one optional uid. An object without
 * one equals nothing, itself included, answers no key and is archived with a null.
 */
#include "DataObject.h"

#include <functional>

#include "Foundation/NSKeyedUnarchiver.h"
#include "Foundation/NSString.h"
#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(DataObject, NSObject);

namespace {
// The bool exists only so that its initializer registers the decoder during static initialization.
const bool dataObjectDecoderRegistered = [] {
    NSKeyedUnarchiver::setClass_forClassName(&DataObject::decode<DataObject>, "DataObject");
    return true;
}();
}  // namespace

std::shared_ptr<DataObject> DataObject::initWithUid(std::string uid) {
    auto object = std::make_shared<DataObject>();
    object->setUid(std::move(uid));
    return object;
}

bool DataObject::uidEquals(const Value& other) const {
    if (!uid_) return false;
    if (const auto text = other.asString()) return *text == *uid_;
    auto object = other.asObject<DataObject>();
    return object && object->isKindOfClass(objcClass()) && object->uid_ && *object->uid_ == *uid_;
}

bool DataObject::isEqual(const Value& other) const { return uidEquals(other); }

// Ignores the class, so an object and an equal one of a subclass hash alike. Changing the uid of
// an object already in a hashed collection would break its lookup.
size_t DataObject::hash() const { return uid_ ? std::hash<std::string>()(*uid_) : 0; }

Value DataObject::valueForKey(std::string_view key) const {
    if (uid_ && key == *uid_) {
        if (auto self = std::const_pointer_cast<NSObject>(weak_from_this().lock())) return Value(self);
    }
    return Value();
}

std::string DataObject::description() const {
    return NSString::stringWithFormat("Data object with UID %@.", uid_);
}

void DataObject::encodeWithCoder(NSCoder& coder) const {
    coder.encodeObject_forKey(uid_ ? Value(*uid_) : Value(), "uid");
}

std::vector<std::string> DataObject::classHierarchyForCoder() const {
    std::vector<std::string> chain;
    for (const ObjCClass* cls = objcClass(); cls; cls = cls->superclass()) chain.push_back(cls->name());
    return chain;
}

void DataObject::readUid(NSCoder& coder) {
    const Value uid = coder.decodeObjectForKey("uid");
    // A value that is not text leaves uid_ unset in the object decode has just made.
    if (const auto text = uid.asString()) uid_ = *text;
}
