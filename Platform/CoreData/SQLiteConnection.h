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
    static std::unique_ptr<SQLiteConnection> open(const std::string& path, bool create, std::string* error);
    ~SQLiteConnection();
    SQLiteConnection(const SQLiteConnection&) = delete;
    SQLiteConnection& operator=(const SQLiteConnection&) = delete;

    // A statement in use; it is reset when dropped, so that no read stays open behind it.
    class Statement {
    public:
        Statement(Statement&& other) noexcept
            : statement_(std::exchange(other.statement_, nullptr)), connection_(other.connection_), ok_(other.ok_) {}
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
        Statement(sqlite3_stmt* statement, SQLiteConnection* connection) : statement_(statement), connection_(connection) {}
        sqlite3_stmt* statement_;
        SQLiteConnection* connection_;
        bool ok_ = true;
    };

    // A prepared statement with the values bound, ready to step; nullopt (and lastError) when the
    // text does not compile. The statement is reset when the next one with the same text is made.
    std::optional<Statement> prepare(const std::string& sql, const std::vector<Value>& bindings = {});
    // Runs a statement to its end. False with lastError.
    bool execute(const std::string& sql, const std::vector<Value>& bindings = {});
    // Several statements without parameters (schema).
    bool executeScript(const std::string& sql);
    int64_t lastInsertRowID() const;
    const std::string& lastError() const { return lastError_; }
    int lastErrorCode() const { return lastErrorCode_; }
    sqlite3* handle() const { return db_; }

    static void bind(sqlite3_stmt* statement, int index, const Value& value);
    static std::string quoteIdentifier(const std::string& name);

private:
    explicit SQLiteConnection(sqlite3* db) : db_(db) {}
    void noteError();
    sqlite3* db_;
    std::unordered_map<std::string, sqlite3_stmt*> statements_;
    std::string lastError_;
    int lastErrorCode_ = 0;
};
