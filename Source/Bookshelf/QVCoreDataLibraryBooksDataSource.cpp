/*
 * Serves library items out of a fetched-results controller that is created lazily from the
 * context, the entity name and the delegate's answers. fetchedResultsController() is the call that
 * brings it into being; until then the readers report nothing: zero counts, empty lists, nullptr
 * or nullopt. reloadData refreshes an existing controller and replaces it when the section key
 * path differs. Changes the controller reports come back through the controller callbacks and are
 * passed to the delegate, each behind a check that the delegate takes that callback.
 */
#include "Bookshelf/QVCoreDataLibraryBooksDataSource.h"

#include "Foundation/NSLog.h"

QVCoreDataLibraryBooksDataSource::~QVCoreDataLibraryBooksDataSource() { releaseFetchedResultsController(); }

NSFetchedResultsControllerRef QVCoreDataLibraryBooksDataSource::fetchedResultsController() {
    if (!moc_) {
        releaseFetchedResultsController();
        return nullptr;
    }
    // An empty entity name makes both calls return early, so the result is nullptr and the next
    // call tries again. Building alone gives no results; reloadData does the first fetch.
    if (!fetchedResultsController_) {
        initializeFetchedResultsController();
        reloadData();
    }
    return fetchedResultsController_;
}

void QVCoreDataLibraryBooksDataSource::initializeFetchedResultsController() {
    if (!moc_ || entityName_.empty()) return;
    auto d = delegate();
    fetchRequest_ = NSFetchRequest::fetchRequestWithEntityName(entityName_);
    if (d) {
        fetchRequest_->setSortDescriptors(d->sortDescriptorsForDataSource(this));
        fetchRequest_->setPredicate(d->predicateForDataSource(this));
    }
    // The last argument names a cache; passing none lets reloadData change the predicate of this
    // same request later without a cache to delete first.
    fetchedResultsController_ = std::make_shared<NSFetchedResultsController>(
        fetchRequest_, moc_, d ? d->sectionNameKeyPathForDataSource(this) : std::nullopt, std::nullopt);
    // The controller holds its delegate weakly; a data source not owned by a shared_ptr hears nothing.
    if (auto self = std::dynamic_pointer_cast<QVCoreDataLibraryBooksDataSource>(weak_from_this().lock())) {
        fetchedResultsController_->setDelegate(std::static_pointer_cast<NSFetchedResultsControllerDelegate>(self));
    }
}

void QVCoreDataLibraryBooksDataSource::releaseFetchedResultsController() {
    // Callers may still hold the controller handed out by fetchedResultsController(), so it is
    // detached before our reference goes; otherwise it could go on reporting changes here after
    // being replaced.
    if (fetchedResultsController_) fetchedResultsController_->setDelegate(nullptr);
    fetchedResultsController_.reset();
    fetchRequest_.reset();
}

void QVCoreDataLibraryBooksDataSource::reloadData() {
    if (!fetchedResultsController_ || entityName_.empty()) return;
    auto d = delegate();
    const std::optional<std::string> keyPath = d ? d->sectionNameKeyPathForDataSource(this) : std::nullopt;
    // The section key path is fixed when a controller is constructed, so a different one needs a
    // new controller, whereas the predicate and the sort order can be changed on the request in
    // place. Going from no key path to "author", for example, rebuilds.
    if (keyPath != fetchedResultsController_->sectionNameKeyPath()) {
        releaseFetchedResultsController();
        initializeFetchedResultsController();
        // The rebuild gives nothing if the context has been cleared since the old controller was
        // made.
        if (!fetchedResultsController_) return;
    }
    if (d) {
        fetchRequest_->setPredicate(d->predicateForDataSource(this));
        fetchRequest_->setSortDescriptors(d->sortDescriptorsForDataSource(this));
    }
    NSError error;
    if (!fetchedResultsController_->performFetch(&error)) {
        NSLog("Unresolved error %@, %@", error.localizedDescription(), error.userInfo);
    }
}

// Bounds check shared by the section readers: with 3 sections, -1 and 3 give nullptr and 2 gives
// the last one. The pointer leads into the controller's own data, so use it at once and do not
// keep it across a reload. The sign is tested first because a negative index cast to size_t would
// become huge.
const NSFetchedResultsSectionInfo* QVCoreDataLibraryBooksDataSource::section(int64_t index) const {
    if (!fetchedResultsController_ || index < 0) return nullptr;
    const auto& sections = fetchedResultsController_->sections();
    return static_cast<size_t>(index) < sections.size() ? &sections[static_cast<size_t>(index)] : nullptr;
}

