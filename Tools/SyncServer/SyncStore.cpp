#include "SyncServer/SyncStore.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>

#include "CoreData/SQLiteConnection.h"
#include "Foundation/NSString.h"
#include "System/FileCalls.h"

namespace {

// One prepared statement, finalized when it goes.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr); }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    explicit operator bool() const { return statement_ != nullptr; }
    sqlite3_stmt* get() const { return statement_; }
    void bind(int index, int64_t value) { sqlite3_bind_int64(statement_, index, value); }
    void bind(int index, const std::string& text) {
        sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    void bind(int index, const Value::Data& data) {
        sqlite3_bind_blob(statement_, index, data.data(), static_cast<int>(data.size()), SQLITE_TRANSIENT);
    }
    int step() { return sqlite3_step(statement_); }
    void reset() {
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
    }
    int64_t integer(int column) const { return sqlite3_column_int64(statement_, column); }
    std::string text(int column) const {
        const auto* bytes = sqlite3_column_text(statement_, column);
        return bytes ? std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(sqlite3_column_bytes(statement_, column)))
                     : std::string();
    }
    Value::Data blob(int column) const {
        const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(statement_, column));
        return bytes ? Value::Data(bytes, bytes + sqlite3_column_bytes(statement_, column)) : Value::Data();
    }

private:
    sqlite3_stmt* statement_ = nullptr;
};

std::string hex(const unsigned char* bytes, size_t length) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < length; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

// Secrets are 32 random bytes, so one salted SHA-256 is as hard to reverse as the secret is to
// guess; a slow password hash would only slow every sign-in down.
Value::Data hashSecret(const Value::Data& salt, const std::string& secret) {
    Value::Data digest(EVP_MAX_MD_SIZE);
    unsigned length = 0;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
    EVP_DigestUpdate(context, salt.data(), salt.size());
    EVP_DigestUpdate(context, secret.data(), secret.size());
    EVP_DigestFinal_ex(context, digest.data(), &length);
    EVP_MD_CTX_free(context);
    digest.resize(length);
    return digest;
}

