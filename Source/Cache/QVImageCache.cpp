/*
 * Keeps images in memory and in a cache file, and hands them out whole, resized or freshly
 * downloaded. A store fills the memory tier at once and queues the file row for the background; a
 * fetch tries memory, then the file, and puts what it read back into memory. Resized variants are
 * ordinary entries under a key built from the base key and the size, so they take the same store
 * and fetch paths. File operations go through a FileRequest, which pairs asking the shared manager
 * for the file with giving it back. Queued file work is counted in one dispatch group, which the
 * destructor waits on before it gives up the cache's own request.
 */
#include "Cache/QVImageCache.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <utility>

#include "Cache/QVPersistentCacheManager.h"
#include "Foundation/NSException.h"
#include "Foundation/NSString.h"
#include "Foundation/NSURLConnection.h"
#include "Foundation/NSURLRequest.h"
#include "Foundation/NSURLResponse.h"
#include "Foundation/NSURLSession.h"
#include "ObjC/ObjCClass.h"
#include "UIKit/UIGraphics.h"
#include "Utilities/QVLogger.h"
#include "Utilities/UIApplication+QVCompatibility.h"
#include "Utilities/UIImage+QVAdditions.h"

OBJC_REGISTER_CLASS(QVImageCache, NSObject);

namespace {

dispatch_queue_t queueOrMain(const dispatch_queue_t& queue) { return queue ? queue : dispatch_get_main_queue(); }

dispatch_queue_t lowPriorityQueue() { return dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_LOW, 0); }

// CGSizeZero stands for "no size wanted". Both sides must be zero: {100, 0} still counts as a size
// and gets a sized key.
bool isZeroSize(CGSize size) { return size.width == 0 && size.height == 0; }

// The file's answer to a lookup, or `otherwise` when its read failed (logged). The caller only shows
// or fetches on that answer: it never writes, and the file never remembers the key as missing.
template <typename Lookup>
auto imageFileLookup(const std::string& key, decltype(std::declval<Lookup>()()) otherwise, const Lookup& lookup) {
    try {
        return lookup();
    } catch (const NSException& exception) {
        QV_LOG("The image cache could not read %@: %@", key, exception.reason());
        return otherwise;
    }
}

} // namespace

// manager_ is declared before cache_ and so is initialised first. The file has to be asked for
// through the member, because the parameter has already been moved from by then. The 0 means no
// maximum size.
QVImageCache::FileRequest::FileRequest(std::shared_ptr<QVPersistentCacheManager> manager, const std::string& path)
    : manager_(std::move(manager)), path_(path), cache_(manager_->cacheForPath_maxSize(path, 0)) {
    NSAssert(cache_ != nullptr, "could not retrieve or create an QVPersistentCache");
}

// Gives the request back exactly once. A non-null manager_ marks a request that is still open, so
// the destructor's call after an explicit release() does nothing. The cache pointer is dropped
// before the purge, and the manager last because the purge needs it.
void QVImageCache::FileRequest::release() {
    if (!manager_) return;
    cache_.reset();
    manager_->purgeFromCache(path_);
    manager_.reset();
}

QVImageCache::QVImageCache(std::string path, int64_t memorySize)
    : manager_(QVPersistentCacheManager::sharedInstance()),
      memoryCache_(std::make_shared<QVMemoryCache>()),
      persistentCachePath_(std::move(path)),
      pendingWrites_(dispatch_group_create()) {
    // A negative size would turn into a huge unsigned limit in the cast (-1 becomes 2^64 - 1), so
    // anything below 1 is passed as 0.
    memoryCache_->setTotalCostLimit(memorySize > 0 ? static_cast<uint64_t>(memorySize) : 0);
    // Held for the cache's whole life, so the file stays open between operations.
    manager_->cacheForPath_maxSize(persistentCachePath_, 0);
}

QVImageCache::~QVImageCache() {
    // Queued blocks hold the file and the manager, not the cache; waiting here means none of them
    // outlives it (a worker blocked in a group wait lets the pool start another, so this cannot starve).
    waitForPendingWrites();
    // Matches the request taken in the constructor. It comes after the wait, so the queued work
    // has already released its own requests.
    manager_->purgeFromCache(persistentCachePath_);
}

// Returns once the group is empty, so work that other threads queue during the wait can prolong
// it. Calling it from inside a block of this group would never return, because that block is
// itself counted.
void QVImageCache::waitForPendingWrites() { dispatch_group_wait(pendingWrites_, DISPATCH_TIME_FOREVER); }

