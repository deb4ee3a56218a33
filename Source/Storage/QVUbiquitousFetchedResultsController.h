#pragma once

#include <memory>
#include <optional>
#include <string>

#include "CoreData/NSFetchedResultsController.h"
#include "Foundation/NSNotification.h"
#include "Foundation/NSOperationQueue.h"

// A fetched results controller that starts over whenever the stores of its context's coordinator
// change (a data provider swapping its local store for the ubiquitous one): it resets the context and
// fetches again. The refetch runs on the operation queue that was current when the controller was made
// (the main queue on the main thread): at once when the change is reported there, otherwise queued
// there without making the reporting thread wait, since that thread may hold the coordinator's lock
// while the queue's thread waits for it.
class QVUbiquitousFetchedResultsController : public NSFetchedResultsController {
public:
    QVUbiquitousFetchedResultsController(NSFetchRequestRef request, NSManagedObjectContextRef context,
                                         std::optional<std::string> sectionNameKeyPath, std::optional<std::string> cacheName);
    ~QVUbiquitousFetchedResultsController() override;

    // Null when made outside any operation queue (then refetches run on the main queue).
    const std::shared_ptr<NSOperationQueue>& queue() const { return queue_; }

    void coordinatorWillRemoveStore(const NSNotification& notification);
    // How many store changes made it fetch again.
    uint64_t storeChangeRefetchCount() const { return storeChangeRefetches_; }

private:
    void refetchAfterStoreChange();

    std::shared_ptr<NSOperationQueue> queue_;
    // Queued refetches hold it weakly, so one that runs after the controller went does nothing.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    uint64_t storeChangeRefetches_ = 0;
};
