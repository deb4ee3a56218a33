#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Database/QVDatabaseCursor.h"
#include "Dispatch/Dispatch.h"
#include "Foundation/NSObject.h"
#include "Foundation/Value.h"

struct sqlite3;

// One SQLite connection. Every statement runs synchronously on the handle's private serial queue, so
// the connection is never used by two threads at once; callers on any thread wait for the answer.
// Queries are prepared once per distinct text and reused.
//
// Arguments bind by position from 1: strings as UTF-8 text and data as blobs (both copied by SQLite),
// dates as seconds since the reference date, booleans as 1/0, integers as 64-bit integers, reals as
// doubles, null as SQL NULL. Any other value binds nothing: its parameter stays NULL and the next
// argument takes the next position. Values reach SQL only this way; the one name formatted into a
// statement (a table name) is quoted as an identifier.
//
// A failing statement is written to standard output and raised as an NSException named
// "QVDatabaseHandleStatementException" whose reason is SQLite's error message; a verdict SQLite
// reached on what failed reads left it (damaged, not a database, no such table) while calls on files
// failed is raised as the failed read it is, "disk I/O error".
class QVDatabaseHandle : public NSObject {
public:
    using Arguments = std::vector<Value>;
    using Row = std::map<std::string, std::string>;

    // Opens (creating when missing) the file read-write; nullptr (and SQLite's reason in `error`, when
    // given) when it cannot be opened.
    static std::shared_ptr<QVDatabaseHandle> initWithPath(const std::string& path, std::string* error = nullptr);
    ~QVDatabaseHandle() override;
    QVDatabaseHandle(const QVDatabaseHandle&) = delete;
    QVDatabaseHandle& operator=(const QVDatabaseHandle&) = delete;

    // Prepares, binds, steps once and finalizes; true on success, raises on failure. Not cached, so
    // texts that vary with the number of arguments ("(?,?,?)" lists) belong here.
    bool runStatement_arguments(const std::string& sql, const Arguments& arguments = {});
    // The same for a text run many times (an insert per item): prepared once and kept like a query's,
    // and its texts and blobs bound without a copy (the statement is reset and its bindings cleared
    // before this returns, while the arguments are still alive).
    bool runCachedStatement_arguments(const std::string& sql, const Arguments& arguments = {});
    bool runSql_withArguments(const std::string& sql, const Arguments& arguments = {});

    // Every row, as an array Value per row (raw rows) or a dictionary Value from column name to value.
    Value::Array arrayForQuery_arguments(const std::string& sql, const Arguments& arguments = {});
    Value::Array arrayForQuery_arguments_rawRows(const std::string& sql, const Arguments& arguments, bool rawRows);
    // The first column of every row as a string (null Value for SQL NULL); nullopt when there is no row.
    std::optional<Value::Array> stringColumnDataForQuery_withArguments(const std::string& sql,
                                                                       const Arguments& arguments = {});

    // Each row has the key "name".
    std::vector<Row> tableNames();
    // The rows of "pragma table_info" for the table (cid, name, type, notnull, dflt_value, pk).
    std::vector<Row> columnInfoForTable(const std::string& table);
    std::string version() const;
    // nullopt for 0, "(?)" for 1, "(?,?)" for 2...
    static std::optional<std::string> questionMarkListForCollection(size_t count);
    // "pragma quick_check(1)": true when it answers "ok", false when it names a fault or SQLite finds
    // the file damaged or no database; nullopt when the check could not be made (a read that failed,
    // a file another connection holds), which says nothing of the file, with SQLite's reason in
    // `error` when given. A verdict of damage reached while calls on files failed is such a check
    // ("disk I/O error"): SQLite takes a page it could not read for a fault of the file.
    std::optional<bool> passesIntegrityCheck(std::string* error = nullptr);
    // SQLite's extended code of the last statement that failed on this handle (0 before any).
    int lastFailureCode() const { return lastFailureCode_.load(); }

    sqlite3* _databaseHandle() const { return db_; }
    // Only on the handle's queue: the cached cursor of the text, reset and rebound, or a new one.
    std::shared_ptr<QVDatabaseCursor> _cursorForQuery_withArguments(const std::string& sql, const Arguments& arguments);
    std::vector<Row> _stringRowsForQuery(const std::string& sql);
    // copied: whether SQLite keeps copies of texts and blobs (false only when the statement is
    // reset and cleared before the arguments go).
    static bool _bindArguments_inStatement(const Arguments& arguments, sqlite3_stmt* statement, bool copied = true);

    static std::string quotedIdentifier(const std::string& name);

    explicit QVDatabaseHandle(sqlite3* db);

private:
    // Runs work on the queue; a raised failure inside is logged with the function's name and reported
    // (raised) after the queue returns, with the error message captured on the queue.
    void runOnQueue(const char* function, const std::function<bool(std::string& error)>& work);
    [[noreturn]] void _reportErrorInFunction(const char* function, const std::string& message);
    std::string lastErrorMessage() const;
    // Only on the handle's queue: the kept statement of the text, prepared on first use; raises when
    // it does not prepare.
    const std::shared_ptr<QVDatabaseCursor>& cachedStatement(const std::string& sql);

    sqlite3* db_;
    std::atomic<int> lastFailureCode_{0};
    std::unordered_map<std::string, std::shared_ptr<QVDatabaseCursor>> statementCache_;
    dispatch_queue_t accessQueue_;
};
