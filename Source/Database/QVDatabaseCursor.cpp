/*
 * Turns the rows of one prepared SQLite statement into Values. The constructor fixes each column's
 * name and type once, and every row is then stepped by nextRowAsArray, on which
 * nextRowAsDictionary and results build. For each cell valueAtColumn picks the SQLite read call
 * from the column's type, or from the value's storage class where the declaration gives none.
 * After close the row readers answer nullopt, while reset readies the statement for new bindings
 * and another run.
 */
#include "Database/QVDatabaseCursor.h"

#include <sqlite3.h>
#include <strings.h>

#include <cstdio>

#include "Database/QVDatabaseHandle.h"
#include "Foundation/NSException.h"
#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(QVDatabaseCursor, NSObject);

namespace {

// Matches the start of the declared type, ignoring case, so "VARCHAR(20)" reads as text and
// "datetime" as date. "INT" matches no prefix and counts as undeclared. The result has to be one
// of the shared constants, since valueAtColumn compares types by address.
const char* columnTypeForDeclaredType(const char* declared) {
    // SQLite reports no declared type for a computed column such as count(*).
    if (!declared) return kCMDatabaseHandleUndeclaredType;
    struct Prefix {
        const char* text;
        size_t length;
        const char* type;
    };
    static constexpr Prefix prefixes[] = {
        {"integer", 7, kCMDatabaseHandleIntegerType}, {"float", 5, kCMDatabaseHandleFloatType},
        {"decimal", 7, kCMDatabaseHandleFloatType},   {"real", 4, kCMDatabaseHandleFloatType},
        {"text", 4, kCMDatabaseHandleTextType},       {"varchar", 7, kCMDatabaseHandleTextType},
        {"timestamp", 9, kCMDatabaseHandleDateType},  {"date", 4, kCMDatabaseHandleDateType},
        {"blob", 4, kCMDatabaseHandleBlobType},       {"null", 4, kCMDatabaseHandleNullType},
    };
    for (const auto& p : prefixes)
        if (strncasecmp(declared, p.text, p.length) == 0) return p.type;
    return kCMDatabaseHandleUndeclaredType;
}

} // namespace

QVDatabaseCursor::QVDatabaseCursor(sqlite3_stmt* statement) : statement_(statement) {
    // An empty query prepares to a null statement without an error; it is given zero columns here.
    numColumns_ = statement ? sqlite3_column_count(statement) : 0;
    columnNames_.reserve(numColumns_);
    columnTypes_.reserve(numColumns_);
    for (int i = 0; i < numColumns_; ++i) {
        // The name is copied because SQLite's own string does not outlive the statement.
        const char* name = sqlite3_column_name(statement, i);
        columnNames_.emplace_back(name ? name : "");
        columnTypes_.push_back(columnTypeForDeclaredType(sqlite3_column_decltype(statement, i)));
    }
}

QVDatabaseCursor::~QVDatabaseCursor() { close(); }

