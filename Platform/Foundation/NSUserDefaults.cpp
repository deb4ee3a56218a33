/*
 * Serves settings from memory, stored values over registered defaults, and saves them as one
 * property list. A change raises changeCount_ and queues a save on a serial queue, where
 * saveIfNeeded writes a snapshot and records its count in savedCount_. If the file could not be
 * read at construction, changes are also collected in unreadChanges_, and nothing is written until
 * a later save has read the file and applied them to its contents. The mutex guards memory only
 * and is not held during file work.
 */
#include "Foundation/NSUserDefaults.h"

#include <cerrno>
#include <cstring>

#include "Foundation/NSData.h"
#include "Foundation/NSException.h"
#include "Foundation/NSFileManager.h"
#include "Foundation/NSPathUtilities.h"
#include "Foundation/NSPropertyListSerialization.h"
#include "Foundation/NSString.h"
#include "System/FileCalls.h"
#include "System/SystemLog.h"

namespace {

// Guards the pointer standardInstance() refers to: hold it for every use of that reference.
std::mutex standardMutex;
std::shared_ptr<NSUserDefaults>& standardInstance() {
    static auto& instance = *new std::shared_ptr<NSUserDefaults>();
    return instance;
}

// Checks containers to their full depth, so one null inside a nested array refuses the whole
// value.
bool isPropertyListValue(const Value& value) {
    switch (value.type()) {
        case Value::Type::Object:
        case Value::Type::Null: return false;
        case Value::Type::Array:
            for (const Value& item : *value.asArray())
                if (!isPropertyListValue(item)) return false;
            return true;
        case Value::Type::Dictionary:
            for (const auto& entry : *value.asDictionary())
                if (!isPropertyListValue(entry.second)) return false;
            return true;
        default: return true;
    }
}

}  // namespace

std::shared_ptr<NSUserDefaults> NSUserDefaults::standardUserDefaults() {
    // The lock is held while the object is made and reads its file, so threads racing on first use
    // get the same object.
    std::lock_guard lock(standardMutex);
    if (!standardInstance()) {
        standardInstance() = std::make_shared<NSUserDefaults>(NSApplicationDirectories::preferences() + "/" + kFileName);
    }
    return standardInstance();
}

void NSUserDefaults::resetStandardUserDefaults() {
    std::shared_ptr<NSUserDefaults> previous;
    {
        std::lock_guard lock(standardMutex);
        previous.swap(standardInstance());
    }
    // Saved after the lock is released, so the disk write does not hold up callers of
    // standardUserDefaults. Holders of the old object can keep using it.
    if (previous) previous->synchronize();
}

NSUserDefaults::NSUserDefaults(std::string path)
    : path_(std::move(path)), saveQueue_(dispatch_queue_create("NSUserDefaults.save", DISPATCH_QUEUE_SERIAL)) {
    // A failed read leaves the values empty but sets the flag, which keeps an empty dictionary
    // from being written over the user's file.
    if (auto held = readFile())
        values_ = std::move(*held);
    else
        loadFailed_ = true;
}

NSUserDefaults::~NSUserDefaults() = default;

