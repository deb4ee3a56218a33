/*
 * Keeps an attachment's attributes in one optional map, with a separate set naming the transient
 * keys. Both setters write to that map, and the transient one also records the key, so that the
 * persistent view can be made by leaving those keys out. One mutex guards the map and the set. It
 * is not recursive, so the typed accessors, which go through the locking methods, must not be
 * called while it is held.
 */
#include "Annotations/QVAttachmentInfo.h"

#include <cstdio>

#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(QVAttachmentInfo, NSObject);
OBJC_REGISTER_CLASS(QVMutableAttachmentInfo, QVAttachmentInfo);

// Returns a copy made under the lock, so the caller can walk it while other threads set
// attributes.
std::optional<std::map<std::string, Value>> QVAttachmentInfo::attributes() const {
    std::lock_guard lock(mutex_);
    return attributes_;
}

std::optional<std::map<std::string, Value>> QVAttachmentInfo::persistentAttributes() const {
    std::lock_guard lock(mutex_);
    // Without a map the answer is nullopt, but a map holding just transient attributes gives an
    // empty map.
    if (!attributes_) return std::nullopt;
    auto copy = *attributes_;
    for (const auto& k : transientKeys_) copy.erase(k);
    return copy;
}

Value QVAttachmentInfo::attributeForKey(const std::string& key) const {
    std::lock_guard lock(mutex_);
    // A missing map and a missing key look the same to the caller: an empty Value.
    if (!attributes_) return Value();
    auto it = attributes_->find(key);
    return it == attributes_->end() ? Value() : it->second;
}

std::string QVAttachmentInfo::description() const {
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    // The object's own class: a mutable record says so.
    return "<" + className() + ": " + address + "> " + key;
}

std::optional<std::string> QVAttachmentInfo::AEAnnotationUuid() const {
    Value v = attributeForKey(kQVAttachmentInfoAEAnnotationAttributeAnnotationUuid);
    // A value of another type is treated as absent instead of being converted.
    return v.isString() ? std::optional<std::string>(*v.asString()) : std::nullopt;
}

std::optional<std::string> QVAttachmentInfo::AEAnnotationAssetID() const {
    Value v = attributeForKey(kQVAttachmentInfoAEAnnotationAttributeAssetID);
    return v.isString() ? std::optional<std::string>(*v.asString()) : std::nullopt;
}

NSManagedObjectIDRef QVAttachmentInfo::AEAnnotationManagedObjectID() const {
    return attributeForKey(kQVAttachmentInfoAEAnnotationAttributeManagedObjectID).asObject<NSManagedObjectID>();
}

void QVMutableAttachmentInfo::setPersistentAttribute_forKey(const Value& value, const std::string& key) {
    std::lock_guard lock(mutex_);
    // The map is created by the first attribute set, which is when the attributes stop being
    // nullopt.
    if (!attributes_) attributes_.emplace();
    (*attributes_)[key] = value;
}

void QVMutableAttachmentInfo::setTransientAttribute_forKey(const Value& value, const std::string& key) {
    std::lock_guard lock(mutex_);
    if (!attributes_) attributes_.emplace();
    (*attributes_)[key] = value;
    // Recorded under the same lock as the value, so no reader of the persistent attributes can see
    // the value before its mark.
    transientKeys_.insert(key);
}

void QVMutableAttachmentInfo::setAEAnnotationManagedObjectID(const NSManagedObjectIDRef& id) {
    setTransientAttribute_forKey(Value(id), kQVAttachmentInfoAEAnnotationAttributeManagedObjectID);
}
