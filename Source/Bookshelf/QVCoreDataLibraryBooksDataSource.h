#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Bookshelf/QVLibraryBooksDataSource.h"
#include "CoreData/NSFetchedResultsController.h"
#include "CoreData/NSManagedObjectContext.h"

// Library items from one entity of an object store context, through a fetched-results controller
// built on first use (once there are a context and an entity name) and rebuilt when the delegate's
// section key path changes. Every reload asks the delegate again for its order and predicate. The
// controller's changes go to the delegate's callbacks. Main thread, the context's thread.
class QVCoreDataLibraryBooksDataSource : public QVLibraryBooksDataSource, public NSFetchedResultsControllerDelegate {
public:
    ~QVCoreDataLibraryBooksDataSource() override;

    const NSManagedObjectContextRef& moc() const { return moc_; }
    void setMoc(NSManagedObjectContextRef moc) { moc_ = std::move(moc); }
    const std::string& entityName() const { return entityName_; }
    void setEntityName(std::string name) { entityName_ = std::move(name); }

    // nullptr without a context (and any controller held is dropped); built and fetched on first use.
    NSFetchedResultsControllerRef fetchedResultsController();
    const NSFetchRequestRef& fetchRequest() const { return fetchRequest_; }

    // Only once the controller exists: fetches again with the delegate's current order and
    // predicate (a failure is logged and leaves the results empty).
    void reloadData() override;
    int64_t sectionsCount() const override;
    std::optional<std::string> currentSectionNameKeyPath() const override;
    int64_t numberOfObjectsInSection(int64_t section) const override;
    std::vector<NSManagedObjectRef> objectsInSection(int64_t section) const override;
    std::optional<std::string> nameForSection(int64_t section) const override;
    std::vector<NSManagedObjectRef> allObjects() const override;
    NSManagedObjectRef objectAtIndexPath(const NSIndexPath& indexPath) const override;
    std::optional<NSIndexPath> indexPathForObject(const NSManagedObject* object) const override;

    static int changeTypeForFetchChangeType(int64_t type);

    void controllerWillChangeContent(NSFetchedResultsController*) override;
    void controller_didChangeObject_atIndexPath_forChangeType_newIndexPath(NSFetchedResultsController*,
                                                                           const NSManagedObjectRef& object,
                                                                           const std::optional<NSIndexPath>& indexPath,
                                                                           NSFetchedResultsChangeType type,
                                                                           const std::optional<NSIndexPath>& newIndexPath) override;
    void controller_didChangeSection_atIndex_forChangeType(NSFetchedResultsController*, const NSFetchedResultsSectionInfo&,
                                                           int64_t sectionIndex, NSFetchedResultsChangeType type) override;
    void controllerDidChangeContent(NSFetchedResultsController*) override;

private:
    void initializeFetchedResultsController();
    void releaseFetchedResultsController();
    const NSFetchedResultsSectionInfo* section(int64_t index) const;

    NSManagedObjectContextRef moc_;
    NSFetchedResultsControllerRef fetchedResultsController_;
    NSFetchRequestRef fetchRequest_;
    std::string entityName_;
};
using QVCoreDataLibraryBooksDataSourceRef = std::shared_ptr<QVCoreDataLibraryBooksDataSource>;
