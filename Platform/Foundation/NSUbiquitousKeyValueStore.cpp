#include "Foundation/NSUbiquitousKeyValueStore.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>

#include "Foundation/DirectoryChangeWatcher.h"
#include "Foundation/FileLock.h"
#include "Foundation/NSData.h"
#include "Foundation/NSDate.h"
#include "Foundation/NSException.h"
#include "Foundation/NSFileManager.h"
#include "Foundation/NSLog.h"
#include "Foundation/NSNotificationCenter.h"
#include "Foundation/NSPropertyListSerialization.h"
#include "Foundation/NSString.h"
#include "Foundation/NSUbiquitySettings.h"
#include "System/FileCalls.h"

namespace {

// The folder's `.lock` file: held exclusive while a store writes the shared file, shared while a
// watcher reads it. Other processes' stores take the same lock.
FileLock folderLock(const std::string& directory, bool exclusive) {
    return FileLock(directory + "/" + NSUbiquitousKeyValueStore::kLockFileName, exclusive);
}

// Why it failed goes to cause when given.
bool makeDirectory(const std::string& directory, std::string* cause = nullptr) {
    NSError error;
    if (NSFileManager::defaultManager()->createDirectoryAtPath_withIntermediateDirectories_attributes_error(directory, true, {}, &error))
        return true;
    if (cause) *cause = error.localizedDescription();
    return false;
}

// The keys whose values differ between two dictionaries.
std::vector<std::string> differingKeys(const ValueDictionary& a, const ValueDictionary& b) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : a) {
        const Value* other = b.get(key);
        if (!other || !(*other == value)) keys.push_back(key);
    }
    for (const auto& [key, value] : b)
        if (!a.contains(key)) keys.push_back(key);
    return keys;
}

struct DefaultStore {
    std::mutex mutex;
    std::shared_ptr<NSUbiquitousKeyValueStore> store;
};

DefaultStore& defaultStoreState() {
    static auto* state = new DefaultStore();
    return *state;
}

}  // namespace

std::shared_ptr<NSUbiquitousKeyValueStore> NSUbiquitousKeyValueStore::defaultStore() {
    DefaultStore& state = defaultStoreState();
    std::lock_guard lock(state.mutex);
    // Kept by the state, which is never destroyed: worker threads may still use it while the process exits.
    if (!state.store) state.store = storeWithDirectory(NSUbiquitySettings::storeDirectory());
    return state.store;
}

std::shared_ptr<NSUbiquitousKeyValueStore> NSUbiquitousKeyValueStore::existingDefaultStore() {
    DefaultStore& state = defaultStoreState();
    std::lock_guard lock(state.mutex);
    return state.store;
}

std::shared_ptr<NSUbiquitousKeyValueStore> NSUbiquitousKeyValueStore::storeWithDirectory(std::string directory) {
    auto store = std::make_shared<NSUbiquitousKeyValueStore>();
    makeDirectory(directory);
    {
        std::lock_guard lock(store->mutex_);
        store->directory_ = directory;
    }
    // Watch first, then read: a change made in between is seen by the watcher.
    store->startWatching();
    FileContents file;
    {
        FileLock lock = folderLock(directory, false);
        file = readFile(directory);
    }
    std::lock_guard lock(store->mutex_);
    store->sawFile_ = file.state == FileState::Readable || file.state == FileState::Unreadable;
    store->values_ = std::move(file.values);
    return store;
}

NSUbiquitousKeyValueStore::~NSUbiquitousKeyValueStore() { watcher_.reset(); }

NSUbiquitousKeyValueStore::FileContents NSUbiquitousKeyValueStore::readFile(const std::string& directory) {
    FileContents contents;
    NSError error;
    const std::string path = directory + "/" + kFileName;
    auto data = NSData::dataWithContentsOfRegularFile(path, kMaximumFileLength, &error);
    if (!data && NSData::isRefusal(error)) {
        // Put in place by someone else (the folder may be shared): it holds no values, as a damaged file.
        NSLog("The key-value store %@ is unreadable: %@", path, error.localizedDescription());
        contents.state = FileState::Unreadable;
        contents.refused = true;
        return contents;
    }
    if (!data) {
        // A file that could not be opened or read says nothing about its contents: no descriptor left
        // or an I/O error must never pass for a damaged file.
        const bool missing = error.code == NSPropertyListSerialization::kFileReadNoSuchFileError;
        contents.state = missing ? FileState::Missing : FileState::Failed;
        if (!missing) contents.cause = error.localizedDescription();
        return contents;
    }
    auto plist = NSPropertyListSerialization::propertyListWithData_options_format_error(*data);
    if (!plist || !plist->isDictionary()) {
        contents.state = FileState::Unreadable;
        contents.bytes = std::move(*data);
        return contents;
    }
    contents.state = FileState::Readable;
    contents.values = *plist->asDictionary();
    return contents;
}

