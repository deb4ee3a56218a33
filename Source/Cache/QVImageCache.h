#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Cache/QVMemoryCache.h"
#include "Cache/QVPersistentCache.h"
#include "Cache/QVPersistentCacheManager.h"
#include "CoreGraphics/CGGeometry.h"
#include "Dispatch/Dispatch.h"
#include "Foundation/NSCache.h"
#include "Foundation/NSURL.h"
#include "Foundation/NSObject.h"
#include "Foundation/Value.h"
#include "UIKit/UIImage.h"

// An image cache with a memory tier (a QVMemoryCache with a cost limit) in front of one item cache
// file, "<identifier>.cache" in the base directory, opened through the shared QVPersistentCacheManager
// with no maximum size. Images are stored with a MIME type (PNG unless told otherwise), sized variants
// under "<key>-{<width>,<height>}"; a row already in the file is never replaced.
//
// Any thread may call it. Persisting and asynchronous removal run on the global low-priority queue;
// each such block takes its request on the file when it is queued, and the cache keeps count of them:
// waitForPendingWrites() waits for those queued so far, and destruction waits for all of them, so no
// row is written after the cache is gone. Completion blocks run on the given queue (the main queue
// when none), failures included, except that a download found in the cache answers at once on the
// caller's thread.
class QVImageCache : public NSObject {
public:
    using LookupBlock = std::function<void(const UIImageRef& image, const std::string& key)>;
    using SizedLookupBlock = std::function<void(const UIImageRef& image, const std::string& key, CGSize size)>;
    using DownloadBlock = std::function<void(const UIImageRef& image)>;

    // Downloads larger than this are refused unless setMaximumDownloadSize says otherwise.
    static constexpr uint64_t kDefaultMaximumDownloadSize = uint64_t(32) << 20;

    static std::shared_ptr<QVImageCache> initWithIdentifier_basePath_memorySize(const std::string& identifier,
                                                                                const std::string& basePath,
                                                                                int64_t memorySize);
    // In the application's caches directory.
    static std::shared_ptr<QVImageCache> initWithIdentifier_memorySize(const std::string& identifier, int64_t memorySize);
    QVImageCache(std::string path, int64_t memorySize);
    ~QVImageCache() override;

    void setImage_forKey(const UIImageRef& image, const std::string& key);
    void setImage_forKey_type(const UIImageRef& image, const std::string& key, const std::string& type);
    void setImage_forKey_type_persist(const UIImageRef& image, const std::string& key, const std::string& type, bool persist);
    void setImage_forKey_type_persist_properties(const UIImageRef& image, const std::string& key, const std::string& type,
                                                 bool persist, const Value& properties);

    UIImageRef imageForKey(const std::string& key) { return _fetchImageForKey_forceDecode(key, false); }
    UIImageRef imageForKey_forceDecode(const std::string& key, bool forceDecode) {
        return _fetchImageForKey_forceDecode(key, forceDecode);
    }
    UIImageRef imageForKey_size(const std::string& key, CGSize size) { return imageForKey_size_forceDecode(key, size, true); }
    UIImageRef imageForKey_size_forceDecode(const std::string& key, CGSize size, bool forceDecode);
    UIImageRef imageForKey_size_resizeOptions(const std::string& key, CGSize size, int32_t option) {
        return imageForKey_size_resizeOptions_forceDecode(key, size, option, false);
    }
    UIImageRef imageForKey_size_resizeOptions_forceDecode(const std::string& key, CGSize size, int32_t option,
                                                          bool forceDecode);

    void imageForKey_completionBlock_queue(const std::string& key, LookupBlock block, dispatch_queue_t queue);
    void imageForKey_size_completionBlock_queue(const std::string& key, CGSize size, SizedLookupBlock block,
                                                dispatch_queue_t queue);
    void imageForKey_size_completionBlock_queue_options(const std::string& key, CGSize size, SizedLookupBlock block,
                                                        dispatch_queue_t queue, int32_t option);

    void addImageFromURL_completionBlock_queue(const std::shared_ptr<const NSURL>& url, DownloadBlock block,
                                               dispatch_queue_t queue);
    void addImageFromURL_size_completionBlock_queue(const std::shared_ptr<const NSURL>& url, CGSize size,
                                                    DownloadBlock block, dispatch_queue_t queue);
    void addImageFromURL_key_size_completionBlock_queue(const std::shared_ptr<const NSURL>& url, const std::string& key,
                                                        CGSize size, DownloadBlock block, dispatch_queue_t queue);

    bool hasImageForKey(const std::string& key);
    bool hasImageForKey_withSize(const std::string& key, CGSize size) { return hasImageForKey(_keyForSize_withBaseKey(size, key)); }
    // Size and scale from the file's row without decoding; 0 each when there is none.
    void getImageMetadataForKey_size_scale(const std::string& key, CGSize* size, float* scale);

    void removeImageForKey(const std::string& key) { removeImageForKey_synchronous(key, false); }
    void removeImageForKey_synchronous(const std::string& key, bool synchronous);
    // Every key beginning with the root key, in memory and in the file.
    void removeImageWithRootKey(const std::string& rootKey);
    void flushMemoryCache();
    void flushPersistentCache();
    void flushAllCaches();
    // Waits until the rows queued for writing or removal so far are written or removed.
    void waitForPendingWrites();
    // True when the file has no rows (the memory tier is not consulted).
    bool isEmpty();

    std::optional<std::string> defaultType() const;
    void setDefaultType(std::optional<std::string> type);
    uint64_t maximumDownloadSize() const { return maximumDownloadSize_.load(); }
    void setMaximumDownloadSize(uint64_t bytes) { maximumDownloadSize_.store(bytes); }

    const std::string& persistentCachePath() const { return persistentCachePath_; }
    const std::shared_ptr<QVMemoryCache>& memoryCache() const { return memoryCache_; }

    UIImageRef _fetchImageForKey_forceDecode(const std::string& key, bool forceDecode);
    static std::string _keyForSize_withBaseKey(CGSize size, const std::string& key);

private:
    // A request on the file from creation until release() (or destruction). It holds the manager, so a
    // request queued with a block never needs the shared instance again.
    class FileRequest {
    public:
        FileRequest(std::shared_ptr<QVPersistentCacheManager> manager, const std::string& path);
        ~FileRequest() { release(); }
        FileRequest(const FileRequest&) = delete;
        FileRequest& operator=(const FileRequest&) = delete;
        QVPersistentCache* operator->() const { return cache_.get(); }
        QVPersistentCache& operator*() const { return *cache_; }
        void release();

    private:
        std::shared_ptr<QVPersistentCacheManager> manager_;
        std::string path_;
        std::shared_ptr<QVPersistentCache> cache_;
    };
    FileRequest openFile() const { return FileRequest(manager_, persistentCachePath_); }
    // Runs work on the low-priority queue with a request on the file taken now, counted as pending.
    void queueFileWork(std::function<void(QVPersistentCache&)> work);

    std::string typeOrDefault() const;
    UIImageRef sizedImage(const std::string& key, CGSize size, bool forceDecode,
                          const std::function<UIImageRef(const UIImageRef&)>& resize);

    std::shared_ptr<QVPersistentCacheManager> manager_;
    std::shared_ptr<QVMemoryCache> memoryCache_;
    std::string persistentCachePath_;
    dispatch_group_t pendingWrites_;
    mutable std::mutex defaultTypeLock_;
    std::optional<std::string> defaultType_;
    NSCache<std::string, Value::Dictionary> metadataCache_;
    std::atomic<uint64_t> maximumDownloadSize_{kDefaultMaximumDownloadSize};
};
