/*
 * Hands out one shared image store, comparing the caches path on each call and building a new
 * store when it differs.
 */
#include "PJImageStore.h"

#include <mutex>

#include "Utilities/UIApplication+QVCompatibility.h"

std::shared_ptr<PJImageStore> PJImageStore::defaultStore() {
    static std::mutex creation;
    static auto* shared = new std::shared_ptr<PJImageStore>();
    static auto* basePath = new std::string();
    std::lock_guard lock(creation);
    std::string current = defaultBasePath();
    if (!*shared || current != *basePath) {
        *shared = std::make_shared<PJImageStore>(defaultName(), current, defaultMaxImageSize());
        *basePath = std::move(current);
    }
    // Returned by value, so a caller holding an earlier store keeps it alive after a replacement.
    return *shared;
}

std::string PJImageStore::defaultBasePath() { return UIApplication_QVCompatibility::applicationCacheDirectory(); }
