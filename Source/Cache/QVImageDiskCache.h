#pragma once

#include <cfloat>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "Cache/QVBaseDiskCache.h"
#include "Dispatch/Dispatch.h"
#include "Foundation/Value.h"
#include "UIKit/UIImage.h"

// The disk tier of an image store: one JPEG file (quality 0.9) per key. Writes leave the caller's
// thread at once and run one at a time on a serial worker queue; a key counts as being written from
// the moment its write is accepted until the worker is done with it. Meanwhile the key is there:
// reads of it answer the picture the write holds (decoded from the bytes it is writing, when it was
// handed bytes), never the file, so a reader never sees a half-written file, and a caller that has
// let the picture go from memory still finds it.
//
// Files are written to a temporary name and moved into place under the lock that removals take, so a
// removal (of the key, of a prefix of it, or of everything) during a write wins: the write's file
// never appears. A write that would leave less than minimumFreeBytes free on the disk is skipped.
//
// Images larger than the maximum size (in points, either side) are first written under key + "-raw",
// then downscaled from that file to the maximum as their longest pixel side, written under the key,
// and the raw file removed.
class QVImageDiskCache : public QVBaseDiskCache {
public:
    // Bytes the disk keeps free after a write; writes that would eat into them are skipped.
    static constexpr uint64_t kDefaultMinimumFreeBytes = uint64_t(16) << 20;
    // Free bytes on the file system holding a path; nothing when unknown (the write goes ahead).
    using FreeSpaceProvider = std::function<std::optional<uint64_t>(const std::string& path)>;

    explicit QVImageDiskCache(std::string basePath, float maxImageSize = FLT_MAX);
    ~QVImageDiskCache() override;

    float maxImageSize() const { return maxImageSize_; }

    // True only when the image was taken as oversized: only its raw copy is being written now and
    // the key's own file comes later. A key being written or already on disk is skipped (logged).
    // `file` is the image's file as fileData makes it, encoded already by a caller on a worker
    // thread: the write then holds those bytes, not the decoded bitmap (ignored for an oversized image).
    bool addImage_forKey(const UIImageRef& image, std::string_view key, std::optional<Value::Data> file = std::nullopt);
    // The file this tier writes for an image (JPEG, quality 0.9); nothing when it does not encode.
    static std::optional<Value::Data> fileData(const UIImageRef& image);
    // A key being written answers the picture of its write (an oversized image's raw copy answers
    // nothing); else its file. Nothing for a missing file or one that does not decode; a file that
    // does not decode is removed, so that the next add of the key stores the image.
    UIImageRef imageForKey(std::string_view key);
    // The same, for a picture that will only be drawn at pixels or smaller: a JPEG file decodes at the
    // smallest DCT scale that still covers pixels (labelled scale 1, so its size is that of the
    // decode). fullSize, when given, gets the size in points of the picture at full size.
    UIImageRef imageForKey_covering(std::string_view key, CGSize pixels, CGSize* fullSize);
    // The file, or a write of the key under way (not of an oversized image's raw copy alone).
    bool hasItemForKey(std::string_view key) override;
    bool isProcessingKey(std::string_view fileKey) const;
    // The file of fileKey decoded as a thumbnail whose longest pixel side is maxPixelSize, labelled
    // with the main screen's scale; nothing for a size below 1 or a missing file.
    UIImageRef resizeImageForKey_size(std::string_view fileKey, float maxPixelSize);

    void removeItemForKey(std::string_view key) override;
    void removeItemsWithPrefx(std::string_view prefix) override;
    void clearCache() override;

    // Waits until every write queued so far has finished (tests, orderly shutdown).
    void waitForPendingWrites();

    void setFreeSpaceProvider(FreeSpaceProvider provider);
    void setMinimumFreeBytes(uint64_t bytes);

protected:
    std::string_view fileExtension() const override { return "jpg"; }

private:
    // One accepted write. Cancelled by a removal that reaches its key before it lands. What it
    // writes (the image, or its encoded file) is set before the write is queued and never changed,
    // so readers of the key may use it under the lock until the write is done.
    struct Write {
        std::string fileKey;
        std::string key;  // the key the caller gave (differs from fileKey for a raw copy)
        bool cancelled = false;
        UIImageRef image;
        std::shared_ptr<const Value::Data> file;
    };
    using WriteRef = std::shared_ptr<Write>;

    // Accepts a write of the image or its encoded file under the lock; nothing when the key is being
    // written or on disk.
    WriteRef startWriteLocked(const std::string& fileKey, std::string_view key, UIImageRef image,
                              std::shared_ptr<const Value::Data> file);
    void queueWrite(WriteRef write, bool oversized);
    void performWrite(const WriteRef& write, bool oversized);
    // The picture a write of fileKey under way holds; nothing when there is none, or it is a raw copy.
    std::optional<UIImageRef> pendingImageForKey(std::string_view fileKey) const;
    void finishWrite(const WriteRef& write);
    void cancelWritesLocked(const std::function<bool(const Write&)>& matches);

    dispatch_queue_t workQueue_;
    float maxImageSize_;
    mutable std::mutex mutex_;  // guards writes_ and the moves of written files into place
    std::unordered_map<std::string, WriteRef> writes_;  // by file key
    FreeSpaceProvider freeSpace_;
    uint64_t minimumFreeBytes_ = kDefaultMinimumFreeBytes;
};
