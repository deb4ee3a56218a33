// SQLite takes what a failed read leaves for what the file holds: a read that comes back short is
// zeros, and a file read as zeros is "not a database" or "malformed". Every opener and reader that
// takes SQLite's verdict on a file (the object store's connection, the item cache's handle, its
// integrity check and the cache itself) reports such a verdict, reached while calls on the file
// failed, as the failed read it is, and keeps the file as it is.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include "Cache/QVPersistentCache.h"
#include "CoreData/FileCallsVFS.h"
#include "CoreData/SQLiteConnection.h"
#include "Database/QVDatabaseHandle.h"
#include "Foundation/NSException.h"
#include "Support/FailingFileCalls.h"
#include "Support/TemporaryDirectory.h"

namespace {

std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A sound database of the object store's connection, closed.
void makeConnectionStore(const std::string& path) {
    std::string error;
    auto connection = SQLiteConnection::open(path, true, &error);
    ASSERT_TRUE(connection) << error;
    ASSERT_TRUE(connection->executeScript("CREATE TABLE t (x); INSERT INTO t VALUES (1), (2);")) << connection->lastError();
}

// A sound item cache file holding one key, closed.
void makeItemCache(const std::string& path) {
    auto cache = QVPersistentCache::initWithPath_maxSize(path, 0);
    ASSERT_TRUE(cache->fileProblem().empty()) << cache->fileProblem();
    ASSERT_TRUE(cache->insertData_forKey_mimeType(Value::Data(64, 5), "kept", "text/plain"));
}

struct VerdictRow {
    const char* opener;
    std::function<void(const std::string& path)> make;
    // Opens the file and answers what the opener said of it.
    std::function<std::string(const std::string& path)> open;
    // What it says of the file when its reads are whole.
    const char* whole;
};

class FailedReadVerdictsTest : public TemporaryDirectoryTest {};

TEST_F(FailedReadVerdictsTest, ADamageVerdictReachedWhileReadsCameBackShortIsAFailedRead) {
    const VerdictRow rows[] = {
        {"the object store's connection", makeConnectionStore,
         [](const std::string& path) {
             std::string error;
             int code = 0;
             if (SQLiteConnection::open(path, false, &error, &code)) return std::string("opened");
             return error + (SQLiteConnection::isDamageCode(code) ? " (damaged)" : "");
         },
         "opened"},
        {"the object store's connection, reading only", makeConnectionStore,
         [](const std::string& path) {
             std::string error;
             int code = 0;
             if (SQLiteConnection::openForReading(path, &error, &code)) return std::string("opened");
             return error + (SQLiteConnection::isDamageCode(code) ? " (damaged)" : "");
         },
         "opened"},
        {"the item cache's queries", makeItemCache,
         [](const std::string& path) {
             auto handle = QVDatabaseHandle::initWithPath(path);
             if (!handle) return std::string("not opened");
             try {
                 const auto counted = handle->arrayForQuery_arguments_rawRows("select count(*) from items", {}, true);
                 return "read " + std::to_string(counted.empty() ? -1 : counted.front().at(0).integerValue());
             } catch (const NSException& exception) {
                 return exception.reason();
             }
         },
         "read 1"},
        {"the item cache's integrity check", makeItemCache,
         [](const std::string& path) {
             auto handle = QVDatabaseHandle::initWithPath(path);
             if (!handle) return std::string("not opened");
             std::string error;
             const auto sound = handle->passesIntegrityCheck(&error);
             return sound ? std::string(*sound ? "sound" : "damaged") : error;
         },
         "sound"},
        {"the item cache", makeItemCache,
         [](const std::string& path) {
             auto cache = QVPersistentCache::initWithPath_maxSize(path, 0);
             if (!cache->fileProblem().empty()) return cache->fileProblem();
             return std::string(std::filesystem::exists(path + ".corrupt") ? "set aside" : "used");
         },
         "used"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.opener);
        const std::string path = pathFor(std::string("verdict-") + std::to_string(&row - rows) + ".sqlite");
        row.make(path);
        if (::testing::Test::HasFatalFailure()) return;
        const std::string before = fileBytes(path);
        ASSERT_FALSE(before.empty());
        {
            // Every read of the file comes back short, as from a file system whose connection failed.
            FailingFileCalls shortReads([&](FileCall call, const std::string& file) {
                return call == FileCall::Read && file == path ? FileCalls::kShortRead : 0;
            });
            // SQLite itself finds the file damaged or no database: the verdict each opener must not pass on.
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, FileCallsVFS::name()), SQLITE_OK);
            const int rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
            sqlite3_close(db);
            ASSERT_TRUE(SQLiteConnection::isDamageCode(rc)) << sqlite3_errstr(rc);

            EXPECT_EQ(row.open(path), "disk I/O error");
        }
        EXPECT_EQ(fileBytes(path), before) << "the file was changed";
        EXPECT_FALSE(std::filesystem::exists(path + ".corrupt"));
        // With its reads whole again, the file opens as it did.
        EXPECT_EQ(row.open(path), row.whole);
    }
}

}  // namespace
