/*
 * Makes the two kinds of object identity, compares them and writes them as URIs. A permanent ID
 * joins an entity and a store identifier to a row number, while a temporary one keeps a generated
 * string where the store identifier would be. Equality and hashing can therefore run over the same
 * fields for both kinds.
 */
#include "CoreData/NSManagedObjectID.h"

#include <atomic>

#include "CoreData/NSManagedObject.h"
#include "Foundation/NSUUID.h"
#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(NSManagedObjectID, NSObject);

NSManagedObjectID::NSManagedObjectID(std::string entityName, std::string storeIdentifier, int64_t primaryKey,
                                     const std::shared_ptr<NSPersistentStore>& store)
    : entityName_(std::move(entityName)), storeIdentifier_(std::move(storeIdentifier)), primaryKey_(primaryKey), store_(store) {}

namespace {
// Temporary IDs: one random prefix per process and a counter, unique without a UUID per object.
std::string nextTemporaryIdentifier() {
    // Initialised once even when threads race here, and never freed, so it stays usable during
    // static destruction at exit.
    static const std::string* prefix = new std::string(NSUUID::UUIDString());
    static std::atomic<uint64_t> counter{0};
    // The atomic increment gives each caller its own number; the first ID ends in "-1".
    return *prefix + "-" + std::to_string(++counter);
}
}  // namespace

NSManagedObjectID::NSManagedObjectID(std::string entityName)
    : entityName_(std::move(entityName)), storeIdentifier_(nextTemporaryIdentifier()), temporary_(true) {}

std::string NSManagedObjectID::URIRepresentation() const {
    // With no store to name, the part between the second and third slash stays empty.
    if (temporary_) return "x-coredata:///" + entityName_ + "/t" + storeIdentifier_;
    return "x-coredata://" + storeIdentifier_ + "/" + entityName_ + "/p" + std::to_string(primaryKey_);
}

// The store pointer takes no part, so two IDs stay equal after their store is gone.
bool NSManagedObjectID::isEqual(const Value& other) const {
    auto object = other.asObject();
    if (!object) return false;
    if (object.get() == this) return true;
    if (auto id = std::dynamic_pointer_cast<NSManagedObjectID>(object))
        return id->temporary_ == temporary_ && id->primaryKey_ == primaryKey_ && id->entityName_ == entityName_ &&
               id->storeIdentifier_ == storeIdentifier_;
    return false;
}

size_t NSManagedObjectID::hash() const {
    return std::hash<std::string>{}(storeIdentifier_) ^ (std::hash<int64_t>{}(primaryKey_) * 31) ^ std::hash<std::string>{}(entityName_);
}
