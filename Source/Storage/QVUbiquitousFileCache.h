#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "Foundation/NSError.h"
#include "Foundation/NSObject.h"
#include "Foundation/NSURL.h"

// Local copies of files kept in the cloud, one per identifier (a UUID of the caller's), in
// <caches>/UbiquityCache[/<name>], so that callers can open them without holding a coordination. A
// file that is not in the cloud is used where it is. Copies named by protected identifiers survive
// emptyCache. One thread at a time.
class QVUbiquitousFileCache : public NSObject {
public:
    // init: the "UbiquityCache" folder, created when missing; null (after a log line) when it cannot be.
    static std::shared_ptr<QVUbiquitousFileCache> cache();
    // initWithCacheName: a folder of that name inside it (an empty name: the folder itself). Null for
    // a name that is not one path component.
    static std::shared_ptr<QVUbiquitousFileCache> cacheWithName(const std::string& name);

    const std::string& cachePath() const { return cachePrefix_; }

    // The URL to open: the URL itself when it is not in the cloud, else the copy named by the
    // identifier (made through a coordinated read when missing; an existing copy is not refreshed).
    // Null for an empty identifier, and with an error for one that is not a plain file name
    // ("/", "." or ".."), or when the copy cannot be made.
    std::shared_ptr<NSURL> cacheUbiquitousURL_withUUID_error(const std::shared_ptr<NSURL>& url, const std::string& uuid,
                                                             NSError* error);

    // A non-empty identifier is protected; an empty one clears every protection.
    void protectCacheForUUID(const std::string& uuid);
    bool isProtectedUUID(const std::optional<std::string>& uuid) const;
    // Removes every copy whose identifier is not protected (each first renamed to "<name>.alt").
    void emptyCache();
    void emptyCacheExceptForUUID(const std::string& uuid);

private:
    explicit QVUbiquitousFileCache(std::string prefix) : cachePrefix_(std::move(prefix)) {}
    static bool createFolder(const std::string& path);

    std::string cachePrefix_;
    std::set<std::string> cacheProtectedUUID_;
};
