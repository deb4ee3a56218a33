#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CoreData/NSFetchRequest.h"
#include "CoreData/NSManagedObjectContext.h"
#include "Foundation/NSIndexPath.h"
#include "Foundation/NSObject.h"

class NSFetchedResultsController;

enum NSFetchedResultsChangeType : int64_t {
    NSFetchedResultsChangeInsert = 1,
    NSFetchedResultsChangeDelete = 2,
    NSFetchedResultsChangeMove = 3,
    NSFetchedResultsChangeUpdate = 4,
};

// One section of fetched results: the objects sharing a section name, in fetch order.
struct NSFetchedResultsSectionInfo {
    std::string name;
    std::vector<NSManagedObjectRef> objects;
    size_t numberOfObjects() const { return objects.size(); }
};

class NSFetchedResultsControllerDelegate {
public:
    virtual ~NSFetchedResultsControllerDelegate() = default;
    virtual void controllerWillChangeContent(NSFetchedResultsController*) {}
    // Insert: newIndexPath only; delete and update: indexPath (the position before the change);
    // move: both.
    virtual void controller_didChangeObject_atIndexPath_forChangeType_newIndexPath(NSFetchedResultsController*,
                                                                                   const NSManagedObjectRef& /*object*/,
                                                                                   const std::optional<NSIndexPath>& /*indexPath*/,
                                                                                   NSFetchedResultsChangeType,
                                                                                   const std::optional<NSIndexPath>& /*newIndexPath*/) {}
    virtual void controller_didChangeSection_atIndex_forChangeType(NSFetchedResultsController*, const NSFetchedResultsSectionInfo&,
                                                                   int64_t /*sectionIndex*/, NSFetchedResultsChangeType) {}
    virtual void controllerDidChangeContent(NSFetchedResultsController*) {}
};

// The results of a fetch request in a context, split into sections by the value of a key path
// (one section without one), for a list. With a delegate, it follows the context: each report of
// changes (processPendingChanges, save) fetches again and tells the delegate, between will- and
// did-change, which sections and objects were inserted, deleted, moved or updated (section changes
// first; rows inside inserted or deleted sections are not reported one by one). Changes to the
// request's predicate or sort take effect at the next performFetch. Main thread only.
class NSFetchedResultsController : public NSObject {
public:
    NSFetchedResultsController(NSFetchRequestRef request, NSManagedObjectContextRef context,
                               std::optional<std::string> sectionNameKeyPath, std::optional<std::string> cacheName);
    ~NSFetchedResultsController() override;

    const NSFetchRequestRef& fetchRequest() const { return request_; }
    const NSManagedObjectContextRef& managedObjectContext() const { return context_; }
    const std::optional<std::string>& sectionNameKeyPath() const { return sectionNameKeyPath_; }
    const std::optional<std::string>& cacheName() const { return cacheName_; }

    // Held weakly. A controller with a delegate follows the context's changes.
    std::shared_ptr<NSFetchedResultsControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<NSFetchedResultsControllerDelegate>& delegate);

    // False with the error when the context cannot fetch; the results are then empty.
    bool performFetch(NSError* error);
    // How many fetches ran (performFetch and the refetches that follow changes).
    uint64_t fetchCount() const { return fetchCount_; }

    const std::vector<NSFetchedResultsSectionInfo>& sections() const { return sections_; }
    std::vector<NSManagedObjectRef> fetchedObjects() const;
    // nullptr outside the results.
    NSManagedObjectRef objectAtIndexPath(const NSIndexPath& indexPath) const;
    std::optional<NSIndexPath> indexPathForObject(const NSManagedObject* object) const;

private:
    std::vector<NSFetchedResultsSectionInfo> sectionsFor(const std::vector<NSManagedObjectRef>& objects) const;
    void contextDidChange(const Value& userInfo);

    NSFetchRequestRef request_;
    NSManagedObjectContextRef context_;
    std::optional<std::string> sectionNameKeyPath_, cacheName_;
    std::weak_ptr<NSFetchedResultsControllerDelegate> delegate_;
    bool hasDelegate_ = false;
    bool fetched_ = false;
    uint64_t fetchCount_ = 0;
    std::vector<NSFetchedResultsSectionInfo> sections_;
};
using NSFetchedResultsControllerRef = std::shared_ptr<NSFetchedResultsController>;
