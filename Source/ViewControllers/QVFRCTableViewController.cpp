/*
 * Feeds a table view from a Core Data fetch described by a setup source. A reload runs
 * performFetch, which gets the fetched results controller from its accessor, fetches if the
 * results are stale, and then lets the table ask for its counts and cells. The data source methods
 * read the stored controller directly and never build one. resultsAreCurrent_ ties the parts
 * together: a new controller, a changed predicate or a saved context clears it, and a successful
 * fetch sets it. Changes reported by the fetched results controller bypass that path and edit the
 * table directly, between beginUpdates and endUpdates.
 */
#include "ViewControllers/QVFRCTableViewController.h"

#include "Foundation/NSException.h"
#include "Foundation/NSIndexSet.h"
#include "Foundation/NSNotificationCenter.h"
#include "Foundation/NSString.h"
#include "ObjC/ObjCClass.h"
#include "Utilities/QVLogger.h"

OBJC_REGISTER_CLASS(QVFRCTableViewController, QVTableViewController);

// The save observer captures a raw this, so it has to be unregistered before the object goes. The
// delegate is cleared as well because the fetched results controller is shared and may outlive
// this one.
QVFRCTableViewController::~QVFRCTableViewController() {
    NSNotificationCenter::defaultCenter()->removeObserver(this);
    if (fetchedResultsController_) fetchedResultsController_->setDelegate(nullptr);
}

void QVFRCTableViewController::setFrcTableViewControllerSetupSource(const std::shared_ptr<QVFRCTableViewControllerSetupSource>& source) {
    // Both tests are needed. The address alone could match a new source allocated where a dead one
    // was; the weak pointer alone would treat null as equal to an expired source and keep that
    // source's flags. The stored address is only compared, never dereferenced.
    if (source.get() == setupSourceIdentity_ && source == setupSource_.lock()) return;
    setupSource_ = source;
    setupSourceIdentity_ = source.get();
    setupFlags_ = source ? source->setupSourceOperations() : 0;
}

// Undoes what building set up: the delegate link, the controller and the save observation. The
// context pointer is kept just to name that observation, so it is cleared with it. The stale flag
// is left alone here; building the next controller resets it.
void QVFRCTableViewController::dropFetchedResultsController() {
    if (fetchedResultsController_) fetchedResultsController_->setDelegate(nullptr);
    fetchedResultsController_.reset();
    if (observedContext_) {
        NSNotificationCenter::defaultCenter()->removeObserver_name_object(this, NSManagedObjectContextDidSaveNotification, observedContext_);
        observedContext_ = nullptr;
    }
}

const NSFetchedResultsControllerRef& QVFRCTableViewController::fetchedResultsController() {
    // The strong reference keeps the source alive through the calls made on it below.
    auto source = setupSource_.lock();
    const std::optional<std::string> keyPath =
        source && sourceImplements(QVFRCTableViewControllerSetupSource::SectionNameKeyPathForController)
            ? source->sectionNameKeyPathForController(this)
            : std::nullopt;
    // The section key path is given to the controller when it is constructed, so a different one
    // means a rebuild. If the controller was built with "city" and the source now answers nullopt,
    // or is gone, the old controller is dropped.
    if (fetchedResultsController_ && fetchedResultsController_->sectionNameKeyPath() != keyPath) dropFetchedResultsController();

    if (!fetchedResultsController_ && source) {
        const std::string entity = source->entityNameForController(this);
        NSManagedObjectContextRef context = source->managedObjectContextForController(this);
        // Without a name or a context nothing is built and nothing is remembered, so the next call
        // asks the source again.
        if (!entity.empty() && context) {
            auto request = NSFetchRequest::fetchRequestWithEntityName(entity);
            using Op = QVFRCTableViewControllerSetupSource;
            request->setSortDescriptors(sourceImplements(Op::SortDescriptorsForController) ? source->sortDescriptorsForController(this)
                                                                                            : std::vector<NSSortDescriptor>{});
            // The limit and batch size, like the sort descriptors, are read only while building; a
            // source that changes them later is not asked again until a rebuild.
            if (sourceImplements(Op::FetchLimit)) request->setFetchLimit(source->fetchLimitForController(this));
            if (sourceImplements(Op::FetchBatchSize)) request->setFetchBatchSize(source->fetchBatchSizeForController(this));
            fetchedResultsController_ = std::make_shared<NSFetchedResultsController>(request, context, keyPath, std::nullopt);
            fetchedResultsController_->setDelegate(std::dynamic_pointer_cast<QVFRCTableViewController>(sharedController()));
            observedContext_ = context.get();
            // Registered for this one context, so saves of other contexts do not make the results
            // stale.
            NSNotificationCenter::defaultCenter()->addObserver_selector_name_object(
                this, [this](const NSNotification& n) { managedObjectContextDidSave(n); }, NSManagedObjectContextDidSaveNotification,
                observedContext_);
            // A new controller has fetched nothing yet.
            resultsAreCurrent_ = false;
        }
    }
    if (!fetchedResultsController_) return fetchedResultsController_;

    // Asked for on each call, unlike the other options, so a source can change its filter without
    // a rebuild. With no source or no such operation the predicate is nullopt, which also removes
    // one set earlier.
    std::optional<NSPredicate> predicate =
        source && sourceImplements(QVFRCTableViewControllerSetupSource::PredicateForController) ? source->predicateForController(this)
                                                                                                : std::nullopt;
    const auto& request = fetchedResultsController_->fetchRequest();
    if (predicate != request->predicate()) {
        request->setPredicate(std::move(predicate));
        resultsAreCurrent_ = false;
    }
    return fetchedResultsController_;
}

