#include <gtest/gtest.h>

#include "CoreData/NSFetchRequest.h"
#include "CoreData/NSManagedObjectContext.h"
#include "CoreData/SQLiteConnection.h"
#include "CoreData/NSSQLiteStore.h"
#include "Foundation/NSException.h"
#include "Foundation/NSFileManager.h"
#include "Foundation/NSPathUtilities.h"
#include "Foundation/NSUbiquitySettings.h"
#include "Storage/QVUbiquitousPersistentStoreLoader.h"
#include "Support/FailingFileCalls.h"
#include "Support/TemporaryDirectory.h"

namespace {

class StoreLoader : public TemporaryDirectoryTest {
protected:
    void TearDown() override { NSUbiquitySettings::reloadFromEnvironment(); }

    static NSPersistentStoreCoordinatorRef coordinator() {
        return std::make_shared<NSPersistentStoreCoordinator>(std::make_shared<NSManagedObjectModel>(std::vector<NSEntityDescriptionRef>{
            std::make_shared<NSEntityDescription>("Note", std::vector<NSAttributeDescription>{
                                                              NSAttributeDescription::attribute("text", NSStringAttributeType)})}));
    }
    // A context on a new coordinator to which a loader added the store at `path`.
    static NSManagedObjectContextRef contextOnStoreAt(const std::string& path) {
        QVUbiquitousPersistentStoreLoader loader(NSURL::fileURLWithPath(path));
        auto psc = coordinator();
        EXPECT_NE(loader.addPersistentStoreToPersistentStoreCoordinator_includeUbiquitousOptions(psc, false), nullptr);
        auto context = std::make_shared<NSManagedObjectContext>();
        context->setPersistentStoreCoordinator(psc);
        return context;
    }
    static std::vector<std::string> entries(const std::string& folder) {
        return NSFileManager::defaultManager()->contentsOfDirectoryAtPath_error(folder).value_or(std::vector<std::string>{});
    }
};

}  // namespace

TEST_F(StoreLoader, StoreFilesAndContainersArePlacedByName) {
    EXPECT_THROW(QVUbiquitousPersistentStoreLoader(), NSException);

    const std::string storeFiles = NSApplicationDirectories::documents() + "/storeFiles";
    QVUbiquitousPersistentStoreLoader explicitURL(NSURL::fileURLWithPath(pathFor("export.sqlite")));
    EXPECT_EQ(explicitURL.storeURL()->path(), pathFor("export.sqlite"));
    EXPECT_FALSE(NSFileManager::defaultManager()->fileExistsAtPath(storeFiles));

    QVUbiquitousPersistentStoreLoader local("local");
    EXPECT_EQ(local.storeURL()->path(), storeFiles + "/(null)_local.sqlite");
    QVUbiquitousPersistentStoreLoader named("local");
    named.setStoreName("Notes");
    EXPECT_EQ(named.storeURL()->path(), storeFiles + "/Notes_local.sqlite");
    named.setStoreName("Other");  // the computed URL is kept
    EXPECT_EQ(named.storeURL()->path(), storeFiles + "/Notes_local.sqlite");

    // Containers: none without a store identifier, the device's stand-in folder when not ubiquitous,
    // the account's container (the setting's root here) when ubiquitous.
    named.setUbiquitousContentName("notes");
    EXPECT_EQ(named.ubiquitousContainerURL(), nullptr);
    Value options = named.storeOptionsIncludingUbiquitousOptions(true);
    EXPECT_EQ(options.count(), 2u);
    EXPECT_TRUE(options[NSMigratePersistentStoresAutomaticallyOption].boolValue());
    EXPECT_TRUE(options[NSInferMappingModelAutomaticallyOption].boolValue());

    named.setUbiquitousStoreIdentifier("com.kestrum.notes");
    EXPECT_EQ(named.ubiquitousContainerURL()->path(), "/var/mobile/Media/Books/Ubiquity/Library/Mobile Documents/com~kestrum~notes");
    EXPECT_EQ(named.ubiquitousContainerFileURL()->path(),
              pathFor("data/moviebrowser/Device/Media/Books/Ubiquity/Library/Mobile Documents/com~kestrum~notes"));
    named.setUbiquitousPeerIDOverride("peer");
    options = named.storeOptionsIncludingUbiquitousOptions(true);
    EXPECT_EQ(options[NSPersistentStoreUbiquitousContentNameKey], Value("notes"));
    EXPECT_EQ(options["NSUbiquityPeerIDOverrideKey"], Value("peer"));
    EXPECT_FALSE(options[NSPersistentStoreUbiquitousContentURLKey].isNull());
    EXPECT_EQ(named.storeOptionsIncludingUbiquitousOptions(false).count(), 2u);

    named.setIsUbiquitous(true);
    NSUbiquitySettings::setAccount("");
    ASSERT_TRUE(NSUbiquitySettings::setUbiquityContainerRoot(""));
    EXPECT_EQ(named.ubiquitousContainerURL(), nullptr);  // signed out, no setting: no cloud
    ASSERT_TRUE(NSUbiquitySettings::setUbiquityContainerRoot(pathFor("containers")));
    ASSERT_NE(named.ubiquitousContainerURL(), nullptr);
    EXPECT_EQ(named.ubiquitousContainerURL()->path(), pathFor("containers/com~kestrum~notes"));
    named.setUbiquitousStoreIdentifier("../escape");
    EXPECT_EQ(named.ubiquitousContainerURL(), nullptr);
    EXPECT_FALSE(NSUbiquitySettings::setUbiquityContainerRoot("relative"));
}

