#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "CoreData/NSManagedObjectModel.h"
#include "CoreData/NSPersistentStore.h"
#include "CoreData/NSSQLiteStore.h"
#include "Foundation/NSObject.h"

// Posted (on the calling thread, object the coordinator) after stores were added or removed; the
// user info holds arrays of stores under "added" and "removed".
inline constexpr char NSPersistentStoreCoordinatorStoresDidChangeNotification[] = "NSPersistentStoreCoordinatorStoresDidChangeNotification";
inline constexpr char NSAddedPersistentStoresKey[] = "added";
inline constexpr char NSRemovedPersistentStoresKey[] = "removed";
// Options of a store synchronized through the ubiquity container; recorded with the store.
inline constexpr char NSPersistentStoreUbiquitousContentNameKey[] = "NSPersistentStoreUbiquitousContentNameKey";
inline constexpr char NSPersistentStoreUbiquitousContentURLKey[] = "NSPersistentStoreUbiquitousContentURLKey";
inline constexpr char NSPersistentStoreUbiquitousPeerTokenOption[] = "NSPersistentStoreUbiquitousPeerTokenOption";

// Joins a model to the stores that hold its objects. Contexts made on a coordinator fetch from and
// save to its stores; an entity is held by the first store added. Its lock (lock/unlock, taken by
// every store call too) serializes the stores' work between threads.
//
//   auto coordinator = std::make_shared<NSPersistentStoreCoordinator>(NSManagedObjectModel::modelNamed("Library"));
//   NSError error;
//   auto store = coordinator->addPersistentStoreWithType_configuration_URL_options_error(
//       NSSQLiteStoreType, "", path, Value::dictionary({{NSMigratePersistentStoresAutomaticallyOption, true}}), &error);
class NSPersistentStoreCoordinator : public NSObject {
public:
    explicit NSPersistentStoreCoordinator(NSManagedObjectModelRef model) : model_(std::move(model)) {}

    const NSManagedObjectModelRef& managedObjectModel() const { return model_; }

    // NSSQLiteStoreType at a file path, or NSInMemoryStoreType (the path is ignored). The
    // configuration is accepted and not used. Null with the error when the store cannot be opened
    // (not a store: NSFileReadCorruptFileError; another model: NSPersistentStoreIncompatibleVersionHashError)
    // or is added already.
    NSPersistentStoreRef addPersistentStoreWithType_configuration_URL_options_error(const std::string& type, const std::string& configuration,
                                                                                    const std::string& path, const Value& options,
                                                                                    NSError* error);
    bool removePersistentStore_error(const NSPersistentStoreRef& store, NSError* error);
    std::vector<NSPersistentStoreRef> persistentStores() const;
    NSPersistentStoreRef persistentStoreForURL(const std::string& path) const;
    // The store that holds an entity's objects, nullptr when none does.
    std::shared_ptr<NSSQLiteStore> storeForEntityName(const std::string& entityName) const;
    NSSQLiteStoreRef storeWithIdentifier(const std::string& identifier) const;

    Value metadataForPersistentStore(const NSPersistentStoreRef& store) const;
    // Written with the store's next save.
    void setMetadata_forPersistentStore(Value metadata, const NSPersistentStoreRef& store);
    static std::optional<Value> metadataForPersistentStoreOfType_URL_error(const std::string& type, const std::string& path, NSError* error);

    // The ID of a saved object from its URI form; nullptr for a temporary ID, another store or
    // another entity.
    NSManagedObjectIDRef managedObjectIDForURIRepresentation(const std::string& uri) const;

    void lock() { mutex_->lock(); }
    void unlock() { mutex_->unlock(); }
    bool tryLock() { return mutex_->try_lock(); }

private:
    NSManagedObjectModelRef model_;
    std::shared_ptr<std::recursive_mutex> mutex_ = std::make_shared<std::recursive_mutex>();
    std::vector<NSSQLiteStoreRef> stores_;
};
using NSPersistentStoreCoordinatorRef = std::shared_ptr<NSPersistentStoreCoordinator>;