bool execute(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Makes the missing folders of `folder` readable by this user only; folders that exist are left as
// they are (the data folder may sit in a shared one).
bool makeOwnFolder(const std::string& folder, std::string* error) {
    std::filesystem::path built;
    for (const auto& part : std::filesystem::path(folder)) {
        built /= part;
        if (FileCalls::makeFolder(built.string(), 0700) != 0 && errno != EEXIST) {
            if (error) *error = "cannot create " + built.string() + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

// The database and its write-ahead log and shared-memory files hold every account's data: this user's
// only. SQLite gives the files it adds the database's own mode, so the database is made 0600 before
// SQLite opens it, and an existing one (or its companions) left more open is closed down.
bool makePrivateFiles(const std::string& path, std::string* error) {
    const int fd = FileCalls::open(path, O_RDWR | O_CREAT, 0600);
    if (fd < 0) {
        if (error) *error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    const bool closedDown = FileCalls::fchmod(fd, path, 0600) == 0;
    ::close(fd);
    if (!closedDown) {
        if (error) *error = "cannot make " + path + " private: " + std::strerror(errno);
        return false;
    }
    for (const char* suffix : {"-wal", "-shm"}) {
        const std::string companion = path + suffix;
        if (FileCalls::chmod(companion, 0600) != 0 && !FileCalls::isAbsence(errno)) {
            if (error) *error = "cannot make " + companion + " private: " + std::strerror(errno);
            return false;
        }
    }
    return true;
}


enum class RowWalk { Done, Stopped, Failed };

// Steps `query` (its parameters the account, the domain and a key; its first column the stored
// version) once for each of `keys`, and calls `visit` on each key stored with a version newer than
// the one given, the query on its row; `visit` answers false to stop. Failed: a read failed.
RowWalk walkNewerRows(Statement& query, int64_t account, const std::string& domain,
                      const std::vector<std::pair<std::string, int64_t>>& keys,
                      const std::function<bool(const std::string& key)>& visit) {
    for (const auto& [key, since] : keys) {
        query.reset();
        query.bind(1, account);
        query.bind(2, domain);
        query.bind(3, key);
        const int found = query.step();
        if (found != SQLITE_ROW && found != SQLITE_DONE) return RowWalk::Failed;
        if (found != SQLITE_ROW || query.integer(0) <= since) continue;
        if (!visit(key)) return RowWalk::Stopped;
    }
    return RowWalk::Done;
}

}  // namespace

std::unique_ptr<SyncStore> SyncStore::open(const std::string& folder, std::string* error) {
    const std::string path = folder + "/sync.sqlite";
    if (!makeOwnFolder(folder, error)) return nullptr;
    // Before the files are made private: that opens the database and follows links at its side files.
    if (std::string problem = SQLiteConnection::sideFileProblem(path); !problem.empty()) {
        if (error) *error = "cannot open " + path + ": " + problem;
        return nullptr;
    }
    if (!makePrivateFiles(path, error)) return nullptr;
    std::string reason;
    sqlite3* db = SQLiteConnection::openHandle(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, &reason);
    if (!db) {
        if (error) *error = "cannot open " + path + ": " + reason;
        return nullptr;
    }
    sqlite3_busy_timeout(db, 5000);
    const bool ready = execute(db, "PRAGMA journal_mode=WAL") && execute(db, "PRAGMA synchronous=NORMAL") &&
                       execute(db,
                               "CREATE TABLE IF NOT EXISTS accounts (id INTEGER PRIMARY KEY, name TEXT UNIQUE NOT NULL, "
                               "salt BLOB NOT NULL, hash BLOB NOT NULL)") &&
                       execute(db,
                               "CREATE TABLE IF NOT EXISTS entries (account INTEGER NOT NULL, domain TEXT NOT NULL, "
                               "key TEXT NOT NULL, version INTEGER NOT NULL, value BLOB NOT NULL, "
                               "PRIMARY KEY (account, domain, key))");
    std::unordered_map<int64_t, size_t> accountBytes;
    bool counted = ready;
    if (ready) {
        // A blob's length is in its row's header: this reads no value.
        Statement sum(db, "SELECT account, sum(length(value) + length(CAST(key AS BLOB)) + length(CAST(domain AS BLOB)) + ?) "
                          "FROM entries GROUP BY account");
        sum.bind(1, static_cast<int64_t>(kEntryKeepingBytes));
        int step = SQLITE_ERROR;
        while (sum && (step = sum.step()) == SQLITE_ROW) accountBytes[sum.integer(0)] = static_cast<size_t>(sum.integer(1));
        counted = step == SQLITE_DONE;
    }
    if (!counted) {
        if (error) *error = "cannot prepare " + path + ": " + sqlite3_errmsg(db);
        sqlite3_close(db);
        return nullptr;
    }
    return std::unique_ptr<SyncStore>(new SyncStore(db, std::move(accountBytes)));
}

SyncStore::~SyncStore() {
    sqlite3_close(db_);
}

std::optional<std::string> SyncStore::accountNameProblem(const std::string& name) {
    if (name.empty()) return "an account needs a name";
    // A client signs in with "name:secret" in a header line: a colon would end the name early, and a
    // control character cannot be sent at all, so such an account could never sign in.
    if (name.find(':') != std::string::npos) return "an account name cannot hold ':' (it ends the name when signing in)";
    if (std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
        return "an account name cannot hold control characters";
    if (!NSString::isValidUTF8(name)) return "the account name is not valid UTF-8 text (no client could keep it to sign in with)";
    if (const auto forbidden = NSString::characterXMLForbids(name))
        return "an account name cannot hold " + NSString::codePointName(*forbidden) + " (no client could keep it to sign in with)";
    return std::nullopt;
}

std::optional<std::string> SyncStore::addAccount(const std::string& name, std::string* error) {
    if (auto problem = accountNameProblem(name)) {
        if (error) *error = std::move(*problem);
        return std::nullopt;
    }
    unsigned char secretBytes[32];
    Value::Data salt(16);
    if (RAND_bytes(secretBytes, sizeof secretBytes) != 1 || RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1) {
        if (error) *error = "no random bytes";
        return std::nullopt;
    }
    std::string secret = hex(secretBytes, sizeof secretBytes);
    std::lock_guard lock(mutex_);
    Statement insert(db_, "INSERT INTO accounts (name, salt, hash) VALUES (?, ?, ?)");
    insert.bind(1, name);
    insert.bind(2, salt);
    insert.bind(3, hashSecret(salt, secret));
    if (const int status = insert.step(); status != SQLITE_DONE) {
        // The only constraint an insert can break is the unique name.
        if (error) *error = status == SQLITE_CONSTRAINT ? "account exists" : "cannot add the account: " + std::string(sqlite3_errmsg(db_));
        return std::nullopt;
    }
    return secret;
}

std::optional<SyncStore::Account> SyncStore::authenticate(const std::string& name, const std::string& secret, bool* readFailed) {
    if (readFailed) *readFailed = false;
    std::lock_guard lock(mutex_);
    Statement query(db_, "SELECT id, salt, hash FROM accounts WHERE name = ?");
    query.bind(1, name);
    const int found = query.step();
    if (found != SQLITE_ROW) {
        if (readFailed) *readFailed = found != SQLITE_DONE;
        return std::nullopt;
    }
    Value::Data expected = query.blob(2);
    Value::Data actual = hashSecret(query.blob(1), secret);
    if (expected.size() != actual.size() || CRYPTO_memcmp(expected.data(), actual.data(), actual.size()) != 0) {
        return std::nullopt;
    }
    return Account{query.integer(0), name};
}

std::vector<SyncStore::Entry> SyncStore::entriesNewerThan(int64_t account, const std::string& domain,
                                                         const std::vector<std::pair<std::string, int64_t>>& keys,
                                                         size_t maxBytes, bool* overBudget, bool* readFailed) {
    if (overBudget) *overBudget = false;
    if (readFailed) *readFailed = false;
    std::vector<Entry> entries;
    size_t bytes = 0;
    std::lock_guard lock(mutex_);
    Statement query(db_, "SELECT version, length(value), value FROM entries WHERE account = ? AND domain = ? AND key = ?");
    const RowWalk walked = walkNewerRows(query, account, domain, keys, [&](const std::string& key) {
        // The length is known before the value is read, so an answer past the cap costs no copies.
        bytes += static_cast<size_t>(query.integer(1));
        if (bytes > maxBytes) return false;
        entries.push_back({key, query.integer(0), query.blob(2)});
        return true;
    });
    if (walked == RowWalk::Done) return entries;
    if (walked == RowWalk::Failed && readFailed) *readFailed = true;
    if (walked == RowWalk::Stopped && overBudget) *overBudget = true;
    return {};
}

std::optional<SyncStore::Extent> SyncStore::extentNewerThan(int64_t account, const std::string& domain,
                                                           const std::vector<std::pair<std::string, int64_t>>& keys) {
    Extent extent;
    std::lock_guard lock(mutex_);
    Statement query(db_, "SELECT version, length(value) FROM entries WHERE account = ? AND domain = ? AND key = ?");
    const RowWalk walked = walkNewerRows(query, account, domain, keys, [&](const std::string&) {
        extent.bytes += static_cast<size_t>(query.integer(1));
        ++extent.entries;
        return true;
    });
    if (walked == RowWalk::Failed) return std::nullopt;
    return extent;
}

size_t SyncStore::accountBytes(int64_t account) {
    std::lock_guard lock(mutex_);
    auto it = accountBytes_.find(account);
    return it == accountBytes_.end() ? 0 : it->second;
}

SyncStore::WriteResult SyncStore::write(int64_t account, const std::string& domain, const std::vector<Write>& writes,
                                        size_t maxAccountBytes) {
    WriteResult result;
    std::lock_guard lock(mutex_);
    if (!execute(db_, "BEGIN IMMEDIATE")) return result;
    Statement query(db_, "SELECT version, value, length(value) FROM entries WHERE account = ? AND domain = ? AND key = ?");
    std::vector<int64_t> nextVersions;
    // Each key's entry as stored and as written (the last write of a key is the one kept), counted as
    // accountBytes counts it.
    std::unordered_map<std::string_view, std::pair<size_t, size_t>> sizes;
    for (const auto& write : writes) {
        query.reset();
        query.bind(1, account);
        query.bind(2, domain);
        query.bind(3, write.key);
        const int found = query.step();
        if (found != SQLITE_ROW && found != SQLITE_DONE) {
            // A read that failed says nothing of the key: taken for a key not stored yet, the write
            // would pass over the stored version and start the key's versions again.
            execute(db_, "ROLLBACK");
            return {};
        }
        const size_t entryBytes = write.key.size() + domain.size() + kEntryKeepingBytes;
        auto& [storedBytes, writtenBytes] = sizes[write.key];
        storedBytes = found == SQLITE_ROW ? entryBytes + static_cast<size_t>(query.integer(2)) : 0;
        writtenBytes = entryBytes + write.value.size();
        if (found == SQLITE_ROW) {
            const int64_t stored = query.integer(0);
            char* end = nullptr;
            const long long since = std::strtoll(write.sinceVersion.c_str(), &end, 10);
            const bool matches = end && *end == '\0' && !write.sinceVersion.empty() && since == stored;
            if (!matches) result.current.push_back({write.key, stored, query.blob(1)});
            nextVersions.push_back(stored + 1);
        } else {
            nextVersions.push_back(2);  // the first version after "1", which clients send for a new key
        }
    }
    if (!result.current.empty()) {
        execute(db_, "ROLLBACK");
        return result;
    }
    size_t before = 0, after = 0;
    for (const auto& [key, size] : sizes) {
        before += size.first;
        after += size.second;
    }
    const size_t stored = accountBytes_[account];
    const size_t storedAfter = stored - std::min(stored, before) + after;
    if (after > before && storedAfter > maxAccountBytes) {
        execute(db_, "ROLLBACK");
        result.overLimit = true;
        return result;
    }
    Statement upsert(db_,
                     "INSERT INTO entries (account, domain, key, version, value) VALUES (?, ?, ?, ?, ?) "
                     "ON CONFLICT (account, domain, key) DO UPDATE SET version = excluded.version, value = excluded.value");
    for (size_t i = 0; i < writes.size(); ++i) {
        upsert.reset();
        upsert.bind(1, account);
        upsert.bind(2, domain);
        upsert.bind(3, writes[i].key);
        upsert.bind(4, nextVersions[i]);
        upsert.bind(5, writes[i].value);
        if (upsert.step() != SQLITE_DONE) {
            execute(db_, "ROLLBACK");
            return result;
        }
        result.current.push_back({writes[i].key, nextVersions[i], {}});
    }
    result.applied = execute(db_, "COMMIT");
    if (!result.applied) {
        execute(db_, "ROLLBACK");
        result.current.clear();
    } else {
        accountBytes_[account] = storedAfter;
    }
    return result;
}