void QVFRCTableViewController::performFetch() {
    // This call must come before the flag is tested, because it may clear the flag itself when it
    // rebuilds the controller or finds a new predicate.
    const auto& controller = fetchedResultsController();
    if (resultsAreCurrent_ || !controller) return;
    NSError error;
    if (!controller->performFetch(&error)) {
        QV_LOG("Fetch of %s failed: %s", controller->fetchRequest()->entityName(), error.localizedDescription());
        return;
    }
    resultsAreCurrent_ = true;
}

void QVFRCTableViewController::reloadData() {
    // Fetching comes first because the table's reload reads its counts and cells from the results.
    performFetch();
    if (tableView()) tableView()->reloadData();
}

// Each appearance reloads, which picks up saves made while the view was away; if the results are
// still current, the fetch itself is skipped.
void QVFRCTableViewController::viewWillAppear(bool animated) {
    QVTableViewController::viewWillAppear(animated);
    reloadData();
}

// Only marks the results stale. The fetch waits for the next reload, so several saves in a row
// cost one fetch.
void QVFRCTableViewController::managedObjectContextDidSave(const NSNotification&) { resultsAreCurrent_ = false; }

void QVFRCTableViewController::viewDidUnload() {
    dropFetchedResultsController();
    // Also zeroes the operation flags, so a later appearance builds nothing until a source is set
    // again.
    setFrcTableViewControllerSetupSource(nullptr);
}

int64_t QVFRCTableViewController::numberOfSectionsInTableView(UITableView*) {
    // Uses the stored controller rather than the accessor, so counting cannot rebuild it or change
    // its predicate while the table is loading.
    return fetchedResultsController_ ? int64_t(fetchedResultsController_->sections().size()) : 0;
}

int64_t QVFRCTableViewController::tableView_numberOfRowsInSection(UITableView*, int64_t section) {
    if (!fetchedResultsController_) return 0;
    const auto& sections = fetchedResultsController_->sections();
    // The sign is tested before the cast, since a negative section would turn into a huge size_t.
    NSAssert(section >= 0 && size_t(section) < sections.size(),
             "Invalid parameter not satisfying: section < self.fetchedResultsController.sections.count");
    return int64_t(sections[size_t(section)].numberOfObjects());
}

UITableViewCellRef QVFRCTableViewController::tableView_cellForRowAtIndexPath(UITableView* tableView, const NSIndexPath& indexPath) {
    UITableViewCellRef cell = QVTableViewController::tableView_cellForRowAtIndexPath(tableView, indexPath);
    // The superclass supplies the cell and the override fills it. Without a fetched results
    // controller the object passed is null.
    configureCell_atIndexPath_withObject(cell.get(), indexPath,
                                         fetchedResultsController_ ? fetchedResultsController_->objectAtIndexPath(indexPath) : nullptr);
    return cell;
}