TEST_F(StoreLoader, CorruptStoreIsMovedAsideOnceAndAFreshStoreAdded) {
    const std::string path = pathFor("notes.sqlite");
    const std::string garbage = "this is not a database, and it is long enough to look like a header............";
    ASSERT_TRUE(NSFileManager::defaultManager()->createFileAtPath_contents_attributes(path, Value::Data(garbage.begin(), garbage.end())));
    ASSERT_TRUE(NSFileManager::defaultManager()->createFileAtPath_contents_attributes(path + "-wal", Value::Data{1, 2, 3}));

    QVUbiquitousPersistentStoreLoader loader(NSURL::fileURLWithPath(path));
    auto psc = coordinator();
    auto store = loader.addPersistentStoreToPersistentStoreCoordinator_includeUbiquitousOptions(psc, false);
    ASSERT_NE(store, nullptr);
    EXPECT_FALSE(loader.didRetryAddPersistentStore());

    std::string backup;
    for (const auto& name : entries(temporaryPath()))
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".bak") == 0) backup = name;
    ASSERT_FALSE(backup.empty());
    EXPECT_EQ(backup.rfind("notes.sqlite.", 0), 0u);
    const auto kept = NSFileManager::defaultManager()->contentsAtPath(pathFor(backup));
    ASSERT_TRUE(kept);
    EXPECT_EQ(std::string(kept->begin(), kept->end()), garbage);
    // The fresh store works despite the stale journal that was beside the broken file.
    auto context = std::make_shared<NSManagedObjectContext>();
    context->setPersistentStoreCoordinator(psc);
    context->insertNewObjectForEntityForName("Note")->setValue_forKey("saved", "text");
    EXPECT_TRUE(context->save(nullptr));
}

TEST_F(StoreLoader, AStoreThatCannotBeMadeIsNilFromTheRetryAndRaisesFromTheAdd) {
    QVUbiquitousPersistentStoreLoader loader(NSURL::fileURLWithPath(pathFor("missing/folder/notes.sqlite")));
    NSError error;
    // The line and the reason begin with the word "self" (not the loader's description); the URL
    // names the store.
    const std::string failed = "self failed to add persistentStore to PSC: ";
    testing::internal::CaptureStdout();
    EXPECT_EQ(loader.addPersistentStoreToPersistentStoreCoordinator_withType_configuration_URL_options(
                  coordinator(), NSSQLiteStoreType, "", loader.storeURL(), loader.storeOptionsIncludingUbiquitousOptions(false), &error),
              nullptr);
    const std::string logged = testing::internal::GetCapturedStdout();
    EXPECT_NE(logged.find("] " + failed), std::string::npos) << logged;
    EXPECT_NE(error.code, 0);
    try {
        loader.addPersistentStoreToPersistentStoreCoordinator_includeUbiquitousOptions(coordinator(), false);
        ADD_FAILURE() << "expected the add to raise";
    } catch (const NSException& exception) {
        EXPECT_EQ(exception.name(), NSGenericException);
        EXPECT_EQ(exception.reason().rfind(failed, 0), 0u) << exception.reason();
        // The reason ends with the store's URL; why the add failed is the user info's.
        EXPECT_TRUE(exception.reason().ends_with(" at URL: " + loader.storeURL()->absoluteString())) << exception.reason();
        const Value& underlying = exception.userInfo()[NSError::NSUnderlyingErrorKey];
        EXPECT_EQ(underlying["code"].integerValue(), error.code);
        EXPECT_EQ(underlying[NSError::NSLocalizedDescriptionKey].stringValue(), error.localizedDescription());
    }
    for (const auto& name : entries(temporaryPath())) EXPECT_EQ(name.find(".bak"), std::string::npos) << name;
}

