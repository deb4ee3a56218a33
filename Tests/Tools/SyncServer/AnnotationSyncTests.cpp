#include <gtest/gtest.h>

#include <memory>

#include "Annotations/AEAnnotationCloudSyncState.h"
#include "Annotations/AEAnnotationSyncRunner.h"
#include "CloudSync/QVCloudSyncTransaction.h"
#include "Support/FailingFileCalls.h"
#include "SyncTestSupport.h"

namespace {

// One machine's side: an annotation store, its sync bookkeeping and a processor over both.
struct Machine {
    std::shared_ptr<AEAnnotationProvider> provider;
    std::shared_ptr<AEAnnotationCloudSyncState> state;
    std::shared_ptr<AEAnnotationCloudSyncProcessor> processor;

    AEAnnotationRef add(const std::string& asset, const std::string& uuid, const std::string& note) {
        auto context = provider->newManagedObjectContext();
        auto a = AEAnnotation::insertAnnotationWithAssetID_creatorIdentifier_annotationUuid_intoManagedObjectContext(
            asset, kAEAnnotationCreatorIdenfitier_RodudI, uuid, context);
        a->setAnnotationNote(note);
        EXPECT_TRUE(provider->saveManagedObjectContext(context));
        return a;
    }
    // The annotation's note changed, dated `seconds` from now (merges compare whole seconds: edits
    // are dated apart from the first writes).
    void edit(const std::string& asset, const std::string& uuid, const std::string& note, double seconds) {
        auto context = provider->newManagedObjectContext();
        auto a = AEAnnotation::annotationWithUUID_assetID_inManagedObjectContext(uuid, asset, context);
        ASSERT_TRUE(a);
        a->setAnnotationNote(note);
        a->setAnnotationModificationDate(NSDate::dateWithTimeIntervalSinceNow(seconds));
        ASSERT_TRUE(provider->saveManagedObjectContext(context));
    }
    std::optional<std::string> note(const std::string& asset, const std::string& uuid) {
        auto a = AEAnnotation::annotationWithUUID_assetID_inManagedObjectContext(uuid, asset, provider->newManagedObjectContext());
        return a ? a->annotationNote() : std::nullopt;
    }
};

class AnnotationSync : public SyncServerTest {
protected:
    void SetUp() override {
        SyncServerTest::SetUp();
        if (HasFatalFailure()) return;
        signIn(addAccount("alice"));
    }

    Machine machine(const std::string& name) {
        Machine m;
        m.provider = std::make_shared<AEAnnotationProvider>(AEAnnotationProvider::storePathInDirectory(directory_.pathFor(name)));
        EXPECT_TRUE(m.provider->loadCoreData());
        m.state = std::make_shared<AEAnnotationCloudSyncState>(directory_.pathFor(name + "/sync-state.plist"), m.provider);
        m.processor = AEAnnotationCloudSyncProcessor::initWithDataSource(m.state);
        m.processor->setAnnotationProvider(m.provider);
        return m;
    }

