#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CoreData/NSManagedObject.h"
#include "Foundation/NSError.h"

// Where a context's saved objects live. A store knows the entities it holds; asking it for any
// other fails. Contexts fetch from it and hand it their changes when they save: a store kept in a
// file or database implements the same two operations.
class NSPersistentStore {
public:
    virtual ~NSPersistentStore() = default;
    // Every saved object of the entity, or empty with the error.
    virtual std::optional<std::vector<NSManagedObjectRef>> objectsForEntityName(const std::string& entityName, NSError* error) = 0;
    // Makes the changes lasting, all or none.
    virtual bool saveChanges(const std::vector<NSManagedObjectRef>& inserted, const std::vector<NSManagedObjectRef>& updated,
                             const std::vector<NSManagedObjectRef>& deleted, NSError* error) = 0;
};

// The Core Data errors a store or context answers.
inline constexpr int64_t NSPersistentStoreInvalidTypeError = 134000;  // an entity the store does not hold
inline constexpr int64_t NSPersistentStoreSaveError = 134030;

// A store held in memory, for the entities named when it is made.
class NSInMemoryStore : public NSPersistentStore {
public:
    explicit NSInMemoryStore(std::vector<std::string> entityNames) : entityNames_(std::move(entityNames)) {}

    std::optional<std::vector<NSManagedObjectRef>> objectsForEntityName(const std::string& entityName, NSError* error) override;
    bool saveChanges(const std::vector<NSManagedObjectRef>& inserted, const std::vector<NSManagedObjectRef>& updated,
                     const std::vector<NSManagedObjectRef>& deleted, NSError* error) override;

private:
    bool holds(const std::string& entityName) const;
    std::vector<std::string> entityNames_;
    std::vector<NSManagedObjectRef> objects_;  // in insertion order
};
