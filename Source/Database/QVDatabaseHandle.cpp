/*
 * Runs SQL on one SQLite connection, with a serial queue keeping its users apart. The running
 * methods pass their work to runOnQueue, which notes a failure while still on the queue and raises
 * it as an NSException on the calling side afterwards. Some statements are prepared and finalized
 * within a call; others stay in a cache keyed by their text and are reset between uses. The
 * integrity check enters the queue by itself and reports through its answer. Work on the queue
 * must not call a method that enters the queue again, as that would deadlock.
 */
#include "Database/QVDatabaseHandle.h"

#include <sqlite3.h>

#include <cstdio>
#include <string_view>

#include "CoreData/FileCallsVFS.h"
#include "CoreData/SQLiteConnection.h"
#include "Foundation/NSException.h"
#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(QVDatabaseHandle, NSObject);

namespace {

void logRaised(const char* function, const NSException& exception) {
    std::string stack;
    for (const auto& frame : exception.callStackSymbols()) stack += frame + "\n";
    std::fprintf(stdout, "%s %s\n%s", function, exception.reason().c_str(), stack.c_str());
}

} // namespace

QVDatabaseHandle::QVDatabaseHandle(sqlite3* db)
    : db_(db), accessQueue_(dispatch_queue_create("com.kestrum.brivomobile.qvdatabasehandle", DISPATCH_QUEUE_SERIAL)) {}

// Opens the file, creating it when absent. On failure the reason is printed, then moved to the
// caller if wanted, and nullptr is returned.
std::shared_ptr<QVDatabaseHandle> QVDatabaseHandle::initWithPath(const std::string& path, std::string* error) {
    std::string reason;
    sqlite3* db = SQLiteConnection::openHandle(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &reason);
    if (!db) {
        std::fprintf(stdout, "-[QVDatabaseHandle initWithPath:] %s: %s\n", path.c_str(), reason.c_str());
        if (error) *error = std::move(reason);
        return nullptr;
    }
    // Results now carry the detailed code, such as SQLITE_IOERR_READ (266) where SQLITE_IOERR (10)
    // would be given. Comparing with a primary error code alone would miss them; SQLITE_OK,
    // SQLITE_ROW and SQLITE_DONE are unchanged.
    sqlite3_extended_result_codes(db, 1);
    return std::make_shared<QVDatabaseHandle>(db);
}

// The cached cursors are closed explicitly because someone may still hold one. The v2 close
// tolerates statements not yet finalized, such as those of separately made cursors, and frees the
// connection after the last of them.
QVDatabaseHandle::~QVDatabaseHandle() {
    for (auto& [text, cursor] : statementCache_) cursor->close();
    statementCache_.clear();
    sqlite3_close_v2(db_);
}

// Describes the latest call on the connection, so it has to be read on the queue, before another
// call replaces it.
std::string QVDatabaseHandle::lastErrorMessage() const { return sqlite3_errmsg(db_); }

