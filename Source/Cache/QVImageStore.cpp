#include "Cache/QVImageStore.h"

#include <algorithm>
#include <utility>

#include "Dispatch/Dispatch.h"
#include "Foundation/NSException.h"
#include "Foundation/NSNotificationCenter.h"
#include "Foundation/NSString.h"
#include "ObjC/ObjCClass.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIScreen.h"
#include "Utilities/QVDevicePredicates.h"
#include "Utilities/UIApplication+QVCompatibility.h"
#include "Utilities/UIImage+QVAdditions.h"

OBJC_REGISTER_CLASS(QVImageStore, NSObject);

namespace {

uint64_t imageCost(const UIImage& image) {
    const CGImageRef& bitmap = image.CGImage();
    return bitmap ? static_cast<uint64_t>(CGImageGetBytesPerRow(bitmap)) * CGImageGetHeight(bitmap) : 0;
}

}  // namespace

std::shared_ptr<QVImageStore> QVImageStore::make(std::string name, std::string basePath, float maxImageSize) {
    return std::make_shared<QVImageStore>(std::move(name), std::move(basePath), maxImageSize);
}

std::shared_ptr<QVImageStore> QVImageStore::defaultStore() {
    static const auto* store = new std::shared_ptr<QVImageStore>(make(defaultName(), defaultBasePath(), defaultMaxImageSize()));
    return *store;
}

std::string QVImageStore::defaultBasePath() { return UIApplication_QVCompatibility::applicationDocumentsDirectory(); }

uint64_t QVImageStore::memorySize() {
    const uint64_t cap = ::physicalMemory() < 1'000'000'000ull ? kSmallMemoryCost : kLargeMemoryCost;
    const auto screen = UIScreen::mainScreen();
    const CGSize points = screen->bounds().size;
    const double scale = screen->scale();
    const double screenBytes = std::max(0.0, points.width * scale) * std::max(0.0, points.height * scale) * 4;
    const double wanted = screenBytes * static_cast<double>(kScreensKept);
    return wanted > 0 && wanted < static_cast<double>(cap) ? static_cast<uint64_t>(wanted) : cap;
}

QVImageStore::QVImageStore(std::string name, std::string basePath, float maxImageSize)
    : name_(std::move(name)), memory_(std::make_shared<MemoryTier>()) {
    configureMemoryCache();
    diskCache_ = std::make_shared<QVImageDiskCache>(basePath + "/" + fullName(), maxImageSize);
    std::weak_ptr<MemoryTier> tier = memory_;
    const auto empty = [tier](const NSNotification&) {
        if (auto memory = tier.lock()) {
            std::shared_ptr<QVMemoryCache> cache;
            {
                std::lock_guard lock(memory->mutex);
                cache = memory->cache;
            }
            if (cache) cache->removeAllObjects();
        }
    };
    auto center = NSNotificationCenter::defaultCenter();
    center->addObserver_selector_name_object(this, empty, UIApplicationDidReceiveMemoryWarningNotification, nullptr);
    // The next application in this process (a test's, a tour's next device) draws its own pictures.
    center->addObserver_selector_name_object(this, empty, UIApplicationWillTerminateNotification, nullptr);
}

QVImageStore::~QVImageStore() { NSNotificationCenter::defaultCenter()->removeObserver(this); }

std::shared_ptr<QVMemoryCache> QVImageStore::memoryCache() const {
    std::lock_guard lock(memory_->mutex);
    return memory_->cache;
}

void QVImageStore::configureMemoryCache() {
    auto cache = std::make_shared<QVMemoryCache>();
    cache->setName(fullName());
    cache->setTotalCostLimit(memorySize());
    std::lock_guard lock(memory_->mutex);
    memory_->cache = std::move(cache);
}

void QVImageStore::setDisableMemoryCache(bool disable) {
    std::shared_ptr<QVMemoryCache> dropped;
    {
        std::lock_guard lock(memory_->mutex);
        if (disable) dropped = std::exchange(memory_->cache, nullptr);
        else if (memory_->cache) return;
    }
    if (disable) {
        if (dropped) dropped->removeAllObjects();
    } else {
        configureMemoryCache();
    }
}

void QVImageStore::addImageToMemoryCache(const UIImageRef& image, std::string_view key) {
    auto cache = memoryCache();
    if (!cache) return;
    cache->setTotalCostLimit(memorySize());
    cache->setObject_forKey_cost(image, key, imageCost(*image));
    // Pictures are large and come in bursts (a screen's posters at once): the tier keeps to its
    // limit after every insertion rather than only when the cache's own throttle lets it evict.
    if (cache->totalCost() > cache->totalCostLimit()) cache->checkLimitsAndEvictObjects();
}

