#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/NSObject.h"
#include "Foundation/Value.h"

struct sqlite3_stmt;
class QVDatabaseHandle;

// Declared column types used when tables are created, and the type names a cursor reports. A cursor's
// column types are these very arrays, so a type can be compared by address.
inline constexpr char kCMDatabaseHandleIntegerPrimaryKey[] = "integer primary key";
inline constexpr char kCMDatabaseHandleIntegerType[] = "integer";
inline constexpr char kCMDatabaseHandleFloatType[] = "float";
inline constexpr char kCMDatabaseHandleTextType[] = "text";
inline constexpr char kCMDatabaseHandleDateType[] = "date";
inline constexpr char kCMDatabaseHandleBlobType[] = "blob";
inline constexpr char kCMDatabaseHandleNullType[] = "null";
inline constexpr char kCMDatabaseHandleUndeclaredType[] = "undeclared";
inline constexpr char kCMDatabaseHandleCommitNotification[] = "commitNotification";
// The name of the NSException a failing statement raises (its reason is SQLite's error message).
inline constexpr char kQVDatabaseStatementExceptionName[] = "QVDatabaseHandleStatementException";

// One prepared statement whose rows are converted by the columns' declared types: integer columns
// read as integers, float/decimal/real as doubles, text/varchar as strings, date/timestamp as dates,
// blobs as data, and anything undeclared by the value's own storage class. SQL NULL reads as the
// null Value whatever the type (its integerValue and doubleValue are 0).
// A cursor is used by one thread at a time.
class QVDatabaseCursor : public NSObject {
public:
    // Takes ownership of the statement.
    explicit QVDatabaseCursor(sqlite3_stmt* statement);
    ~QVDatabaseCursor() override;

    // Prepares the text on the handle's connection directly (not on its queue); nullptr when
    // preparing fails.
    static std::shared_ptr<QVDatabaseCursor> initWithQuery_databaseHandle(const std::string& query,
                                                                         const std::shared_ptr<QVDatabaseHandle>& handle);

    sqlite3_stmt* statement() const { return statement_; }

    // Steps once: one Value per column, or nullopt when the rows are done. A step that fails (a read
    // of the file that failed, a busy or damaged file) is no end of the rows: it raises an NSException
    // named "QVDatabaseHandleStatementException" whose reason is SQLite's error message.
    std::optional<Value::Array> nextRowAsArray();
    // The row keyed by column name; nullopt when there is no row or no column. Raises as above.
    std::optional<Value::Dictionary> nextRowAsDictionary();
    // Every remaining row as a dictionary, read on the first call and kept; raises as above (and
    // keeps nothing then).
    const std::vector<Value::Dictionary>& results();
    size_t rowCount() { return results().size(); }

    int columnCount() const { return numColumns_; }
    const std::string& columnNameAtIndex(int index) const;
    const char* columnTypeAtIndex(int index) const;

    // Finalizes once; true (also when already closed).
    bool close();
    // Resets the statement and clears its bindings; false for a closed cursor or a SQLite error.
    bool reset();

    // The storage class of the current row's value, as one of the type constants.
    const char* _undeclaredTypeForColumnIndex(int index) const;

private:
    Value valueAtColumn(int index) const;

    std::optional<std::vector<Value::Dictionary>> results_;
    int numColumns_ = 0;
    sqlite3_stmt* statement_;
    std::vector<std::string> columnNames_;
    std::vector<const char*> columnTypes_;
    bool closed_ = false;
};
