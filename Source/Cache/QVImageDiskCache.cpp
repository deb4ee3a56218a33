#include "Cache/QVImageDiskCache.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <utility>

#include "Foundation/NSData.h"
#include "Foundation/NSFileManager.h"
#include "ImageIO/CGImageSource.h"
#include "ObjC/ObjCClass.h"
#include "System/FileCalls.h"
#include "System/RegularFile.h"
#include "UIKit/UIScreen.h"
#include "Utilities/QVLogger.h"

OBJC_REGISTER_CLASS(QVImageDiskCache, QVBaseDiskCache);

namespace {

constexpr double kJPEGQuality = 0.9;

std::optional<uint64_t> fileSystemFreeBytes(const std::string& path) {
    auto attributes = NSFileManager::defaultManager()->attributesOfFileSystemForPath_error(path, nullptr);
    if (!attributes) return std::nullopt;
    const Value& free = (*attributes)[NSFileSystemFreeSize];
    if (!free.isNumber()) return std::nullopt;
    return static_cast<uint64_t>(free.integerValue());
}

// Reads ask the decoder to keep no copy of its own and tell it the files are JPEG.
Value sourceOptions() {
    return Value::dictionary({{kCGImageSourceShouldCache, false}, {kCGImageSourceTypeIdentifierHint, kUTTypeJPEG}});
}

// A file of this tier decoded as a picture of scale 1; nothing when it does not decode. With a size to
// cover, a JPEG may come smaller than its file (see ImageIODecodeCovering); fullSize gets the file's.
UIImageRef decodeStoredFile(const Value::Data& bytes, CGSize cover = {}, CGSize* fullSize = nullptr) {
    CGImageRef image = ImageIODecodeCovering(bytes.data(), bytes.size(), static_cast<size_t>(std::ceil(cover.width)),
                                             static_cast<size_t>(std::ceil(cover.height)), fullSize);
    return image ? UIImage::imageWithCGImage_scale_orientation(image, 1, UIImageOrientationUp) : nullptr;
}

}  // namespace

QVImageDiskCache::QVImageDiskCache(std::string basePath, float maxImageSize)
    : QVBaseDiskCache(std::move(basePath)),
      workQueue_(dispatch_queue_create("QVImageDiskCache-worker", DISPATCH_QUEUE_SERIAL)),
      maxImageSize_(maxImageSize),
      freeSpace_(fileSystemFreeBytes) {}

QVImageDiskCache::~QVImageDiskCache() = default;

void QVImageDiskCache::setFreeSpaceProvider(FreeSpaceProvider provider) {
    std::lock_guard lock(mutex_);
    freeSpace_ = provider ? std::move(provider) : FreeSpaceProvider(fileSystemFreeBytes);
}

void QVImageDiskCache::setMinimumFreeBytes(uint64_t bytes) {
    std::lock_guard lock(mutex_);
    minimumFreeBytes_ = bytes;
}

bool QVImageDiskCache::isProcessingKey(std::string_view fileKey) const {
    std::lock_guard lock(mutex_);
    auto found = writes_.find(std::string(fileKey));
    return found != writes_.end() && !found->second->cancelled;
}

QVImageDiskCache::WriteRef QVImageDiskCache::startWriteLocked(const std::string& fileKey, std::string_view key,
                                                              UIImageRef image,
                                                              std::shared_ptr<const Value::Data> file) {
    auto found = writes_.find(fileKey);
    const bool writing = found != writes_.end() && !found->second->cancelled;
    if (writing || QVBaseDiskCache::hasItemForKey(fileKey)) {
        QV_LOG("Skipping adding image for key %@, since it already exists", fileKey);
        return nullptr;
    }
    // A cancelled write of the same key may still be running; it no longer owns the entry.
    auto write = std::make_shared<Write>(Write{fileKey, std::string(key), false, std::move(image), std::move(file)});
    writes_[fileKey] = write;
    return write;
}