// Doubles each quote inside the name, as SQL requires: a"b becomes "a""b".
std::string QVDatabaseHandle::quotedIdentifier(const std::string& name) {
    std::string quoted = "\"";
    for (char c : name) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

// For a count of 3 this gives (?,?,?), which is 2 * 3 + 1 = 7 characters. An empty collection has
// no list.
std::optional<std::string> QVDatabaseHandle::questionMarkListForCollection(size_t count) {
    if (count == 0) return std::nullopt;
    std::string list = "(";
    list.reserve(2 * count + 1);
    for (size_t i = 0; i < count; ++i) list += i ? ",?" : "?";
    return list + ")";
}

std::string QVDatabaseHandle::version() const { return std::string("sqlite3 library version: ") + sqlite3_libversion(); }

// Binds the arguments in order, stopping at the first failure. Too many arguments fail, while
// parameters left over on a fresh or cleared statement read as NULL. Without copying, SQLite keeps
// pointers into the arguments, so these must stay alive and unchanged until the bindings are
// cleared.
bool QVDatabaseHandle::_bindArguments_inStatement(const Arguments& arguments, sqlite3_stmt* statement, bool copied) {
    const auto lifetime = copied ? SQLITE_TRANSIENT : SQLITE_STATIC;
    // SQLite numbers parameters from 1.
    int position = 1;
    for (const Value& argument : arguments) {
        int result = SQLITE_OK;
        switch (argument.type()) {
        case Value::Type::String: {
            const std::string_view s = *argument.asString();
            result = sqlite3_bind_text64(statement, position, s.data(), s.size(), lifetime, SQLITE_UTF8);
            break;
        }
        case Value::Type::Date:
            // Stored as a plain number of seconds, which a cursor turns back into a date when the
            // column is declared as date or timestamp.
            result = sqlite3_bind_double(statement, position, argument.asDate()->timeIntervalSinceReferenceDate());
            break;
        case Value::Type::Bool: result = sqlite3_bind_int64(statement, position, argument.boolValue() ? 1 : 0); break;
        case Value::Type::Integer: result = sqlite3_bind_int64(statement, position, argument.integerValue()); break;
        case Value::Type::Real: result = sqlite3_bind_double(statement, position, argument.doubleValue()); break;
        case Value::Type::Data: {
            const Value::Data& d = *argument.asData();
            result = sqlite3_bind_blob64(statement, position, d.data(), d.size(), lifetime);
            break;
        }
        case Value::Type::Null: result = sqlite3_bind_null(statement, position); break;
        default: break; // binds nothing; the parameter stays NULL
        }
        if (result != SQLITE_OK) return false;
        // Advances past a type that binds nothing too, so later arguments keep their places.
        ++position;
    }
    return true;
}

// Work fails by returning false or by raising an NSException, with or without a message in error.
// Both are settled inside the block, so that no NSException has to cross dispatch_sync. A normal
// return from here therefore means success, which is why the callers can simply return true.
void QVDatabaseHandle::runOnQueue(const char* function, const std::function<bool(std::string& error)>& work) {
    bool ok = false;
    std::string error;
    // Taken before the work, so that file calls failing during it can be told from earlier ones.
    const uint64_t failedCallsBefore = FileCallsVFS::failedCalls();
    dispatch_sync(accessQueue_, [&] {
        try {
            ok = work(error);
        } catch (const NSException& exception) {
            logRaised(function, exception);
            ok = false;
            error = exception.reason();
        }
        // The message is read here, on the queue: another thread may use the connection right after.
        if (!ok && error.empty()) error = lastErrorMessage();
        if (!ok) {
            // When the code is judged to come from file calls that failed since the count was
            // taken, code and message both become the plain I/O error. A failed read is then not
            // reported as something else, such as a damaged file.
            int code = sqlite3_extended_errcode(db_);
            if (SQLiteConnection::isVerdictOfFailedCalls(code, failedCallsBefore)) {
                code = SQLITE_IOERR;
                error = sqlite3_errstr(SQLITE_IOERR);
            }
            // A successful run leaves the earlier code in place.
            lastFailureCode_ = code;
        }
    });
    // Raised only after the block has ended, so a handler may use this handle again without
    // blocking on the queue.
    if (!ok) _reportErrorInFunction(function, error);
}

void QVDatabaseHandle::_reportErrorInFunction(const char* function, const std::string& message) {
    std::fprintf(stdout, "%s: Could not run statement %s\n", function, message.c_str());
    NSException::raise(kQVDatabaseStatementExceptionName, message);
}

// Prepares, binds, steps once and finalizes. One step completes an ordinary insert or update; for
// a query it stops at the first row, which is discarded.
bool QVDatabaseHandle::runStatement_arguments(const std::string& sql, const Arguments& arguments) {
    runOnQueue("-[QVDatabaseHandle runStatement:arguments:]", [&](std::string& error) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size() + 1), &statement, nullptr) != SQLITE_OK) {
            error = lastErrorMessage();
            sqlite3_finalize(statement);
            return false;
        }
        bool ok = _bindArguments_inStatement(arguments, statement);
        if (ok) {
            const int step = sqlite3_step(statement);
            ok = step == SQLITE_OK || step == SQLITE_ROW || step == SQLITE_DONE;
        }
        // Read before finalizing, which is itself a call on the connection.
        if (!ok) error = lastErrorMessage();
        // Finalizing repeats the error of a failed step, so its message is taken only when the
        // step had succeeded.
        if (sqlite3_finalize(statement) != SQLITE_OK) {
            if (ok) error = lastErrorMessage();
            ok = false;
        }
        return ok;
    });
    return true;
}

