#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CoreData/NSFetchedResultsController.h"
#include "Foundation/NSNotification.h"
#include "ViewControllers/QVTableViewController.h"

class QVFRCTableViewController;

// What a table of fetched results is built from. The entity name and the context are required;
// a source names the optional operations it implements in setupSourceOperations(), read once each
// time it becomes the source.
class QVFRCTableViewControllerSetupSource {
public:
    enum Operation : unsigned {
        PredicateForController = 1u << 0,
        SortDescriptorsForController = 1u << 1,
        FetchLimit = 1u << 2,
        FetchBatchSize = 1u << 3,
        SectionNameKeyPathForController = 1u << 4,
    };
    virtual ~QVFRCTableViewControllerSetupSource() = default;
    virtual unsigned setupSourceOperations() const { return 0; }

    virtual std::string entityNameForController(QVFRCTableViewController*) = 0;
    virtual NSManagedObjectContextRef managedObjectContextForController(QVFRCTableViewController*) = 0;
    virtual std::optional<NSPredicate> predicateForController(QVFRCTableViewController*) { return std::nullopt; }
    virtual std::vector<NSSortDescriptor> sortDescriptorsForController(QVFRCTableViewController*) { return {}; }
    virtual uint64_t fetchLimitForController(QVFRCTableViewController*) { return 0; }
    virtual uint64_t fetchBatchSizeForController(QVFRCTableViewController*) { return 0; }
    virtual std::optional<std::string> sectionNameKeyPathForController(QVFRCTableViewController*) { return std::nullopt; }
};

// A table of the results of a fetch, built on demand from a setup source. It fetches only when the
// results are stale (at first, after a save of the context, after the source's predicate changed,
// after resetFetchResultsCurrent(false)), and turns the fetched results controller's change reports
// into animated table updates: inserted rows fade in, deleted rows leave to the left, a moved row
// is deleted and its new section reloaded, an updated row's cell is configured again. A fetch that
// fails is logged, leaves the results stale and shows no rows; the next reload fetches again.
// Subclasses supply cells (configureCell_atIndexPath_withObject). Main thread only.
class QVFRCTableViewController : public QVTableViewController, public NSFetchedResultsControllerDelegate {
public:
    using QVTableViewController::QVTableViewController;
    ~QVFRCTableViewController() override;

    std::shared_ptr<QVFRCTableViewControllerSetupSource> frcTableViewControllerSetupSource() const { return setupSource_.lock(); }
    // Held weakly; the optional operations are looked up here.
    void setFrcTableViewControllerSetupSource(const std::shared_ptr<QVFRCTableViewControllerSetupSource>& source);
    unsigned fetchedResultsControllerSetupFlags() const { return setupFlags_; }

    // Builds, reuses or rebuilds the fetched results controller and applies the source's predicate
    // (a new predicate makes the results stale). nullptr without an entity name or a context.
    const NSFetchedResultsControllerRef& fetchedResultsController();
    void performFetch();
    void reloadData();
    bool resultsAreCurrent() const { return resultsAreCurrent_; }
    void resetFetchResultsCurrent(bool current) { resultsAreCurrent_ = current; }
    void managedObjectContextDidSave(const NSNotification& notification);

    // The rows of all earlier sections plus the row.
    int64_t indexForIndexPath(const NSIndexPath& indexPath);
    int64_t numberOfRows();

    // Abstract: assertion failures ("Subclass should override.") unless overridden.
    virtual void configureCell_atIndexPath_withObject(UITableViewCell* cell, const NSIndexPath& indexPath, const NSManagedObjectRef& object);
    virtual NSManagedObjectContextRef managedObjectContextForFRC();
    virtual std::string entityNameForFRC();

    void viewWillAppear(bool animated) override;
    // Drops the fetched results controller and the source with the view.
    virtual void viewDidUnload();

    int64_t numberOfSectionsInTableView(UITableView* tableView) override;
    int64_t tableView_numberOfRowsInSection(UITableView* tableView, int64_t section) override;
    UITableViewCellRef tableView_cellForRowAtIndexPath(UITableView* tableView, const NSIndexPath& indexPath) override;

    void controllerWillChangeContent(NSFetchedResultsController* controller) override;
    void controllerDidChangeContent(NSFetchedResultsController* controller) override;
    void controller_didChangeObject_atIndexPath_forChangeType_newIndexPath(NSFetchedResultsController* controller,
                                                                           const NSManagedObjectRef& object,
                                                                           const std::optional<NSIndexPath>& indexPath,
                                                                           NSFetchedResultsChangeType type,
                                                                           const std::optional<NSIndexPath>& newIndexPath) override;
    void controller_didChangeSection_atIndex_forChangeType(NSFetchedResultsController* controller,
                                                           const NSFetchedResultsSectionInfo& section, int64_t sectionIndex,
                                                           NSFetchedResultsChangeType type) override;

private:
    void dropFetchedResultsController();
    bool sourceImplements(unsigned operation) const { return (setupFlags_ & operation) != 0; }

    NSFetchedResultsControllerRef fetchedResultsController_;
    std::weak_ptr<QVFRCTableViewControllerSetupSource> setupSource_;
    const void* setupSourceIdentity_ = nullptr;
    unsigned setupFlags_ = 0;
    bool resultsAreCurrent_ = false;
    const NSManagedObjectContext* observedContext_ = nullptr;
};