// A whole store that cannot be added right now (another connection holds its write lock, or it was
// written by another model) stays where it is with its records: only a file that fails SQLite's
// integrity check is moved aside. The add's error (with SQLite's code) travels with the exception.
TEST_F(StoreLoader, AWholeStoreThatCannotBeAddedStaysInPlace) {
    const std::string path = pathFor("notes.sqlite");
    {
        auto context = contextOnStoreAt(path);
        context->insertNewObjectForEntityForName("Note")->setValue_forKey("kept", "text");
        ASSERT_TRUE(context->save(nullptr));
    }
    const auto noBackups = [&] {
        for (const auto& name : entries(temporaryPath())) EXPECT_EQ(name.find(".bak"), std::string::npos) << name;
    };

    // Busy: another connection holds the write lock for longer than the add waits.
    {
        std::string message;
        auto holder = SQLiteConnection::open(path, false, &message);
        ASSERT_TRUE(holder) << message;
        ASSERT_TRUE(holder->execute("BEGIN IMMEDIATE"));
        QVUbiquitousPersistentStoreLoader loader(NSURL::fileURLWithPath(path));
        loader.setStoreTimeout(0.2);
        try {
            loader.addPersistentStoreToPersistentStoreCoordinator_includeUbiquitousOptions(coordinator(), false);
            ADD_FAILURE() << "a busy store was added";
        } catch (const NSException& exception) {
            EXPECT_EQ(exception.userInfo()["NSSQLiteErrorDomain"].integerValue() & 0xff, 5) << exception.reason();  // SQLITE_BUSY
            EXPECT_TRUE(exception.reason().ends_with(loader.storeURL()->absoluteString())) << exception.reason();
            const std::string why = exception.userInfo()[NSError::NSUnderlyingErrorKey][NSError::NSLocalizedDescriptionKey].stringValue();
            EXPECT_NE(why.find("locked"), std::string::npos) << why;
        }
        noBackups();
        holder->execute("ROLLBACK");
    }

    // Written by another model: "text" is a number there.
    {
        auto other = std::make_shared<NSPersistentStoreCoordinator>(std::make_shared<NSManagedObjectModel>(std::vector<NSEntityDescriptionRef>{
            std::make_shared<NSEntityDescription>("Note", std::vector<NSAttributeDescription>{
                                                              NSAttributeDescription::attribute("text", NSInteger64AttributeType)})}));
        QVUbiquitousPersistentStoreLoader loader(NSURL::fileURLWithPath(path));
        EXPECT_ANY_THROW(loader.addPersistentStoreToPersistentStoreCoordinator_includeUbiquitousOptions(other, false));
        noBackups();
    }

    // Once the lock is gone the same file opens with its record.
    const auto notes = contextOnStoreAt(path)->executeFetchRequest_error(NSFetchRequest("Note"), nullptr);
    ASSERT_TRUE(notes);
    ASSERT_EQ(notes->size(), 1u);
    EXPECT_EQ(notes->front()->valueForKey("text"), Value("kept"));
}

// A store that could not be added (its open failed: no descriptor left) is checked before anything
// is done with it, and the check itself may meet a failing disk: SQLite's integrity check reports a
// page it could not read as a finding. A finding made while reads failed says nothing of the file,
// which stays in place with its records, wherever in the check the reads start failing.
TEST_F(StoreLoader, AStoreWhoseCheckCannotReadItStaysInPlace) {
    const std::string path = pathFor("notes.sqlite");
    {
        auto context = contextOnStoreAt(path);
        // Pages enough for the check to read one after another.
        for (int i = 0; i < 60; ++i) context->insertNewObjectForEntityForName("Note")->setValue_forKey(std::string(500, 'k'), "text");
        ASSERT_TRUE(context->save(nullptr));
    }
    for (int firstFailing = 1; firstFailing <= 30; ++firstFailing) {
        SCOPED_TRACE("reads failing from the check's read " + std::to_string(firstFailing));
        int opens = 0, reads = 0;
        FailingFileCalls failing([&](FileCall call, const std::string& file) {
            if (file != path) return 0;
            if (call == FileCall::Open) return ++opens == 1 ? EMFILE : 0;
            return call == FileCall::Read && opens > 1 && ++reads >= firstFailing ? EIO : 0;
        });
        QVUbiquitousPersistentStoreLoader loader(NSURL::fileURLWithPath(path));
        EXPECT_ANY_THROW(loader.addPersistentStoreToPersistentStoreCoordinator_includeUbiquitousOptions(coordinator(), false));
        for (const auto& name : entries(temporaryPath())) ASSERT_EQ(name.find(".bak"), std::string::npos) << name;
    }
    const auto notes = contextOnStoreAt(path)->executeFetchRequest_error(NSFetchRequest("Note"), nullptr);
    ASSERT_TRUE(notes);
    EXPECT_EQ(notes->size(), 60u);
}