bool QVDatabaseHandle::runCachedStatement_arguments(const std::string& sql, const Arguments& arguments) {
    runOnQueue("-[QVDatabaseHandle runCachedStatement:arguments:]", [&](std::string& error) {
        // Raises when the text cannot be prepared; runOnQueue turns that into the failure.
        sqlite3_stmt* statement = cachedStatement(sql)->statement();
        // Binding without copies works because dispatch_sync blocks the caller, which keeps the
        // arguments alive until the bindings are cleared below.
        bool ok = _bindArguments_inStatement(arguments, statement, false);
        if (ok) {
            const int step = sqlite3_step(statement);
            ok = step == SQLITE_OK || step == SQLITE_ROW || step == SQLITE_DONE;
        }
        // The message comes first, as the reset is another call on the connection. The reset is
        // needed after a success as well: a statement left on a row would keep its read
        // transaction open.
        if (!ok) error = lastErrorMessage();
        // Nothing of the caller's may stay bound once this returns.
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
        return ok;
    });
    return true;
}

bool QVDatabaseHandle::runSql_withArguments(const std::string& sql, const Arguments& arguments) {
    std::fprintf(stdout, "%s deprecated\n", "-[QVDatabaseHandle runSql:withArguments:]");
    return runStatement_arguments(sql, arguments);
}

// Has to run on the queue, since the cache has no lock of its own. The key is the exact text, so
// varying values belong in the arguments: written into the SQL, each would add another entry. A
// text that fails to prepare is not cached.
const std::shared_ptr<QVDatabaseCursor>& QVDatabaseHandle::cachedStatement(const std::string& sql) {
    auto found = statementCache_.find(sql);
    if (found != statementCache_.end()) return found->second;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size() + 1), &statement, nullptr) != SQLITE_OK) {
        // Copied before finalizing, while it still describes the failed preparation.
        const std::string message = lastErrorMessage();
        sqlite3_finalize(statement);
        NSException::raise(kQVDatabaseStatementExceptionName, message);
    }
    return statementCache_.emplace(sql, std::make_shared<QVDatabaseCursor>(statement)).first->second;
}

// Hands out the cached cursor itself, so asking for the same text again resets a cursor still
// being read.
std::shared_ptr<QVDatabaseCursor> QVDatabaseHandle::_cursorForQuery_withArguments(const std::string& sql,
                                                                                  const Arguments& arguments) {
    const bool kept = statementCache_.count(sql) != 0;
    std::shared_ptr<QVDatabaseCursor> cursor = cachedStatement(sql);
    // Rewinds a reused statement and drops its old bindings; otherwise a shorter argument list
    // would leave earlier values in the remaining parameters. A newly prepared one needs neither.
    if (kept) cursor->reset();
    if (!_bindArguments_inStatement(arguments, cursor->statement())) {
        const std::string message = lastErrorMessage();
        cursor->reset();
        NSException::raise(kQVDatabaseStatementExceptionName, message);
    }
    return cursor;
}

Value::Array QVDatabaseHandle::arrayForQuery_arguments(const std::string& sql, const Arguments& arguments) {
    return arrayForQuery_arguments_rawRows(sql, arguments, false);
}

// Raw rows are arrays in column order; the others are dictionaries keyed by column name. The whole
// result is read on the queue, so no cursor stays in use after the call.
Value::Array QVDatabaseHandle::arrayForQuery_arguments_rawRows(const std::string& sql, const Arguments& arguments,
                                                               bool rawRows) {
    Value::Array rows;
    runOnQueue("-[QVDatabaseHandle arrayForQuery:arguments:rawRows:]", [&](std::string&) {
        auto cursor = _cursorForQuery_withArguments(sql, arguments);
        try {
            // A failed step raises: the rows read before it are no answer.
            if (rawRows) {
                while (auto row = cursor->nextRowAsArray()) rows.emplace_back(std::move(*row));
            } else {
                while (auto row = cursor->nextRowAsDictionary()) rows.emplace_back(std::move(*row));
            }
        } catch (const NSException&) {
            // Drops the partial rows and rewinds the cached statement, then lets runOnQueue report
            // the error.
            rows.clear();
            cursor->reset();
            throw;
        }
        // The statement stays cached, so its bindings and read transaction are released now.
        cursor->reset();
        return true;
    });
    return rows;
}