void NSUbiquitousKeyValueStore::startWatching() {
    std::weak_ptr<NSUbiquitousKeyValueStore> weak =
        std::static_pointer_cast<NSUbiquitousKeyValueStore>(shared_from_this());
    std::lock_guard lock(mutex_);
    watcher_ = std::make_unique<DirectoryChangeWatcher>(directory_, [weak](const std::vector<std::string>& names) {
        if (auto store = weak.lock()) store->filesChanged(names);
    });
    if (!watcher_->isWatching()) NSLog("Cannot watch the key-value store's folder %@", directory_);
}

void NSUbiquitousKeyValueStore::filesChanged(const std::vector<std::string>& names) {
    const bool relevant = std::any_of(names.begin(), names.end(),
                                      [](const std::string& name) { return name.empty() || name == kFileName; });
    if (!relevant) return;
    const std::string folder = directory();
    // Nothing to read (the lock would make its file again in a folder being removed).
    struct stat info {};
    if (FileCalls::stat(folder + "/" + kFileName, &info) != 0 || !S_ISREG(info.st_mode)) return;
    std::vector<std::string> changed;
    {
        // Under the shared lock no store is half-way through a write, so the file and the marks agree.
        FileLock lock = folderLock(folder, false);
        if (!lock.locked()) return;
        FileContents file = readFile(folder);
        // A file that is gone (its folder removed or unmounted) says nothing about the values: taking it as
        // every key removed would clear the user's data here and, on the next write, everywhere.
        if (file.state != FileState::Readable) return;
        std::lock_guard guard(mutex_);
        if (directory_ != folder) return;
        sawFile_ = true;
        for (const std::string& key : differingKeys(values_, file.values)) {
            if (marked_.contains(key)) continue;
            if (const Value* value = file.values.get(key))
                values_.set(key, *value);
            else
                values_.erase(key);
            changed.push_back(key);
        }
    }
    postExternalChange(NSUbiquitousKeyValueStoreServerChange, changed);
}

void NSUbiquitousKeyValueStore::postExternalChange(int64_t reason, const std::vector<std::string>& keys) {
    if (keys.empty()) return;
    Value changedKeys = Value(Value::Array{});
    for (const std::string& key : keys) changedKeys.append(key);
    Value userInfo;
    userInfo.set(NSUbiquitousKeyValueStoreChangeReasonKey, reason);
    userInfo.set(NSUbiquitousKeyValueStoreChangedKeysKey, changedKeys);
    NSNotificationCenter::defaultCenter()->postNotificationName_object_userInfo(
        NSUbiquitousKeyValueStoreDidChangeExternallyNotification, shared_from_this(), std::move(userInfo));
}

Value NSUbiquitousKeyValueStore::objectForKey(std::string_view key) const {
    std::lock_guard lock(mutex_);
    const Value* value = values_.get(key);
    return value ? *value : Value();
}

void NSUbiquitousKeyValueStore::setObject_forKey(const Value& object, const std::string& key) {
    if (object.isNull()) {
        removeObjectForKey(key);
        return;
    }
    // A text holding a character XML forbids is a property-list value: it is kept in memory, and the
    // synchronize that would write it fails naming its key (the file is XML), so a value read from an
    // older file or refused nowhere before never costs the caller an exception.
    if (!NSPropertyListSerialization::propertyList_isValidForFormat(object, NSPropertyListXMLFormat_v1_0) &&
        !(NSPropertyListSerialization::propertyList_isValidForFormat(object, NSPropertyListBinaryFormat_v1_0) &&
          NSPropertyListSerialization::holdsCharacterXMLForbids(object)))
        NSException::raise(NSInvalidArgumentException,
                           "The cloud key-value store takes property-list values only (key " + key + ").");
    std::lock_guard lock(mutex_);
    values_.set(key, object);
    marked_[key] = ++changeCount_;
}

