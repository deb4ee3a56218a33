/*
 * Holds one process-wide set of movie-building services behind a mutex and supplies the
 * network-backed version of that set. A caller of current() receives its own copy, so the
 * functions in it run without the mutex held, and a later set() does not change a copy already
 * taken.
 */
#include "MovieBuilderServices.h"

#include <mutex>

#include "Builder.h"
#include "PersistentCacheManager.h"
#include "RottenTomatoesCommand.h"
#include "WebServicesAdaptor.h"

namespace {
std::mutex servicesMutex;
MovieBuilderServices& installed() {
    // Allocated once and not deleted, so it stays usable while other statics are being destroyed
    // at exit. The reference is only to be used with servicesMutex held.
    static auto& services = *new MovieBuilderServices();
    return services;
}
}  // namespace

void MovieBuilderServices::set(MovieBuilderServices services) {
    std::lock_guard lock(servicesMutex);
    installed() = std::move(services);
}

MovieBuilderServices MovieBuilderServices::current() {
    std::lock_guard lock(servicesMutex);
    return installed();
}

MovieBuilderServices MovieBuilderServices::applicationServices() {
    MovieBuilderServices services;
    services.galleryText = [](const std::string& url) -> std::optional<std::string> {
        const auto cache = PersistentCacheManager::sharedInstance();
        if (cache->hasUpToDateCachedFile(url)) {
            // The cached file can still yield no text after the check above; the request then goes
            // on to the network.
            if (auto text = cache->cachedStringForURLString(url)) return text;
        }
        const WebServicesResponse response = WebServicesAdaptor::instance()->getMovieGallery(url);
        // An empty answer is not kept, so the next build asks again; error pages, and answers that are
        // no JSON (an HTML page, a truncated body), are never kept.
        if (!response.text || response.text->empty()) return std::nullopt;
        // Text that does not parse is still returned to the caller; it just isn't stored.
        if (Builder::parse(*response.text)) cache->forceCacheOfResponse_forURLString(response, url);
        return response.text;
    };
    services.tomatoes = [](const std::string& uid) { return RottenTomatoesCommand::tomatoesForId(uid); };
    services.dataInvalid = [] { WebServicesAdaptor::instance()->returnDataInvalid(); };
    return services;
}