void QVImageCache::queueFileWork(std::function<void(QVPersistentCache&)> work) {
    // The request is taken on the caller's thread, before the block is queued. It sits in a
    // shared_ptr because FileRequest cannot be copied, while the block holding it may be.
    auto file = std::make_shared<FileRequest>(manager_, persistentCachePath_);
    // The global queue is concurrent: two pieces of queued work may overlap or finish in a
    // different order than they were queued.
    dispatch_group_async(pendingWrites_, lowPriorityQueue(), [file, work = std::move(work)] {
        work(**file);
        // Released before the group hears the block is done, whoever still holds a copy of it.
        file->release();
    });
}

std::shared_ptr<QVImageCache> QVImageCache::initWithIdentifier_basePath_memorySize(const std::string& identifier,
                                                                                   const std::string& basePath,
                                                                                   int64_t memorySize) {
    // Each identifier has a file of its own.
    return std::make_shared<QVImageCache>(NSString::stringByAppendingPathComponent(basePath, identifier + ".cache"),
                                          memorySize);
}

std::shared_ptr<QVImageCache> QVImageCache::initWithIdentifier_memorySize(const std::string& identifier,
                                                                          int64_t memorySize) {
    return initWithIdentifier_basePath_memorySize(identifier, UIApplication_QVCompatibility::applicationCacheDirectory(),
                                                  memorySize);
}

// Key "a" at 100 by 50.5 becomes "a-{100.000000,50.500000}". Rows already in the file are found by
// this exact text, so a change of format would leave the stored variants unreachable. The base key
// stays in front, which is what lets removal by root key catch the variants too.
std::string QVImageCache::_keyForSize_withBaseKey(CGSize size, const std::string& key) {
    char suffix[128];
    std::snprintf(suffix, sizeof suffix, "-{%f,%f}", static_cast<double>(size.width), static_cast<double>(size.height));
    return key + suffix;
}

// Returns a copy made under the lock, so no caller holds a reference to a string another thread
// may be replacing.
std::optional<std::string> QVImageCache::defaultType() const {
    std::lock_guard lock(defaultTypeLock_);
    return defaultType_;
}

void QVImageCache::setDefaultType(std::optional<std::string> type) {
    std::lock_guard lock(defaultTypeLock_);
    defaultType_ = std::move(type);
}

// Asked at each store, so a new default affects later stores only. Only an unset default falls
// back to PNG; a set but empty string is used as it is.
std::string QVImageCache::typeOrDefault() const { return defaultType().value_or(kPNGType); }

// ---- Storing ---------------------------------------------------------------------------------------

void QVImageCache::setImage_forKey(const UIImageRef& image, const std::string& key) {
    setImage_forKey_type(image, key, typeOrDefault());
}

void QVImageCache::setImage_forKey_type(const UIImageRef& image, const std::string& key, const std::string& type) {
    setImage_forKey_type_persist(image, key, type, true);
}

void QVImageCache::setImage_forKey_type_persist(const UIImageRef& image, const std::string& key,
                                                const std::string& type, bool persist) {
    setImage_forKey_type_persist_properties(image, key, type, persist, Value());
}

void QVImageCache::setImage_forKey_type_persist_properties(const UIImageRef& image, const std::string& key,
                                                           const std::string& type, bool persist,
                                                           const Value& properties) {
    // A null image is ignored; it does not remove what is stored under the key.
    if (!image) return;
    const CGImageRef& bitmap = image->CGImage();
    // The cost is the bitmap's size in bytes: 100 rows of 400 bytes cost 40000. An image without a
    // bitmap costs 0, and the queued work below writes no row for it.
    const uint64_t cost = bitmap ? CGImageGetBytesPerRow(bitmap) * CGImageGetHeight(bitmap) : 0;
    // Done before the file work is queued, so the image can be found in memory while its row is
    // still waiting to be written.
    memoryCache_->setObject_forKey_cost(image, key, cost);
    if (!persist) return;
    queueFileWork([image, key, type, properties](QVPersistentCache& file) {
        // Rows are never replaced: a second store of a key only refreshes the memory tier. A key
        // whose rows could not be looked up is not stored either (it may be there already).
        if (!imageFileLookup(key, true, [&] { return file.hasItemForKey(key); }) && image->CGImage())
            file.insertCGImage_forKey_mimeType_scale_properties(image->CGImage(), key, type,
                                                                static_cast<float>(image->scale()), properties);
    });
}

