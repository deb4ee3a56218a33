#pragma once

#include <cfloat>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "Cache/QVCache.h"
#include "Cache/QVImageDiskCache.h"
#include "Cache/QVMemoryCache.h"
#include "CoreGraphics/CGGeometry.h"
#include "Foundation/NSObject.h"
#include "UIKit/UIImage.h"

// Called on the main queue with the image found (nullptr when none, also when the store went away
// meanwhile) and the key that was asked for.
using QVImageStoreCompletionHandler = std::function<void(const UIImageRef& image, const std::string& key)>;

// A two-tier store of decoded images by string key: a memory tier (QVMemoryCache, cost = the
// bitmap's bytes) over a JPEG disk tier in the directory "QVImageStore-<name>" under a base path.
// Sized variants are stored under derived keys ("<key>-{w,h}" with six decimals). A memory warning
// empties the memory tier, and so does the application's end (its pictures were for its screens).
// Make stores with make(): asynchronous work holds them weakly.
class QVImageStore : public NSObject, public QVCache {
public:
    static constexpr uint64_t kSmallMemoryCost = uint64_t(32) << 20;
    static constexpr uint64_t kLargeMemoryCost = uint64_t(64) << 20;

    static std::shared_ptr<QVImageStore> make(std::string name, std::string basePath,
                                              float maxImageSize = FLT_MAX);
    // The framework's shared store ("Default" under the documents directory), made once.
    static std::shared_ptr<QVImageStore> defaultStore();
    static std::string defaultName() { return "Default"; }
    static std::string defaultBasePath();
    static float defaultMaxImageSize() { return FLT_MAX; }
    // The memory tier holds what this many screens of pictures take: the one on show (whose
    // pictures its views hold anyway) and one scrolled past, which then comes back without a read.
    // Further back, a picture is read from its file (the copy of the view's size, not the original).
    static constexpr uint64_t kScreensKept = 2;
    // The memory tier's cost limit: kScreensKept screens' worth of the main screen's pixels (so a
    // larger screen keeps as many screens as a small one), at most 32 MiB below 1 GB of physical
    // memory, else 64 MiB. Followed as the screen changes.
    static uint64_t memorySize();

    QVImageStore(std::string name, std::string basePath, float maxImageSize = FLT_MAX);
    ~QVImageStore() override;

    const std::string& name() const { return name_; }
    std::string fullName() const { return "QVImageStore-" + name_; }
    std::shared_ptr<QVMemoryCache> memoryCache() const;
    const std::shared_ptr<QVImageDiskCache>& diskCache() const { return diskCache_; }

    // Replaces the memory tier by a new, empty one.
    void configureMemoryCache();
    bool disableMemoryCache() const { return memoryCache() == nullptr; }
    // Switching off empties and drops the memory tier; switching on makes an empty one.
    void setDisableMemoryCache(bool disable);

    // `file`: the image's file for the disk tier (QVImageDiskCache::fileData), encoded already on a
    // worker thread, so that the write queue does not hold the decoded bitmap meanwhile.
    void addImage_forKey(const UIImageRef& image, std::string_view key, std::optional<Value::Data> file = std::nullopt);
    // On the low-priority global queue.
    void asyncAddImage_forKey(const UIImageRef& image, std::string_view key);
    // Memory tier, then the disk tier (a disk hit refills the memory tier). Nothing for an empty key.
    UIImageRef imageForKey(std::string_view key);
    UIImageRef imageForKey_size(std::string_view key, CGSize size);
    // The variant of that size: stored one, else made from the base image with
    // imageWithSize_options and stored; the base image itself when the size is larger than it.
    // A size without area raises (programming error).
    UIImageRef imageForKey_size_resizeOptions(std::string_view key, CGSize size, int32_t options);
    UIImageRef imageInMemoryForKey_size(std::string_view key, CGSize size);
    // The memory tier alone: cheap enough for the main thread (no file is read). Nothing for an empty key.
    UIImageRef imageInMemoryForKey(std::string_view key);
    // Lookups on the default-priority global queue, handlers on the main queue.
    void asyncImageForKey_completionHandler(std::string_view key, QVImageStoreCompletionHandler handler);
    void asyncImageForKey_size_completionHandler(std::string_view key, CGSize size,
                                                 QVImageStoreCompletionHandler handler);
    void asyncImageForKey_size_resizeOptions_completionHandler(std::string_view key, CGSize size, int32_t options,
                                                               QVImageStoreCompletionHandler handler);

    bool hasItemForKey(std::string_view key) override;
    bool hasItemForKey_size(std::string_view key, CGSize size);
    // The key's own entry in both tiers; its sized variants stay.
    void removeItemForKey(std::string_view key) override;
    void removeItemsWithPrefx(std::string_view prefix) override;
    void clearCache() override;
    bool isEmpty() override;
    void memoryWarning();

    static std::string keyForSize_withBaseKey(CGFloat width, CGFloat height, std::string_view baseKey);

private:
    // Shared with the memory-warning observer, which may outlive a post in flight.
    struct MemoryTier {
        mutable std::mutex mutex;
        std::shared_ptr<QVMemoryCache> cache;
    };
    void addImageToMemoryCache(const UIImageRef& image, std::string_view key);
    UIImageRef loadDiskCacheImageForKey(std::string_view key);
    void asyncLookup(std::string key, std::function<UIImageRef(QVImageStore&, const std::string&)> lookup,
                     QVImageStoreCompletionHandler handler);

    std::string name_;
    std::shared_ptr<MemoryTier> memory_;
    std::shared_ptr<QVImageDiskCache> diskCache_;
};