// A dictionary, even an empty one, means the path may be written from now on; nullopt means the
// file must be left alone. Runs in the constructor and again in saveIfNeeded.
std::optional<Value::Dictionary> NSUserDefaults::readFile() const {
    NSError error;
    const auto data = NSData::dataWithContentsOfRegularFile(path_, kMaximumFileLength, &error);
    // Only "no such file" means there are no settings yet.
    if (!data && error.code == NSPropertyListSerialization::kFileReadNoSuchFileError) return Value::Dictionary{};
    // A refusal is about what the file is, so reading again would not help: it passes on to be
    // moved aside like a damaged file.
    if (!data && !NSData::isRefusal(error)) {
        // A passing failure (no descriptor left, an I/O error) is no damage: the file stays as it is, and
        // writing this object's settings over it would lose the user's.
        SystemLog::log(SystemLog::Priority::Error,
                       NSString::stringWithFormat("NSUserDefaults: cannot read %@ (%@); it is kept as it is and not written until it can be read",
                                                  path_, error.localizedDescription()));
        return std::nullopt;
    }
    std::optional<Value> plist;
    if (data) plist = NSPropertyListSerialization::propertyListWithData_options_format_error(*data, 0, nullptr, &error);
    if (plist && plist->isDictionary()) return *plist->asDictionary();
    // Keep the damaged file for whoever wants to look at it, beside any copy kept earlier (a name where
    // nothing is: a copy is never replaced); the defaults start empty.
    const auto aside = FileCalls::moveAside(path_, path_ + ".corrupt");
    if (!aside) {
        // Copied at once, because later calls may overwrite errno.
        const int failure = errno;
        if (FileCalls::isAbsence(failure)) return Value::Dictionary{};  // removed meanwhile
        // Not moved: writing over it would lose it.
        SystemLog::log(SystemLog::Priority::Error,
                       NSString::stringWithFormat("NSUserDefaults: %@ cannot be read nor moved aside (%@); it is kept as it is",
                                                  path_, std::string(std::strerror(failure))));
        return std::nullopt;
    }
    SystemLog::log(SystemLog::Priority::Warning,
                   NSString::stringWithFormat("NSUserDefaults: %@ cannot be read as a property-list dictionary (%@); moved to %@",
                                              path_, error.localizedDescription(), *aside));
    return Value::Dictionary{};
}

Value NSUserDefaults::objectForKey(std::string_view key) const {
    std::lock_guard lock(mutex_);
    // A stored value hides the registered one whatever its type: with an array stored over a
    // registered string, stringForKey answers nullopt.
    if (const Value* stored = values_.get(key)) return *stored;
    if (const Value* registered = registered_.get(key)) return *registered;
    return {};
}

std::optional<std::string> NSUserDefaults::stringForKey(std::string_view key) const {
    const Value value = objectForKey(key);
    if (value.isString() || value.isNumber()) return value.stringValue();
    return std::nullopt;
}

int64_t NSUserDefaults::integerForKey(std::string_view key) const { return objectForKey(key).integerValue(); }

double NSUserDefaults::doubleForKey(std::string_view key) const { return objectForKey(key).doubleValue(); }

bool NSUserDefaults::boolForKey(std::string_view key) const { return objectForKey(key).boolValue(); }

std::optional<Value::Data> NSUserDefaults::dataForKey(std::string_view key) const {
    // This local copy owns what the pointer below refers to, so the data is copied out before it
    // goes. The array and dictionary getters work the same way.
    const Value value = objectForKey(key);
    if (const Value::Data* data = value.asData()) return *data;
    return std::nullopt;
}

std::optional<Value::Array> NSUserDefaults::arrayForKey(std::string_view key) const {
    const Value value = objectForKey(key);
    if (const Value::Array* array = value.asArray()) return *array;
    return std::nullopt;
}

std::optional<Value::Dictionary> NSUserDefaults::dictionaryForKey(std::string_view key) const {
    const Value value = objectForKey(key);
    if (const Value::Dictionary* dictionary = value.asDictionary()) return *dictionary;
    return std::nullopt;
}

void NSUserDefaults::setObject_forKey(Value value, std::string key) {
    if (value.isNull()) {
        removeObjectForKey(key);
        return;
    }
    // Raised before anything is touched, so a refused value leaves the settings as they were.
    NSAssert(isPropertyListValue(value), "Attempt to insert non-property list object %@ for key %@", value, key);
    {
        std::lock_guard lock(mutex_);
        // Must come before the next line, which moves both key and value away.
        if (loadFailed_) unreadChanges_[key] = value;
        values_.set(std::move(key), std::move(value));
        ++changeCount_;
    }
    scheduleSave();
}

void NSUserDefaults::removeObjectForKey(std::string_view key) {
    {
        std::lock_guard lock(mutex_);
        // Unread, the file may hold the key: its removal is a change to save.
        if (loadFailed_) {
            unreadChanges_[std::string(key)] = std::nullopt;
            values_.erase(key);
        } else if (!values_.erase(key)) {
            // Nothing was stored, so there is nothing to save. A registered default for the key
            // remains visible.
            return;
        }
        ++changeCount_;
    }
    scheduleSave();
}