// ---- Fetching --------------------------------------------------------------------------------------

UIImageRef QVImageCache::_fetchImageForKey_forceDecode(const std::string& key, bool forceDecode) {
    // A memory hit is returned as it is, even with forceDecode: only images read from the file are
    // redrawn.
    if (auto hit = memoryCache_->objectForKeyAs<UIImage>(key)) return hit;
    FileRequest file = openFile();
    float scale = 1;
    // A missing row and a failed read both give a null bitmap, so the caller sees a plain miss
    // either way.
    CGImageRef bitmap = imageFileLookup(key, CGImageRef(), [&] { return file->copyCGImageForKey_size_scale(key, nullptr, &scale); });
    if (!bitmap) return nullptr;
    // A stored scale of 0 or less is replaced by 1, since the size in points is the pixel size
    // divided by the scale.
    UIImageRef image = UIImage::imageWithCGImage_scale_orientation(bitmap, scale > 0 ? scale : 1, UIImageOrientationUp);
    // Drawing the image once makes the decoding happen here instead of when it is first shown.
    if (forceDecode) {
        const CGSize size = image->size();
        UIGraphicsBeginImageContextWithOptions(size, true, image->scale());
        image->drawInRect(CGRectMake(0, 0, size.width, size.height));
        // If the context yields no image, the undecoded one is kept and returned.
        if (auto drawn = UIGraphicsGetImageFromCurrentImageContext()) image = drawn;
        // Must run whether or not an image came out, or the context would stay on the graphics
        // stack.
        UIGraphicsEndImageContext();
    }
    const CGSize points = image->size();
    // Kept under the same key, so the next lookup is answered from memory without opening the
    // file.
    memoryCache_->setObject_forKey_cost(image, key,
                                        static_cast<uint64_t>(points.width) * static_cast<uint64_t>(points.height) * 4);
    return image;
}

// Looks for the finished variant first, then makes it from the base image and stores it in both
// tiers under the sized key. The next call with the same key and size then stops at the first
// lookup. forceDecode applies to a stored variant only; the base is fetched without it because it
// serves just as input to resize. A missing base or a failed resize gives null and stores nothing.
UIImageRef QVImageCache::sizedImage(const std::string& key, CGSize size, bool forceDecode,
                                    const std::function<UIImageRef(const UIImageRef&)>& resize) {
    const std::string sizedKey = _keyForSize_withBaseKey(size, key);
    if (auto hit = _fetchImageForKey_forceDecode(sizedKey, forceDecode)) return hit;
    auto base = _fetchImageForKey_forceDecode(key, false);
    if (!base) return nullptr;
    auto resized = resize(base);
    if (resized) setImage_forKey(resized, sizedKey);
    return resized;
}

UIImageRef QVImageCache::imageForKey_size_forceDecode(const std::string& key, CGSize size, bool forceDecode) {
    return sizedImage(key, size, forceDecode, [size](const UIImageRef& base) {
        return UIImage_QVAdditions::imageWithSize_preserveAspectRatio(base, size, true);
    });
}

UIImageRef QVImageCache::imageForKey_size_resizeOptions_forceDecode(const std::string& key, CGSize size,
                                                                    int32_t option, bool forceDecode) {
    return sizedImage(key, size, forceDecode, [size, option](const UIImageRef& base) {
        return UIImage_QVAdditions::imageWithSize_options(base, size, option);
    });
}

void QVImageCache::imageForKey_completionBlock_queue(const std::string& key, LookupBlock block, dispatch_queue_t queue) {
    // The captured pointer keeps the cache alive until the block has run. The cache must therefore
    // be owned by a shared_ptr, as the init functions arrange.
    auto self = std::static_pointer_cast<QVImageCache>(shared_from_this());
    dispatch_async(queueOrMain(queue), [self, key, block = std::move(block)] {
        // The lookup runs on the target queue together with the block, so a memory miss reads the
        // file there.
        auto image = self->_fetchImageForKey_forceDecode(key, false);
        if (block) block(image, key);
    });
}

void QVImageCache::imageForKey_size_completionBlock_queue(const std::string& key, CGSize size, SizedLookupBlock block,
                                                          dispatch_queue_t queue) {
    imageForKey_size_completionBlock_queue_options(key, size, std::move(block), std::move(queue),
                                                   UIImage_QVAdditions::QVImageSizeAspectFit);
}

