/*
 * Drives a data provider that starts on a local store and later moves to a ubiquitous one, copying
 * the notes across. The fixture puts containers and defaults under test control, and a small
 * subclass supplies the model name and the copying step. Loads are started on the ubiquity queue
 * while the test keeps the main loop running, because a store swap needs the main thread; atomic
 * counters carry results between the two. The tests cover metadata kept with the store, matching
 * of local and remote identities, an immediate switch, a switch that waits for baseline archives,
 * and a temporary bring-up store.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "CoreData/NSSQLiteStore.h"
#include "Foundation/NSException.h"
#include "Foundation/NSFileManager.h"
#include "Foundation/NSNotificationCenter.h"
#include "Foundation/NSUbiquitySettings.h"
#include "Foundation/NSUserDefaults.h"
#include "Storage/NSManagedObjectContext+QVUbiquitouDataProvider.h"
#include "Storage/QVUbiquitousDataProvider.h"
#include "Support/RunLoopTestSupport.h"
#include "Support/TemporaryDirectory.h"

using NSManagedObjectContext_QVUbiquitouDataProvider::kAECoreDataNotificationKey;
using NSManagedObjectContext_QVUbiquitouDataProvider::kQVUbiquitousDataProviderDidUpdateDataNotification;

namespace {

constexpr char kModelName[] = "UbiquitousProviderNotes";

// A provider of notes that copies every note when the stores are switched.
class NotesProvider : public QVUbiquitousDataProvider {
public:
    using QVUbiquitousDataProvider::QVUbiquitousDataProvider;
    std::string managedObjectModelName() const override { return kModelName; }
    // Works through two short-lived contexts, one for each coordinator. A failed fetch counts as
    // no notes, and nothing reaches the destination until the save at the end, so leaving that out
    // would switch to a store without the local notes.
    void migrateFromPersistentStoreCoordinator_toPersistentStoreCoordinator(const NSPersistentStoreCoordinatorRef& source,
                                                                           const NSPersistentStoreCoordinatorRef& destination) override {
        ++migrations;
        auto from = std::make_shared<NSManagedObjectContext>(), to = std::make_shared<NSManagedObjectContext>();
        from->setPersistentStoreCoordinator(source);
        to->setPersistentStoreCoordinator(destination);
        NSFetchRequest request("Note");
        for (const auto& note : from->executeFetchRequest_error(request, nullptr).value_or(std::vector<NSManagedObjectRef>{}))
            to->insertNewObjectForEntityForName("Note")->setValue_forKey(note->valueForKey("text"), "text");
        to->save(nullptr);
    }
    // Atomic, so that a switch may raise it on one thread while the test reads it on another.
    std::atomic<int> migrations{0};
};

class UbiquitousProvider : public TemporaryDirectoryTest {
protected:
    void SetUp() override {
        // Registered under the same name that NotesProvider returns, which is how the provider can
        // find this model without a model file.
        NSManagedObjectModel::registerModel(kModelName, [] {
            return std::make_shared<NSManagedObjectModel>(std::vector<NSEntityDescriptionRef>{std::make_shared<NSEntityDescription>(
                "Note", std::vector<NSAttributeDescription>{NSAttributeDescription::attribute("text", NSStringAttributeType)})});
        });
        // Defaults are reset here and again in TearDown, so values kept by one test do not reach
        // the next.
        NSUserDefaults::resetStandardUserDefaults();
        ASSERT_TRUE(NSUbiquitySettings::setUbiquityContainerRoot(pathFor("containers")));
    }
    void TearDown() override {
        NSUbiquitySettings::reloadFromEnvironment();
        NSUserDefaults::resetStandardUserDefaults();
    }

    // Only names the local store and attaches nothing, which the metadata test relies on when it
    // first writes with no store present.
    static std::shared_ptr<NotesProvider> provider() {
        auto p = std::make_shared<NotesProvider>(true);
        p->localPersistentStoreLoader()->setStoreName("Notes");
        return p;
    }
    // Both loaders use the store name "Notes"; the identifier "cloud" is what keeps their files
    // apart. The name is set before anyone asks for the store URL, since a loader keeps the URL it
    // first computed. The store identifier becomes the container folder, with dots turned into
    // tildes, and the content name becomes the last folder of the baseline path.
    static void addUbiquityLoader(NotesProvider& p) {
        auto loader = std::make_shared<QVUbiquitousPersistentStoreLoader>(std::string("cloud"));
        loader->setStoreName("Notes");
        loader->setIsUbiquitous(true);
        loader->setUbiquitousStoreIdentifier("com.kestrum.notes");
        loader->setUbiquitousContentName("notes");
        p.setUbiquityPersistentStoreLoader(loader);
    }
    // Saves through the provider instead of calling save on the context, because pending metadata
    // is written along with such a save.
    static void addNote(QVUbiquitousDataProvider& p, const std::string& text) {
        auto context = p.newManagedObjectContext();
        context->insertNewObjectForEntityForName("Note")->setValue_forKey(text, "text");
        ASSERT_TRUE(p.saveManagedObjectContext(*context));
    }
    // A new context for each count makes the answer come from the store attached now, not from
    // objects an earlier context still holds.
    static size_t noteCount(QVUbiquitousDataProvider& p) {
        return p.newManagedObjectContext()->countForFetchRequest_error(NSFetchRequest("Note"), nullptr);
    }
    // Runs the ubiquity load on its queue; answers once the preflight has answered.
    static void startUbiquityLoad(const std::shared_ptr<NotesProvider>& p, std::atomic<int>& completions) {
        // The block shares ownership of the provider but refers to the counter, so the counter has
        // to outlive a completion that may come much later.
        dispatch_async(QVUbiquitousDataProvider::ubiquityQueue(),
                       [p, &completions] { p->loadUbiquityPersistentStoreWithCompletionBlock([&completions] { ++completions; }); });
    }
    // Waits until the ubiquity queue has run everything queued so far (the main loop keeps running,
    // since a store swap waits for the main thread).
    static void drainUbiquityQueue() {
        std::atomic<bool> drained{false};
        // Covers only blocks that were queued before this one; a block that a retry timer queues
        // later needs its own wait.
        dispatch_async(QVUbiquitousDataProvider::ubiquityQueue(), [&drained] { drained = true; });
        ASSERT_TRUE(runMainLoopUntil([&] { return drained.load(); }));
    }
};

}  // namespace

TEST_F(UbiquitousProvider, InitializersAndTheAbstractModelNameRaise) {
    EXPECT_THROW(QVUbiquitousDataProvider(), NSException);
    // The base class can be built with the flag, and its local loader exists from the start; only
    // asking it for a model name raises.
    auto base = std::make_shared<QVUbiquitousDataProvider>(true);
    EXPECT_THROW(base->managedObjectModelName(), NSException);
    EXPECT_FALSE(base->isUbiquityEnabled());
    EXPECT_EQ(base->localPersistentStoreLoader()->identifier(), "local");
}

TEST_F(UbiquitousProvider, MetadataAndGenerationsReachTheStoreWithASaveOfItsOwnCoordinator) {
    auto p = provider();
    // No store yet: nothing is read or kept.
    p->setMetadataObject_forKey("kept?", "key");
    EXPECT_TRUE(p->metadataObjectForKey("key").isNull());

    p->loadCoreData();
    EXPECT_TRUE(p->isReady());
    EXPECT_EQ(p->currentPersistentStoreType(), QVUbiquitousPersistentStoreTypeLocal);
    // A key that was never set reads as 0, so the first increment gives 1.
    EXPECT_EQ(p->generationValue("gen"), 0u);
    p->incrementGeneration("gen");
    EXPECT_EQ(p->generationValue("gen"), 1u);
    // 0xFFFFFFFF plus 1 is 0x100000000, which needs 33 bits: a generation cut to 32 bits would
    // read 0 here.
    p->setGenerationValue_forKey(0xFFFFFFFFull, "carry");
    p->incrementGeneration("carry");
    EXPECT_EQ(p->generationValue("carry"), 0x100000000ull);
    // The increment ends exactly at the largest unsigned 64-bit value, which a signed 64-bit
    // number cannot hold. The same value is checked again after reopening, so storage has to keep
    // the full range too.
    p->setGenerationValue_forKey(UINT64_MAX - 1, "big");
    p->incrementGeneration("big");
    EXPECT_EQ(p->generationValue("big"), UINT64_MAX);
    p->setMetadataObject_forKey("value", "name");
    // Setting null takes the earlier value away, and the key then reads like one that was never
    // set.
    p->setMetadataObject_forKey(Value(), "name");
    EXPECT_TRUE(p->metadataObjectForKey("name").isNull());

    // A context of another coordinator saves, and the metadata stays pending.
    auto other = std::make_shared<NSPersistentStoreCoordinator>(p->managedObjectModel());
    ASSERT_TRUE(other->addPersistentStoreWithType_configuration_URL_options_error(NSSQLiteStoreType, "", pathFor("other.sqlite"), {}, nullptr));
    auto foreign = std::make_shared<NSManagedObjectContext>();
    foreign->setPersistentStoreCoordinator(other);
    foreign->insertNewObjectForEntityForName("Note");
    EXPECT_TRUE(p->saveManagedObjectContext(*foreign));
    // The save returned true and yet the flag raised by the metadata calls is still up, so a
    // successful save does not by itself mean that the metadata was written.
    EXPECT_TRUE(p->isMetadataDictionaryDirty());

    addNote(*p, "one");
    EXPECT_FALSE(p->isMetadataDictionaryDirty());
    // The path is fetched first because the next line gives up the provider. From there on, values
    // come from the file and not from a live object.
    const std::string storePath = p->localPersistentStoreLoader()->storeURL()->path();
    p.reset();

    const auto stored = NSPersistentStoreCoordinator::metadataForPersistentStoreOfType_URL_error(NSSQLiteStoreType, storePath, nullptr);
    ASSERT_TRUE(stored);
    // The provider's keys sit in a dictionary of their own, nested under kMetadataKey in the
    // store's metadata.
    EXPECT_EQ((*stored)[QVUbiquitousDataProvider::kMetadataKey]["carry"].unsignedValue(), 0x100000000ull);
    auto reopened = provider();
    reopened->loadCoreData();
    EXPECT_EQ(reopened->generationValue("gen"), 1u);
    EXPECT_EQ(reopened->generationValue("big"), UINT64_MAX);
    // Only "one" is counted; the note of the foreign context went to other.sqlite.
    EXPECT_EQ(noteCount(*reopened), 1u);
}

TEST_F(UbiquitousProvider, IdentitiesAreValidWhenBothAreMissingOrEqual) {
    auto p = provider();
    addUbiquityLoader(*p);
    EXPECT_EQ(p->ubiquityUUIDUserDefaultsKey(), std::string(kModelName) + "_UUID");
    EXPECT_EQ(p->ubiquityUUIDFileName(), std::string("(null)_") + kModelName);
    // The file lies in the container of the ubiquity loader, so the loader must be set before this
    // URL is asked for.
    EXPECT_EQ(p->ubiquityUUIDFileURL()->path(),
              pathFor("containers/com~kestrum~notes/ApplicationData/(null)_") + kModelName + ".uuid");

    EXPECT_TRUE(p->isUbiquityUUIDValid());
    p->setLocalUbiquityUUID("A");
    EXPECT_FALSE(p->isUbiquityUUIDValid());  // only the local one
    p->setRemoteUbiquityUUID("B");
    EXPECT_FALSE(p->isUbiquityUUIDValid());  // they differ
    p->generateUbiquityUUID();               // the remote one wins
    EXPECT_EQ(p->localUbiquityUUID(), std::optional<std::string>("B"));
    EXPECT_TRUE(p->isUbiquityUUIDValid());

    // This is the provider's own reset, not that of the shared pointer: the object lives on and
    // both identities are gone.
    p->reset();
    EXPECT_FALSE(p->remoteUbiquityUUID());
    EXPECT_FALSE(p->localUbiquityUUID());
    p->generateUbiquityUUID();  // no remote identity: one new UUID in both places
    ASSERT_TRUE(p->remoteUbiquityUUID());
    // The text form of a UUID has 32 hexadecimal digits and 4 hyphens, 36 characters in all.
    EXPECT_EQ(p->remoteUbiquityUUID()->size(), 36u);
    EXPECT_EQ(p->remoteUbiquityUUID(), p->localUbiquityUUID());
}

TEST_F(UbiquitousProvider, AUbiquitousStoreOnThisMachineIsSwitchedToAtOnceWithTheLocalObjects) {
    auto p = provider();
    addUbiquityLoader(*p);
    p->setUbiquityEnabled(true);
    EXPECT_TRUE(p->isUbiquityEnabled());
    addNote(*p, "local note");
    // The ubiquitous store exists already: no baseline to wait for.
    {
        // A separate coordinator creates the store file and is released at the end of the block,
        // so the store is on disk while the provider is still on its local one.
        auto psc = std::make_shared<NSPersistentStoreCoordinator>(p->managedObjectModel());
        p->ubiquityPersistentStoreLoader()->addPersistentStoreToPersistentStoreCoordinator_includeUbiquitousOptions(psc, true);
    }
    int changes = 0, updates = 0;
    auto center = NSNotificationCenter::defaultCenter();
    // Passing the provider as the object limits both observers to notifications it posts itself.
    center->addObserver_selector_name_object(this, [&](const NSNotification&) { ++changes; },
                                             kQVUbiquitousDataProviderDidChangePersistentStoreNotification, p.get());
    // The import's user info is expected nested under the key. Since n runs from 1 to 3, an update
    // counts once whichever import it carries, while a value of 0 would not count.
    center->addObserver_selector_name_object(this, [&](const NSNotification& n) { updates += n.userInfo()[kAECoreDataNotificationKey]["n"].integerValue() > 0; },
                                             kQVUbiquitousDataProviderDidUpdateDataNotification, p.get());

    std::atomic<int> completions{0};
    startUbiquityLoad(p, completions);
    // The completion comes after the switch, so the checks below need no further waiting.
    ASSERT_TRUE(runMainLoopUntil([&] { return completions.load() == 1; }));
    EXPECT_EQ(p->currentPersistentStoreType(), QVUbiquitousPersistentStoreTypeUbiquity);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(p->migrations.load(), 1);  // the local store's notes come over once
    // The ubiquitous store was created empty, so this one note is the migrated local note.
    EXPECT_EQ(noteCount(*p), 1u);
    EXPECT_EQ(p->currentPersistentStore()->URLPath(), p->ubiquityPersistentStoreLoader()->storeURL()->path());

    // Loading again completes at once; a burst of imports reaches observers once.
    startUbiquityLoad(p, completions);
    drainUbiquityQueue();
    EXPECT_EQ(completions.load(), 2);
    // The three imports are posted back to back without running the main loop in between, which
    // lets them merge into one pending update.
    for (int i = 1; i <= 3; ++i)
        center->postNotificationName_object_userInfo(NSPersistentStoreDidImportUbiquitousContentChangesNotification,
                                                     p->persistentStoreCoordinator(), Value::dictionary({{"n", i}}));
    std::atomic<bool> marker{false};
    // The marker joins the main queue behind whatever the imports put there, so that work has run
    // once the marker is set. Waiting for updates to reach 1 instead would miss a second or third
    // update arriving later.
    dispatch_async(dispatch_get_main_queue(), [&marker] { marker = true; });
    ASSERT_TRUE(runMainLoopUntil([&] { return marker.load(); }));
    EXPECT_EQ(updates, 1);
    // The observer blocks refer to local counters, so they must go before the test returns. Both
    // were added with this as the observer, and one call removes them.
    center->removeObserver(this);
}

TEST_F(UbiquitousProvider, TheSwitchWaitsForTheBaselineAndRunsOnce) {
    auto p = provider();
    addUbiquityLoader(*p);
    // A short interval keeps the wait for the retries below brief.
    p->setUbiquitousStoreRetryInterval(0.02);
    p->loadCoreData();
    std::atomic<int> completions{0};

    // No baseline folder yet: no switch, no completion, no retry.
    startUbiquityLoad(p, completions);
    drainUbiquityQueue();
    EXPECT_EQ(completions.load(), 0);
    EXPECT_EQ(p->currentPersistentStoreType(), QVUbiquitousPersistentStoreTypeLocal);
    EXPECT_FALSE(p->hasUbiquitousStoreRetryTimer());

    // A folder without archives yet: the timer retries until two archives are there, then one switch.
    const std::string baseline = pathFor("containers/com~kestrum~notes/.baseline/notes");
    // The path combines the container folder with the content name "notes", both set by
    // addUbiquityLoader.
    ASSERT_TRUE(NSFileManager::defaultManager()->createDirectoryAtPath_withIntermediateDirectories_attributes_error(baseline, true, Value()));
    startUbiquityLoad(p, completions);
    drainUbiquityQueue();
    EXPECT_TRUE(p->hasUbiquitousStoreRetryTimer());
    EXPECT_EQ(completions.load(), 0);
    for (const char* name : {"a.zip", "b.zip"})
        ASSERT_TRUE(NSFileManager::defaultManager()->createFileAtPath_contents_attributes(baseline + "/" + name, Value::Data{'P', 'K'}));
    ASSERT_TRUE(runMainLoopUntil([&] { return completions.load() == 1; }));
    // Gives a late retry the chance to show itself. Two loads were started, yet the count stays at
    // 1: the attempt made without a baseline folder never completes.
    drainUbiquityQueue();
    EXPECT_EQ(completions.load(), 1);
    EXPECT_EQ(p->currentPersistentStoreType(), QVUbiquitousPersistentStoreTypeUbiquity);
    EXPECT_FALSE(p->hasUbiquitousStoreRetryTimer());
}

TEST_F(UbiquitousProvider, ABringUpStoreIsAttachedOnlyBeforeAnyOther) {
    auto p = provider();
    auto bringUp = std::make_shared<QVUbiquitousPersistentStoreLoader>(NSURL::fileURLWithPath(pathFor("bringup.sqlite")));
    p->setBringUpPersistentStoreLoader(bringUp);
    // The order matters: the coordinator is built from the model, and the store is attached to the
    // coordinator.
    p->loadManagedObjectModel();
    p->loadPersistentStoreCoordinator();
    p->loadBringUpPersistentStore();
    EXPECT_EQ(p->currentPersistentStoreType(), QVUbiquitousPersistentStoreTypeBringUp);
    // A bring-up store can be current without making the provider ready, unlike the local store
    // after loadCoreData.
    EXPECT_FALSE(p->isReady());
    EXPECT_EQ(p->currentPersistentStore()->URLPath(), pathFor("bringup.sqlite"));
    p->removePersistentStores();
    EXPECT_EQ(p->currentPersistentStore(), nullptr);
    // Removing the stores leaves the coordinator in place, so it can still be asked for its list.
    EXPECT_TRUE(p->persistentStoreCoordinator()->persistentStores().empty());
}
