#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cerrno>
#include <filesystem>

#include "CoreData/NSFetchRequest.h"
#include "CoreData/NSSQLiteStore.h"
#include "CoreData/SQLiteConnection.h"
#include "StoreFixture.h"
#include "Support/FailingFileCalls.h"
#include "Support/TemporaryDirectory.h"

namespace {

// A disk with no room left, or a folder that cannot be written, for the store at `store`: no file can
// be made beside it (its journal, write-ahead log or shared-memory index) and nothing written, each
// call failing as the system's does then (ENOSPC, or EACCES for a folder and store file the user may
// not write, as permissions do not bind the super-user who runs some test machines). The store file
// itself still opens.
FailingFileCalls unwritableStore(const std::string& store, int error) {
    return FailingFileCalls([store, error](FileCall call, const std::string& path) {
        if (!path.starts_with(store)) return 0;
        return (call == FileCall::Open && path != store) || call == FileCall::Write ? error : 0;
    });
}

class SQLiteFullDisk : public TemporaryDirectoryTest {};

// A full disk is named as one, not as a broken disk ("disk I/O error", "unable to open").
TEST_F(SQLiteFullDisk, IsReportedAsNoSpaceLeft) {
    std::string error;
    {
        const auto full = unwritableStore(pathFor("store.sqlite"), ENOSPC);
        EXPECT_FALSE(SQLiteConnection::open(pathFor("store.sqlite"), true, &error));
    }
    EXPECT_EQ(error, "no space left on device");
    // With room again, the same store opens.
    error.clear();
    auto connection = SQLiteConnection::open(pathFor("store.sqlite"), true, &error);
    ASSERT_TRUE(connection) << error;
    // A log that cannot grow when a change is committed (where SQLite takes no error number).
    {
        const FailingFileCalls full([&](FileCall call, const std::string& path) {
            return call == FileCall::Write && path == pathFor("store.sqlite-wal") ? ENOSPC : 0;
        });
        EXPECT_FALSE(connection->execute("CREATE TABLE t (x)"));
    }
    EXPECT_EQ(connection->lastError(), "no space left on device");
}

// A store that cannot be written (a full disk, a read-only folder) is still a store: it is read when
// opened to be read, its metadata and model are read, and opening it to write says why that failed
// instead of calling the file broken.
class UnwritableStore : public store_tests::StoreTest {
protected:
    void SetUp() override {
        auto context = openContext();
        insertMovie(context, "Kept", 1999);
        NSError error;
        ASSERT_TRUE(context->save(&error)) << error.localizedDescription();
    }
    void expectReadable(int failure, const std::string& writeReason) {
        const auto unwritable = unwritableStore(storePath(), failure);
        std::string message;
        EXPECT_FALSE(SQLiteConnection::open(storePath(), true, &message));
        EXPECT_NE(message.find(writeReason), std::string::npos) << message;
        auto reader = SQLiteConnection::openForReading(storePath(), &message);
        ASSERT_TRUE(reader) << message;

        NSError error;
        EXPECT_TRUE(NSSQLiteStore::metadataAtPath(storePath(), &error)) << error.localizedDescription();
        EXPECT_TRUE(NSSQLiteStore::modelOfStoreAtPath(storePath(), &error)) << error.localizedDescription();

        auto writable = std::make_shared<NSPersistentStoreCoordinator>(store_tests::movieModel());
        EXPECT_FALSE(writable->addPersistentStoreWithType_configuration_URL_options_error(NSSQLiteStoreType, "", storePath(), {}, &error));
        EXPECT_NE(error.code, NSFileReadCorruptFileError) << error.localizedDescription();
        EXPECT_NE(error.localizedDescription().find(writeReason), std::string::npos) << error.localizedDescription();

        auto readable = std::make_shared<NSPersistentStoreCoordinator>(store_tests::movieModel());
        ASSERT_TRUE(readable->addPersistentStoreWithType_configuration_URL_options_error(
            NSSQLiteStoreType, "", storePath(), Value::dictionary({{NSReadOnlyPersistentStoreOption, true}}), &error))
            << error.localizedDescription();
        auto found = contextOn(readable)->executeFetchRequest_error(*NSFetchRequest::fetchRequestWithEntityName("Movie"), &error);
        ASSERT_TRUE(found) << error.localizedDescription();
        ASSERT_EQ(found->size(), 1u);
        EXPECT_EQ((*found)[0]->valueForKey("title"), Value("Kept"));
    }
};

TEST_F(UnwritableStore, OnAFullDiskIsStillRead) { expectReadable(ENOSPC, "no space left on device"); }

TEST_F(UnwritableStore, InAReadOnlyFolderIsStillRead) { expectReadable(EACCES, "unable to open"); }

}  // namespace

namespace {

// A store whose last changes are still in its write-ahead log, on a disk where the log's index
// cannot be made: the main file alone is read only when the log is known not to be there or empty.
// A log that cannot be looked at (a failed stat) may hold those changes: the store is not read from
// the main file then, and is read whole once the look succeeds.
TEST_F(SQLiteFullDisk, ALogThatCannotBeLookedAtIsNotPassedOver) {
    const std::string path = pathFor("logged.sqlite");
    {
        std::string error;
        auto writer = SQLiteConnection::open(path, true, &error);
        ASSERT_TRUE(writer) << error;
        ASSERT_TRUE(writer->executeScript("PRAGMA wal_autocheckpoint=0; CREATE TABLE t (x); INSERT INTO t VALUES (1), (2)"));
        // The log is kept, changes and all, when the writer goes (as when it is killed).
        ASSERT_EQ(sqlite3_db_config(writer->handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr), SQLITE_OK);
    }
    ASSERT_TRUE(std::filesystem::file_size(path + "-wal") > 0);
    std::string error;
    {
        FailingFileCalls failing([&](FileCall call, const std::string& file) {
            if (call == FileCall::Open && file == path + "-shm") return ENOSPC;
            return call == FileCall::Stat && file == path + "-wal" ? EIO : 0;
        });
        EXPECT_FALSE(SQLiteConnection::openForReading(path, &error));
    }
    EXPECT_NE(error.find(path + "-wal cannot be looked at"), std::string::npos) << error;
    auto reader = SQLiteConnection::openForReading(path, &error);
    ASSERT_TRUE(reader) << error;
    auto count = reader->prepare("SELECT count(*) FROM t");
    ASSERT_TRUE(count && count->step());
    EXPECT_EQ(count->integer(0), 2);
}

}  // namespace
