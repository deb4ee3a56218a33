#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "Cache/QVAdminTable.h"
#include "CoreGraphics/CGImage.h"
#include "Database/QVDatabaseHandle.h"
#include "Dispatch/Dispatch.h"
#include "Foundation/NSObject.h"
#include "Foundation/Value.h"

inline constexpr char kJPGType[] = "image/jpeg";
inline constexpr char kPNGType[] = "image/png";
inline constexpr char kRawImageType[] = "image/argb1555";
// User default and environment variable: when true, a cache deletes its file as it opens.
inline constexpr char kRemoveImageCacheFiles[] = "RemoveImageCacheFiles";

// Keyed items (data with a MIME type, or images with their size and scale) in one SQLite file. It
// remembers which rows were read, which keys are known to be absent, and the running total of stored
// bytes; with a maximum size, a timer expires rows unread for a day until the total is under it.
//
// The total is kept in memory and stored with every deletion, every expiry scan and at close, not
// with every insert (that doubled an insert's statements). The first insert after the total was
// stored marks it as behind in the file; an open that finds the mark (a process that ended without
// closing the cache) counts the rows' sizes again.
//
// Writes, deletions and the expiry catch a failing statement and log it, changing nothing; lookups
// let the statement exception through (a read that failed is never taken for a missing key, nor
// remembered as one). A file that is corrupt, not a database or another program's database is moved
// aside (to "<path>.corrupt") and made anew; it is never read as data. A file that could not be read
// as it opened (a failed read, another process holding it) is kept as it is, and the cache works
// without a file until it is opened again.
// Any thread may call a cache.
class QVPersistentCache : public NSObject {
public:
    // Seconds between expiry scans (the first one 2 seconds after opening), and the age of a row
    // that may be expired.
    static constexpr double kScanInterval = 300;
    static constexpr double kFirstScanDelay = 2;
    static constexpr double kExpiryAge = 86400;
    // The most keys remembered as absent; the oldest are forgotten first.
    static constexpr size_t kMaxUnknownKeys = 4096;

    // maxSize 0: no maximum (no timer, no expiry). Always answers a cache; when the file cannot be
    // opened at all the cache works without one (writes do nothing, lookups find nothing).
    static std::shared_ptr<QVPersistentCache> initWithPath_maxSize(const std::string& path, uint64_t maxSize);
    ~QVPersistentCache() override;

    bool insertData_forKey_mimeType(const Value::Data& data, const std::string& key, const std::string& mimeType);
    // JPEG or PNG rows for those types, raw 16-bit rows for any other type. properties: the encoding
    // options ("kCGImageDestinationLossyCompressionQuality", 0 to 1).
    bool insertCGImage_forKey_mimeType_scale_properties(const CGImageRef& image, const std::string& key,
                                                        const std::string& mimeType, float scale,
                                                        const Value& properties = {});
    bool insertCGImage_forKey_mimeType_properties(const CGImageRef& image, const std::string& key, const std::string& mimeType,
                                                  const Value& properties) {
        return insertCGImage_forKey_mimeType_scale_properties(image, key, mimeType, 1.0f, properties);
    }
    bool insertCGImage_forKey_mimeType(const CGImageRef& image, const std::string& key, const std::string& mimeType) {
        return insertCGImage_forKey_mimeType_properties(image, key, mimeType, {});
    }
    bool insertCGImage_forKey(const CGImageRef& image, const std::string& key) { return _insertCGImage_forKey(image, key); }

    // The image of the key (nullptr when none); size and scale filled when given.
    CGImageRef copyCGImageForKey_size_scale(const std::string& key, int64_t* size, float* scale);
    CGImageRef copyCGImageForKey(const std::string& key) { return copyCGImageForKey_size_scale(key, nullptr, nullptr); }

    bool hasItemForKey(const std::string& key);
    // The bytes of the key's first row as a data Value (shared, not copied), a null Value for a row
    // without data; nullopt when there is no row.
    std::optional<Value> dataForKey(const std::string& key);
    std::optional<Value> dataForKey_mimeType(const std::string& key, const std::string& mimeType);
    // 2147483647 when there is no row.
    uint64_t resourceSizeForKey(const std::string& key);
    // key, accessDate, width, height, mimeType, scale, resourceSize of the first row; nullopt when none.
    std::optional<Value::Dictionary> metadataForKey(const std::string& key);
    // The widest row whose key contains the root key.
    std::optional<std::string> largestImageKeyWithRootKey(const std::string& rootKey);
    Value::Array itemsForMimeType(const std::string& mimeType);
    std::optional<std::vector<std::string>> allKeys();