void QVImageCache::imageForKey_size_completionBlock_queue_options(const std::string& key, CGSize size,
                                                                  SizedLookupBlock block, dispatch_queue_t queue,
                                                                  int32_t option) {
    // Both lookups below run on the caller's thread, file reads included; only the resizing and
    // storing move to the low-priority queue.
    const dispatch_queue_t target = queueOrMain(queue);
    const std::string sizedKey = _keyForSize_withBaseKey(size, key);
    if (auto hit = _fetchImageForKey_forceDecode(sizedKey, false)) {
        // A hit is dispatched rather than called inline, so the block runs on the target queue in
        // every case.
        if (block) dispatch_async(target, [block = std::move(block), hit, key, size] { block(hit, key, size); });
        return;
    }
    auto base = _fetchImageForKey_forceDecode(key, false);
    auto self = std::static_pointer_cast<QVImageCache>(shared_from_this());
    // This block is not counted in pendingWrites_; the variant's row joins the group only when
    // setImage_forKey queues it. Until then the captured self keeps the cache from being
    // destroyed. A null base takes this route too, so a miss is answered on the target queue.
    dispatch_async(lowPriorityQueue(), [self, base, key, sizedKey, size, option, target, block = std::move(block)] {
        UIImageRef resized = base ? UIImage_QVAdditions::imageWithSize_options(base, size, option) : nullptr;
        if (resized) self->setImage_forKey(resized, sizedKey);
        if (block) dispatch_async(target, [block, resized, key, size] { block(resized, key, size); });
    });
}

// ---- Downloads -------------------------------------------------------------------------------------

void QVImageCache::addImageFromURL_completionBlock_queue(const std::shared_ptr<const NSURL>& url, DownloadBlock block,
                                                         dispatch_queue_t queue) {
    addImageFromURL_size_completionBlock_queue(url, CGSizeZero, std::move(block), std::move(queue));
}

void QVImageCache::addImageFromURL_size_completionBlock_queue(const std::shared_ptr<const NSURL>& url, CGSize size,
                                                              DownloadBlock block, dispatch_queue_t queue) {
    // The URL's text serves as the key, so a later request for the same URL finds the earlier
    // download.
    addImageFromURL_key_size_completionBlock_queue(url, url ? url->absoluteString() : std::string(), size,
                                                   std::move(block), std::move(queue));
}

void QVImageCache::addImageFromURL_key_size_completionBlock_queue(const std::shared_ptr<const NSURL>& url,
                                                                  const std::string& key, CGSize size,
                                                                  DownloadBlock block, dispatch_queue_t queue) {
    const bool sized = !isZeroSize(size);
    // With a size, only the variant is looked up: a full image stored under the plain key does not
    // prevent a download.
    const std::string lookupKey = sized ? _keyForSize_withBaseKey(size, key) : key;
    if (hasImageForKey(lookupKey)) {
        if (block) block(imageForKey(lookupKey));
        return;
    }
    const dispatch_queue_t target = queueOrMain(queue);
    // Checked after the cache lookup, so a null URL still gets its image when the key is already
    // stored.
    if (!url) {
        if (block) dispatch_async(target, [block = std::move(block)] { block(nullptr); });
        return;
    }
    auto self = std::static_pointer_cast<QVImageCache>(shared_from_this());
    // Read once, so the loader and the handler apply the same limit even if it is changed during
    // the download.
    const uint64_t limit = maximumDownloadSize();
    // The loader stops reading at the limit, so an oversized answer is never held whole.
    auto request = NSMutableURLRequest::requestWithURL(url);
    // The length is signed: without the cap, a limit above INT64_MAX would become negative in the
    // cast.
    request->setMaximumBodyLength(static_cast<int64_t>(std::min<uint64_t>(limit, uint64_t{INT64_MAX})));
    auto task = NSURLSession::sharedSession()->dataTaskWithRequest_completionHandler(
        request, [self, key, size, sized, target, limit, block = std::move(block)](
                 std::optional<Value::Data> data, std::shared_ptr<NSURLResponse> response, std::optional<NSError> error) {
            // Null for an answer that is not HTTP; the status check is then skipped and the body
            // alone decides.
            const auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(response);
            const bool badStatus = http && (http->statusCode() < 200 || http->statusCode() > 299);
            // An error page or an oversized body is never taken for an image.
            if (error || !data || data->empty() || badStatus || data->size() > limit) {
                // The limit can show up in two ways: as a body that arrived too long, or as the
                // loader's own error when it stopped reading. Other errors are not logged; the
                // block just receives null.
                if (badStatus) QV_LOG("Image download failed with status %@", http->statusCode());
                else if (data && data->size() > limit) QV_LOG("Image download refused: %@ bytes", data->size());
                else if (error && error->code == NSURLErrorDataLengthExceedsMaximum)
                    QV_LOG("Image download refused: longer than %@ bytes", limit);
                if (block) dispatch_async(target, [block] { block(nullptr); });
                return;
            }
            // A body that is no image gives null here; nothing is stored and the block receives
            // null.
            UIImageRef image = UIImage::imageWithData(*data);
            UIImageRef resized;
            if (image) {
                // The full image is stored even when a size was asked for, so other sizes can
                // later be made from it without a download.
                self->setImage_forKey(image, key);
                if (sized) {
                    resized = UIImage_QVAdditions::imageWithSize_preserveAspectRatio(image, size, true);
                    if (resized) self->setImage_forKey(resized, _keyForSize_withBaseKey(size, key));
                }
            }
            // If the resizing failed, the full image is the answer, so the block may get a picture
            // of another size than it asked for.
            if (block) dispatch_async(target, [block, answer = resized ? resized : image] { block(answer); });
        });
    // A task is created suspended; without this the handler would never be called.
    task->resume();
}

