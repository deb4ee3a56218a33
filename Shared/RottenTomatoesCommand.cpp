#include "RottenTomatoesCommand.h"

#include "Builder.h"
#include "PersistentCacheManager.h"
#include "RottenTomatoBuilder.h"
#include "RottenTomatoes.h"
#include "WebServicesAdaptor.h"

std::shared_ptr<RottenTomatoes> RottenTomatoesCommand::tomatoesForId(const std::string& uid) {
    if (uid.empty()) return nullptr;
    const std::string key = uid + "_tomatoes.json";
    const auto files = PersistentCacheManager::sharedInstance();
    std::optional<std::string> text;
    if (files->hasUpToDateCachedFile(key)) text = files->cachedStringForURLString(key);
    std::optional<WebServicesResponse> fetched;
    if (!text) {
        fetched = WebServicesAdaptor::instance()->getTomatoes(uid);
        // Only a real answer is kept: an empty one or an error page is asked for again next time.
        if (!fetched->isCacheable() || fetched->text->empty()) return nullptr;
        text = fetched->text;
    }
    const std::optional<Value> feed = Builder::parse(*text);
    if (!feed) return nullptr;
    // Kept only once it parses, so a page that is no feed is asked for again next time.
    if (fetched) files->forceCacheOfResponse_forURLString(*fetched, key);
    return RottenTomatoBuilder::build(*feed);
}

Value RottenTomatoesCommand::runCommandAndReturnContent() { return Value(tomatoesForId(uid_)); }
