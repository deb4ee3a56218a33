#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CoreData/NSFetchRequest.h"
#include "CoreData/NSManagedObject.h"
#include "CoreData/NSPersistentStore.h"
#include "Foundation/NSError.h"
#include "Foundation/NSObject.h"

// Posted by a context after processPendingChanges found changes, and after a save; the user info
// holds arrays of objects under "inserted", "updated" and "deleted" (only the non-empty ones).
inline constexpr char NSManagedObjectContextObjectsDidChangeNotification[] = "NSManagedObjectContextObjectsDidChangeNotification";
inline constexpr char NSManagedObjectContextDidSaveNotification[] = "NSManagedObjectContextDidSaveNotification";
inline constexpr const char* NSInsertedObjectsKey = "inserted";
inline constexpr const char* NSUpdatedObjectsKey = "updated";
inline constexpr const char* NSDeletedObjectsKey = "deleted";

// A scratch pad of objects over a persistent store. Fetches see the store's objects with the
// context's own unsaved changes applied; save hands the changes to the store and posts
// NSManagedObjectContextDidSaveNotification. Changes are reported (ObjectsDidChange) when
// processPendingChanges runs, which save does first. Main thread only.
//
//   auto context = std::make_shared<NSManagedObjectContext>(std::make_shared<NSInMemoryStore>(
//       std::vector<std::string>{"Movie"}));
//   auto movie = context->insertNewObjectForEntityForName("Movie");
//   movie->setValue_forKey("Heat", "title");
//   context->save(nullptr);
class NSManagedObjectContext : public NSObject {
public:
    explicit NSManagedObjectContext(std::shared_ptr<NSPersistentStore> store) : store_(std::move(store)) {}

    const std::shared_ptr<NSPersistentStore>& persistentStore() const { return store_; }

    NSManagedObjectRef insertNewObjectForEntityForName(const std::string& entityName);
    void deleteObject(const NSManagedObjectRef& object);
    // Empty with the error when the store cannot answer (an entity it does not hold).
    std::optional<std::vector<NSManagedObjectRef>> executeFetchRequest_error(const NSFetchRequest& request, NSError* error);

    bool hasChanges() const { return !inserted_.empty() || !updated_.empty() || !deleted_.empty(); }
    // Reports the changes made since the last report.
    void processPendingChanges();
    // False with the store's error (the changes stay pending); nothing to save succeeds at once.
    bool save(NSError* error);

    // An object of this context changed an attribute.
    void objectDidChange(const NSManagedObject& object);

private:
    static void addOnce(std::vector<NSManagedObjectRef>& list, const NSManagedObjectRef& object);
    static bool contains(const std::vector<NSManagedObjectRef>& list, const NSManagedObject* object);

    std::shared_ptr<NSPersistentStore> store_;
    // Unsaved changes, for the store.
    std::vector<NSManagedObjectRef> inserted_, updated_, deleted_;
    // Changes not reported yet.
    std::vector<NSManagedObjectRef> reportInserted_, reportUpdated_, reportDeleted_;
};
using NSManagedObjectContextRef = std::shared_ptr<NSManagedObjectContext>;
