#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/NSObject.h"
#include "Service/MovieNotificationDBEntry.h"

// For every favourite movie, which of its notifications were sent and when it was last checked: a
// dictionary from movie uid to MovieNotificationDBEntry, kept as a keyed archive (XML property list)
// "MovieNotificationDB.plist" in the documents directory, loaded by beginTransaction and written by
// commitTransaction. Its one client is the notification service, which runs one transaction at a time.
//
// Reading accepts only the archive's own layout: a dictionary under "NotificationData" of entries
// whose keys hold their own kinds (the unarchiver is limited to those classes, nothing else is
// built). Any other non-empty file gives an empty database and is kept aside as
// "MovieNotificationDB.plist.unreadable-<seconds since 1970>" (with "-<n>" after it when that name is
// taken), so the next commit does not destroy it. So is what is refused unread: no regular file (a
// pipe, a link to a device), or one larger than kMaximumFileLength. A file that could not be looked at,
// opened or read (no descriptor left, an I/O error; only "no such file" is a missing file), or a damaged
// one that could not be moved aside, is no damaged one: it stays where and as it is, the transaction
// starts empty, and its commit writes nothing and answers false (the next transaction reads the file
// again).
//
// Every member is safe from any thread: transactions and the accessors take the database's lock.
class MovieNotificationDB : public NSObject {
public:
    static constexpr char kFileName[] = "MovieNotificationDB.plist";
    static constexpr char kNotificationDataKey[] = "NotificationData";
    static constexpr uint64_t kMaximumFileLength = uint64_t{16} << 20;

    // Made once, from any thread; never destroyed. Outside a transaction, no data loaded.
    static std::shared_ptr<MovieNotificationDB> sharedInstance();

    // The file in the documents directory, made empty when missing (exclusively: a file there, even one
    // that cannot be looked at just now, is never replaced).
    std::string dataFilePath() const;
    // Loads the file again (what was not committed is dropped); always true.
    bool beginTransaction();
    // Writes the archive atomically and leaves the transaction; answers whether the file was written
    // (on failure the data stay in memory and the next commit writes them).
    bool commitTransaction();
    bool inTransaction() const;

    // nullptr when the uid is empty or nothing is loaded.
    std::shared_ptr<MovieNotificationDBEntry> objectForKeyedSubscript(std::string_view uid) const;
    // nullptr removes the entry; an empty uid is ignored.
    void setObject_forKeyedSubscript(std::shared_ptr<MovieNotificationDBEntry> entry, std::string_view uid);
    void removeObjectForKeys(const std::vector<std::string>& uids);
    size_t count() const;
    std::vector<std::string> allKeys() const;
    // Least recently checked first; equal times by uid.
    std::vector<std::string> keysSortedByLeastRecentlyCheckedTimestamp() const;

    MovieNotificationDB() = default;

private:
    using Entries = std::map<std::string, std::shared_ptr<MovieNotificationDBEntry>, std::less<>>;
    // The entries; nullopt for a file to keep aside, or, with *failure set, for one that could not be read.
    static std::optional<Entries> read(const std::string& path, std::string* failure);

    mutable std::mutex mutex_;
    bool inTransaction_ = false;
    bool readFailed_ = false;  // the transaction's read failed: its commit must not replace the file
    std::optional<Entries> notificationData_;
};
