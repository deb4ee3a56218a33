/*
 * Wraps a SQLite handle opened through the program's own VFS, with a cache of prepared statements
 * and one remembered error. The open functions check the files, open a handle and pass it to
 * adopt, which sets it up the same way for reading and writing. prepare hands out a Statement over
 * a cached sqlite3_stmt; the caller steps through it, then asks ok(). Failures go through
 * noteError, which compares the VFS's failed-call count with its value before the work, to tell a
 * damaged file from one that could not be read. A Statement must be gone before its connection.
 */
#include "CoreData/SQLiteConnection.h"

#include <sqlite3.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "CoreData/FileCallsVFS.h"
#include "CoreData/NSManagedObject.h"
#include "CoreData/NSManagedObjectID.h"
#include "Foundation/NSPredicate.h"
#include "Foundation/NSPropertyListSerialization.h"
#include "Foundation/NSURL.h"
#include "System/FileCalls.h"
#include "System/RegularFile.h"

namespace {

// A lock held by another connection is waited for up to this long, ten seconds, before SQLite
// answers busy.
constexpr int kBusyTimeoutMilliseconds = 10000;

// SQLite has no boolean or date class, so such columns come back as plain numbers. Text and blobs
// are copied by byte count, so a zero byte inside them does not cut them short.
Value sqliteValue(sqlite3_value* v) {
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER: return Value(int64_t(sqlite3_value_int64(v)));
    case SQLITE_FLOAT: return Value(sqlite3_value_double(v));
    case SQLITE_TEXT:
        return Value(std::string(reinterpret_cast<const char*>(sqlite3_value_text(v)), size_t(sqlite3_value_bytes(v))));
    case SQLITE_BLOB: {
        const auto* bytes = static_cast<const uint8_t*>(sqlite3_value_blob(v));
        return Value(Value::Data(bytes, bytes + sqlite3_value_bytes(v)));
    }
    default: return Value();
    }
}

// mb_compare(operator, options, value, constant): the predicate's own string comparisons, so that a
// translated predicate matches exactly the rows the same predicate accepts in memory.
void compareFunction(sqlite3_context* context, int, sqlite3_value** args) {
    // The arguments stand in the order in which compareCall writes them. The result is 1 or 0 even
    // for a NULL column, which is why the translator puts no coalesce around these calls.
    const auto op = static_cast<NSPredicateOperatorType>(sqlite3_value_int(args[0]));
    const auto options = static_cast<unsigned>(sqlite3_value_int(args[1]));
    sqlite3_result_int(context, NSPredicate::compareValues(sqliteValue(args[2]), op, sqliteValue(args[3]), options) ? 1 : 0);
}

// SQLite's message, but the system's reason where it is a full disk: SQLite says only "disk I/O
// error" when the write-ahead log or its index cannot grow, which sends a person looking for a
// broken disk. (No database of the program sets a page limit, so SQLITE_FULL is the disk's.)
std::string sqliteErrorText(sqlite3* db, const char* message) {
    // The low byte is the primary code; the rest refines it. SQLITE_IOERR_READ, 266, is 10 + 256,
    // and masking gives back 10, SQLITE_IOERR.
    const int primary = sqlite3_extended_errcode(db) & 0xFF;
    if (SQLiteConnection::isFullCode(primary) ||
        ((primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN) && sqlite3_system_errno(db) == ENOSPC))
        return "no space left on device";
    // A null message means that the caller has none of its own, and the handle's last one is used.
    return message ? message : sqlite3_errmsg(db);
}

}  // namespace

std::string SQLiteConnection::sideFileProblem(const std::string& path) {
    if (path.empty() || path == ":memory:") return {};
    // SQLite finds the journal, log and index by these suffixes and opens them itself, so they are
    // checked along with the main file. An empty result means that no problem was found.
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        const std::string file = path + suffix;
        // A file that cannot be looked at is left to SQLite, which says why it cannot open it.
        const auto verdict = RegularFile::check(file, UINT64_MAX);
        if (verdict.refusal == RegularFile::Refusal::NotRegular)
            return file + (verdict.error == EISDIR ? " is a folder" : " is not a regular file (a pipe, socket or device)") +
                   ": the database cannot be opened beside it";
    }
    return {};
}

sqlite3* SQLiteConnection::openHandle(const std::string& path, int flags, std::string* error) {
    if (std::string problem = sideFileProblem(path); !problem.empty()) {
        if (error) *error = std::move(problem);
        return nullptr;
    }
    // The check takes a plain path, because it appends suffixes to it. openForReading goes
    // straight to openChecked for its URI, having looked at the side files itself.
    return openChecked(path, flags, error);
}