void NSUbiquitousKeyValueStore::removeObjectForKey(const std::string& key) {
    std::lock_guard lock(mutex_);
    values_.erase(key);
    marked_[key] = ++changeCount_;
}

Value NSUbiquitousKeyValueStore::dictionaryRepresentation() const {
    std::lock_guard lock(mutex_);
    return Value(values_);
}

std::string NSUbiquitousKeyValueStore::directory() const {
    std::lock_guard lock(mutex_);
    return directory_;
}

std::vector<std::string> NSUbiquitousKeyValueStore::markedKeys() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> keys;
    for (const auto& entry : marked_) keys.push_back(entry.first);
    return keys;
}

bool NSUbiquitousKeyValueStore::synchronize(NSError* error) {
    std::vector<std::string> changed;
    bool written = false;
    ValueDictionary sent;
    {
        std::lock_guard lock(syncMutex_);
        written = synchronizeLocked(error, &changed);
        std::lock_guard guard(mutex_);
        std::swap(sent, lastWritten_);
    }
    // What the merge brought from the other copy reaches the listeners as the watcher's news would.
    postExternalChange(NSUbiquitousKeyValueStoreServerChange, changed);
    if (sent.size() > 0) {
        if (auto copy = remote()) copy->keyValueStore_didWriteValues(*this, sent);
    }
    return written;
}

void NSUbiquitousKeyValueStore::setRemote(std::shared_ptr<NSUbiquitousKeyValueStoreRemote> remote) {
    std::lock_guard lock(mutex_);
    remote_ = std::move(remote);
}

std::shared_ptr<NSUbiquitousKeyValueStoreRemote> NSUbiquitousKeyValueStore::remote() const {
    std::lock_guard lock(mutex_);
    return remote_;
}

std::vector<std::string> NSUbiquitousKeyValueStore::mergeRemoteValues(const ValueDictionary& values) {
    std::vector<std::string> changed;
    {
        std::lock_guard lock(mutex_);
        auto take = [&](const std::string& key, const Value* value) {
            const Value* current = values_.get(key);
            if (!value ? !current : (current && *current == *value)) return;
            if (value) {
                values_.set(key, *value);
            } else {
                values_.erase(key);
            }
            marked_[key] = ++changeCount_;
            changed.push_back(key);
        };
        // Keys with a merge handler merge the remote values with this instance's, marked or not, so
        // neither side's changes are lost; the result goes back to the remote copy when it differs.
        std::vector<std::shared_ptr<const MergeGroup>> groups;
        for (const auto& [key, value] : values) {
            auto group = mergeGroups_.find(key);
            if (group == mergeGroups_.end()) continue;
            if (std::find(groups.begin(), groups.end(), group->second) == groups.end()) groups.push_back(group->second);
        }
        for (const auto& group : groups) {
            ValueDictionary local, theirs;
            for (const std::string& key : group->keys) {
                if (const Value* value = values_.get(key)) local.set(key, *value);
                const Value* remote = values.get(key);
                if (remote && !remote->isNull()) {
                    theirs.set(key, *remote);
                } else if (!remote) {
                    if (const Value* value = values_.get(key)) theirs.set(key, *value);
                }
            }
            const ValueDictionary merged = group->handler(local, theirs);
            for (const std::string& key : group->keys) take(key, merged.get(key));
        }
        // Other keys take the remote value unless changed here and not yet written (the next
        // synchronize sends that change).
        for (const auto& [key, value] : values) {
            if (mergeGroups_.contains(key) || marked_.contains(key)) continue;
            take(key, value.isNull() ? nullptr : &value);
        }
    }
    if (changed.empty()) return changed;
    // Written like any change of this instance, through the one write path; the remote copy hears
    // of them too and leaves out what it sent itself.
    synchronize();
    postExternalChange(NSUbiquitousKeyValueStoreServerChange, changed);
    return changed;
}

void NSUbiquitousKeyValueStore::setMergeHandler(const std::vector<std::string>& keys, MergeHandler handler) {
    auto group = std::make_shared<const MergeGroup>(MergeGroup{keys, std::move(handler)});
    std::lock_guard lock(mutex_);
    for (const std::string& key : keys) mergeGroups_[key] = group;
}