// ---- Queries and removal ---------------------------------------------------------------------------

bool QVImageCache::hasImageForKey(const std::string& key) {
    if (key.empty()) return false;
    FileRequest file = openFile();
    // A read failure counts as "not there", unlike in the store, where it counts as "there" to
    // avoid writing a second row.
    return memoryCache_->objectForKey(key) != nullptr || imageFileLookup(key, false, [&] { return file->hasItemForKey(key); });
}

void QVImageCache::getImageMetadataForKey_size_scale(const std::string& key, CGSize* size, float* scale) {
    NSAssert(size != nullptr && scale != nullptr, "size != NULL && scale != NULL");
    // Metadata has a memory cache of its own, apart from the images, so repeated calls need not
    // read the row again.
    auto metadata = metadataCache_.objectForKey(key);
    if (!metadata) {
        FileRequest file = openFile();
        if (auto found = imageFileLookup(key, std::optional<Value::Dictionary>(), [&] { return file->metadataForKey(key); })) {
            metadata = std::make_shared<Value::Dictionary>(std::move(*found));
            // Only found rows are remembered; a key that was missing or unreadable is looked up
            // again on the next call.
            metadataCache_.setObject_forKey(metadata, key);
        }
    }
    if (!metadata) {
        *size = CGSizeZero;
        *scale = 0;
        return;
    }
    auto number = [&](const char* name) {
        // A field missing from the row reads as 0 instead of failing.
        const Value* v = metadata->get(name);
        return v ? v->doubleValue() : 0.0;
    };
    *size = CGSizeMake(number("width"), number("height"));
    *scale = static_cast<float>(number("scale"));
}

void QVImageCache::removeImageForKey_synchronous(const std::string& key, bool synchronous) {
    memoryCache_->removeObjectForKey(key);
    if (synchronous) {
        // The temporary request lives to the end of this statement, so the file is held throughout
        // the deletion and given back before the return.
        openFile()->deleteItemForKey(key);
        return;
    }
    queueFileWork([key](QVPersistentCache& file) { file.deleteItemForKey(key); });
}

// Matching is by plain prefix: root key "img1" removes "img1-{50.000000,50.000000}" but also
// "img10".
void QVImageCache::removeImageWithRootKey(const std::string& rootKey) {
    memoryCache_->removeObjectsForKeyWithPrefix(rootKey);
    FileRequest file = openFile();
    // The root key matches itself only: its LIKE characters are escaped.
    file->deleteItemsWithKeyLike(QVPersistentCache::escapedLikeString(rootKey) + "%");
}

// Images that also have a row come back from the file at their next fetch; those stored with
// persist false are gone.
void QVImageCache::flushMemoryCache() { memoryCache_->removeAllObjects(); }

void QVImageCache::flushPersistentCache() {
    FileRequest file = openFile();
    file->clear();
}

void QVImageCache::flushAllCaches() {
    flushMemoryCache();
    flushPersistentCache();
}

// The path is passed where a key is expected only to name the file in the log. A null key list
// counts as empty, while a failed read answers false.
bool QVImageCache::isEmpty() {
    FileRequest file = openFile();
    // A file that could not be read is not known to be empty.
    return imageFileLookup(persistentCachePath_, false, [&] {
        const auto keys = file->allKeys();
        return !keys || keys->empty();
    });
}