sqlite3* SQLiteConnection::openChecked(const std::string& name, int flags, std::string* error) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(name.c_str(), &db, flags, FileCallsVFS::name()) != SQLITE_OK) {
        if (error) *error = db ? sqliteErrorText(db, nullptr) : "out of memory";
        // SQLite usually leaves a handle even when opening fails, and it must be closed after its
        // message has been read. A null handle, left when memory ran out, is accepted by
        // sqlite3_close.
        sqlite3_close(db);
        return nullptr;
    }
    return db;
}

// Takes ownership of the handle; null passes through, so the result of openHandle can be given
// directly.
std::unique_ptr<SQLiteConnection> SQLiteConnection::adopt(sqlite3* db) {
    if (!db) return nullptr;
    std::unique_ptr<SQLiteConnection> connection(new SQLiteConnection(db));
    sqlite3_busy_timeout(db, kBusyTimeoutMilliseconds);
    // From here on result codes carry extra bits, which is why the tests below mask them with
    // 0xFF.
    sqlite3_extended_result_codes(db, 1);
    // SQLite may reuse the result of a deterministic function for equal arguments, so
    // compareValues must depend on nothing but its arguments.
    sqlite3_create_function(db, "mb_compare", 4, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, compareFunction, nullptr, nullptr);
    return connection;
}

// Both codes are about the file's contents: broken structure, or no database at all.
bool SQLiteConnection::isDamageCode(int code) { return (code & 0xFF) == SQLITE_CORRUPT || (code & 0xFF) == SQLITE_NOTADB; }

// These codes concern the statement or its values, not the state of the file or a lock.
bool SQLiteConnection::isRefusedStatementCode(int code) {
    const int primary = code & 0xFF;
    return primary == SQLITE_ERROR || primary == SQLITE_SCHEMA || primary == SQLITE_CONSTRAINT || primary == SQLITE_MISMATCH;
}

bool SQLiteConnection::isBusyCode(int code) { return (code & 0xFF) == SQLITE_BUSY || (code & 0xFF) == SQLITE_LOCKED; }

bool SQLiteConnection::isFullCode(int code) { return (code & 0xFF) == SQLITE_FULL; }

// After a failed file call, SQLite may judge data it never properly received. If the count was 4
// before and is 5 now, a code of SQLITE_CORRUPT is therefore no proof of damage, and noteError
// reports it as an I/O error.
bool SQLiteConnection::isVerdictOfFailedCalls(int code, uint64_t failedCallsBefore) {
    return (isDamageCode(code) || (code & 0xFF) == SQLITE_ERROR) && FileCallsVFS::failedCalls() != failedCallsBefore;
}

std::unique_ptr<SQLiteConnection> SQLiteConnection::open(const std::string& path, bool create, std::string* error, int* errorCode) {
    // Stays 0 when the handle itself could not be opened; then just the error text tells why.
    if (errorCode) *errorCode = 0;
    // NOMUTEX leaves out SQLite's own locking of the connection, so callers must not use one
    // connection from two threads at once.
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX;
    auto connection = adopt(openHandle(path, flags, error));
    if (!connection) return nullptr;
    // Reading the schema is the first thing that fails on a file that is not a database.
    if (!connection->executeScript("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=OFF;") ||
        !connection->prepare("SELECT count(*) FROM sqlite_master")) {
        if (error) *error = connection->lastError();
        if (errorCode) *errorCode = connection->lastErrorCode();
        return nullptr;
    }
    return connection;
}

std::unique_ptr<SQLiteConnection> SQLiteConnection::openForReading(const std::string& path, std::string* error, int* errorCode) {
    if (errorCode) *errorCode = 0;
    auto connection = adopt(openHandle(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, error));
    if (!connection) return nullptr;
    // sqlite3_open_v2 does not yet read the file, so preparing a query on the schema is the real
    // test. The temporary Statement is gone before the connection is returned.
    if (connection->prepare("SELECT count(*) FROM sqlite_master")) return connection;
    if (error) *error = connection->lastError();
    if (errorCode) *errorCode = connection->lastErrorCode();
    // A store in WAL mode needs its log and index even to be read, and neither can be made where
    // nothing can be written. When no other writer is at work (none could make them either) and
    // there is no log with changes nor a journal to roll back, the main file is the whole store, and
    // it is read as it is. A busy or damaged store is never read that way.
    const int code = connection->lastErrorCode() & 0xff;
    // Just failures that can come from being unable to write or create side files go on to the
    // second attempt. Busy, damaged and other codes end here with the error already set.
    if (code != SQLITE_READONLY && code != SQLITE_CANTOPEN && code != SQLITE_IOERR && code != SQLITE_FULL) return nullptr;
    connection.reset();
    // Only "no such file" says a journal or log is not there: one that could not be looked at may
    // hold changes the main file lacks.
    for (const char* suffix : {"-journal", "-wal"}) {
        const std::string file = path + suffix;
        struct stat info {};
        if (FileCalls::stat(file, &info) != 0) {
            if (FileCalls::isAbsence(errno)) continue;
            if (error) *error = file + " cannot be looked at: " + std::strerror(errno);
            return nullptr;
        }
        // A journal left to roll back, or a log with changes, is part of the store.
        if (std::string_view(suffix) == "-journal" || info.st_size > 0) return nullptr;
    }
    // The characters a URI gives a meaning of its own ('%', '?', '#') are escaped; SQLite decodes them.
    const std::string uri = std::string(path.starts_with('/') ? "file://" : "file:") +
                            NSURLEncoding::percentEncode(path, NSURLEncoding::Allowed::Path);
    connection = adopt(openChecked(uri + "?immutable=1", SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI, nullptr));
    if (connection && connection->prepare("SELECT count(*) FROM sqlite_master")) return connection;
    return nullptr;
}