    // One round (get, then set) through the server; false on a reported failure or a time-out.
    bool sync(Machine& m) {
        auto controller = makeController("com.kestrum.annotations");
        controller->authenticationController()->setShouldAuthenticate(true);
        auto runner = std::make_shared<AEAnnotationSyncRunner>(controller, m.processor);
        std::optional<bool> result;
        runner->run([&](bool success, const std::vector<QVCloudSyncError>&) { result = success; });
        return runMainLoopUntil([&] { return result.has_value(); }, 20) && *result;
    }
    // A set transaction alone, so the version this machine holds may be stale. `failures` receives
    // the transaction's failures.
    bool setOnly(Machine& m, std::vector<QVCloudSyncError>* failures = nullptr) {
        auto controller = makeController("com.kestrum.annotations");
        controller->authenticationController()->setShouldAuthenticate(true);
        auto delegate = std::make_shared<RecordingSyncDelegate>();
        controller->setDelegate(delegate);
        auto t = QVCloudSyncTransaction::initWithType_domain_URL_keys(QVCloudSyncTransactionTypeSet, controller->defaultDomain(),
                                                                    controller->defaultSetURL(), std::nullopt);
        t->setProcessor(m.processor);
        controller->scheduleTransaction(t);
        const bool ended = runMainLoopUntil([&] { return delegate->finished > 0 || !delegate->failures.empty(); }, 20);
        if (failures) *failures = delegate->failures;
        return ended && delegate->failures.empty();
    }
};

TEST_F(AnnotationSync, TwoStoresExchangeAnnotationsThroughTheServer) {
    Machine a = machine("a"), b = machine("b");
    a.add("book-1", "from-a", "written on A");
    ASSERT_TRUE(sync(a));
    b.add("book-1", "from-b", "written on B");
    ASSERT_TRUE(sync(b));
    EXPECT_EQ(b.note("book-1", "from-a"), "written on A");
    ASSERT_TRUE(sync(a));
    EXPECT_EQ(a.note("book-1", "from-b"), "written on B");

    // A stale write: B changes its note and sends without reading first; the server's newer value
    // (A's edit) is merged with the mismatch flag and B's write goes once more.
    a.edit("book-1", "from-a", "edited on A", 5);
    ASSERT_TRUE(sync(a));
    b.edit("book-1", "from-b", "edited on B", 10);
    ASSERT_TRUE(setOnly(b));
    EXPECT_EQ(b.note("book-1", "from-a"), "edited on A");
    ASSERT_TRUE(sync(a));
    EXPECT_EQ(a.note("book-1", "from-b"), "edited on B");
}

// A set whose store could not be read fails with the reason and sends nothing: neither the changed
// book taken for an unchanged one nor an empty list for it, which would take its annotations off the
// server. Once the store reads again, the change goes.
TEST_F(AnnotationSync, ASetWhoseStoreCouldNotBeReadFailsAndSendsNothing) {
    Machine a = machine("a"), b = machine("b");
    a.add("book-1", "from-a", "written on A");
    ASSERT_TRUE(sync(a));
    a.edit("book-1", "from-a", "edited on A", 5);
    {
        // A's store is read through a connection opened anew: every read of its files fails.
        Machine reopened = machine("a");
        const std::string store = reopened.provider->storePath();
        FailingFileCalls failing([&](FileCall call, const std::string& file) { return call == FileCall::Read && file.starts_with(store) ? EIO : 0; });
        std::vector<QVCloudSyncError> failures;
        EXPECT_FALSE(setOnly(reopened, &failures));
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures.front().code, QVCloudSyncErrorLocalReadFailed);
        EXPECT_NE(failures.front().localizedDescription().find("disk I/O error"), std::string::npos) << failures.front().localizedDescription();
    }
    b.state->setExtraAssetIDs({"book-1"});
    ASSERT_TRUE(sync(b));
    EXPECT_EQ(b.note("book-1", "from-a"), "written on A");
    ASSERT_TRUE(sync(a));
    ASSERT_TRUE(sync(b));
    EXPECT_EQ(b.note("book-1", "from-a"), "edited on A");
}

TEST_F(AnnotationSync, AServerEntryForAnotherAssetStaysOut) {
    Machine a = machine("a"), b = machine("b");
    // A writes, under book-1's key, an entry that claims to belong to book-2.
    a.add("book-1", "x", "moved?");
    auto context = a.provider->newManagedObjectContext();
    auto h = AEAnnotation::annotationWithUUID_assetID_inManagedObjectContext("x", "book-1", context);
    h->setAnnotationAssetID("book-2");
    ASSERT_TRUE(a.provider->saveManagedObjectContext(context));
    a.state->setExtraAssetIDs({"book-1"});
    b.add("book-2", "x", "mine");
    b.state->setExtraAssetIDs({"book-1"});
    // A's store now holds the entry under book-2: send book-1's key with it by hand.
    AEAnnotationCloudSyncNode node;
    node.setArrayValue({Value(h->dictionaryRepresentation())});
    std::optional<bool> merged;
    b.processor->transaction_mergeData_forKey_version_mismatch_finishedBlock(nullptr, node.value(), "M-06132010-2-book-1", Value("2"), false,
                                                                             [&](bool r) { merged = r; });
    ASSERT_TRUE(merged.has_value());
    EXPECT_EQ(b.note("book-2", "x"), "mine");
    EXPECT_TRUE(AEAnnotation::annotationsForAssetID_includingDeleted_inManagedObjectContext("book-1", true, b.provider->newManagedObjectContext())
                    .empty());
}

}  // namespace