std::optional<UIImageRef> QVImageDiskCache::pendingImageForKey(std::string_view fileKey) const {
    UIImageRef image;
    std::shared_ptr<const Value::Data> file;
    {
        std::lock_guard lock(mutex_);
        auto found = writes_.find(std::string(fileKey));
        if (found == writes_.end() || found->second->cancelled) return std::nullopt;
        const Write& write = *found->second;
        // An oversized image reaches its readers only downscaled, from the key's own file.
        if (write.fileKey != write.key) return UIImageRef();
        image = write.image;
        file = write.file;
    }
    if (image) return image;
    return file ? decodeStoredFile(*file) : nullptr;
}

bool QVImageDiskCache::hasItemForKey(std::string_view key) {
    {
        std::lock_guard lock(mutex_);
        auto found = writes_.find(std::string(key));
        if (found != writes_.end() && !found->second->cancelled && found->second->fileKey == found->second->key)
            return true;
    }
    return QVBaseDiskCache::hasItemForKey(key);
}

std::optional<Value::Data> QVImageDiskCache::fileData(const UIImageRef& image) {
    if (!image) return std::nullopt;
    return UIImageJPEGRepresentation(image, kJPEGQuality);
}

bool QVImageDiskCache::addImage_forKey(const UIImageRef& image, std::string_view key, std::optional<Value::Data> file) {
    if (!image) return false;
    const CGSize size = image->size();
    const bool oversized = size.width > maxImageSize_ || size.height > maxImageSize_;
    std::string fileKey(key);
    if (oversized) fileKey += "-raw";
    // An oversized image is downscaled from its raw file, which is written from the image; the
    // write holds the encoded file when there is one, else the image, encoded on the worker.
    std::shared_ptr<const Value::Data> bytes;
    if (file && !oversized) bytes = std::make_shared<const Value::Data>(std::move(*file));
    WriteRef write;
    {
        std::lock_guard lock(mutex_);
        write = startWriteLocked(fileKey, key, bytes ? nullptr : image, bytes);
    }
    if (!write) return false;
    if (oversized)
        QV_LOG("Image for key %@ is larger than max size so downscaling asynchronously ({%f,%f} > max size of %f)",
               fileKey, size.width, size.height, maxImageSize_);
    queueWrite(std::move(write), oversized);
    return oversized;
}

void QVImageDiskCache::queueWrite(WriteRef write, bool oversized) {
    auto self = std::static_pointer_cast<QVImageDiskCache>(shared_from_this());
    dispatch_async(workQueue_, [self, write = std::move(write), oversized] { self->performWrite(write, oversized); });
}

void QVImageDiskCache::performWrite(const WriteRef& write, bool oversized) {
    const std::string path = pathForKey(write->fileKey);
    // What a write holds never changes once it is queued: read here without the lock.
    std::optional<Value::Data> encoded;
    const Value::Data* data = write->file.get();
    if (!data && (encoded = fileData(write->image))) data = &*encoded;
    FreeSpaceProvider freeSpace;
    uint64_t minimumFree;
    {
        std::lock_guard lock(mutex_);
        freeSpace = freeSpace_;
        minimumFree = minimumFreeBytes_;
    }
    if (!data) {
        finishWrite(write);
        return;
    }
    if (auto free = freeSpace(basePath()); free && *free < data->size() + minimumFree) {
        QV_LOG("Not writing image for key %@: %llu bytes free on disk", write->fileKey,
               static_cast<unsigned long long>(*free));
        finishWrite(write);
        return;
    }
    removeLeftTemporaries();
    const std::string temporary = temporaryPath();
    if (!NSData::writeToFile_atomically(*data, temporary, false)) {
        removeTemporary(temporary);
        finishWrite(write);
        return;
    }
    bool landed = false;
    {
        std::lock_guard lock(mutex_);
        // Only a cached picture is replaced: what else was put at its name is left as it is.
        if (!write->cancelled && RegularFile::checkReplaceable(path).refusal == RegularFile::Refusal::None)
            landed = FileCalls::rename(temporary, path) == 0;
    }
    if (!landed) removeTemporary(temporary);

    if (oversized && landed) {
        // Downscaled from the written file, then queued under the caller's key behind this write;
        // a removal of that key before the copy is queued cancels it.
        if (auto small = resizeImageForKey_size(write->fileKey, maxImageSize_)) {
            WriteRef next;
            {
                std::lock_guard lock(mutex_);
                if (!write->cancelled) next = startWriteLocked(write->key, write->key, std::move(small), nullptr);
            }
            if (next) queueWrite(std::move(next), false);
        }
        QVBaseDiskCache::removeItemForKey(write->fileKey);
    }
    finishWrite(write);
}

