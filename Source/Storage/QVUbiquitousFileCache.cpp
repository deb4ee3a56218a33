/*
 * Copies cloud files into a local folder and answers with the URL to open. Both factories create
 * the folder before handing out the object, so the other methods work from a finished
 * cachePrefix_. The file name is the only index: a lookup builds it from the identifier and the
 * source's extension, and emptying strips the extension to find the identifier in the protected
 * set. That set lives in memory, so a new object starts with nothing protected.
 */
#include "Storage/QVUbiquitousFileCache.h"

#include <cerrno>

#include "Foundation/NSFileCoordinator.h"
#include "Foundation/NSFileManager.h"
#include "Foundation/NSPathUtilities.h"
#include "Foundation/NSString.h"
#include "ObjC/ObjCClass.h"
#include "Utilities/NSFileManager+QVAdditions.h"
#include "Utilities/NSURL+QVAdditions.h"
#include "Utilities/QVLogger.h"

OBJC_REGISTER_CLASS(QVUbiquitousFileCache, NSObject);

namespace {

// A caller's text becomes a file name only when it is one plain path component.
bool isPlainFileName(const std::string& name) {
    // A slash or ".." would let the name reach outside the cache folder, and a NUL byte would cut
    // the path short once it is used as a C string.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

}  // namespace

bool QVUbiquitousFileCache::createFolder(const std::string& path) {
    NSError error;
    // With intermediate directories allowed, a folder that already exists counts as success.
    if (NSFileManager::defaultManager()->createDirectoryAtPath_withIntermediateDirectories_attributes_error(path, true, Value(), &error))
        return true;
    QV_LOG("Failed to create cache folder: %@ -- %@", path, error.localizedDescription());
    return false;
}

std::shared_ptr<QVUbiquitousFileCache> QVUbiquitousFileCache::cache() {
    const std::string prefix = NSString::stringByAppendingPathComponent(NSApplicationDirectories::caches(), "UbiquityCache");
    if (!createFolder(prefix)) return nullptr;
    return std::shared_ptr<QVUbiquitousFileCache>(new QVUbiquitousFileCache(prefix));
}

std::shared_ptr<QVUbiquitousFileCache> QVUbiquitousFileCache::cacheWithName(const std::string& name) {
    if (!name.empty() && !isPlainFileName(name)) return nullptr;
    auto result = cache();
    if (!result || name.empty()) return result;
    result->cachePrefix_ = NSString::stringByAppendingPathComponent(result->cachePrefix_, name);
    if (!createFolder(result->cachePrefix_)) return nullptr;
    return result;
}

std::shared_ptr<NSURL> QVUbiquitousFileCache::cacheUbiquitousURL_withUUID_error(const std::shared_ptr<NSURL>& url, const std::string& uuid,
                                                                                NSError* error) {
    if (uuid.empty() || !url) return nullptr;
    if (!isPlainFileName(uuid)) {
        if (error) *error = NSFileManager::fileError(EINVAL, uuid, true);
        return nullptr;
    }
    const auto manager = NSFileManager::defaultManager();
    if (!NSFileManager_QVAdditions::vessaAwareIsUbiquitousItemAtURL(*manager, *url)) return url;
    // Items of this machine's containers are always downloaded: there is no download to start.

    std::string localPath = NSString::stringByAppendingPathComponent(cachePrefix_, uuid);
    const std::string extension = url->pathExtension();
    // For example, the identifier "A1" and a source "Book.epub" give "A1.epub" in the cache
    // folder.
    if (!extension.empty()) localPath = NSString::stringByAppendingPathExtension(localPath, extension);
    if (manager->fileExistsAtPath(localPath)) return NSURL::fileURLWithPath(localPath);

    std::shared_ptr<NSURL> result;
    NSError copyError, coordinationError;
    bool copyFailed = false;
    // The accessor runs before this call returns, so it can fill the locals it captures by
    // reference. It copies from the granted URL, which may differ from the one asked for.
    NSFileCoordinator().coordinateReadingItemAtURL_options_error_byAccessor(
        url, NSFileCoordinator::NSFileCoordinatorReadingWithoutChanges, &coordinationError,
        [&](const std::shared_ptr<NSURL>& granted) {
            if (manager->copyItemAtPath_toPath_error(granted->path(), localPath, &copyError)) {
                result = NSURL::fileURLWithPath(localPath);
            } else {
                copyFailed = true;
            }
        });
    // If the accessor never ran, copyFailed is still false and the coordination error gives the
    // reason.
    if (!result && error) *error = copyFailed ? copyError : coordinationError;
    return result;
}

void QVUbiquitousFileCache::protectCacheForUUID(const std::string& uuid) {
    if (uuid.empty()) {
        cacheProtectedUUID_.clear();
    } else {
        cacheProtectedUUID_.insert(uuid);
    }
}

bool QVUbiquitousFileCache::isProtectedUUID(const std::optional<std::string>& uuid) const {
    return uuid && !uuid->empty() && cacheProtectedUUID_.count(*uuid) > 0;
}

void QVUbiquitousFileCache::emptyCache() {
    const auto manager = NSFileManager::defaultManager();
    for (const auto& name : manager->contentsOfDirectoryAtPath_error(cachePrefix_).value_or(std::vector<std::string>{})) {
        // "A1.epub" is looked up as "A1". Subfolders are listed too, so emptying the unnamed cache
        // also removes the folders of named ones unless their names are protected.
        if (isProtectedUUID(NSString::stringByDeletingPathExtension(name))) continue;
        const std::string path = NSString::stringByAppendingPathComponent(cachePrefix_, name);
        // An entry that already ends in "alt" was renamed by an earlier pass that did not get to
        // remove it.
        if (NSString::pathExtension(name) == "alt") {
            manager->removeItemAtPath_error(path);
            continue;
        }
        // Renamed first, so a reader never opens a copy half removed.
        const std::string moved = NSString::stringByAppendingPathExtension(path, "alt");
        // A leftover under the target name would make the rename fail, so it goes first. If the
        // rename still fails, the copy stays for a later pass.
        manager->removeItemAtPath_error(moved);
        if (manager->moveItemAtPath_toPath_error(path, moved)) manager->removeItemAtPath_error(moved);
    }
}

void QVUbiquitousFileCache::emptyCacheExceptForUUID(const std::string& uuid) {
    // This adds to the identifiers already protected. An empty one clears them all, so everything
    // is then removed.
    protectCacheForUUID(uuid);
    emptyCache();
}