SQLiteConnection::~SQLiteConnection() {
    // The cached statements belong to the connection and must be finalized first: sqlite3_close_v2
    // would otherwise keep the handle alive until the last of them is gone.
    for (auto& [sql, statement] : statements_) sqlite3_finalize(statement);
    sqlite3_close_v2(db_);
}

void SQLiteConnection::noteError(uint64_t failedCallsBefore) {
    noteError(sqlite3_extended_errcode(db_), sqliteErrorText(db_, nullptr), failedCallsBefore);
}

void SQLiteConnection::noteError(int code, std::string message, uint64_t failedCallsBefore) {
    // Code and message are replaced together, so that callers testing isDamageCode do not take an
    // unreadable file for a corrupt one.
    if (isVerdictOfFailedCalls(code, failedCallsBefore)) {
        code = SQLITE_IOERR;
        message = sqlite3_errstr(SQLITE_IOERR);
    }
    lastErrorCode_ = code;
    lastError_ = std::move(message);
}

// A quote inside the name is doubled, so a"b becomes "a""b" and cannot end the identifier early.
std::string SQLiteConnection::quoteIdentifier(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// Indexes start at 1, as in SQLite. Text and blobs are bound as SQLITE_TRANSIENT, which makes
// SQLite copy them, so the value may go away before the statement runs.
void SQLiteConnection::bind(sqlite3_stmt* statement, int index, const Value& value) {
    switch (value.type()) {
    case Value::Type::Null: sqlite3_bind_null(statement, index); return;
    case Value::Type::Bool: sqlite3_bind_int(statement, index, value.boolValue() ? 1 : 0); return;
    case Value::Type::Integer: sqlite3_bind_int64(statement, index, static_cast<sqlite3_int64>(value.integerValue())); return;
    case Value::Type::Real: sqlite3_bind_double(statement, index, value.doubleValue()); return;
    case Value::Type::String: {
        const std::string_view s = *value.asString();
        sqlite3_bind_text64(statement, index, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        return;
    }
    case Value::Type::Date: sqlite3_bind_double(statement, index, value.asDate()->timeIntervalSinceReferenceDate()); return;
    case Value::Type::Data: {
        const auto& d = *value.asData();
        sqlite3_bind_blob64(statement, index, d.data(), d.size(), SQLITE_TRANSIENT);
        return;
    }
    // An object is stored as its row number. One with a temporary ID has none yet and is bound as
    // NULL, as is an object of another class.
    case Value::Type::Object: {
        NSManagedObjectIDRef id = value.asObject<NSManagedObjectID>();
        if (!id)
            if (auto object = value.asObject<NSManagedObject>()) id = object->objectID();
        if (id && !id->isTemporaryID())
            sqlite3_bind_int64(statement, index, id->primaryKey());
        else
            sqlite3_bind_null(statement, index);
        return;
    }
    case Value::Type::Array:
    case Value::Type::Dictionary: {
        auto data = NSPropertyListSerialization::dataWithPropertyList_format_options_error(value, NSPropertyListBinaryFormat_v1_0, 0,
                                                                                          nullptr);
        if (data)
            sqlite3_bind_blob64(statement, index, data->data(), data->size(), SQLITE_TRANSIENT);
        else
            sqlite3_bind_null(statement, index);
        return;
    }
    }
}

// Statements are cached by their exact text, so two uses of the same SQL share one sqlite3_stmt.
// Preparing a text again while an earlier Statement for it is still being stepped resets that one;
// nested loops need different texts.
std::optional<SQLiteConnection::Statement> SQLiteConnection::prepare(const std::string& sql, const std::vector<Value>& bindings) {
    const uint64_t failedCallsBefore = FileCallsVFS::failedCalls();
    sqlite3_stmt* statement = nullptr;
    if (auto it = statements_.find(sql); it != statements_.end()) {
        statement = it->second;
        sqlite3_reset(statement);
        // A reset keeps the old values, so they are cleared; a parameter not bound this time is
        // then NULL and not left over from the last use.
        sqlite3_clear_bindings(statement);
    } else {
        // The persistent flag tells SQLite that the statement will be kept for long. A failed one
        // never enters the cache.
        if (sqlite3_prepare_v3(db_, sql.c_str(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK) {
            noteError(failedCallsBefore);
            sqlite3_finalize(statement);
            return std::nullopt;
        }
        statements_.emplace(sql, statement);
    }
    // The vector counts from 0 and SQLite from 1, so bindings[0] goes to the first placeholder.
    for (size_t i = 0; i < bindings.size(); ++i) bind(statement, int(i + 1), bindings[i]);
    return Statement(statement, this, failedCallsBefore);
}

bool SQLiteConnection::execute(const std::string& sql, const std::vector<Value>& bindings) {
    auto statement = prepare(sql, bindings);
    if (!statement) return false;
    // Rows are stepped over and dropped; the loop ends on completion or on an error, and ok()
    // tells which.
    while (statement->step()) {
    }
    return statement->ok();
}

// Takes several statements separated by semicolons, without bindings or the cache, and stops at
// the first that fails; what ran before it is not undone here.
bool SQLiteConnection::executeScript(const std::string& sql) {
    const uint64_t failedCallsBefore = FileCallsVFS::failedCalls();
    char* message = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        // The message is copied into the error before it is freed, as sqlite3_exec allocated it
        // for the caller.
        noteError(sqlite3_extended_errcode(db_), sqliteErrorText(db_, message), failedCallsBefore);
        sqlite3_free(message);
        return false;
    }
    return true;
}

// Has to be asked before the next insert on this connection, which replaces it.
int64_t SQLiteConnection::lastInsertRowID() const { return sqlite3_last_insert_rowid(db_); }

SQLiteConnection::Statement::~Statement() {
    // Resetting ends the read or write the statement still holds open, while the statement itself
    // stays in the cache for its next use.
    if (statement_) sqlite3_reset(statement_);
}

// False means either the end of the rows or a failure. Just a failure clears ok_ and sets the
// connection's error, so callers check ok() after the loop.
bool SQLiteConnection::Statement::step() {
    const int rc = sqlite3_step(statement_);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) {
        ok_ = false;
        connection_->noteError(failedCallsBefore_);
    }
    return false;
}

int SQLiteConnection::Statement::columnCount() const { return sqlite3_column_count(statement_); }
bool SQLiteConnection::Statement::isNull(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }
int64_t SQLiteConnection::Statement::integer(int column) const { return sqlite3_column_int64(statement_, column); }
double SQLiteConnection::Statement::real(int column) const { return sqlite3_column_double(statement_, column); }
// NULL and an empty string both give an empty string; isNull tells them apart. The text is fetched
// before its length, because fetching may convert the value and change the byte count.
std::string SQLiteConnection::Statement::text(int column) const {
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    return bytes ? std::string(bytes, size_t(sqlite3_column_bytes(statement_, column))) : std::string();
}
Value::Data SQLiteConnection::Statement::blob(int column) const {
    const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(statement_, column));
    return bytes ? Value::Data(bytes, bytes + sqlite3_column_bytes(statement_, column)) : Value::Data();
}
Value SQLiteConnection::Statement::value(int column) const { return sqliteValue(sqlite3_column_value(statement_, column)); }

// Readies the statement for another run and forgets a failure. Bound values stay, so a parameter
// not bound anew keeps its last value.
void SQLiteConnection::Statement::reset() {
    sqlite3_reset(statement_);
    ok_ = true;
}
void SQLiteConnection::Statement::bindNull(int index) { sqlite3_bind_null(statement_, index); }
void SQLiteConnection::Statement::bindInteger(int index, int64_t value) { sqlite3_bind_int64(statement_, index, sqlite3_int64(value)); }
void SQLiteConnection::Statement::bindReal(int index, double value) { sqlite3_bind_double(statement_, index, value); }
// SQLITE_STATIC makes no copy: the caller's characters must stay in place and unchanged until the
// statement has run and the parameter is bound anew or cleared. The same holds for the bytes
// below.
void SQLiteConnection::Statement::bindTextInPlace(int index, std::string_view text) {
    sqlite3_bind_text64(statement_, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
}
void SQLiteConnection::Statement::bindBytesInPlace(int index, const Value::Data& bytes) {
    sqlite3_bind_blob64(statement_, index, bytes.data(), bytes.size(), SQLITE_STATIC);
}
// Runs to the end with the values bound so far and drops the rows. Call reset before binding for
// the next run, as SQLite refuses to bind to a statement that has been stepped and not reset.
bool SQLiteConnection::Statement::run() {
    while (step()) {
    }
    return ok_;
}
