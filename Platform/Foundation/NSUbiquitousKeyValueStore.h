#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/NSError.h"
#include "Foundation/NSObject.h"
#include "Foundation/Value.h"

class DirectoryChangeWatcher;
class NSUbiquitousKeyValueStore;

// A copy of the store kept elsewhere (a sync server), attached with setRemote: every synchronize
// that wrote keys hands it their values (null for a removed key), on the synchronizing thread with
// no lock held; what it brings back comes in through mergeRemoteValues.
class NSUbiquitousKeyValueStoreRemote {
public:
    virtual ~NSUbiquitousKeyValueStoreRemote() = default;
    virtual void keyValueStore_didWriteValues(NSUbiquitousKeyValueStore& store, const ValueDictionary& values) = 0;
};

inline constexpr char NSUbiquitousKeyValueStoreDidChangeExternallyNotification[] =
    "NSUbiquitousKeyValueStoreDidChangeExternallyNotification";
// User info of the external-change notification: the reason (an integer below) and the changed keys
// (an array of strings).
inline constexpr char NSUbiquitousKeyValueStoreChangeReasonKey[] = "NSUbiquitousKeyValueStoreChangeReasonKey";
inline constexpr char NSUbiquitousKeyValueStoreChangedKeysKey[] = "NSUbiquitousKeyValueStoreChangedKeysKey";
enum : int64_t {
    NSUbiquitousKeyValueStoreServerChange = 0,
    NSUbiquitousKeyValueStoreInitialSyncChange = 1,
    NSUbiquitousKeyValueStoreQuotaViolationChange = 2,
    NSUbiquitousKeyValueStoreAccountChange = 3,
};

// The cloud key-value store: property-list values by string key, shared by every instance of the
// program signed into the same account on this machine (NSUbiquitySettings) through one XML property
// list, `KeyValueStore.plist`, in the account's folder.
//
// - Reads answer this instance's copy in memory. Writes change that copy at once and mark the key.
// - synchronize(), under an exclusive lock of the folder's `.lock` file (flock, so other processes
//   wait), re-reads the file, merges the marked keys into it (mergedWith: a key without a merge handler
//   replaces the file's value, so the last writer wins per key; keys written elsewhere are kept),
//   writes a temporary file and renames it over the file, then drops the marks of the keys it wrote.
//   What a merge brought from the file is taken here as the watcher would take it, and posted as an
//   external change. A failed write answers false and keeps the marks: the next synchronize tries
//   again. An unchanged file is not rewritten.
// - A watcher thread (DirectoryChangeWatcher) sees every change of the file. Under a shared lock of the
//   same `.lock` file it reads the file and takes the values of the keys that are not marked here;
//   when some changed, it posts NSUbiquitousKeyValueStoreDidChangeExternallyNotification (object: the
//   store; reason NSUbiquitousKeyValueStoreServerChange; the changed keys) from that thread. The
//   store's own writes therefore post nothing to itself.
// - A file whose bytes, read whole twice, are no dictionary reads as empty when the store is made, is
//   ignored by the watcher, and is kept aside (`KeyValueStore.plist.unreadable-<seconds since 1970>`,
//   with "-<n>" after it when that name is taken; no earlier copy is replaced) by the next
//   synchronize, which then writes this instance's whole copy (its last good copy of the file) with its
//   marked keys over it, so nothing this instance knew is lost. The copy aside is written before the
//   file is replaced: the file's name never goes missing. A file that cannot be looked at, opened or
//   read (no descriptor left, an I/O error; only "no such file" is a missing file) is no unreadable
//   file: the synchronize fails (marks kept, retried by the next one) and nothing is moved. A file refused for what it is (not a regular file, such as a pipe or a link to a device,
//   or larger than kMaximumFileLength) is unreadable in the same way, said on the console when read,
//   and moved aside itself under that name (there are no bytes to copy) just before the file is
//   written. A missing file is an empty store the first time; once this instance has seen the file, a
//   missing one is written back from its copy.
// - Values must be property-list values (no objects, no nulls inside); anything else raises
//   NSInvalidArgumentException, as the platform does. Setting null removes the key.
//
// Every member is safe from any thread; notifications are posted without any lock held.
class NSUbiquitousKeyValueStore : public NSObject {
public:
    static constexpr char kFileName[] = "KeyValueStore.plist";
    static constexpr char kLockFileName[] = ".lock";
    // The file is read only when it is a regular file of at most this many bytes.
    static constexpr uint64_t kMaximumFileLength = uint64_t{16} << 20;

    // Merges this instance's values of a group of keys with another copy's values of the same keys
    // (each dictionary holds only the group's keys that have a value) and answers the group's values
    // to keep (a key left out is removed). It must not lose what either side holds that the other
    // lacks: two instances that write at once each merge over the other's write.
    using MergeHandler = std::function<ValueDictionary(const ValueDictionary& local, const ValueDictionary& other)>;

