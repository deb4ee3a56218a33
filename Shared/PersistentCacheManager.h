#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/NSDate.h"
#include "Foundation/NSObject.h"
#include "Foundation/Value.h"
#include "WebServicesResponse.h"

class UIImage;

// Raw feed text kept on disk between requests, and keyed archives of lists.
//
// Two folders under the caches directory:
// - "URLCache": one file per cache key (a feed's key such as "<uid>_movie.json", or a gallery URL),
//   named by the key's MD5 digest in 32 upper-case hex digits and holding the bytes unchanged; its
//   modification date is its age, and it counts as fresh for 300 seconds. Beside them, the access-date
//   file (named by the digest of "ImageDateAccessedDictionary"): a property list of file name -> date of
//   the last write or read.
// - "Archive": keyed archives of arrays under names the caller gives.
//
// Callers read a fresh file instead of the network and write back what they fetched. A write first
// makes room: it wants 50 times the data's size free on the volume and deletes cache files, least
// recently used first, until it has it; the access-date file is never among them. A forced write
// replaces a file through a temporary file and a rename, so readers (and a crash of the process) see
// the old contents or the new ones. A write does not wait for the disk: cache files and archives are
// made durable in batches a little later (DeferredFileSync), so a power loss may lose the latest. Files not accessed within the last second are cleared at launch, so in practice the
// cache serves within one run.
//
// Every member is safe to call from any thread: the access dates are kept under a lock, and writes
// run one at a time. Nothing is logged.
class PersistentCacheManager : public NSObject {
public:
    static constexpr double kFreshnessSeconds = 300;
    // A write wants this many times its size free on the volume.
    static constexpr uint64_t kRoomFactor = 50;
    // clearOutdatedFiles removes files whose last access is older than this.
    static constexpr double kOutdatedAfterSeconds = 1;
    static constexpr std::string_view kURLCacheFolder = "URLCache";
    static constexpr std::string_view kArchiveFolder = "Archive";
    // The key whose file name the access-date file takes.
    static constexpr std::string_view kAccessDatesKey = "ImageDateAccessedDictionary";

    // The shared manager over the application's caches directory, made on the first call (and made
    // again should the application's directories be moved, as tests do).
    static std::shared_ptr<PersistentCacheManager> sharedInstance();
    // The file name of a key: the MD5 digest of its UTF-8 bytes (up to a first zero byte) as 32
    // upper-case hex digits; the empty key (or one starting with a zero byte) is the digest of no bytes.
    // Nothing for a key that is not UTF-8.
    static std::optional<std::string> md5Hash(std::string_view key);
    static constexpr std::string_view kEmptyKeyFileName = "D41D8CD98F00B204E9800998ECF8427E";

    // A manager over the application's caches directory; a manager over another directory (tests).
    PersistentCacheManager();
    explicit PersistentCacheManager(std::string cachesDirectory);

    // Sets the two paths, creates the folders that are missing, and loads the access dates: from the
    // access-date file when there is one (which is then deleted until the next save), otherwise (or
    // when it does not read) every cache file on disk gets the current time.
    void initCache();

    // --- Reading ---
    // The key's cache file exists and was written less than 300 seconds ago.
    bool hasUpToDateCachedFile(std::string_view key) const;
    // The cache file as UTF-8 text; nothing when missing or not text. Leaves the access date alone.
    std::optional<std::string> cachedStringForURLString(std::string_view key) const;
    // The application bundle's resource named like the key's last path component ("genres-lite.json":
    // name and type) when there is one; otherwise the cache file's bytes, whose access date becomes now.
    std::optional<Value::Data> cachedDataForURLString(std::string_view key);
    // The image those bytes decode to.
    std::shared_ptr<UIImage> cachedImageForURLString(std::string_view key);

    // --- Writing ---
    // Writes the key's cache file whether or not one exists (absent data writes an empty file); false
    // when there is no room or the write fails, which leaves any previous file as it was.
    bool forceCacheOfData_forURLString(const std::optional<Value::Data>& data, std::string_view key);
    // A fetched feed: written only when its text came with a 2xx status, so an error page never
    // stands in for a feed.
    bool forceCacheOfResponse_forURLString(const WebServicesResponse& response, std::string_view key);
    // Writes the cache file only when the key has none; false when it has one.
    bool cacheData_forURLString(const std::optional<Value::Data>& data, std::string_view key);

    // --- Housekeeping ---
    // Removes a cache file by its file name; its access date goes with it. False when the name is not
    // a cache file's (the access-date file included) or the removal fails (the date then stays, so a
    // later pass tries again).
    bool removeCachedDataForHashedString(std::string_view fileName);
    // Whether, after deleting cache files least recently used first if needed, the volume has more
    // than 50 times `length` bytes free.
    bool clearCacheForData(uint64_t length);
    bool clearCacheForData(const std::optional<Value::Data>& data) {
        return clearCacheForData(data ? data->size() : 0);
    }
    // Removes the files last accessed more than one second ago, and saves the access dates when it
    // removed any. Files without an access date are kept.
    void clearOutdatedFiles();
    // Gives every cache file on disk without an access date the current time, and drops the dates of
    // files that are gone.
    void syncDateAccessedDictionaryWithExistingFiles();
    // Writes the access dates to the access-date file (atomically).
    bool saveAndFinish();
    // Diagnostics that report nothing.
    void logAttributesOfFile(std::string_view /*path*/) const {}
    void logAllFiles(std::string_view /*path*/) const {}

    // --- Archives ---
    // Replaces "Archive"/name with a keyed archive of the array (atomically, made durable later). A
    // failed archive leaves no file of that name.
    bool archiveArray_intoFile(const Value& array, std::string_view fileName);
    // The archived array; null when there is none or it does not read as an array.
    Value archivedArrayForFilename(std::string_view fileName) const;
    bool archivedArrayExistsInFile(std::string_view fileName) const;

    // --- Fields ---
    std::string dataPath() const;
    void setDataPath(std::string path);
    std::string archivePath() const;
    void setArchivePath(std::string path);
    // The access dates by file name (a copy).
    std::map<std::string, NSDate> dateAccessedDictionary() const;
    void setDateAccessedDictionary(std::map<std::string, NSDate> dates);
    // The access-date file's path.
    std::string accessDatesPath() const;

    // Where the free size of the cache's volume comes from: the file system by default; tests give a
    // figure of their own (nothing means it cannot be read). An empty function restores the default.
    using FreeSpaceProvider = std::function<std::optional<uint64_t>(const std::string& dataPath)>;
    void setFreeSpaceProvider(FreeSpaceProvider provider);

private:
    std::optional<uint64_t> freeSpace() const;
    // The cache files in the URL cache folder (no access-date file, no temporary files).
    std::optional<std::vector<std::string>> cacheFileNames() const;
    bool isCacheFileName(std::string_view name) const;
    bool writeCacheFile(const std::string& fileName, const std::optional<Value::Data>& data);
    std::optional<std::string> archiveFilePath(std::string_view fileName) const;

    const std::string cachesDirectory_;
    const std::string accessDatesFileName_;
    mutable std::mutex mutex_;  // the fields below
    std::string dataPath_;
    std::string archivePath_;
    std::map<std::string, NSDate> dates_;
    FreeSpaceProvider freeSpaceProvider_;

    std::mutex writeMutex_;  // one write at a time
};