ValueDictionary NSUbiquitousKeyValueStore::mergedWith(const ValueDictionary& other, const Snapshot& snapshot) {
    ValueDictionary result = other;
    for (const auto& group : snapshot.groups) {
        ValueDictionary local, theirs;
        for (const std::string& key : group->keys) {
            if (const Value* value = snapshot.values.get(key)) local.set(key, *value);
            if (const Value* value = other.get(key)) theirs.set(key, *value);
        }
        const ValueDictionary merged = group->handler(local, theirs);
        for (const std::string& key : group->keys) {
            if (const Value* value = merged.get(key))
                result.set(key, *value);
            else
                result.erase(key);
        }
    }
    const auto grouped = [&](const std::string& key) {
        return std::any_of(snapshot.groups.begin(), snapshot.groups.end(), [&](const auto& group) {
            return std::find(group->keys.begin(), group->keys.end(), key) != group->keys.end();
        });
    };
    for (const auto& entry : snapshot.marked) {
        if (grouped(entry.first)) continue;
        if (const Value* value = snapshot.values.get(entry.first))
            result.set(entry.first, *value);
        else
            result.erase(entry.first);
    }
    return result;
}

std::vector<std::string> NSUbiquitousKeyValueStore::adoptWritten(const ValueDictionary& merged, const Snapshot& snapshot) {
    std::vector<std::string> changed;
    std::lock_guard guard(mutex_);
    for (const auto& [key, change] : snapshot.marked) {
        auto found = marked_.find(key);
        if (found != marked_.end() && found->second == change) marked_.erase(found);
    }
    for (const auto& group : snapshot.groups) {
        for (const std::string& key : group->keys) {
            // Changed here since the snapshot: the next write merges that change.
            if (marked_.contains(key)) continue;
            const Value* mine = values_.get(key);
            const Value* written = merged.get(key);
            if (!mine && !written) continue;
            if (mine && written && *mine == *written) continue;
            if (written)
                values_.set(key, *written);
            else
                values_.erase(key);
            changed.push_back(key);
        }
    }
    return changed;
}

namespace {

void reportSynchronizeError(NSError* error, const std::string& description) {
    if (error) *error = NSError::errorWithDescription(NSCocoaErrorDomain, NSPropertyListSerialization::kFileWriteUnknownError, description);
}

}  // namespace

