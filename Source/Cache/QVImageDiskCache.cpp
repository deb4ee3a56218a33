#include "Cache/QVImageDiskCache.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <utility>

#include "Foundation/NSData.h"
#include "Foundation/NSFileManager.h"
#include "ImageIO/CGImageSource.h"
#include "ObjC/ObjCClass.h"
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

QVImageDiskCache::WriteRef QVImageDiskCache::startWriteLocked(const std::string& fileKey, std::string_view key) {
    auto found = writes_.find(fileKey);
    const bool writing = found != writes_.end() && !found->second->cancelled;
    if (writing || hasItemForKey(fileKey)) {
        QV_LOG("Skipping adding image for key %@, since it already exists", fileKey);
        return nullptr;
    }
    // A cancelled write of the same key may still be running; it no longer owns the entry.
    auto write = std::make_shared<Write>(Write{fileKey, std::string(key), false});
    writes_[fileKey] = write;
    return write;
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
    WriteRef write;
    {
        std::lock_guard lock(mutex_);
        write = startWriteLocked(fileKey, key);
    }
    if (!write) return false;
    if (oversized)
        QV_LOG("Image for key %@ is larger than max size so downscaling asynchronously ({%f,%f} > max size of %f)",
               fileKey, size.width, size.height, maxImageSize_);
    // An oversized image is downscaled from its raw file, which is written from the image.
    if (oversized || !file) queueWrite(image, std::nullopt, std::move(write), oversized);
    else queueWrite(nullptr, std::move(file), std::move(write), false);
    return oversized;
}

void QVImageDiskCache::queueWrite(UIImageRef image, std::optional<Value::Data> file, WriteRef write, bool oversized) {
    auto self = std::static_pointer_cast<QVImageDiskCache>(shared_from_this());
    dispatch_async(workQueue_, [self, image = std::move(image), file = std::move(file), write = std::move(write),
                                oversized]() mutable { self->performWrite(image, std::move(file), write, oversized); });
}

void QVImageDiskCache::performWrite(const UIImageRef& image, std::optional<Value::Data> file, const WriteRef& write,
                                    bool oversized) {
    const std::string path = pathForKey(write->fileKey);
    auto data = file ? std::move(file) : fileData(image);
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
    const std::string temporary = temporaryPath();
    if (!NSData::writeToFile_atomically(*data, temporary, false)) {
        ::unlink(temporary.c_str());
        finishWrite(write);
        return;
    }
    bool landed = false;
    {
        std::lock_guard lock(mutex_);
        if (!write->cancelled) landed = std::rename(temporary.c_str(), path.c_str()) == 0;
    }
    if (!landed) ::unlink(temporary.c_str());

    if (oversized && landed) {
        // Downscaled from the written file, then queued under the caller's key behind this write;
        // a removal of that key before the copy is queued cancels it.
        if (auto small = resizeImageForKey_size(write->fileKey, maxImageSize_)) {
            WriteRef next;
            {
                std::lock_guard lock(mutex_);
                if (!write->cancelled) next = startWriteLocked(write->key, write->key);
            }
            if (next) queueWrite(std::move(small), std::nullopt, std::move(next), false);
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

UIImageRef QVImageDiskCache::imageForKey(std::string_view key) {
    if (isProcessingKey(key)) return nullptr;
    const std::string path = pathForKey(key);
    struct stat read {};
    if (::stat(path.c_str(), &read) != 0) return nullptr;
    auto data = NSData::dataWithContentsOfFile(path);
    if (!data) return nullptr;
    auto source = CGImageSourceCreateWithData(std::move(*data), sourceOptions());
    CGImageRef image = CGImageSourceCreateImageAtIndex(source, 0, sourceOptions());
    if (!image) {
        // A damaged file would give nothing forever, and make every later add of the key a skip: it
        // goes, unless a write has meanwhile put a new file in its place.
        std::lock_guard lock(mutex_);
        struct stat now {};
        if (!writes_.contains(std::string(key)) && ::stat(path.c_str(), &now) == 0 && now.st_ino == read.st_ino &&
            now.st_dev == read.st_dev) {
            QV_LOG("Removing image file for key %@: it does not decode", std::string(key));
            ::unlink(path.c_str());
        }
        return nullptr;
    }
    return UIImage::imageWithCGImage_scale_orientation(image, 1, UIImageOrientationUp);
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
