// A database's own file and its side files (journal, write-ahead log, shared-memory index) as another
// program may leave them: anything but a regular file there is refused before SQLite opens it (a pipe
// would hold the opener for good); a regular journal is SQLite's to roll back.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include "CoreData/SQLiteConnection.h"
#include "Support/HostileFiles.h"
#include "Support/SocketFile.h"
#include "Support/TemporaryDirectory.h"

namespace {

class SQLiteSideFiles : public TemporaryDirectoryTest {
protected:
    // A store with one row, closed.
    std::string makeStore(const std::string& name) {
        const std::string path = pathFor(name);
        std::string error;
        auto db = SQLiteConnection::open(path, true, &error);
        EXPECT_TRUE(db) << error;
        if (db) {
            EXPECT_TRUE(db->executeScript("CREATE TABLE t (x); INSERT INTO t VALUES (1);")) << db->lastError();
        }
        return path;
    }
};

TEST_F(SQLiteSideFiles, WhatIsNoRegularFileIsRefusedAtOnceWithTheReason) {
    struct Case {
        const char* what;
        std::function<void(const std::string& path)> place;
    };
    const std::string pipeAside = pathFor("pipe-aside");
    ASSERT_EQ(::mkfifo(pipeAside.c_str(), 0600), 0);
    const Case kinds[] = {
        {"a pipe", [](const std::string& path) { placeHostileFile(HostileFile::Pipe, path); }},
        {"a link to a pipe", [&](const std::string& path) { std::filesystem::create_symlink(pipeAside, path); }},
        {"a socket", [](const std::string& path) { ASSERT_TRUE(placeSocketFile(path)) << path; }},
        {"a folder", [](const std::string& path) { placeHostileFile(HostileFile::Folder, path); }},
    };
    int n = 0;
    for (const char* suffix : {"-journal", "-wal", "-shm", ""}) {
        for (const auto& kind : kinds) {
            const std::string name = "s" + std::to_string(++n) + ".sqlite";
            const std::string path = *suffix ? makeStore(name) : pathFor(name);
            const std::string odd = path + suffix;
            kind.place(odd);
            const std::string pipe = std::filesystem::is_symlink(odd) ? pipeAside : odd;
            std::string error;
            bool opened = true;
            const bool ended = endsWithoutWaiting(pipe, [&] { opened = SQLiteConnection::open(path, true, &error) != nullptr; });
            EXPECT_TRUE(ended) << kind.what << " at " << odd << " held the opener";
            EXPECT_FALSE(opened) << kind.what << " at " << odd;
            EXPECT_NE(error.find(odd + " is "), std::string::npos) << kind.what << ": " << error;
            // The reader refuses the same way, and so does every other opener through the shared check.
            EXPECT_TRUE(endsWithoutWaiting(pipe, [&] { opened = SQLiteConnection::openForReading(path, &error) != nullptr; }));
            EXPECT_FALSE(opened) << kind.what << " at " << odd;
            EXPECT_TRUE(endsWithoutWaiting(pipe, [&] {
                sqlite3* handle = SQLiteConnection::openHandle(path, SQLITE_OPEN_READWRITE, &error);
                opened = handle != nullptr;
                sqlite3_close(handle);
            }));
            EXPECT_FALSE(opened) << kind.what << " at " << odd;
            // Left as it was.
            EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(odd))) << odd;
        }
    }
}

// A journal left by a writer that stopped mid-transaction is a regular file: the store opens, SQLite
// rolls the journal back, and the committed rows are all there.
TEST_F(SQLiteSideFiles, AHotJournalIsStillRolledBack) {
    const std::string path = pathFor("rollback.sqlite");
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &writer), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(writer,
                           "PRAGMA journal_mode=DELETE; PRAGMA cache_size=2; CREATE TABLE t (x BLOB);"
                           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100)"
                           " INSERT INTO t SELECT zeroblob(4000) FROM n;"
                           "BEGIN; DELETE FROM t;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(writer);
    // The files as a crash would leave them: the store part-changed, its journal beside it.
    ASSERT_TRUE(std::filesystem::exists(path + "-journal"));
    const std::string copy = pathFor("copy.sqlite");
    std::filesystem::copy_file(path, copy);
    std::filesystem::copy_file(path + "-journal", copy + "-journal");
    sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(writer);

    std::string error;
    auto db = SQLiteConnection::open(copy, false, &error);
    ASSERT_TRUE(db) << error;
    auto count = db->prepare("SELECT count(*) FROM t");
    ASSERT_TRUE(count && count->step()) << db->lastError();
    EXPECT_EQ(count->integer(0), 100);
}

}  // namespace