bool NSUbiquitousKeyValueStore::synchronizeLocked(NSError* error, std::vector<std::string>* changed) {
    std::string folder;
    Snapshot snapshot;
    {
        std::lock_guard guard(mutex_);
        if (marked_.empty()) return true;
        folder = directory_;
        snapshot.marked = marked_;
        snapshot.values = values_;
        for (const auto& entry : marked_) {
            auto group = mergeGroups_.find(entry.first);
            if (group != mergeGroups_.end() &&
                std::find(snapshot.groups.begin(), snapshot.groups.end(), group->second) == snapshot.groups.end())
                snapshot.groups.push_back(group->second);
        }
    }
    if (std::string cause; !makeDirectory(folder, &cause)) {
        NSLog("Cannot make the key-value store's folder %@: %@", folder, cause);
        reportSynchronizeError(error, "Cannot make the folder " + folder + ": " + cause);
        return false;
    }
    FileLock lock = folderLock(folder, true);
    if (!lock.locked()) {
        const std::string cause = std::strerror(lock.error());
        NSLog("Cannot lock the key-value store's folder %@: %@", folder, cause);
        reportSynchronizeError(error, "Cannot lock the folder " + folder + ": " + cause);
        return false;
    }
    const std::string path = folder + "/" + kFileName;
    FileContents file = readFile(folder);
    // Damage is judged on a second whole read: what was read first may have been caught changing
    // (by a program that does not write through the lock).
    if (file.state == FileState::Unreadable) file = readFile(folder);
    if (file.state == FileState::Failed) {
        NSLog("Cannot read the key-value store %@: %@", path, file.cause);
        reportSynchronizeError(error, "Cannot read " + path + ": " + file.cause);
        return false;
    }
    bool seen = false;
    {
        std::lock_guard guard(mutex_);
        seen = sawFile_;
    }
    // A file nobody can read, or one gone since this instance saw it, is replaced by this instance's
    // last good copy with its changes, never by its marked keys alone.
    const bool fromOwnCopy = file.state == FileState::Unreadable || (file.state == FileState::Missing && seen);
    ValueDictionary result = mergedWith(fromOwnCopy ? snapshot.values : file.values, snapshot);
    // The file is XML: an entry holding a character XML forbids (a file written by an older build, a
    // value refused nowhere before) cannot be written, and would stop every save of every key for
    // good. It is left out of the file, and said.
    if (std::any_of(result.begin(), result.end(), [](const auto& entry) {
            return NSString::characterXMLForbids(entry.first) || NSPropertyListSerialization::holdsCharacterXMLForbids(entry.second);
        })) {
        size_t dropped = 0;
        const auto kept = NSPropertyListSerialization::withoutCharactersXMLForbids(Value(result), &dropped);
        NSLog("The key-value store %@ held %@ a character XML does not allow: left out of the file", path,
              std::to_string(dropped) + (dropped == 1 ? " entry with" : " entries with"));
        result = *kept->asDictionary();
    }
    if (file.state != FileState::Readable || !(result == file.values)) {
        if (file.state == FileState::Unreadable) {
            // Kept before the file is replaced, under a name where nothing is (no earlier copy is
            // replaced). A refused file has no bytes to copy: it is moved aside itself, and its name is
            // written again below.
            const auto seconds = static_cast<int64_t>(std::floor(NSDate::date().timeIntervalSince1970()));
            const std::string name = path + ".unreadable-" + std::to_string(seconds);
            NSError asideError;
            const auto aside = file.refused ? FileCalls::moveAside(path, name) : FileCalls::keepAside(name, [&](const std::string& candidate) {
                const std::string_view bytes(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size());
                if (NSData::writeToNewFile(bytes, candidate, &asideError)) return 0;
                return asideError.code == NSFileWriteFileExistsError ? EEXIST : EIO;
            });
            if (!aside) {
                const std::string cause = file.refused ? std::strerror(errno) : asideError.localizedDescription();
                NSLog("Cannot keep the unreadable key-value store %@ aside: %@", path, cause);
                reportSynchronizeError(error, "Cannot keep " + path + " aside: " + cause);
                return false;
            }
            NSLog("The key-value store %@ could not be read; kept as %@", path, *aside);
        }
        NSError writeError;
        if (!NSPropertyListSerialization::writePropertyList_toFile_format_error(Value(result), path,
                                                                                NSPropertyListXMLFormat_v1_0, &writeError)) {
            NSLog("Cannot write the key-value store %@: %@", path, writeError.localizedDescription());
            if (error) *error = writeError;
            return false;
        }
    }
    {
        std::lock_guard guard(mutex_);
        sawFile_ = true;
    }
    // Still under the file lock, so the watcher reads the marks and values that match the file.
    std::vector<std::string> adopted = adoptWritten(result, snapshot);
    if (changed) *changed = std::move(adopted);
    {
        // What was written, for the remote copy.
        std::lock_guard guard(mutex_);
        for (const auto& entry : snapshot.marked) {
            const Value* value = result.get(entry.first);
            lastWritten_.set(entry.first, value ? *value : Value());
        }
    }
    return true;
}

std::vector<std::string> NSUbiquitousKeyValueStore::switchToDirectory(const std::string& folder) {
    std::unique_ptr<DirectoryChangeWatcher> previous;
    std::vector<std::string> changed;
    {
        std::lock_guard lock(syncMutex_);
        if (directory() == folder) return {};
        if (!synchronizeLocked(nullptr, nullptr)) NSLog("Dropping unsaved key-value store changes of %@", directory());
        {
            // Those belonged to the old account: its remote copy is no concern of the new one.
            std::lock_guard guard(mutex_);
            lastWritten_ = ValueDictionary();
        }
        makeDirectory(folder);
        FileContents file;
        {
            FileLock fileLock = folderLock(folder, false);
            file = readFile(folder);
        }
        {
            std::lock_guard guard(mutex_);
            changed = differingKeys(values_, file.values);
            sawFile_ = file.state == FileState::Readable || file.state == FileState::Unreadable;
            values_ = std::move(file.values);
            marked_.clear();
            directory_ = folder;
            previous = std::move(watcher_);
        }
        startWatching();
    }
    // Outside the lock: the old watcher's thread may be inside a handler that synchronizes.
    previous.reset();
    return changed;
}