// With sections of 3 and 2 rows, row 1 of section 2 has index 1 + 3 + 2 = 6. The earlier sections
// must exist, or the row count asserts.
int64_t QVFRCTableViewController::indexForIndexPath(const NSIndexPath& indexPath) {
    int64_t index = indexPath.row;
    for (int64_t s = 0; s < indexPath.section; ++s) index += tableView_numberOfRowsInSection(tableView().get(), s);
    return index;
}

int64_t QVFRCTableViewController::numberOfRows() {
    int64_t rows = 0;
    const int64_t sections = numberOfSectionsInTableView(tableView().get());
    for (int64_t s = 0; s < sections; ++s) rows += tableView_numberOfRowsInSection(tableView().get(), s);
    return rows;
}

// Called both for a cell being loaded and for a visible cell whose object changed, so an override
// must cope with a cell it has already filled.
void QVFRCTableViewController::configureCell_atIndexPath_withObject(UITableViewCell*, const NSIndexPath&, const NSManagedObjectRef&) {
    NSAssert(false, "Subclass should override.");
}

NSManagedObjectContextRef QVFRCTableViewController::managedObjectContextForFRC() {
    NSAssert(false, "Subclass should override.");
    return nullptr;
}

std::string QVFRCTableViewController::entityNameForFRC() {
    NSAssert(false, "Subclass should override.");
    return {};
}

// ---- Change reports into table updates

void QVFRCTableViewController::controllerWillChangeContent(NSFetchedResultsController*) {
    // Opens the batch that controllerDidChangeContent closes; the row and section edits reported
    // in between are applied together.
    if (tableView()) tableView()->beginUpdates();
}

void QVFRCTableViewController::controllerDidChangeContent(NSFetchedResultsController*) {
    if (tableView()) tableView()->endUpdates();
}

void QVFRCTableViewController::controller_didChangeObject_atIndexPath_forChangeType_newIndexPath(
    NSFetchedResultsController* controller, const NSManagedObjectRef&, const std::optional<NSIndexPath>& indexPath,
    NSFetchedResultsChangeType type, const std::optional<NSIndexPath>& newIndexPath) {
    const UITableViewRef& table = tableView();
    if (!table) return;
    switch (type) {
    case NSFetchedResultsChangeInsert:
        if (newIndexPath) table->insertRowsAtIndexPaths_withRowAnimation({*newIndexPath}, UITableViewRowAnimationFade);
        break;
    case NSFetchedResultsChangeDelete:
        if (indexPath) table->deleteRowsAtIndexPaths_withRowAnimation({*indexPath}, UITableViewRowAnimationLeft);
        break;
    case NSFetchedResultsChangeMove:
        // Needs both paths. There is no separate insert, since reloading the section brings in the
        // row at its new place.
        if (indexPath && newIndexPath) {
            table->deleteRowsAtIndexPaths_withRowAnimation({*indexPath}, UITableViewRowAnimationAutomatic);
            table->reloadSections_withRowAnimation(NSIndexSet::indexSetWithIndex(newIndexPath->section).indexes(),
                                                   UITableViewRowAnimationAutomatic);
        }
        break;
    case NSFetchedResultsChangeUpdate:
        if (indexPath) {
            // The table has no cell for a row that is off screen, so that row is skipped here and
            // configured when it is next loaded.
            UITableViewCellRef cell = table->cellForRowAtIndexPath(*indexPath);
            NSManagedObjectRef object = controller->objectAtIndexPath(*indexPath);
            if (cell && object) configureCell_atIndexPath_withObject(cell.get(), *indexPath, object);
        }
        break;
    }
}

void QVFRCTableViewController::controller_didChangeSection_atIndex_forChangeType(NSFetchedResultsController*,
                                                                                 const NSFetchedResultsSectionInfo&, int64_t sectionIndex,
                                                                                 NSFetchedResultsChangeType type) {
    const UITableViewRef& table = tableView();
    if (!table) return;
    // Only inserted and deleted sections lead to an edit; other change types pass without effect.
    if (type == NSFetchedResultsChangeInsert)
        table->insertSections_withRowAnimation(NSIndexSet::indexSetWithIndex(sectionIndex).indexes(), UITableViewRowAnimationNone);
    else if (type == NSFetchedResultsChangeDelete)
        table->deleteSections_withRowAnimation(NSIndexSet::indexSetWithIndex(sectionIndex).indexes(), UITableViewRowAnimationNone);
}
