#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "Dispatch/Dispatch.h"
#include "Foundation/NSObject.h"
#include "Foundation/Value.h"

// The user's preferences: a property list of key-value pairs kept in one file, with registered
// defaults underneath that are never written. Reads and writes are thread-safe. A write is saved in
// the background soon after it is made (the pending save keeps the object alive); synchronize() saves
// at once and waits. Call it before the process exits: nothing is written while statics are torn down.
//
// A file that cannot be read as a property-list dictionary is moved aside (".corrupt" appended to
// its name) before anything is written over it, so a damaged file is never lost. So is one refused
// for what it is: not a regular file (a pipe, a link to a device, a folder) or over kMaximumFileLength.
// An earlier copy aside is kept: a later one gets ".corrupt-1", ".corrupt-2"... Only "no such file"
// means there are no settings yet. A file that could not be looked at, opened or read (no descriptor
// left, an I/O error) says nothing about its contents: it stays where and as it is, and the defaults
// start empty. Each save then reads it again first; until a read succeeds nothing is written over it
// (synchronize() answers false), and once one does, the changes made meanwhile are saved over what
// the file holds.
class NSUserDefaults : public NSObject {
public:
    // The file the standard defaults live in: "UserDefaults.plist" in the preferences directory.
    static constexpr char kFileName[] = "UserDefaults.plist";
    static constexpr uint64_t kMaximumFileLength = uint64_t{16} << 20;

    // Created on first use, from the preferences directory in force at that time.
    static std::shared_ptr<NSUserDefaults> standardUserDefaults();
    // Saves and forgets the standard defaults; the next standardUserDefaults() reads them again
    // (tests that move the preferences directory call this).
    static void resetStandardUserDefaults();

    // Defaults kept in the property list at `path`, read at once.
    explicit NSUserDefaults(std::string path);
    ~NSUserDefaults() override;

    // The stored value, else the registered default, else null.
    Value objectForKey(std::string_view key) const;
    // Typed reads answer the platform's conversions: numbers and numeric strings for the number
    // getters, a string for stringForKey (numbers are described), nullopt for another type.
    std::optional<std::string> stringForKey(std::string_view key) const;
    int64_t integerForKey(std::string_view key) const;
    double doubleForKey(std::string_view key) const;
    bool boolForKey(std::string_view key) const;
    std::optional<Value::Data> dataForKey(std::string_view key) const;
    std::optional<Value::Array> arrayForKey(std::string_view key) const;
    std::optional<Value::Dictionary> dictionaryForKey(std::string_view key) const;

    // A null value removes the key. Values must be property-list values (no objects); others are
    // refused with an assertion, as the platform refuses them.
    void setObject_forKey(Value value, std::string key);
    void setInteger_forKey(int64_t value, std::string key) { setObject_forKey(Value(value), std::move(key)); }
    void setDouble_forKey(double value, std::string key) { setObject_forKey(Value(value), std::move(key)); }
    void setBool_forKey(bool value, std::string key) { setObject_forKey(Value(value), std::move(key)); }
    void removeObjectForKey(std::string_view key);

    // Values answered for keys that have none stored; merged over earlier registrations.
    void registerDefaults(const Value::Dictionary& defaults);

    // Stored values and registered defaults together.
    Value::Dictionary dictionaryRepresentation() const;

    // Writes pending changes now; answers whether the file holds them.
    bool synchronize();

    const std::string& path() const { return path_; }

private:
    // The file's settings: empty for no file, or for a damaged one (moved aside); nullopt when it could
    // not be read for a passing reason, or a damaged one could not be moved aside.
    std::optional<Value::Dictionary> readFile() const;
    void scheduleSave();
    bool saveIfNeeded();

    const std::string path_;
    mutable std::mutex mutex_;
    Value::Dictionary values_;
    Value::Dictionary registered_;
    uint64_t changeCount_ = 0;
    uint64_t savedCount_ = 0;
    bool saveScheduled_ = false;
    // The file was there but could not be read: it must not be replaced by what this object holds.
    bool loadFailed_ = false;
    // While it is unread, the keys changed here (nullopt: removed), to put over what it holds once read.
    std::map<std::string, std::optional<Value>, std::less<>> unreadChanges_;
    dispatch_queue_t saveQueue_;
};