void NSUserDefaults::registerDefaults(const Value::Dictionary& defaults) {
    std::lock_guard lock(mutex_);
    // Registered values are never written to the file and do not count as changes.
    for (const auto& [key, value] : defaults) registered_.set(key, value);
}

Value::Dictionary NSUserDefaults::dictionaryRepresentation() const {
    std::lock_guard lock(mutex_);
    // Starting from the defaults lets stored values win: {a:1, b:2} registered and {b:3} stored
    // give {a:1, b:3}.
    Value::Dictionary all = registered_;
    for (const auto& [key, value] : values_) all.set(key, value);
    return all;
}

bool NSUserDefaults::synchronize() {
    bool saved = false;
    // Waits for saves already queued, then saves what is left. Calling it from the save queue
    // itself would deadlock.
    dispatch_sync(saveQueue_, [&] { saved = saveIfNeeded(); });
    return saved;
}

void NSUserDefaults::scheduleSave() {
    {
        std::lock_guard lock(mutex_);
        // The queued save has not started yet and will pick up this change too.
        if (saveScheduled_) return;
        saveScheduled_ = true;
    }
    // Several changes in a row are saved together; the defaults stay alive until the save ran.
    auto self = std::static_pointer_cast<NSUserDefaults>(shared_from_this());
    dispatch_async(saveQueue_, [self] { self->saveIfNeeded(); });
}

bool NSUserDefaults::saveIfNeeded() {
    bool unread = false;
    {
        std::lock_guard lock(mutex_);
        // Cleared before the snapshot is taken, so a change made during the write queues a save of
        // its own.
        saveScheduled_ = false;
        // Without changes the file is not touched, not even to retry a failed first read.
        if (changeCount_ == savedCount_) return true;
        unread = loadFailed_;
    }
    // The file could not be read when these defaults were made: read it again (only saves read it, and
    // they run one at a time), and once it is read, the changes made since go over what it holds.
    if (unread) {
        auto held = readFile();
        if (!held) {
            SystemLog::log(SystemLog::Priority::Error,
                           NSString::stringWithFormat("NSUserDefaults: %@ could not be read; the changes are not saved over it", path_));
            // The counts still differ, so the next change or synchronize tries again; no retry is
            // queued here.
            return false;
        }
        std::lock_guard lock(mutex_);
        // Applied under the lock, so changes made during the read are included. A file {a:1, b:2}
        // with a set to 5 and b removed becomes {a:5}.
        for (auto& [key, change] : unreadChanges_) {
            if (change)
                held->set(key, std::move(*change));
            else
                held->erase(key);
        }
        unreadChanges_.clear();
        // Replacing the values loses nothing, as every change since construction is also in
        // unreadChanges_.
        values_ = std::move(*held);
        loadFailed_ = false;
    }
    Value snapshot;
    uint64_t count;
    {
        std::lock_guard lock(mutex_);
        // Values and count are taken together, so the count says exactly which changes the written
        // file holds.
        snapshot = Value(values_);
        count = changeCount_;
    }
    const std::string folder = NSString::stringByDeletingLastPathComponent(path_);
    NSError error;
    // On failure savedCount_ stays as it was, which leaves the changes pending.
    if (!NSFileManager::defaultManager()->createDirectoryAtPath_withIntermediateDirectories_attributes_error(
            folder, true, {}, &error) ||
        !NSPropertyListSerialization::writePropertyList_toFile_format_error(snapshot, path_, NSPropertyListXMLFormat_v1_0,
                                                                           &error)) {
        SystemLog::log(SystemLog::Priority::Error,
                       NSString::stringWithFormat("NSUserDefaults: cannot save %@: %@", path_, error.localizedDescription()));
        return false;
    }
    std::lock_guard lock(mutex_);
    if (count > savedCount_) savedCount_ = count;
    // False when a change arrived during the write: with 5 written and changeCount_ now 6, the
    // sixth waits for its own queued save.
    return savedCount_ == changeCount_;
}
