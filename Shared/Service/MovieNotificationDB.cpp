/*
 * Keeps notification entries in a map that beginTransaction fills from a keyed archive and
 * commitTransaction writes back whole. beginTransaction has to come first: until then lookups find
 * nothing and changes are dropped. The mutex covers single calls, not the span from begin to
 * commit, so callers must keep transactions from overlapping. A file that could not be read blocks
 * the commit, while one with unusable contents is moved aside and replaced.
 */
#include "Service/MovieNotificationDB.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <utility>

#include "Dispatch/Dispatch.h"
#include "Foundation/NSData.h"
#include "Foundation/NSDate.h"
#include "Foundation/NSKeyedArchiver.h"
#include "Foundation/NSKeyedUnarchiver.h"
#include "Foundation/NSLog.h"
#include "Foundation/NSString.h"
#include "Foundation/NSPathUtilities.h"
#include "Foundation/NSPropertyListSerialization.h"
#include "System/FileCalls.h"

std::shared_ptr<MovieNotificationDB> MovieNotificationDB::sharedInstance() {
    static dispatch_once_t once;
    static std::shared_ptr<MovieNotificationDB>* instance = nullptr;
    // Held through a pointer that is never freed, so threads still running at exit do not meet a
    // destroyed database.
    dispatch_once(&once, [] { instance = new std::shared_ptr<MovieNotificationDB>(std::make_shared<MovieNotificationDB>()); });
    return *instance;
}

// Asking for the path has a side effect: on first use it leaves an empty file there, which read
// takes as a database with no entries.
std::string MovieNotificationDB::dataFilePath() const {
    const auto directories = NSSearchPathForDirectoriesInDomains(NSDocumentDirectory, NSUserDomainMask, true);
    const std::string path = directories.front() + "/" + kFileName;
    // Made only where nothing is: a file there, even one that cannot be looked at just now, is kept.
    const int fd = FileCalls::createExclusively(path, O_WRONLY);
    if (fd >= 0) ::close(fd);
    return path;
}

// Has three outcomes. Entries mean success, possibly with none; nullopt with an empty failure
// means the contents are unusable and the file may be moved aside; nullopt with a failure text
// means the contents are unknown and the file must stay as it is.
std::optional<MovieNotificationDB::Entries> MovieNotificationDB::read(const std::string& path, std::string* failure) {
    NSError error;
    auto data = NSData::dataWithContentsOfRegularFile(path, kMaximumFileLength, &error);
    // A refusal is put with unusable contents, not with I/O errors, so failure stays empty and the
    // caller moves the file aside.
    if (!data && NSData::isRefusal(error)) {
        NSLog("The notification database is unreadable: %@", error.localizedDescription());
        return std::nullopt;
    }
    if (!data && error.code != NSPropertyListSerialization::kFileReadNoSuchFileError) {
        // No descriptor left or an I/O error: nothing is known of the contents.
        *failure = error.localizedDescription();
        return std::nullopt;
    }
    if (!data || data->empty()) return Entries{};
    MovieNotificationDBEntry::registerForDecoding();
    auto unarchiver = NSKeyedUnarchiver::initForReadingWithData(*data);
    if (!unarchiver) return std::nullopt;
    // Decoding is limited to these classes. If entries come to hold another class of object it has
    // to be added here, because a decoding error makes the whole file count as unusable.
    unarchiver->setAllowedClassNames({"NSDictionary", "NSMutableDictionary", "NSString", "NSMutableString",
                                      MovieNotificationDBEntry::kClassName});
    const Value root = unarchiver->decodeObjectForKey(kNotificationDataKey);
    unarchiver->finishDecoding();
    const ValueDictionary* dictionary = root.asDictionary();
    if (unarchiver->error() || !dictionary) return std::nullopt;
    Entries entries;
    for (const auto& [uid, value] : *dictionary) {
        auto entry = value.asObject<MovieNotificationDBEntry>();
        // One bad value rejects the whole file. Returning the rest would let the next commit write
        // a shorter database over the only copy, whereas nullopt gets the file moved aside intact.
        if (!entry) return std::nullopt;
        entries.emplace(uid, std::move(entry));
    }
    return entries;
}

bool MovieNotificationDB::beginTransaction() {
    std::lock_guard lock(mutex_);
    inTransaction_ = true;
    // Beginning again without a commit throws away the changes made so far and starts over from
    // the file.
    notificationData_.reset();
    const std::string path = dataFilePath();
    std::string failure;
    notificationData_ = read(path, &failure);
    readFailed_ = !failure.empty();
    if (readFailed_) {
        NSLog("The notification database %@ could not be read (%@); it is kept as it is and not written in this transaction",
              path, failure);
        // An empty map lets lookups and changes work as usual during the transaction, although the
        // commit will refuse to write them.
        notificationData_ = Entries{};
    } else if (!notificationData_) {
        // Kept under a name where nothing is (an earlier copy is never replaced); one that cannot be
        // moved aside is no more written over than one that cannot be read.
        const auto seconds = static_cast<int64_t>(std::floor(NSDate::date().timeIntervalSince1970()));
        // The name ends in whole seconds, so a clock reading of 1000.9 gives ".unreadable-1000".
        // If the move fails, errno has to be read before any other call can change it, which is
        // why the next condition captures it first.
        const auto aside = FileCalls::moveAside(path, path + ".unreadable-" + std::to_string(seconds));
        if (aside) {
            NSLog("The notification database could not be read; kept as %@", *aside);
        } else if (const int moveFailure = errno; !FileCalls::isAbsence(moveFailure)) {
            NSLog("The notification database %@ could not be read nor moved aside (%@); it is kept as it is", path,
                  std::string(std::strerror(moveFailure)));
            // Not reached when the file had simply gone: then there is nothing to protect and the
            // commit may write a new one.
            readFailed_ = true;
        }
        notificationData_ = Entries{};
    }
    // True even after a failed read; callers learn of that from the result of commitTransaction.
    return true;
}

