#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CoreData/NSManagedObject.h"
#include "Foundation/NSError.h"
#include "Foundation/NSObject.h"

class NSPersistentStoreCoordinator;

// The store types a coordinator adds.
inline constexpr char NSSQLiteStoreType[] = "SQLite";
inline constexpr char NSInMemoryStoreType[] = "InMemory";
// Keys of a store's metadata dictionary that the store keeps itself.
inline constexpr char NSStoreUUIDKey[] = "NSStoreUUID";
inline constexpr char NSStoreTypeKey[] = "NSStoreType";

// Where a context's saved objects live. A store knows the entities it holds; asking it for any
// other fails. A store added to a coordinator (NSSQLiteStore) is asked through its own interface;
// a store handed directly to a context (NSInMemoryStore, kept for lists that need no file) answers
// objectsForEntityName and saveChanges with the objects themselves.
class NSPersistentStore : public NSObject {
public:
    ~NSPersistentStore() override = default;

    virtual std::string type() const { return NSInMemoryStoreType; }
    // The store's UUID (NSStoreUUIDKey of its metadata).
    const std::string& identifier() const { return identifier_; }
    // The file's path; empty for a store in memory.
    const std::string& URLPath() const { return path_; }
    const Value& options() const { return options_; }
    std::shared_ptr<NSPersistentStoreCoordinator> persistentStoreCoordinator() const { return coordinator_.lock(); }
    // The metadata dictionary: the store's UUID and type and whatever callers keep there.
    virtual Value metadata() const { return metadata_; }
    virtual void setMetadata(Value metadata) { metadata_ = std::move(metadata); }

    // Every saved object of the entity, or empty with the error.
    virtual std::optional<std::vector<NSManagedObjectRef>> objectsForEntityName(const std::string& entityName, NSError* error);
    // Makes the changes lasting, all or none.
    virtual bool saveChanges(const std::vector<NSManagedObjectRef>& inserted, const std::vector<NSManagedObjectRef>& updated,
                             const std::vector<NSManagedObjectRef>& deleted, NSError* error);

protected:
    friend class NSPersistentStoreCoordinator;
    std::string identifier_, path_;
    Value options_, metadata_;
    std::weak_ptr<NSPersistentStoreCoordinator> coordinator_;
};
using NSPersistentStoreRef = std::shared_ptr<NSPersistentStore>;

// The Core Data errors a store, coordinator or context answers.
inline constexpr int64_t NSManagedObjectValidationError = 1550;
inline constexpr int64_t NSPersistentStoreInvalidTypeError = 134000;  // an entity the store does not hold
inline constexpr int64_t NSPersistentStoreIncompatibleSchemaError = 134020;
inline constexpr int64_t NSPersistentStoreSaveError = 134030;
inline constexpr int64_t NSPersistentStoreOperationError = 134070;
inline constexpr int64_t NSPersistentStoreIncompatibleVersionHashError = 134100;
inline constexpr int64_t NSFileReadCorruptFileError = 259;
inline constexpr int64_t NSSQLiteError = 134180;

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
