#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Foundation/Value.h"

struct sqlite3;

// The sync server's storage: accounts (each with a hashed secret) and versioned values, one SQLite
// file in write-ahead-log mode. Every value belongs to one account and one domain; nothing here
// reads across accounts. Thread-safe (one connection, used under a mutex).
class SyncStore {
public:
    struct Entry {
        std::string key;
        int64_t version = 0;
        Value::Data value;  // as the client sent it (raw deflate)
    };
    struct Write {
        std::string key;
        std::string sinceVersion;
        Value::Data value;
    };
    struct Account {
        int64_t identifier = 0;
        std::string name;
    };

    // Opens (creating) "sync.sqlite" in the folder; nullptr with a message when it cannot. Folders it
    // creates are 0700 and the database files 0600: they hold every account's data.
    static std::unique_ptr<SyncStore> open(const std::string& folder, std::string* error);
    ~SyncStore();
    SyncStore(const SyncStore&) = delete;
    SyncStore& operator=(const SyncStore&) = delete;

    // Why no account may have this name, or nullopt when one may: it is empty, or could not be used to
    // sign in (a colon or a control character cannot be sent in the credentials' header line, and a
    // name that is not UTF-8 text can be kept by no client nor written into an answer).
    static std::optional<std::string> accountNameProblem(const std::string& name);
    // Adds an account and answers its new secret (shown once; only its salted hash is kept). nullopt
    // when the name is refused (accountNameProblem) or taken (the message "account exists").
    std::optional<std::string> addAccount(const std::string& name, std::string* error);
    // The account whose name and secret match, else nullopt. A store that cannot be read just now
    // sets *readFailed: that says nothing of the name or the secret.
    std::optional<Account> authenticate(const std::string& name, const std::string& secret, bool* readFailed = nullptr);

    // The account's entries of the domain among `keys` whose version is above each key's since-version.
    // When their values would pass `maxBytes` it stops, sets *overBudget and answers nothing; when the
    // store cannot be read it sets *readFailed and answers nothing (never the entries it could read).
    std::vector<Entry> entriesNewerThan(int64_t account, const std::string& domain,
                                        const std::vector<std::pair<std::string, int64_t>>& keys,
                                        size_t maxBytes = SIZE_MAX, bool* overBudget = nullptr, bool* readFailed = nullptr);
    // What entriesNewerThan would answer for the same keys, from the values' stored lengths alone (no
    // value is read): their bytes and how many. nullopt when the store cannot be read.
    struct Extent {
        size_t bytes = 0;
        size_t entries = 0;
    };
    std::optional<Extent> extentNewerThan(int64_t account, const std::string& domain,
                                          const std::vector<std::pair<std::string, int64_t>>& keys);

    // What an entry counts against its account's share of the disk: its value, key and domain, and
    // this much for the row and index entry that keep it.
    static constexpr size_t kEntryKeepingBytes = 64;
    // The bytes the account stores, counted so.
    size_t accountBytes(int64_t account);

    // Applies every write, or none: a key whose stored version is not the write's since-version makes
    // the whole write stale, and its current entries are answered instead. A key not stored yet
    // accepts any since-version. Kept writes get the key's next version. A write that would take what
    // the account stores past `maxAccountBytes` is not applied (overLimit); one that takes it no
    // further (a value replaced by a shorter one) always may be.
    struct WriteResult {
        bool applied = false;
        bool overLimit = false;
        std::vector<Entry> current;  // applied: the new versions (no values); stale: the stale keys' entries
    };
    WriteResult write(int64_t account, const std::string& domain, const std::vector<Write>& writes,
                      size_t maxAccountBytes = SIZE_MAX);

private:
    SyncStore(sqlite3* db, std::unordered_map<int64_t, size_t> accountBytes)
        : db_(db), accountBytes_(std::move(accountBytes)) {}
    std::mutex mutex_;
    sqlite3* db_;
    // What each account stores (accountBytes), counted once when the store opens and kept with every
    // write: summing it for each write would read all of an account's entries under the store's lock.
    std::unordered_map<int64_t, size_t> accountBytes_;
};