void QVImageStore::addImage_forKey(const UIImageRef& image, std::string_view key, std::optional<Value::Data> file) {
    if (!image) return;
    // An oversized image reaches the memory tier only as its downscaled copy, read back from disk.
    if (!diskCache_->addImage_forKey(image, key, std::move(file))) addImageToMemoryCache(image, key);
}

void QVImageStore::asyncAddImage_forKey(const UIImageRef& image, std::string_view key) {
    std::weak_ptr<QVImageStore> weak = std::static_pointer_cast<QVImageStore>(shared_from_this());
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_LOW, 0), [weak, image, key = std::string(key)] {
        if (auto store = weak.lock()) store->addImage_forKey(image, key);
    });
}

UIImageRef QVImageStore::loadDiskCacheImageForKey(std::string_view key) {
    auto image = diskCache_->imageForKey(key);
    if (image) addImageToMemoryCache(image, key);
    return image;
}

UIImageRef QVImageStore::imageForKey(std::string_view key) {
    if (key.empty()) return nullptr;
    if (auto cache = memoryCache())
        if (auto object = cache->objectForKey(key)) return std::static_pointer_cast<UIImage>(object);
    return loadDiskCacheImageForKey(key);
}

UIImageRef QVImageStore::imageForKey_size(std::string_view key, CGSize size) {
    return imageForKey_size_resizeOptions(key, size, UIImage_QVAdditions::QVImageSizeAspectFit);
}

std::string QVImageStore::keyForSize_withBaseKey(CGFloat width, CGFloat height, std::string_view baseKey) {
    return NSString::stringWithFormat("%@-{%f,%f}", std::string(baseKey), static_cast<double>(width),
                                      static_cast<double>(height));
}

UIImageRef QVImageStore::imageForKey_size_resizeOptions(std::string_view key, CGSize size, int32_t options) {
    if (key.empty()) return nullptr;
    NSAssert(size.width > 0 && size.height > 0, "size must be non-zero in both dimensions: %@",
             NSString::stringWithFormat("{%g, %g}", static_cast<double>(size.width), static_cast<double>(size.height)));
    const std::string sizedKey = keyForSize_withBaseKey(size.width, size.height, key);
    if (auto sized = imageForKey(sizedKey)) return sized;
    // Only what is drawn enters the memory tier: a base read from disk to make a variant would sit
    // there beside its smaller copy while only the copy is shown.
    UIImageRef base = imageInMemoryForKey(key);
    const bool baseFromDisk = !base;
    CGSize baseSize = base ? base->size() : CGSizeZero;
    if (baseFromDisk) {
        // A copy that fits inside the size asked for is drawn from a decode that only just covers it
        // (in the screen's pixels, which the copy is drawn in): a poster shown at a third of its side
        // costs a quarter of its full decode. A copy that fills may overflow the size, so its base
        // decodes whole.
        const double scale = UIScreen::mainScreen()->scale();
        const CGSize cover = options == UIImage_QVAdditions::QVImageSizeAspectFill
                                 ? CGSizeZero
                                 : CGSizeMake(size.width * scale, size.height * scale);
        base = diskCache_->imageForKey_covering(key, cover, &baseSize);
    }
    if (!base) return nullptr;
    // A base decoded smaller than its file is only good for drawing the copy; whatever is kept or
    // answered as the base itself is the full picture.
    auto fullBase = [&] {
        if (base->size().width == baseSize.width && base->size().height == baseSize.height) return base;
        return diskCache_->imageForKey(key);
    };
    if (size.height > baseSize.height || size.width > baseSize.width) {
        // Never enlarged: the base is what is drawn, so it is the one kept in memory.
        base = fullBase();
        if (baseFromDisk && base) addImageToMemoryCache(base, key);
        return base;
    }
    auto variant = UIImage_QVAdditions::imageWithSize_options_fullSize(base, size, options, baseSize);
    if (!variant || variant == base) {
        base = fullBase();
        if (baseFromDisk && base) addImageToMemoryCache(base, key);
        return base;
    }
    // A copy nearly the size of a small base (half its pixels or more: the featured grid draws a
    // 268 x 386 poster at 244 x 352) is kept in memory only. Read back from a file of its own it would
    // cost about what decoding and shrinking the base does again, and writing it (the encoding, the
    // file, its rename) was most of what a list's first pass cost beyond the decoding and scaling. A
    // large base (a tablet's full-screen picture) still gets its copy's file: making the copy again
    // would decode the whole picture again, megabytes at once.
    constexpr double kSmallBasePixels = 256.0 * 1024;  // 1 MiB decoded
    const auto pixels = [](const UIImage& image) {
        const CGImageRef& bitmap = image.CGImage();
        return bitmap ? static_cast<double>(CGImageGetWidth(bitmap)) * static_cast<double>(CGImageGetHeight(bitmap)) : 0.0;
    };
    const double basePixels = baseFromDisk ? static_cast<double>(baseSize.width * baseSize.height) : pixels(*base);
    if (basePixels <= kSmallBasePixels && 2 * pixels(*variant) >= basePixels) {
        addImageToMemoryCache(variant, sizedKey);
        return variant;
    }
    // Encoded here, on the lookup's worker, so that the store's serial write queue holds the file's
    // bytes rather than the bitmap: while a list's first pass makes a copy for every poster that
    // comes in faster than one queue writes them, the queued bitmaps piled up (hundreds of fresh
    // pages to fault in for each poster).
    addImage_forKey(variant, sizedKey, QVImageDiskCache::fileData(variant));
    return variant;
}

