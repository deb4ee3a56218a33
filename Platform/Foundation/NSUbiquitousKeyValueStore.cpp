#include "Foundation/NSUbiquitousKeyValueStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "Dispatch/WorkerPool.h"
#include "Foundation/DirectoryChangeWatcher.h"
#include "Foundation/NSData.h"
#include "Foundation/NSDate.h"
#include "Foundation/NSException.h"
#include "Foundation/NSLog.h"
#include "Foundation/NSNotificationCenter.h"
#include "Foundation/NSPropertyListSerialization.h"
#include "Foundation/NSUbiquitySettings.h"

namespace {

// The folder's `.lock` file held with flock: exclusive while a store writes the shared file, shared
// while a watcher reads it. Other processes' stores take the same lock. Closing the file releases it.
class FolderLock {
public:
    FolderLock(const std::string& directory, bool exclusive) {
        const std::string path = directory + "/" + NSUbiquitousKeyValueStore::kLockFileName;
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0) return;
        WorkerPool::BlockingScope blocking;
        while (::flock(fd_, exclusive ? LOCK_EX : LOCK_SH) != 0) {
            if (errno != EINTR) {
                ::close(fd_);
                fd_ = -1;
                return;
            }
        }
    }
    ~FolderLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    bool locked() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

bool makeDirectory(const std::string& directory) {
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    return std::filesystem::is_directory(directory, error);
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
        FolderLock lock(directory, false);
        file = readFile(directory);
    }
    std::lock_guard lock(store->mutex_);
    store->values_ = std::move(file.values);
    return store;
}

NSUbiquitousKeyValueStore::~NSUbiquitousKeyValueStore() { watcher_.reset(); }

NSUbiquitousKeyValueStore::FileContents NSUbiquitousKeyValueStore::readFile(const std::string& directory) {
    FileContents contents;
    NSError error;
    auto data = NSData::dataWithContentsOfFile(directory + "/" + kFileName, &error);
    if (!data) {
        contents.state = error.code == NSPropertyListSerialization::kFileReadNoSuchFileError ? FileState::Missing
                                                                                                : FileState::Unreadable;
        return contents;
    }
    auto plist = NSPropertyListSerialization::propertyListWithData_options_format_error(*data);
    if (!plist || !plist->isDictionary()) {
        contents.state = FileState::Unreadable;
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
    std::error_code error;
    if (!std::filesystem::is_regular_file(folder + "/" + kFileName, error)) return;
    std::vector<std::string> changed;
    {
        // Under the shared lock no store is half-way through a write, so the file and the marks agree.
        FolderLock lock(folder, false);
        if (!lock.locked()) return;
        FileContents file = readFile(folder);
        // A file that is gone (its folder removed or unmounted) says nothing about the values: taking it as
        // every key removed would clear the user's data here and, on the next write, everywhere.
        if (file.state != FileState::Readable) return;
        std::lock_guard guard(mutex_);
        if (directory_ != folder) return;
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
    if (!NSPropertyListSerialization::propertyList_isValidForFormat(object, NSPropertyListXMLFormat_v1_0))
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

bool NSUbiquitousKeyValueStore::synchronize() {
    ValueDictionary written;
    bool saved;
    {
        std::lock_guard lock(syncMutex_);
        saved = synchronizeLocked();
        std::lock_guard guard(mutex_);
        std::swap(written, lastWritten_);
    }
    if (written.size() > 0) {
        if (auto copy = remote()) copy->keyValueStore_didWriteValues(*this, written);
    }
    return saved;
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
        for (const auto& [key, value] : values) {
            if (marked_.contains(key)) continue;
            const Value* current = values_.get(key);
            if (value.isNull() ? !current : (current && *current == value)) continue;
            if (value.isNull()) {
                values_.erase(key);
            } else {
                values_.set(key, value);
            }
            marked_[key] = ++changeCount_;
            changed.push_back(key);
        }
    }
    if (changed.empty()) return changed;
    // Written like any change of this instance, through the one write path; the remote copy hears
    // of them too and leaves out what it sent itself.
    synchronize();
    postExternalChange(NSUbiquitousKeyValueStoreServerChange, changed);
    return changed;
}

bool NSUbiquitousKeyValueStore::synchronizeLocked() {
    std::string folder;
    std::map<std::string, uint64_t, std::less<>> written;
    ValueDictionary memory;
    {
        std::lock_guard guard(mutex_);
        if (marked_.empty()) return true;
        folder = directory_;
        written = marked_;
        memory = values_;
    }
    if (!makeDirectory(folder)) {
        NSLog("Cannot make the key-value store's folder %@", folder);
        return false;
    }
    FolderLock lock(folder, true);
    if (!lock.locked()) {
        NSLog("Cannot lock the key-value store's folder %@", folder);
        return false;
    }
    const std::string path = folder + "/" + kFileName;
    FileContents file = readFile(folder);
    // A file nobody can read is replaced by what this instance knows, never by its marked keys alone.
    ValueDictionary result = file.state == FileState::Unreadable ? memory : file.values;
    for (const auto& entry : written) {
        if (const Value* value = memory.get(entry.first))
            result.set(entry.first, *value);
        else
            result.erase(entry.first);
    }
    if (file.state != FileState::Readable || !(result == file.values)) {
        if (file.state == FileState::Unreadable) {
            const auto seconds = static_cast<int64_t>(std::floor(NSDate::date().timeIntervalSince1970()));
            const std::string aside = path + ".unreadable-" + std::to_string(seconds);
            if (std::rename(path.c_str(), aside.c_str()) != 0) {
                NSLog("Cannot move the unreadable key-value store %@ aside", path);
                return false;
            }
            NSLog("The key-value store %@ could not be read; kept as %@", path, aside);
        }
        NSError error;
        if (!NSPropertyListSerialization::writePropertyList_toFile_format_error(Value(result), path,
                                                                                NSPropertyListXMLFormat_v1_0, &error)) {
            NSLog("Cannot write the key-value store %@: %@", path, error.localizedDescription());
            return false;
        }
    }
    std::lock_guard guard(mutex_);
    for (const auto& [key, change] : written) {
        auto found = marked_.find(key);
        if (found != marked_.end() && found->second == change) marked_.erase(found);
        const Value* value = memory.get(key);
        lastWritten_.set(key, value ? *value : Value());
    }
    return true;
}

std::vector<std::string> NSUbiquitousKeyValueStore::switchToDirectory(const std::string& folder) {
    std::unique_ptr<DirectoryChangeWatcher> previous;
    std::vector<std::string> changed;
    {
        std::lock_guard lock(syncMutex_);
        if (directory() == folder) return {};
        if (!synchronizeLocked()) NSLog("Dropping unsaved key-value store changes of %@", directory());
        {
            // Those belonged to the old account: its remote copy is no concern of the new one.
            std::lock_guard guard(mutex_);
            lastWritten_ = ValueDictionary();
        }
        makeDirectory(folder);
        FileContents file;
        {
            FolderLock folderLock(folder, false);
            file = readFile(folder);
        }
        {
            std::lock_guard guard(mutex_);
            changed = differingKeys(values_, file.values);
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
