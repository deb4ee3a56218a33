#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Foundation/Value.h"

struct sqlite3;
struct sqlite3_stmt;

// One SQLite connection of the object store, with its prepared statements kept by text. Values
// reach SQL only as bound parameters: strings as text, data as blobs, dates as seconds since the
// reference date, booleans as 1/0, managed objects and their IDs as their row numbers (NULL while
// temporary), arrays and dictionaries as binary property lists. Not thread-safe: the store's lock
// guards it.
class SQLiteConnection {
public:
    // Opens (or creates) the file in WAL mode with a busy time-out, so that two processes can use it;
    // ":memory:" makes a private database. Null with SQLite's message when the file is not a database.
    // `errorCode`, when given, receives SQLite's extended code of the failure (0 when it is not SQLite's).
    static std::unique_ptr<SQLiteConnection> open(const std::string& path, bool create, std::string* error, int* errorCode = nullptr);
    // The same file opened to read only, for a reader that must still work where nothing can be
    // written (a read-only folder or file, a full disk): nothing is made or changed, not even the
    // journal mode. A store in WAL mode whose log cannot be made there is read from its main file
    // alone when no log holds changes beyond it.
    static std::unique_ptr<SQLiteConnection> openForReading(const std::string& path, std::string* error, int* errorCode = nullptr);
    // Whether SQLite's code says the file is not a database or is damaged (and not that it could
    // not be written or was busy).
    static bool isDamageCode(int code);
    // Whether it says SQLite refused the statement on this file's structure (SQLITE_ERROR: no such
    // table, a column that is there already...; a changed schema, a constraint or a type the rows do
    // not meet): a structure the statement cannot take, neither damage nor a passing failure.
    static bool isRefusedStatementCode(int code);
    // Whether it says another connection holds the lock the statement needed (busy or locked).
    static bool isBusyCode(int code);
    // Whether it says the disk is full.
    static bool isFullCode(int code);
    // Whether a failure with this code, of work begun when FileCallsVFS::failedCalls() was
    // `failedCallsBefore`, is a verdict SQLite reached on what a failed read left it (damaged, not a
    // database, no such table) while calls on files failed: the failed read it is, not a finding.
    static bool isVerdictOfFailedCalls(int code, uint64_t failedCallsBefore);

    // Every SQLite database of the program is opened here (the connection above, and the handles
    // other parts keep themselves). SQLite opens a journal, write-ahead log or shared-memory index
    // it finds beside the file as it is: a FIFO there would hold the opening process for good, and a
    // device would be written as a journal. So the file and its side files ("-journal", "-wal",
    // "-shm") must each be a regular file (a link to one is followed) or absent; anything else is
    // refused before SQLite sees it, with the reason. A regular side file is SQLite's own business
    // (a hot journal is still rolled back). The handle, or null with the reason.
    static sqlite3* openHandle(const std::string& path, int flags, std::string* error);
    // That check alone, for an opener that touches the file before SQLite does: empty when the files
    // may be opened, else the reason.
    static std::string sideFileProblem(const std::string& path);
    ~SQLiteConnection();
    SQLiteConnection(const SQLiteConnection&) = delete;
    SQLiteConnection& operator=(const SQLiteConnection&) = delete;

    // A statement in use; it is reset when dropped, so that no read stays open behind it.
    class Statement {
    public:
        Statement(Statement&& other) noexcept
            : statement_(std::exchange(other.statement_, nullptr)),
              connection_(other.connection_),
              failedCallsBefore_(other.failedCallsBefore_),
              ok_(other.ok_) {}
        Statement& operator=(Statement&&) = delete;
        ~Statement();
        // True while a row is ready; false at the end or on an error (then ok() is false).
        bool step();
        bool ok() const { return ok_; }
        int columnCount() const;
        bool isNull(int column) const;
        int64_t integer(int column) const;
        double real(int column) const;
        std::string text(int column) const;
        Value::Data blob(int column) const;
        // The column as the value SQLite holds (integer, real, text, data or null).
        Value value(int column) const;

        // Reuse of one statement for many rows (a save's inserts): reset() readies it for the next
        // row's values, which replace the last row's one by one, and run() steps it to its end.
        void reset();
        void bind(int index, const Value& value) { SQLiteConnection::bind(statement_, index, value); }
        void bindNull(int index);
        void bindInteger(int index, int64_t value);
        void bindReal(int index, double value);
        // Text and bytes bound in place: they must stay unchanged until the next reset.
        void bindTextInPlace(int index, std::string_view text);
        void bindBytesInPlace(int index, const Value::Data& bytes);
        bool run();

    private:
        friend class SQLiteConnection;
        Statement(sqlite3_stmt* statement, SQLiteConnection* connection, uint64_t failedCallsBefore)
            : statement_(statement), connection_(connection), failedCallsBefore_(failedCallsBefore) {}
        sqlite3_stmt* statement_;
        SQLiteConnection* connection_;
        uint64_t failedCallsBefore_;  // FileCallsVFS::failedCalls() when the statement was made
        bool ok_ = true;
    };

    // A prepared statement with the values bound, ready to step; nullopt (and lastError) when the
    // text does not compile or the schema cannot be read. The statement is reset when the next one with the same text is made.
    std::optional<Statement> prepare(const std::string& sql, const std::vector<Value>& bindings = {});
    // Runs a statement to its end. False with lastError.
    bool execute(const std::string& sql, const std::vector<Value>& bindings = {});
    // Several statements without parameters (schema).
    bool executeScript(const std::string& sql);
    int64_t lastInsertRowID() const;
    // The last failure's reason and SQLite's extended code. SQLite takes some failed reads for what
    // the file holds (a schema page it could not read is a table that is not there, a page of the
    // log it could not read makes the file "malformed"): a verdict of damage or of a missing table
    // reached while calls on files failed is reported as the failed read it is (SQLITE_IOERR,
    // "disk I/O error"), so that no caller takes a passing failure for a broken or empty store.
    const std::string& lastError() const { return lastError_; }
    int lastErrorCode() const { return lastErrorCode_; }
    sqlite3* handle() const { return db_; }

    static void bind(sqlite3_stmt* statement, int index, const Value& value);
    static std::string quoteIdentifier(const std::string& name);

private:
    explicit SQLiteConnection(sqlite3* db) : db_(db) {}
    // sqlite3_open_v2 of a name already checked (or a URI naming such a file).
    static sqlite3* openChecked(const std::string& name, int flags, std::string* error);
    static std::unique_ptr<SQLiteConnection> adopt(sqlite3* db);
    // Notes the connection's last error; `failedCallsBefore` is FileCallsVFS::failedCalls() when the
    // work that failed began.
    void noteError(uint64_t failedCallsBefore);
    void noteError(int code, std::string message, uint64_t failedCallsBefore);
    sqlite3* db_;
    std::unordered_map<std::string, sqlite3_stmt*> statements_;
    std::string lastError_;
    int lastErrorCode_ = 0;
};