    // The store of the account in the settings, made on first use and never destroyed. It follows
    // the settings: an account (or cloud root) change first writes its marked keys to the old folder,
    // then takes the new folder's values (see NSUbiquitySettings for what is posted).
    static std::shared_ptr<NSUbiquitousKeyValueStore> defaultStore();
    // The default store if it was made already, else nullptr.
    static std::shared_ptr<NSUbiquitousKeyValueStore> existingDefaultStore();
    // A store over a folder of its own choosing (created when missing): two stores over one folder are
    // two devices of one account. It does not follow the settings.
    static std::shared_ptr<NSUbiquitousKeyValueStore> storeWithDirectory(std::string directory);

    ~NSUbiquitousKeyValueStore() override;

    // null when the key has no value.
    Value objectForKey(std::string_view key) const;
    void setObject_forKey(const Value& object, const std::string& key);
    void removeObjectForKey(const std::string& key);
    // Every key and value (a dictionary).
    Value dictionaryRepresentation() const;
    // Writes the marked keys to the shared file; false (marks kept) when that failed, with the cause in
    // error when given.
    bool synchronize(NSError* error = nullptr);

    // From now on a write of any of these keys merges the whole group with the other copy through the
    // handler instead of replacing the other copy's values. Keys belong to one group at most; a later
    // call for a key takes it out of its earlier group.
    void setMergeHandler(const std::vector<std::string>& keys, MergeHandler handler);

    std::string directory() const;
    // Keys changed here and not yet written by synchronize.
    std::vector<std::string> markedKeys() const;

    // Moves the store to another folder: its marked keys are written to the old folder first (when that
    // fails they are dropped with a console line: they belonged to the old account), then it takes the
    // new folder's values and watches it. Answers the keys whose values differ between the two.
    std::vector<std::string> switchToDirectory(const std::string& directory);

    // The remote copy (held strongly; nullptr detaches it).
    void setRemote(std::shared_ptr<NSUbiquitousKeyValueStoreRemote> remote);
    std::shared_ptr<NSUbiquitousKeyValueStoreRemote> remote() const;
    // Takes values from the remote copy (a null value removes the key). Keys with a merge handler are
    // merged with this instance's values by it (marked or not, so neither side loses a change); other
    // keys changed here and not yet written keep their value (the next synchronize sends it) and the
    // rest take the remote value. What changed is written to the shared file through synchronize (so
    // other instances of the account see it, and the remote copy gets the merged values) and announced
    // with the external-change notification (reason NSUbiquitousKeyValueStoreServerChange). Answers
    // the keys that changed.
    std::vector<std::string> mergeRemoteValues(const ValueDictionary& values);

    // Posts the external-change notification for these keys (nothing when there are none); the
    // settings post it with NSUbiquitousKeyValueStoreAccountChange after switching the default store.
    void postExternalChange(int64_t reason, const std::vector<std::string>& keys);

    // Use the factories; public for std::make_shared.
    NSUbiquitousKeyValueStore() = default;

private:
    // Failed: the file could not be opened or read (the cause says why); Unreadable: its bytes, read
    // whole, are no dictionary.
    enum class FileState { Missing, Readable, Unreadable, Failed };
    struct FileContents {
        FileState state = FileState::Missing;
        ValueDictionary values;
        Value::Data bytes;  // of an unreadable file, to keep aside
        bool refused = false;  // unreadable for what it is: no regular file, or too large
        std::string cause;  // of a failed read
    };
    using Marks = std::map<std::string, uint64_t, std::less<>>;
    struct MergeGroup {
        std::vector<std::string> keys;
        MergeHandler handler;
    };
    // What one write takes from this instance: its values and marks at the moment, and the groups.
    struct Snapshot {
        ValueDictionary values;
        Marks marked;
        std::vector<std::shared_ptr<const MergeGroup>> groups;
    };
    static FileContents readFile(const std::string& directory);
    void startWatching();
    void filesChanged(const std::vector<std::string>& names);
    bool synchronizeLocked(NSError* error, std::vector<std::string>* changed);
    // The one write path of the store, whatever the other copy is (the shared file today): the other
    // copy's values with the snapshot's marked keys merged in.
    static ValueDictionary mergedWith(const ValueDictionary& other, const Snapshot& snapshot);
    // After the merged values were written: drops the marks written (unless changed since) and takes
    // the merged values of unmarked keys. Answers the keys whose values changed here.
    std::vector<std::string> adoptWritten(const ValueDictionary& merged, const Snapshot& snapshot);

    // One synchronize or folder switch at a time (taken before the file lock).
    std::mutex syncMutex_;
    // Everything below; never held while taking the file lock or calling out.
    mutable std::mutex mutex_;
    std::string directory_;
    ValueDictionary values_;
    // Keys changed here and not yet written, each with the number of its latest change.
    Marks marked_;
    uint64_t changeCount_ = 0;
    // Key to its merge group.
    std::map<std::string, std::shared_ptr<const MergeGroup>, std::less<>> mergeGroups_;
    std::unique_ptr<DirectoryChangeWatcher> watcher_;
    std::shared_ptr<NSUbiquitousKeyValueStoreRemote> remote_;
    // The values the last synchronize wrote, for the remote copy.
    ValueDictionary lastWritten_;
    // This instance has read or written the folder's file: a missing file since is no empty store.
    bool sawFile_ = false;
};
