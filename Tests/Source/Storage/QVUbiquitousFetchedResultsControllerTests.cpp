/*
 * Checks that a fetched results controller fetches again when the stores of its context's
 * coordinator change. The fixture builds one model, coordinator and context, and fills store files
 * through separate coordinators before attaching them. A change made on the main thread is handled
 * before the call returns, whereas one reported from another thread is queued for the main queue
 * and takes effect once the main loop runs.
 */
#include <gtest/gtest.h>

#include <thread>

#include "CoreData/NSSQLiteStore.h"
#include "Foundation/NSNotificationCenter.h"
#include "Storage/QVUbiquitousFetchedResultsController.h"
#include "Support/RunLoopTestSupport.h"
#include "Support/TemporaryDirectory.h"

namespace {

class UbiquitousResults : public TemporaryDirectoryTest {
protected:
    void SetUp() override {
        model_ = std::make_shared<NSManagedObjectModel>(std::vector<NSEntityDescriptionRef>{std::make_shared<NSEntityDescription>(
            "Note", std::vector<NSAttributeDescription>{NSAttributeDescription::attribute("text", NSStringAttributeType)})});
        coordinator_ = std::make_shared<NSPersistentStoreCoordinator>(model_);
        context_ = std::make_shared<NSManagedObjectContext>();
        context_->setPersistentStoreCoordinator(coordinator_);
    }
    // A store file holding the notes, written through a coordinator of its own, then added to ours.
    NSPersistentStoreRef storeWithNotes(const std::string& file, std::initializer_list<const char*> texts) {
        {
            // The notes go to disk through this writer, which is released before the file is
            // attached to the shared coordinator. The fixture's context never sees the inserts, so
            // a controller can only get the notes by fetching.
            auto writerCoordinator = std::make_shared<NSPersistentStoreCoordinator>(model_);
            EXPECT_NE(writerCoordinator->addPersistentStoreWithType_configuration_URL_options_error(NSSQLiteStoreType, "", pathFor(file), {},
                                                                                                   nullptr),
                      nullptr);
            auto writer = std::make_shared<NSManagedObjectContext>();
            writer->setPersistentStoreCoordinator(writerCoordinator);
            for (const char* text : texts) writer->insertNewObjectForEntityForName("Note")->setValue_forKey(text, "text");
            EXPECT_TRUE(writer->save(nullptr));
        }
        auto store = coordinator_->addPersistentStoreWithType_configuration_URL_options_error(NSSQLiteStoreType, "", pathFor(file), {}, nullptr);
        EXPECT_NE(store, nullptr);
        return store;
    }
    // Keeps the controller's order, so comparing several texts needs a request with a sort
    // descriptor.
    std::vector<std::string> texts(const NSFetchedResultsController& controller) {
        std::vector<std::string> result;
        for (const auto& note : controller.fetchedObjects()) result.push_back(note->valueForKey("text").stringValue());
        return result;
    }

    NSManagedObjectModelRef model_;
    NSPersistentStoreCoordinatorRef coordinator_;
    NSManagedObjectContextRef context_;
};

}  // namespace

TEST_F(UbiquitousResults, AStoreSwapOnItsQueueRefetchesFromTheNewStore) {
    auto local = storeWithNotes("local.sqlite", {"a"});
    auto request = std::make_shared<NSFetchRequest>("Note");
    request->setSortDescriptors({NSSortDescriptor::sortDescriptorWithKey_ascending("text", true)});
    QVUbiquitousFetchedResultsController controller(request, context_, std::nullopt, std::nullopt);
    // The test runs on the main thread, which is this queue's thread, so the counts below can be
    // checked without running the main loop.
    EXPECT_EQ(controller.queue(), NSOperationQueue::mainQueue());
    ASSERT_TRUE(controller.performFetch(nullptr));
    EXPECT_EQ(texts(controller), std::vector<std::string>{"a"});

    // Another coordinator's change is not ours.
    auto other = std::make_shared<NSPersistentStoreCoordinator>(model_);
    other->addPersistentStoreWithType_configuration_URL_options_error(NSSQLiteStoreType, "", pathFor("other.sqlite"), {}, nullptr);
    EXPECT_EQ(controller.storeChangeRefetchCount(), 0u);

    ASSERT_TRUE(coordinator_->removePersistentStore_error(local, nullptr));
    storeWithNotes("cloud.sqlite", {"b", "c"});
    // A lower bound, because one swap may be reported more than once; the removal and the addition
    // account for at least one refetch each.
    EXPECT_GE(controller.storeChangeRefetchCount(), 2u);  // the removal and the addition
    EXPECT_EQ(texts(controller), (std::vector<std::string>{"b", "c"}));
}

TEST_F(UbiquitousResults, AChangeReportedOnAnotherThreadIsQueuedWithoutWaiting) {
    storeWithNotes("local.sqlite", {"a"});
    QVUbiquitousFetchedResultsController controller(std::make_shared<NSFetchRequest>("Note"), context_, std::nullopt, std::nullopt);
    ASSERT_TRUE(controller.performFetch(nullptr));
    // The main thread is not running its queue while the other thread reports: a controller that
    // waited for its refetch would hang here.
    std::thread reporter([this] {
        // The coordinator is passed as the object because the controller ignores changes of other
        // coordinators. Its stores have not really changed, so the refetch gives "a" again.
        NSNotificationCenter::defaultCenter()->postNotificationName_object(NSPersistentStoreCoordinatorStoresDidChangeNotification, coordinator_);
    });
    reporter.join();
    // Still 0 after the join, since the refetch waits in the main queue; running the loop then
    // brings the count to exactly 1.
    EXPECT_EQ(controller.storeChangeRefetchCount(), 0u);
    ASSERT_TRUE(runMainLoopUntil([&] { return controller.storeChangeRefetchCount() == 1; }));
    EXPECT_EQ(texts(controller), std::vector<std::string>{"a"});
}