int64_t QVCoreDataLibraryBooksDataSource::sectionsCount() const {
    return fetchedResultsController_ ? static_cast<int64_t>(fetchedResultsController_->sections().size()) : 0;
}

std::optional<std::string> QVCoreDataLibraryBooksDataSource::currentSectionNameKeyPath() const {
    return fetchedResultsController_ ? fetchedResultsController_->sectionNameKeyPath() : std::nullopt;
}

int64_t QVCoreDataLibraryBooksDataSource::numberOfObjectsInSection(int64_t index) const {
    const auto* s = section(index);
    return s ? static_cast<int64_t>(s->numberOfObjects()) : 0;
}

std::vector<NSManagedObjectRef> QVCoreDataLibraryBooksDataSource::objectsInSection(int64_t index) const {
    const auto* s = section(index);
    return s ? s->objects : std::vector<NSManagedObjectRef>{};
}

std::optional<std::string> QVCoreDataLibraryBooksDataSource::nameForSection(int64_t index) const {
    const auto* s = section(index);
    return s ? std::optional(s->name) : std::nullopt;
}

std::vector<NSManagedObjectRef> QVCoreDataLibraryBooksDataSource::allObjects() const {
    return fetchedResultsController_ ? fetchedResultsController_->fetchedObjects() : std::vector<NSManagedObjectRef>{};
}

NSManagedObjectRef QVCoreDataLibraryBooksDataSource::objectAtIndexPath(const NSIndexPath& indexPath) const {
    return fetchedResultsController_ ? fetchedResultsController_->objectAtIndexPath(indexPath) : nullptr;
}

std::optional<NSIndexPath> QVCoreDataLibraryBooksDataSource::indexPathForObject(const NSManagedObject* object) const {
    return fetchedResultsController_ && object ? fetchedResultsController_->indexPathForObject(object) : std::nullopt;
}

// Values 1 to 4 pass through unchanged, which relies on both enumerations numbering their changes
// alike; anything else, such as 0 or 5, becomes QVLibraryBooksChangeNone.
int QVCoreDataLibraryBooksDataSource::changeTypeForFetchChangeType(int64_t type) {
    return type >= 1 && type <= 4 ? static_cast<int>(type) : QVLibraryBooksChangeNone;
}

void QVCoreDataLibraryBooksDataSource::controllerWillChangeContent(NSFetchedResultsController*) {
    // The local d keeps the delegate alive for the length of the call, and delegateHas skips a
    // delegate that does not take this callback.
    if (auto d = delegate(); d && delegateHas(QVLibraryBooksDataSourceDelegate::WillChangeContent)) d->dataSourceWillChangeContent(this);
}

void QVCoreDataLibraryBooksDataSource::controller_didChangeObject_atIndexPath_forChangeType_newIndexPath(
    NSFetchedResultsController*, const NSManagedObjectRef& object, const std::optional<NSIndexPath>& indexPath,
    NSFetchedResultsChangeType type, const std::optional<NSIndexPath>& newIndexPath) {
    if (auto d = delegate(); d && delegateHas(QVLibraryBooksDataSourceDelegate::DidChangeObject)) {
        d->dataSource_didChangeObject_atIndexPath_forChangeType_newIndexPath(this, object, indexPath,
                                                                             changeTypeForFetchChangeType(type), newIndexPath);
    }
}

void QVCoreDataLibraryBooksDataSource::controller_didChangeSection_atIndex_forChangeType(NSFetchedResultsController*,
                                                                                        const NSFetchedResultsSectionInfo&,
                                                                                        int64_t sectionIndex,
                                                                                        NSFetchedResultsChangeType type) {
    if (auto d = delegate(); d && delegateHas(QVLibraryBooksDataSourceDelegate::DidChangeSection)) {
        d->dataSource_didChangeSectionAtIndex_forChangeType(this, static_cast<uint32_t>(sectionIndex),
                                                            changeTypeForFetchChangeType(type));
    }
}

void QVCoreDataLibraryBooksDataSource::controllerDidChangeContent(NSFetchedResultsController*) {
    if (auto d = delegate(); d && delegateHas(QVLibraryBooksDataSourceDelegate::DidChangeContent)) d->dataSourceDidChangeContent(this);
}