UIImageRef QVImageStore::imageInMemoryForKey_size(std::string_view key, CGSize size) {
    return imageInMemoryForKey(keyForSize_withBaseKey(size.width, size.height, key));
}

UIImageRef QVImageStore::imageInMemoryForKey(std::string_view key) {
    auto cache = memoryCache();
    if (!cache || key.empty()) return nullptr;
    return std::static_pointer_cast<UIImage>(cache->objectForKey(key));
}

void QVImageStore::asyncLookup(std::string key, std::function<UIImageRef(QVImageStore&, const std::string&)> lookup,
                               QVImageStoreCompletionHandler handler) {
    std::weak_ptr<QVImageStore> weak = std::static_pointer_cast<QVImageStore>(shared_from_this());
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0),
                   [weak, key = std::move(key), lookup = std::move(lookup), handler = std::move(handler)] {
                       UIImageRef image;
                       if (auto store = weak.lock()) image = lookup(*store, key);
                       if (!handler) return;
                       dispatch_async(dispatch_get_main_queue(), [handler, image, key] { handler(image, key); });
                   });
}

void QVImageStore::asyncImageForKey_completionHandler(std::string_view key, QVImageStoreCompletionHandler handler) {
    asyncLookup(std::string(key), [](QVImageStore& s, const std::string& k) { return s.imageForKey(k); },
                std::move(handler));
}

void QVImageStore::asyncImageForKey_size_completionHandler(std::string_view key, CGSize size,
                                                           QVImageStoreCompletionHandler handler) {
    asyncLookup(std::string(key), [size](QVImageStore& s, const std::string& k) { return s.imageForKey_size(k, size); },
                std::move(handler));
}

void QVImageStore::asyncImageForKey_size_resizeOptions_completionHandler(std::string_view key, CGSize size,
                                                                         int32_t options,
                                                                         QVImageStoreCompletionHandler handler) {
    asyncLookup(
        std::string(key),
        [size, options](QVImageStore& s, const std::string& k) { return s.imageForKey_size_resizeOptions(k, size, options); },
        std::move(handler));
}

bool QVImageStore::hasItemForKey(std::string_view key) {
    if (auto cache = memoryCache())
        if (cache->objectForKey(key)) return true;
    return diskCache_->hasItemForKey(key);
}

bool QVImageStore::hasItemForKey_size(std::string_view key, CGSize size) {
    return hasItemForKey(keyForSize_withBaseKey(size.width, size.height, key));
}

void QVImageStore::removeItemForKey(std::string_view key) {
    if (auto cache = memoryCache()) cache->removeObjectForKey(key);
    diskCache_->removeItemForKey(key);
}

void QVImageStore::removeItemsWithPrefx(std::string_view prefix) {
    if (auto cache = memoryCache()) cache->removeObjectsForKeyWithPrefix(prefix);
    diskCache_->removeItemsWithPrefx(prefix);
}

void QVImageStore::clearCache() {
    if (auto cache = memoryCache()) cache->removeAllObjects();
    diskCache_->clearCache();
}

bool QVImageStore::isEmpty() { return diskCache_->isEmpty(); }

void QVImageStore::memoryWarning() {
    if (auto cache = memoryCache()) cache->removeAllObjects();
}
