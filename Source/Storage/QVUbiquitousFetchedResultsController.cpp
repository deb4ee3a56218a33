/*
 * Every coordinator's store changes reach this controller, and the handler drops those that don't
 * come from its own context's coordinator. The constructor records the current queue and
 * subscribes; a change that passes the filter ends in refetchAfterStoreChange, run inline or as a
 * block on that queue.
 */
#include "Storage/QVUbiquitousFetchedResultsController.h"

#include "CoreData/NSPersistentStoreCoordinator.h"
#include "Foundation/NSNotificationCenter.h"
#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(QVUbiquitousFetchedResultsController, NSFetchedResultsController);

QVUbiquitousFetchedResultsController::QVUbiquitousFetchedResultsController(NSFetchRequestRef request, NSManagedObjectContextRef context,
                                                                           std::optional<std::string> sectionNameKeyPath,
                                                                           std::optional<std::string> cacheName)
    : NSFetchedResultsController(std::move(request), std::move(context), std::move(sectionNameKeyPath), std::move(cacheName)),
      queue_(NSOperationQueue::currentQueue()) {
    NSNotificationCenter::defaultCenter()->addObserver_selector_name_object(
        this, [this](const NSNotification& notification) { coordinatorWillRemoveStore(notification); },
        NSPersistentStoreCoordinatorStoresDidChangeNotification, nullptr);
}

QVUbiquitousFetchedResultsController::~QVUbiquitousFetchedResultsController() {
    NSNotificationCenter::defaultCenter()->removeObserver(this);
}

void QVUbiquitousFetchedResultsController::coordinatorWillRemoveStore(const NSNotification& notification) {
    const auto& context = managedObjectContext();
    // The subscription names no sender, so this pointer comparison is what keeps another stack's
    // swap from resetting this context.
    if (!context || !notification.object() || notification.object().get() != context->persistentStoreCoordinator().get()) return;
    if (NSOperationQueue::currentQueue() == queue_) {
        refetchAfterStoreChange();
        return;
    }
    const auto target = queue_ ? queue_ : NSOperationQueue::mainQueue();
    std::weak_ptr<int> alive = alive_;
    target->addOperationWithBlock([this, alive] {
        if (alive.lock()) refetchAfterStoreChange();
    });
}

void QVUbiquitousFetchedResultsController::refetchAfterStoreChange() {
    // The reset comes before the fetch so that objects registered from the detached store are not
    // handed back as results. It also discards the context's unsaved changes.
    managedObjectContext()->reset();
    performFetch(nullptr);
    ++storeChangeRefetches_;
}