std::shared_ptr<QVDatabaseCursor> QVDatabaseCursor::initWithQuery_databaseHandle(
    const std::string& query, const std::shared_ptr<QVDatabaseHandle>& handle) {
    if (!handle) return nullptr;
    sqlite3_stmt* statement = nullptr;
    // The length counts the terminating zero, which lets SQLite read the text in place. Only the
    // first statement of the text is prepared.
    if (sqlite3_prepare_v2(handle->_databaseHandle(), query.c_str(), static_cast<int>(query.size() + 1), &statement,
                           nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return nullptr;
    }
    return std::make_shared<QVDatabaseCursor>(statement);
}

const std::string& QVDatabaseCursor::columnNameAtIndex(int index) const {
    NSParameterAssert(index >= 0 && index < numColumns_);
    return columnNames_[static_cast<size_t>(index)];
}

const char* QVDatabaseCursor::columnTypeAtIndex(int index) const {
    NSParameterAssert(index >= 0 && index < numColumns_);
    return columnTypes_[static_cast<size_t>(index)];
}

const char* QVDatabaseCursor::_undeclaredTypeForColumnIndex(int index) const {
    // Has to be asked before the column is read, as a converting read leaves SQLite's answer
    // undefined.
    switch (sqlite3_column_type(statement_, index)) {
    case SQLITE_INTEGER: return kCMDatabaseHandleIntegerType;
    case SQLITE_FLOAT: return kCMDatabaseHandleFloatType;
    case SQLITE_BLOB: return kCMDatabaseHandleBlobType;
    case SQLITE_NULL: return kCMDatabaseHandleNullType;
    default: return kCMDatabaseHandleTextType;
    }
}

Value QVDatabaseCursor::valueAtColumn(int index) const {
    // Tested first: the numeric reads would turn NULL into 0.
    if (sqlite3_column_type(statement_, index) == SQLITE_NULL) return Value();
    const char* type = columnTypes_[static_cast<size_t>(index)];
    if (type == kCMDatabaseHandleUndeclaredType) type = _undeclaredTypeForColumnIndex(index);
    if (type == kCMDatabaseHandleIntegerType) return Value(static_cast<int64_t>(sqlite3_column_int64(statement_, index)));
    if (type == kCMDatabaseHandleFloatType) return Value(sqlite3_column_double(statement_, index));
    // Dates are stored as seconds since the reference date, the same number the handle binds for a
    // date.
    if (type == kCMDatabaseHandleDateType)
        return Value(NSDate::dateWithTimeIntervalSinceReferenceDate(sqlite3_column_double(statement_, index)));
    if (type == kCMDatabaseHandleBlobType) {
        // The bytes are fetched before their length, the order SQLite asks for. A zero-length blob
        // gives a null pointer and length 0.
        const void* bytes = sqlite3_column_blob(statement_, index);
        const int length = sqlite3_column_bytes(statement_, index);
        return Value::data(bytes, static_cast<size_t>(length));
    }
    if (type == kCMDatabaseHandleTextType) {
        // Reading the text may convert the value to UTF-8, so the length is taken afterwards.
        // Using it keeps zero bytes inside the text.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, index));
        const int length = sqlite3_column_bytes(statement_, index);
        return Value(std::string(text ? text : "", static_cast<size_t>(text ? length : 0)));
    }
    // A "null"-declared column holding a value is a schema mistake of the caller.
    NSAssert(false, "nil value for column of type %@", std::string(type));
    return Value();
}

// SQLite restarts a finished statement that is stepped again, so a caller has to stop at the first
// nullopt.
std::optional<Value::Array> QVDatabaseCursor::nextRowAsArray() {
    if (closed_) return std::nullopt;
    const int step = sqlite3_step(statement_);
    if (step == SQLITE_DONE) return std::nullopt;
    if (step != SQLITE_ROW) {
        // A null statement has no connection to ask, so the general text for the step's code is
        // used instead.
        sqlite3* db = sqlite3_db_handle(statement_);
        NSException::raise(kQVDatabaseStatementExceptionName, db ? sqlite3_errmsg(db) : sqlite3_errstr(step));
    }
    Value::Array row;
    row.reserve(static_cast<size_t>(numColumns_));
    for (int i = 0; i < numColumns_; ++i) row.push_back(valueAtColumn(i));
    return row;
}

std::optional<Value::Dictionary> QVDatabaseCursor::nextRowAsDictionary() {
    auto row = nextRowAsArray();
    if (!row || row->empty()) return std::nullopt;
    Value::Dictionary dictionary;
    dictionary.reserve(row->size());
    // Entries are appended in column order, and the dictionary is put in order once by
    // finishUnsorted, which must come before it is used.
    for (size_t i = 0; i < row->size(); ++i) dictionary.appendUnsorted(columnNames_[i], std::move((*row)[i]));
    dictionary.finishUnsorted();
    return dictionary;
}

// Starts at the cursor's current position, so rows already stepped over are not in the answer. The
// rows are gathered in a local vector and kept only once the loop has ended.
const std::vector<Value::Dictionary>& QVDatabaseCursor::results() {
    if (!results_) {
        std::vector<Value::Dictionary> rows;
        while (auto row = nextRowAsDictionary()) rows.push_back(std::move(*row));
        results_ = std::move(rows);
    }
    return *results_;
}

bool QVDatabaseCursor::close() {
    if (closed_) return true;
    closed_ = true;
    // The result repeats the error of the last step; the statement is released either way, so it
    // is only logged.
    const int result = sqlite3_finalize(statement_);
    statement_ = nullptr;
    if (result != SQLITE_OK && result != SQLITE_DONE)
        std::fprintf(stdout, "%s sqlite3 error: %d\n", "-[QVDatabaseCursor close]", result);
    return true;
}

bool QVDatabaseCursor::reset() {
    if (closed_) return false;
    // Like finalizing, this repeats the error of the last step although the statement is reset.
    // The bindings then stay and the answer is false; a second call clears them.
    int result = sqlite3_reset(statement_);
    if (result == SQLITE_OK || result == SQLITE_DONE) result = sqlite3_clear_bindings(statement_);
    if (result != SQLITE_OK && result != SQLITE_DONE) {
        std::fprintf(stdout, "%s sqlite3 error: %d\n", "-[QVDatabaseCursor reset]", result);
        return false;
    }
    return true;
}
