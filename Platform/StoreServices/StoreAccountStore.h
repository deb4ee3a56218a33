#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "Foundation/NSError.h"
#include "Foundation/NSObject.h"

// A store account as the device knows it: the server's numeric identifier, the name the user signs
// in with, the secret that authenticates requests made for it, and the sync server it was signed in
// to (empty when none was named).
struct StoreAccount {
    uint64_t uniqueIdentifier = 0;
    std::string accountName;
    std::string secret;
    std::string server;

    bool operator==(const StoreAccount&) const = default;
    // Whether a request to the URL goes to the server the account signed in to (the same origin);
    // only such requests may carry its secret. An account that named no server goes anywhere.
    bool isSignedInTo(const std::string& url) const;
    // "scheme://host:port" of a URL, lower case, with the scheme's default port filled in; empty for
    // text that names no host.
    static std::string serverOrigin(const std::string& url);
};

// Posted (object: the store) on the thread that notices the active account changed: a sign-in or
// sign-out through this store, or a read that finds another process changed the file.
inline constexpr char StoreAccountStoreActiveAccountDidChangeNotification[] =
    "StoreAccountStoreActiveAccountDidChangeNotification";

// The account signed in on this device. It lives in one property list, "StoreAccount.plist" in the
// user's configuration folder (NSApplicationDirectories::preferences()), readable by the user alone
// (mode 0600) since it holds the account's secret. Every read looks at the file again, so an account
// signed in by another process (the sync command) is seen at once. Thread-safe.
class StoreAccountStore : public NSObject {
public:
    static constexpr char kFileName[] = "StoreAccount.plist";
    // A larger file, or one that is no regular file, is refused (on the console) and read as nobody
    // signed in; so is a damaged one (not the property list of an account). A file that cannot be
    // opened or read for a passing reason (no descriptor left, an I/O error) says nothing of the
    // account: readActiveAccount answers false with the reason, activeAccount nobody for that call
    // only, and the next call reads it again. The writer replaces only a regular file; a damaged one,
    // or one over this length, is first kept aside beside it (".corrupt", ".corrupt-1"...), and one it
    // could not read is neither replaced nor removed.
    static constexpr uint64_t kMaximumFileLength = uint64_t{1} << 20;

    // The store of the preferences folder in force at each call (tests move it).
    static std::shared_ptr<StoreAccountStore> defaultStore();

    // A store kept in the file at `path`; an empty path follows the preferences folder.
    explicit StoreAccountStore(std::string path = {});

    std::string path() const;
    // The signed-in account; nullopt when nobody is signed in or the file is unreadable or refused.
    std::optional<StoreAccount> activeAccount();
    // The same, telling a read that failed from nobody signed in: false with the reason when the file
    // could not be read, and then nothing is known of the account (`account` is left as it was). Whoever
    // acts on "signed out" (forgets an accepted account) reads this way.
    bool readActiveAccount(std::optional<StoreAccount>& account, NSError* error = nullptr);
    // Signs the account in (nullopt signs out): the file is replaced at once with mode 0600. false
    // with the error when it cannot be written, or when the file there could not be read (a damaged
    // file is kept aside, and one unread could be one).
    bool setActiveAccount(const std::optional<StoreAccount>& account, NSError* error = nullptr);

private:
    // What the file at the path holds.
    struct Reading {
        enum class State { absent, account, damaged, refused, unread } state = State::absent;
        std::optional<StoreAccount> account;
        NSError error;  // why, for refused and unread
    };
    Reading readAccount() const;
    static Reading parseAccount(const std::string& file);
    // Moves a damaged file at the path aside before it is written over or removed; false with the
    // error when the file could not be read or moved.
    bool keepDamagedFileAside(const std::string& file, NSError* error) const;
    void noteAccount(const std::optional<StoreAccount>& account);

    const std::string path_;
    std::mutex mutex_;
    bool seen_ = false;
    std::optional<StoreAccount> lastSeen_;
    // The file last read and what it held: a file that is still that one is not read again.
    struct FileIdentity {
        std::string path;
        uint64_t device = 0, inode = 0;
        int64_t size = 0, modifiedSeconds = 0, modifiedNanoseconds = 0;
        bool operator==(const FileIdentity&) const = default;
    };
    mutable std::mutex readMutex_;
    mutable std::optional<std::pair<FileIdentity, Reading>> lastRead_;
};