bool MovieNotificationDB::commitTransaction() {
    std::lock_guard lock(mutex_);
    if (readFailed_) {
        // What this transaction holds was not built on the file's entries: writing it would lose them.
        NSLog("The notification database was not written: it could not be read when the transaction began");
        // The failure flag stays set, so further commits are refused too until a new
        // beginTransaction reads the file again.
        inTransaction_ = false;
        return false;
    }
    NSKeyedArchiver archiver;
    archiver.setOutputFormat(NSPropertyListXMLFormat_v1_0);
    if (notificationData_) {
        ValueDictionary dictionary;
        for (const auto& [uid, entry] : *notificationData_) dictionary.appendSorted(uid, Value(entry));
        archiver.encodeObject_forKey(Value(std::move(dictionary)), kNotificationDataKey);
    }
    archiver.finishEncoding();
    bool written = false;
    // When archiving fails nothing is written, and the file keeps its previous contents.
    if (archiver.error()) {
        NSLog("Cannot archive the notification database: %@", archiver.error()->localizedDescription());
        // The archive's reason names its own objects, not the entry: a uid stored by an older build
        // with a character XML forbids is named here, so that it can be removed (favorites remove).
        if (notificationData_) {
            for (const auto& [uid, entry] : *notificationData_) {
                if (NSString::characterXMLForbids(uid)) {
                    NSLog("The notification database's entry \"%@\" holds a character XML does not allow; remove that favourite",
                          NSString::showingCharactersXMLForbids(uid));
                }
            }
        }
    } else {
        NSError error;
        // An atomic write puts the finished file in place in one step, so an interruption leaves
        // the old database or the new one, not a mixture.
        written = NSData::writeToFile_atomically(archiver.encodedData(), dataFilePath(), true, &error);
        if (!written) NSLog("Cannot write the notification database: %@", error.localizedDescription());
    }
    // The transaction is over even if the write failed. The entries stay in memory and can be
    // looked up until the next beginTransaction replaces them with the file's.
    inTransaction_ = false;
    return written;
}

bool MovieNotificationDB::inTransaction() const {
    std::lock_guard lock(mutex_);
    return inTransaction_;
}

// Hands out the stored entry itself, not a copy: changes made through the pointer are part of the
// next commit, and they happen outside the mutex.
std::shared_ptr<MovieNotificationDBEntry> MovieNotificationDB::objectForKeyedSubscript(std::string_view uid) const {
    std::lock_guard lock(mutex_);
    if (uid.empty() || !notificationData_) return nullptr;
    auto found = notificationData_->find(uid);
    return found == notificationData_->end() ? nullptr : found->second;
}

// A null entry removes the uid, so the map never holds null pointers; read keeps the same rule.
// The sort by timestamp relies on it when it dereferences each entry.
void MovieNotificationDB::setObject_forKeyedSubscript(std::shared_ptr<MovieNotificationDBEntry> entry, std::string_view uid) {
    std::lock_guard lock(mutex_);
    if (uid.empty() || !notificationData_) return;
    if (entry)
        (*notificationData_)[std::string(uid)] = std::move(entry);
    else if (auto found = notificationData_->find(uid); found != notificationData_->end())
        notificationData_->erase(found);
}

void MovieNotificationDB::removeObjectForKeys(const std::vector<std::string>& uids) {
    std::lock_guard lock(mutex_);
    if (!notificationData_) return;
    // A uid that is not in the map is passed over, so the list may hold unknown or repeated ones.
    for (const std::string& uid : uids) notificationData_->erase(uid);
}

size_t MovieNotificationDB::count() const {
    std::lock_guard lock(mutex_);
    return notificationData_ ? notificationData_->size() : 0;
}

std::vector<std::string> MovieNotificationDB::allKeys() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> keys;
    if (notificationData_)
        for (const auto& entry : *notificationData_) keys.push_back(entry.first);
    return keys;
}

std::vector<std::string> MovieNotificationDB::keysSortedByLeastRecentlyCheckedTimestamp() const {
    std::vector<std::pair<double, std::string>> ordered;
    {
        // The lock is held only while the pairs are copied; sorting works on the copy and does not
        // hold up other callers.
        std::lock_guard lock(mutex_);
        if (notificationData_)
            for (const auto& [uid, entry] : *notificationData_) ordered.emplace_back(entry->lastCheckedTimestamp(), uid);
    }
    // Pairs compare by timestamp, then by uid, which gives ties a fixed order: a at 20, b at 0 and
    // c at 20 come out as b, a, c.
    std::sort(ordered.begin(), ordered.end());
    std::vector<std::string> keys;
    for (auto& entry : ordered) keys.push_back(std::move(entry.second));
    return keys;
}
