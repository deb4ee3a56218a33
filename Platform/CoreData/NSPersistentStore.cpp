/*
 * Supplies the refusing defaults of the base store and a working store that keeps the objects
 * themselves in memory. The base class answers both listing and saving with an error. The
 * in-memory store holds the objects of all its entities in one list: listing filters it by entity
 * name, and saving appends the inserted objects and then drops the deleted ones.
 */
#include "CoreData/NSPersistentStore.h"

#include <algorithm>

#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(NSPersistentStore, NSObject);

std::optional<std::vector<NSManagedObjectRef>> NSPersistentStore::objectsForEntityName(const std::string&, NSError* error) {
    if (error) *error = NSError::errorWithDescription(NSCocoaErrorDomain, NSPersistentStoreOperationError, "The store lists no objects.");
    return std::nullopt;
}

bool NSPersistentStore::saveChanges(const std::vector<NSManagedObjectRef>&, const std::vector<NSManagedObjectRef>&,
                                    const std::vector<NSManagedObjectRef>&, NSError* error) {
    if (error) *error = NSError::errorWithDescription(NSCocoaErrorDomain, NSPersistentStoreSaveError, "The store takes no objects.");
    return false;
}

bool NSInMemoryStore::holds(const std::string& entityName) const {
    return std::find(entityNames_.begin(), entityNames_.end(), entityName) != entityNames_.end();
}

// An entity that is held but has no objects gives an empty list; nullopt means failure alone. The
// pointers returned are the stored objects, so a change made through them shows in the store
// without a save.
std::optional<std::vector<NSManagedObjectRef>> NSInMemoryStore::objectsForEntityName(const std::string& entityName, NSError* error) {
    if (!holds(entityName)) {
        if (error)
            *error = NSError::errorWithDescription(NSCocoaErrorDomain, NSPersistentStoreInvalidTypeError,
                                                   "The store holds no entity named \"" + entityName + "\".");
        return std::nullopt;
    }
    std::vector<NSManagedObjectRef> found;
    for (const auto& object : objects_)
        if (object->entityName() == entityName) found.push_back(object);
    return found;
}

bool NSInMemoryStore::saveChanges(const std::vector<NSManagedObjectRef>& inserted, const std::vector<NSManagedObjectRef>&,
                                  const std::vector<NSManagedObjectRef>& deleted, NSError* error) {
    // The check runs over every inserted object before the list is touched: if the last of three
    // has an unknown entity, none is added and nothing is deleted.
    for (const auto& object : inserted)
        if (!holds(object->entityName())) {
            if (error)
                *error = NSError::errorWithDescription(NSCocoaErrorDomain, NSPersistentStoreSaveError,
                                                       "The store holds no entity named \"" + object->entityName() + "\".");
            return false;
        }
    // Objects live in memory: an updated object is already the stored one.
    objects_.insert(objects_.end(), inserted.begin(), inserted.end());
    // Runs after the insertion, so an object both inserted and deleted in one save does not
    // remain. Objects match by pointer, and a deleted object the store never had is ignored.
    std::erase_if(objects_, [&](const NSManagedObjectRef& o) { return std::find(deleted.begin(), deleted.end(), o) != deleted.end(); });
    return true;
}