void QVImageDiskCache::finishWrite(const WriteRef& write) {
    std::lock_guard lock(mutex_);
    auto found = writes_.find(write->fileKey);
    if (found != writes_.end() && found->second == write) writes_.erase(found);
}

void QVImageDiskCache::cancelWritesLocked(const std::function<bool(const Write&)>& matches) {
    for (auto& [fileKey, write] : writes_)
        if (matches(*write)) write->cancelled = true;
}

void QVImageDiskCache::removeItemForKey(std::string_view key) {
    std::lock_guard lock(mutex_);
    cancelWritesLocked([&](const Write& w) { return w.fileKey == key || w.key == key; });
    QVBaseDiskCache::removeItemForKey(key);
}

void QVImageDiskCache::removeItemsWithPrefx(std::string_view prefix) {
    std::lock_guard lock(mutex_);
    cancelWritesLocked([&](const Write& w) { return w.fileKey.starts_with(prefix) || w.key.starts_with(prefix); });
    QVBaseDiskCache::removeItemsWithPrefx(prefix);
}

void QVImageDiskCache::clearCache() {
    std::lock_guard lock(mutex_);
    cancelWritesLocked([](const Write&) { return true; });
    QVBaseDiskCache::clearCache();
}

UIImageRef QVImageDiskCache::imageForKey(std::string_view key) { return imageForKey_covering(key, {}, nullptr); }

UIImageRef QVImageDiskCache::imageForKey_covering(std::string_view key, CGSize pixels, CGSize* fullSize) {
    if (auto pending = pendingImageForKey(key)) {
        if (fullSize && *pending) *fullSize = (*pending)->size();
        return *pending;
    }
    const std::string path = pathForKey(key);
    struct stat read {};
    if (::stat(path.c_str(), &read) != 0) return nullptr;
    NSError readError;
    auto data = NSData::dataWithContentsOfFile(path, &readError);
    if (!data && !NSData::isRefusal(readError)) return nullptr;
    auto image = data ? decodeStoredFile(*data, pixels, fullSize) : nullptr;
    if (!image) {
        // A damaged file (or what is no regular file, or is far too large) would give nothing forever,
        // and make every later add of the key a skip: it goes, unless a write has meanwhile put a new
        // file in its place.
        std::lock_guard lock(mutex_);
        struct stat now {};
        if (!writes_.contains(std::string(key)) && ::stat(path.c_str(), &now) == 0 && now.st_ino == read.st_ino &&
            now.st_dev == read.st_dev) {
            QV_LOG("Removing image file for key %@: %@", std::string(key),
                   data ? std::string("it does not decode") : readError.localizedDescription());
            ::unlink(path.c_str());
        }
        return nullptr;
    }
    return image;
}

UIImageRef QVImageDiskCache::resizeImageForKey_size(std::string_view fileKey, float maxPixelSize) {
    if (maxPixelSize < 1) return nullptr;
    auto data = NSData::dataWithContentsOfFile(pathForKey(fileKey));
    if (!data) return nullptr;
    auto source = CGImageSourceCreateWithData(std::move(*data), sourceOptions());
    const Value options = Value::dictionary({
        {kCGImageSourceShouldAllowFloat, true},
        {kCGImageSourceCreateThumbnailWithTransform, true},
        {kCGImageSourceCreateThumbnailFromImageAlways, true},
        {kCGImageSourceThumbnailMaxPixelSize, static_cast<double>(maxPixelSize)},
    });
    CGImageRef thumbnail = CGImageSourceCreateThumbnailAtIndex(source, 0, options);
    if (!thumbnail) return nullptr;
    return UIImage::imageWithCGImage_scale_orientation(thumbnail, UIScreen::mainScreen()->scale(), UIImageOrientationUp);
}

void QVImageDiskCache::waitForPendingWrites() {
    for (;;) {
        dispatch_sync(workQueue_, [] {});
        std::lock_guard lock(mutex_);
        if (writes_.empty()) return;
    }
}