// Reads the first column of each row as text, whatever its stored type. A NULL becomes a null
// Value, so the entries stay in line with the rows.
std::optional<Value::Array> QVDatabaseHandle::stringColumnDataForQuery_withArguments(const std::string& sql,
                                                                                     const Arguments& arguments) {
    Value::Array strings;
    runOnQueue("-[QVDatabaseHandle stringColumnDataForQuery:withArguments:]", [&](std::string& error) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size() + 1), &statement, nullptr) != SQLITE_OK) {
            error = lastErrorMessage();
            sqlite3_finalize(statement);
            return false;
        }
        bool ok = arguments.empty() || _bindArguments_inStatement(arguments, statement);
        while (ok) {
            const int step = sqlite3_step(statement);
            if (step == SQLITE_ROW) {
                // The text is read before its byte count, since the read may convert the value.
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
                if (text) strings.emplace_back(std::string(text, static_cast<size_t>(sqlite3_column_bytes(statement, 0))));
                else strings.emplace_back();
            } else {
                ok = step == SQLITE_DONE || step == SQLITE_OK;
                break;
            }
        }
        if (!ok) error = lastErrorMessage();
        if (sqlite3_finalize(statement) != SQLITE_OK) {
            if (ok) error = lastErrorMessage();
            ok = false;
        }
        return ok;
    });
    // Here nullopt means no rows: a failure has already been raised by runOnQueue.
    if (strings.empty()) return std::nullopt;
    return strings;
}

// Runs SQL without arguments and gets each value as text from sqlite3_exec. A NULL is left out of
// its row, so a missing column name stands for NULL.
std::vector<QVDatabaseHandle::Row> QVDatabaseHandle::_stringRowsForQuery(const std::string& sql) {
    std::vector<Row> rows;
    runOnQueue("-[QVDatabaseHandle _stringRowsForQuery:]", [&](std::string& error) {
        char* message = nullptr;
        const int result = sqlite3_exec(
            db_, sql.c_str(),
            [](void* context, int count, char** values, char** names) {
                Row row;
                for (int i = 0; i < count; ++i)
                    if (values[i]) row.emplace(names[i], values[i]);
                static_cast<std::vector<Row>*>(context)->push_back(std::move(row));
                // Any other value would make sqlite3_exec stop with SQLITE_ABORT.
                return 0;
            },
            &rows, &message);
        if (message) {
            // SQLite allocated this message, so it is copied and then released with SQLite's own
            // function.
            error = message;
            sqlite3_free(message);
        }
        return result == SQLITE_OK;
    });
    return rows;
}

std::vector<QVDatabaseHandle::Row> QVDatabaseHandle::tableNames() {
    return _stringRowsForQuery("SELECT name FROM sqlite_master where type = 'table'");
}

std::vector<QVDatabaseHandle::Row> QVDatabaseHandle::columnInfoForTable(const std::string& table) {
    return _stringRowsForQuery("pragma table_info(" + quotedIdentifier(table) + ")");
}

// True means the check passed, false that damage was found, and nullopt that no verdict could be
// reached. It does without runOnQueue because damage is an answer here, not an exception.
std::optional<bool> QVDatabaseHandle::passesIntegrityCheck(std::string* error) {
    const uint64_t failedCallsBefore = FileCallsVFS::failedCalls();
    std::optional<bool> verdict;
    std::string reason;
    dispatch_sync(accessQueue_, [&] {
        sqlite3_stmt* statement = nullptr;
        // The check ends at the first problem. Its row holds "ok" or a description of what it
        // found.
        int result = sqlite3_prepare_v2(db_, "pragma quick_check(1)", -1, &statement, nullptr);
        if (result == SQLITE_OK) result = sqlite3_step(statement);
        if (result == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
            verdict = text && std::string_view(text) == "ok";
        } else if (SQLiteConnection::isDamageCode(result)) {
            // Damage can also stop the check before it yields a row; then only the result code
            // tells.
            verdict = false;
        } else {
            reason = lastErrorMessage();
        }
        sqlite3_finalize(statement);
    });
    // True only for a verdict of false, not for a missing one. If file calls failed meanwhile, the
    // damage may be just an unreadable page, so the verdict is withdrawn; a passed check stands.
    if (verdict == false && FileCallsVFS::failedCalls() != failedCallsBefore) {
        // The check names a page it could not read as a fault of the file.
        verdict = std::nullopt;
        reason = sqlite3_errstr(SQLITE_IOERR);
    }
    // The caller's string is left alone when there is a verdict, including false.
    if (!verdict && error) *error = reason;
    return verdict;
}
