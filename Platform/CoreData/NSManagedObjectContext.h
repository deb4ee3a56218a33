#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "CoreData/NSFetchRequest.h"
#include "CoreData/NSManagedObject.h"
#include "CoreData/NSPersistentStore.h"
#include "CoreData/NSPersistentStoreCoordinator.h"
#include "Foundation/NSError.h"
#include "Foundation/NSNotification.h"
#include "Foundation/NSObject.h"

// Posted by a context after processPendingChanges found changes, and after a save; the user info
// holds arrays of objects under "inserted", "updated" and "deleted" (only the non-empty ones).
inline constexpr char NSManagedObjectContextObjectsDidChangeNotification[] = "NSManagedObjectContextObjectsDidChangeNotification";
inline constexpr char NSManagedObjectContextDidSaveNotification[] = "NSManagedObjectContextDidSaveNotification";
inline constexpr const char* NSInsertedObjectsKey = "inserted";
inline constexpr const char* NSUpdatedObjectsKey = "updated";
inline constexpr const char* NSDeletedObjectsKey = "deleted";

// How a context's unsaved values meet values saved meanwhile by another context, when it merges
// that context's save or refreshes an object: the context's own changed properties win
// (property-object-trump, the default), the store's win (property-store-trump), or the saved
// values are taken whole (overwrite, rollback).
enum NSMergePolicyType : int64_t {
    NSErrorMergePolicyType = 0,
    NSMergeByPropertyStoreTrumpMergePolicyType = 1,
    NSMergeByPropertyObjectTrumpMergePolicyType = 2,
    NSOverwriteMergePolicyType = 3,
    NSRollbackMergePolicyType = 4,
};

// A scratch pad of objects over a coordinator's stores (or one store handed to it directly).
// Fetches see the saved objects with the context's own unsaved changes applied; save hands the
// changes to the stores (one transaction per store) and posts NSManagedObjectContextDidSaveNotification.
// Changes are reported (ObjectsDidChange) when processPendingChanges runs, which save does first.
// A context keeps one object per saved record (objectWithID answers it), and belongs to the thread
// that uses it: other threads use contexts of their own on the same coordinator, and merge each
// other's saves (mergeChangesFromContextDidSaveNotification).
//
//   auto context = std::make_shared<NSManagedObjectContext>();
//   context->setPersistentStoreCoordinator(coordinator);
//   auto movie = context->insertNewObjectForEntityForName("Movie");
//   movie->setValue_forKey("Heat", "title");
//   context->save(nullptr);
class NSManagedObjectContext : public NSObject {
public:
    NSManagedObjectContext() = default;
    // A context over one store that names its entities only (NSInMemoryStore).
    explicit NSManagedObjectContext(std::shared_ptr<NSPersistentStore> store) : store_(std::move(store)) {}
    ~NSManagedObjectContext() override;

    const std::shared_ptr<NSPersistentStore>& persistentStore() const { return store_; }
    const NSPersistentStoreCoordinatorRef& persistentStoreCoordinator() const { return coordinator_; }
    void setPersistentStoreCoordinator(NSPersistentStoreCoordinatorRef coordinator) { coordinator_ = std::move(coordinator); }
    NSMergePolicyType mergePolicy() const { return mergePolicy_; }
    void setMergePolicy(NSMergePolicyType policy) { mergePolicy_ = policy; }

    // Raises NSInvalidArgumentException for an entity the coordinator's model lacks.
    NSManagedObjectRef insertNewObjectForEntityForName(const std::string& entityName);
    void deleteObject(const NSManagedObjectRef& object);
    // The objects of a fetch (any result type other than objects answers them too); nullopt with
    // the error when the stores cannot answer (an entity they do not hold).
    std::optional<std::vector<NSManagedObjectRef>> executeFetchRequest_error(const NSFetchRequest& request, NSError* error);
    // The results of the request's result type: objects, object IDs, dictionaries, or one count.
    std::optional<Value::Array> executeFetchRequestResults_error(const NSFetchRequest& request, NSError* error);
    // NSNotFound with the error when the fetch fails.
    uint64_t countForFetchRequest_error(const NSFetchRequest& request, NSError* error);

