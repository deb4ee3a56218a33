// The file layer SQLite opens every database of the program with: a call a test makes fail is
// answered as SQLite answers that failed system call, and a journal that cannot be looked at is not
// taken for one that is not there.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "CoreData/FileCallsVFS.h"
#include "Support/FailingFileCalls.h"
#include "Support/TemporaryDirectory.h"

namespace {

// A database of the layer's, closed when it goes; rc is what opening it answered.
struct LayerDatabase {
    explicit LayerDatabase(const std::string& path) { rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, FileCallsVFS::name()); }
    ~LayerDatabase() { sqlite3_close(db); }
    LayerDatabase(const LayerDatabase&) = delete;
    LayerDatabase& operator=(const LayerDatabase&) = delete;
    int exec(const char* sql) const { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }
    // The first column of the query's only row, or -1 when it fails.
    int64_t integer(const char* sql) const {
        sqlite3_stmt* statement = nullptr;
        int64_t value = -1;
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW)
            value = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
        return value;
    }
    sqlite3* db = nullptr;
    int rc = SQLITE_OK;
};

struct FailedCallRow {
    const char* what;
    FileCall call;
    int error;
    const char* file;  // the suffix of the file whose call fails ("" for the database itself)
    int nth;           // which of its calls of that kind
    int code;          // SQLite's extended code for it
    // Whether sqlite3_system_errno tells the system's error number: SQLite takes it for a failure in
    // a statement, not in opening the file or in committing.
    bool reportsErrno;
};

class FileCallsVFSTest : public TemporaryDirectoryTest {};

// A database in rollback-journal mode, opened again and written once, with the first call of each
// kind on one of its files failing: SQLite's answer is the one its own layer gives for the failed
// system call, with the error number the system gave.
TEST_F(FileCallsVFSTest, AFailedCallIsAnsweredAsSQLiteAnswersItsSystemCall) {
    const FailedCallRow rows[] = {
        {"open 1 of the database", FileCall::Open, EMFILE, "", 1, SQLITE_CANTOPEN, false},
        {"open 1 of -journal", FileCall::Open, EMFILE, "-journal", 1, SQLITE_CANTOPEN, true},
        {"stat 1 of the database", FileCall::Stat, EIO, "", 1, SQLITE_CANTOPEN, false},
        {"stat 1 of -journal", FileCall::Stat, EIO, "-journal", 1, SQLITE_IOERR_ACCESS, true},
        {"read 1 of the database", FileCall::Read, EIO, "", 1, SQLITE_IOERR_READ, false},
        {"read 2 of the database", FileCall::Read, EIO, "", 2, SQLITE_IOERR_READ, true},
        {"write 1 of -journal", FileCall::Write, EIO, "-journal", 1, SQLITE_IOERR_WRITE, true},
        {"write 1 of -journal", FileCall::Write, ENOSPC, "-journal", 1, SQLITE_FULL, false},
        {"write 1 of the database", FileCall::Write, EIO, "", 1, SQLITE_IOERR_WRITE, false},
        {"fsync 1 of -journal", FileCall::Fsync, EIO, "-journal", 1, SQLITE_IOERR_FSYNC, false},
        {"unlink 1 of -journal", FileCall::Unlink, EIO, "-journal", 1, SQLITE_IOERR_DELETE, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.what) + " failing with " + std::to_string(row.error));
        const std::string path = pathFor("db-" + std::to_string(&row - rows) + ".sqlite");
        {
            LayerDatabase made(path);
            ASSERT_EQ(made.exec("PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL; CREATE TABLE t (x); INSERT INTO t VALUES (1)"),
                      SQLITE_OK);
        }
        const std::string failing = path + row.file;
        int calls = 0;
        int code = SQLITE_OK, systemErrno = 0;
        {
            FailingFileCalls failure([&](FileCall call, const std::string& file) {
                return call == row.call && file == failing && ++calls == row.nth ? row.error : 0;
            });
            LayerDatabase db(path);
            if (db.rc != SQLITE_OK || db.exec("INSERT INTO t VALUES (2)") != SQLITE_OK) {
                code = sqlite3_extended_errcode(db.db);
                systemErrno = sqlite3_system_errno(db.db);
            }
        }
        EXPECT_GE(calls, row.nth);
        EXPECT_EQ(code, row.code) << sqlite3_errstr(code);
        if (row.reportsErrno) {
            EXPECT_EQ(systemErrno, row.error);
        }
        // With the disk well again, the database holds its row, and the second one only where the
        // write got through before the failure (a journal that could not be deleted is rolled back).
        LayerDatabase again(path);
        const int64_t stored = again.integer("SELECT count(*) FROM t");
        EXPECT_TRUE(stored == 1 || stored == 2) << stored;
        EXPECT_EQ(again.integer("SELECT count(*) FROM pragma_quick_check WHERE quick_check = 'ok'"), 1);
    }
}

// A journal left by a write cut short (here: the files as they were in the middle of a transaction
// whose changes no longer fit in memory) must be rolled back before the database is read. The
// system's layer takes a look at it that fails for "no journal", and the reader would read the half
// written changes, and a writer write over them and leave the journal to roll back over its own
// changes later. A look that fails is an error, and the journal is rolled back once it succeeds.
TEST_F(FileCallsVFSTest, AJournalThatCannotBeLookedAtIsNotPassedOver) {
    const std::string path = pathFor("cut.sqlite");
    {
        LayerDatabase writer(pathFor("whole.sqlite"));
        ASSERT_EQ(writer.exec("PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL; PRAGMA cache_size=10;"
                              "CREATE TABLE t (x); INSERT INTO t VALUES (1)"),
                  SQLITE_OK);
        ASSERT_EQ(writer.exec("BEGIN; WITH n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
                              "INSERT INTO t SELECT randomblob(3000) FROM n"),
                  SQLITE_OK);
        ASSERT_TRUE(std::filesystem::exists(pathFor("whole.sqlite-journal")));
        std::filesystem::copy_file(pathFor("whole.sqlite"), path);
        std::filesystem::copy_file(pathFor("whole.sqlite-journal"), path + "-journal");
        ASSERT_EQ(writer.exec("ROLLBACK"), SQLITE_OK);
    }
    {
        FailingFileCalls failure([&](FileCall call, const std::string& file) {
            return call == FileCall::Stat && file == path + "-journal" ? EIO : 0;
        });
        LayerDatabase reader(path);
        ASSERT_EQ(reader.rc, SQLITE_OK);
        EXPECT_EQ(reader.integer("SELECT count(*) FROM t"), -1);
        EXPECT_EQ(sqlite3_extended_errcode(reader.db), SQLITE_IOERR_ACCESS) << sqlite3_errmsg(reader.db);
        EXPECT_NE(reader.exec("INSERT INTO t VALUES (2)"), SQLITE_OK);
    }
    LayerDatabase reader(path);
    EXPECT_EQ(reader.integer("SELECT count(*) FROM t"), 1);
    EXPECT_FALSE(std::filesystem::exists(path + "-journal"));
}

}  // namespace
