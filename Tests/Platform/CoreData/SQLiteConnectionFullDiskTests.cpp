#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cerrno>

#include "CoreData/SQLiteConnection.h"
#include "Support/TemporaryDirectory.h"

namespace {

// The system's SQLite file layer on a disk that is full: every journal or write-ahead log it would
// create fails as the system does then (ENOSPC), the main database file still opens.
class FullDiskLayer {
public:
    FullDiskLayer() {
        base_ = sqlite3_vfs_find(nullptr);
        layer_ = *base_;
        layer_.zName = "full-disk-test";
        layer_.pNext = nullptr;
        layer_.xOpen = [](sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
            if (flags & (SQLITE_OPEN_WAL | SQLITE_OPEN_MAIN_JOURNAL)) {
                file->pMethods = nullptr;
                return SQLITE_CANTOPEN;
            }
            return base_->xOpen(vfs, name, file, flags, outFlags);
        };
        layer_.xGetLastError = [](sqlite3_vfs*, int, char*) { return ENOSPC; };
        sqlite3_vfs_register(&layer_, 1);
    }
    ~FullDiskLayer() {
        sqlite3_vfs_unregister(&layer_);
        sqlite3_vfs_register(base_, 1);
    }

private:
    static inline sqlite3_vfs* base_ = nullptr;
    sqlite3_vfs layer_{};
};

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

}  // namespace