    // Removes every row of the key.
    void deleteItemForKey(const std::string& key);
    // LIKE patterns whose escape character is '\'; build them from keys with escapedLikeString.
    void deleteItemsWithKeyLike(const std::string& pattern);
    void deleteItemsWithAllKeysContaining(const std::vector<std::string>& patterns);
    // The key's rows replaced by one; nothing is inserted when the old rows could not be removed.
    void replaceDataForKey_withData_mimeType(const std::string& key, const Value::Data& data, const std::string& mimeType);
    void deleteItemsForMimeType(const std::string& mimeType);
    void clear();
    bool enableCaseSensitiveLike();
    int64_t version();
    const std::string& path() const { return path_; }
    // Why the cache works without its file (SQLite's reason, or the system's), empty while it uses it.
    const std::string& fileProblem() const { return fileProblem_; }

    // The text with '%', '_' and '\' escaped for a LIKE pattern whose escape character is '\'.
    static std::string escapedLikeString(const std::string& text);

    // The running total of stored bytes.
    uint64_t cacheSize() const;
    uint64_t maxSize() const { return maxSize_; }

    // One expiry scan, as the timer runs it.
    void _updateCaches();
    void _LRUCleanupForMimeType(const std::optional<std::string>& mimeType);
    bool _insertCGImage_forKey(const CGImageRef& image, const std::string& key);

    QVPersistentCache(std::string path, uint64_t maxSize);

private:
    void open();
    // The file's handle when it is this cache's and sound, else a new file in place of one set aside
    // (damaged, not a database, another program's). Null with fileProblem_ when the file could not be
    // read for a passing reason (a failed read, another process holding it): it is kept, not used.
    std::shared_ptr<QVDatabaseHandle> openVerified();
    // Makes the structure of a file at `version` (0: a new file) the current one, the statements and
    // the version written in one transaction: a step that fails leaves the file as it was. Raises when
    // a statement fails.
    void _createStorageForDb(const std::shared_ptr<QVDatabaseHandle>& db, const std::shared_ptr<QVAdminTable>& admin, int64_t version);
    void setAside();
    // deleteItemForKey: true when the key has no rows left (it had none, or they were removed).
    bool removeRowsOfKey(const std::string& key);
    bool insertRow(const std::string& sql, const QVDatabaseHandle::Arguments& arguments, const std::string& key,
                   uint64_t bytes);
    // Statements whose "(?,?,...)" list would exceed SQLite's parameter limit run in chunks.
    void runForIds(const std::string& prefix, const QVDatabaseHandle::Arguments& leading, const std::vector<int64_t>& ids);
    void lowerTotalBy(uint64_t bytes);
    // Inside the write gate, as every change of the total.
    void addToTotal(uint64_t bytes);
    void storeTotal();
    void saveTotalIfUnsaved();
    void scheduleTimer();

    // The absent-key set's insertion count, read before a lookup: a miss is remembered only when no
    // insertion finished meanwhile, so a lookup racing an insertion cannot hide the new row.
    uint64_t unknownKeysEpoch();
    bool unknownKeysContains(const std::string& key);
    void unknownKeysAdd(const std::string& key, uint64_t epoch);
    void unknownKeysRemove(const std::string& key);
    void accessedIdsAdd(int64_t id);

    std::shared_ptr<QVDatabaseHandle> db_;
    std::shared_ptr<QVAdminTable> adminTable_;
    std::mutex accessedIdsLock_;
    std::unordered_set<int64_t> accessedIds_;
    // Writers hold it from their statement to the change of the total, so concurrent writers keep the
    // total equal to the rows' sizes. A dispatch semaphore, not a mutex: writers often run on the
    // dispatch pool, and a pool thread waiting here must let the pool start another, or the holder's
    // own dispatch_sync onto the connection's queue could find no thread to run on.
    dispatch_semaphore_t writeGate_ = dispatch_semaphore_create(1);
    std::atomic<uint64_t> cacheSize_{0};
    // The total in the file is older than cacheSize_ (and the file says so). Inside the write gate.
    bool totalUnsaved_ = false;
    // Whether the file has the total's admin row: written at the total's first change.
    bool totalStored_ = false;
    uint64_t maxSize_;
    std::mutex unknownKeysLock_;
    std::unordered_set<std::string> unknownKeys_;
    std::deque<std::string> unknownKeysOrder_;
    uint64_t insertionEpoch_ = 0;
    dispatch_queue_t timerQueue_;
    dispatch_source_t scanTimer_;
    std::string path_;
    std::string fileProblem_;
};