    // The context's object for an ID: the registered one, or a fault for a saved record (loaded on
    // first access). Null for an ID of no store of the coordinator.
    NSManagedObjectRef objectWithID(const NSManagedObjectIDRef& objectID);
    // The object with its values loaded; null with the error when the record is gone.
    NSManagedObjectRef existingObjectWithID_error(const NSManagedObjectIDRef& objectID, NSError* error);
    NSManagedObjectRef objectRegisteredForID(const NSManagedObjectIDRef& objectID) const;

    const std::vector<NSManagedObjectRef>& insertedObjects() const { return inserted_; }
    const std::vector<NSManagedObjectRef>& updatedObjects() const { return updated_; }
    const std::vector<NSManagedObjectRef>& deletedObjects() const { return deleted_; }
    bool hasChanges() const { return !inserted_.empty() || !updated_.empty() || !deleted_.empty(); }
    // Reports the changes made since the last report.
    void processPendingChanges();
    // False with the store's error (the changes stay pending); nothing to save succeeds at once.
    bool save(NSError* error);
    // Forgets every object and unsaved change.
    void reset();
    // Turns the object back into a fault (merge false: its unsaved changes are dropped), or with
    // merge true reloads its saved values under its own changes.
    void refreshObject_mergeChanges(const NSManagedObjectRef& object, bool merge);
    // Brings another context's save (on the same stores) into this one: updated objects registered
    // here take the saved values (under this context's own changes, per the merge policy),
    // deleted ones leave, and the changes are reported as this context's own.
    void mergeChangesFromContextDidSaveNotification(const NSNotification& notification);

    // An object of this context changed a value.
    void objectDidChange(const NSManagedObject& object);
    // Loads a fault's values.
    void fulfillFault(NSManagedObject& object);

private:
    struct Key {
        const void* store;
        const void* entity;
        int64_t primaryKey;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& k) const {
            return std::hash<const void*>{}(k.store) ^ (std::hash<const void*>{}(k.entity) << 1) ^ std::hash<int64_t>{}(k.primaryKey) * 31;
        }
    };

    static void addOnce(std::vector<NSManagedObjectRef>& list, const NSManagedObjectRef& object);
    static bool contains(const std::vector<NSManagedObjectRef>& list, const NSManagedObject* object);
    std::optional<std::vector<NSManagedObjectRef>> legacyFetch(const NSFetchRequest& request, NSError* error);
    std::optional<Value::Array> fetchResults(const NSFetchRequest& request, NSFetchRequestResultType resultType, NSError* error);
    std::optional<Value::Array> storeFetch(const NSFetchRequest& request, NSFetchRequestResultType resultType, NSError* error);
    std::optional<Value::Array> dictionaryFetch(const NSFetchRequest& request, const NSEntityDescriptionRef& entity,
                                                const NSSQLiteStoreRef& store, NSError* error);
    NSManagedObjectRef registered(const NSSQLiteStore& store, const NSEntityDescription& entity, int64_t primaryKey) const;
    NSManagedObjectRef materialize(const NSSQLiteStoreRef& store, const NSEntityDescriptionRef& entity, NSSQLiteStore::Row&& row,
                                   bool keysOnly, bool asFault);
    NSManagedObjectRef makeObject(const NSEntityDescriptionRef& entity);
    void registerObject(const NSManagedObjectRef& object);
    void unregisterObject(const NSManagedObject& object);
    void mergeSavedValues(NSManagedObject& object, const NSSQLiteStore::Row& row, bool keepOwnChanges);

    std::shared_ptr<NSPersistentStore> store_;
    NSPersistentStoreCoordinatorRef coordinator_;
    NSMergePolicyType mergePolicy_ = NSMergeByPropertyObjectTrumpMergePolicyType;
    std::unordered_map<Key, std::weak_ptr<NSManagedObject>, KeyHash> registry_;
    size_t registryCleanAt_ = 1024;
    // Unsaved changes, for the store.
    std::vector<NSManagedObjectRef> inserted_, updated_, deleted_;
    // Changes not reported yet.
    std::vector<NSManagedObjectRef> reportInserted_, reportUpdated_, reportDeleted_;
};
using NSManagedObjectContextRef = std::shared_ptr<NSManagedObjectContext>;
