#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cerrno>

#include "CoreData/NSFetchRequest.h"
#include "CoreData/NSSQLiteStore.h"
#include "CoreData/SQLiteConnection.h"
#include "StoreFixture.h"
#include "Support/TemporaryDirectory.h"

namespace {

// The system's SQLite file layer, made the default while the object lives, with its opens passed
// through Condition::open and the system's last error number Condition::kError.
template <class Condition>
class FileLayer {
public:
    FileLayer() {
        base_ = sqlite3_vfs_find(nullptr);
        layer_ = *base_;
        layer_.zName = Condition::kName;
        layer_.pNext = nullptr;
        layer_.xOpen = [](sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
            if (!Condition::mayOpen(flags)) {
                file->pMethods = nullptr;
                return SQLITE_CANTOPEN;
            }
            const int opened = Condition::flagsFor(flags);
            const int rc = base_->xOpen(vfs, name, file, opened, outFlags);
            if (rc == SQLITE_OK && outFlags && opened != flags) *outFlags = opened;
            return rc;
        };
        layer_.xGetLastError = [](sqlite3_vfs*, int, char*) { return Condition::kError; };
        sqlite3_vfs_register(&layer_, 1);
    }
    ~FileLayer() {
        sqlite3_vfs_unregister(&layer_);
        sqlite3_vfs_register(base_, 1);
    }
    FileLayer(const FileLayer&) = delete;
    FileLayer& operator=(const FileLayer&) = delete;

private:
    static inline sqlite3_vfs* base_ = nullptr;
    sqlite3_vfs layer_{};
};

// A disk that is full: every journal or write-ahead log SQLite would create fails as the system does
// then (ENOSPC), the main database file still opens.
struct FullDisk {
    static constexpr char kName[] = "full-disk-test";
    static constexpr int kError = ENOSPC;
    static bool mayOpen(int flags) { return !(flags & (SQLITE_OPEN_WAL | SQLITE_OPEN_MAIN_JOURNAL)); }
    static int flagsFor(int flags) { return flags; }
};
using FullDiskLayer = FileLayer<FullDisk>;

// A folder (and store file) that cannot be written, as for a user whose home is read-only
// (permissions do not bind the super-user, who runs some test machines): the main file opens only to
// be read, as the system's layer falls back to when it may not write it, and nothing can be made
// beside it.
struct ReadOnlyFolder {
    static constexpr char kName[] = "read-only-folder-test";
    static constexpr int kError = EACCES;
    static bool mayOpen(int flags) { return (flags & SQLITE_OPEN_MAIN_DB) != 0; }
    static int flagsFor(int flags) { return (flags & ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) | SQLITE_OPEN_READONLY; }
};
using ReadOnlyFolderLayer = FileLayer<ReadOnlyFolder>;

class SQLiteFullDisk : public TemporaryDirectoryTest {};

// A full disk is named as one, not as a broken disk ("disk I/O error", "unable to open").
TEST_F(SQLiteFullDisk, IsReportedAsNoSpaceLeft) {
    std::string error;
    {
        FullDiskLayer full;
        EXPECT_FALSE(SQLiteConnection::open(pathFor("store.sqlite"), true, &error));
    }
    EXPECT_EQ(error, "no space left on device");
    // With room again, the same store opens.
    error.clear();
    EXPECT_TRUE(SQLiteConnection::open(pathFor("store.sqlite"), true, &error)) << error;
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
    template <class Layer>
    void expectReadable(const std::string& writeReason) {
        Layer layer;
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

TEST_F(UnwritableStore, OnAFullDiskIsStillRead) { expectReadable<FullDiskLayer>("no space left on device"); }

TEST_F(UnwritableStore, InAReadOnlyFolderIsStillRead) { expectReadable<ReadOnlyFolderLayer>("unable to open"); }

}  // namespace
