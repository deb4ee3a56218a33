#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Foundation/NSObject.h"

class NSPersistentStore;

// The identity of a managed object: its entity and its row in a store. An object not yet saved has
// a temporary ID, made when it is inserted; saving gives it a permanent one. The URI form names
// the store by its UUID: "x-coredata://<store UUID>/<Entity>/p<row>" (permanent) or
// "x-coredata:///<Entity>/t<UUID>" (temporary). Immutable; equal IDs name the same object.
class NSManagedObjectID : public NSObject {
public:
    // A permanent ID.
    NSManagedObjectID(std::string entityName, std::string storeIdentifier, int64_t primaryKey,
                      const std::shared_ptr<NSPersistentStore>& store);
    // A temporary ID.
    explicit NSManagedObjectID(std::string entityName);

    const std::string& entityName() const { return entityName_; }
    const std::string& storeIdentifier() const { return storeIdentifier_; }
    int64_t primaryKey() const { return primaryKey_; }
    bool isTemporaryID() const { return temporary_; }
    // The store holding the object; nullptr for a temporary ID or a store since removed.
    std::shared_ptr<NSPersistentStore> persistentStore() const { return store_.lock(); }
    std::string URIRepresentation() const;

    bool isEqual(const Value& other) const override;
    size_t hash() const override;
    std::string description() const override { return URIRepresentation(); }

private:
    std::string entityName_, storeIdentifier_;
    int64_t primaryKey_ = 0;
    bool temporary_ = false;
    std::weak_ptr<NSPersistentStore> store_;
};
using NSManagedObjectIDRef = std::shared_ptr<NSManagedObjectID>;
