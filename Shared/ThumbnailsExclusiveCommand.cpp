#include "ThumbnailsExclusiveCommand.h"

#include "CacheManager.h"
#include "MovieSummaryBuilder.h"
#include "ThumbnailPayloads.h"
#include "WebServicesAdaptor.h"

Value ThumbnailsExclusiveCommand::runCommandAndReturnContent() {
    const auto cache = CacheManager::instance();
    if (cache->hasFeaturedThumbnails(kResultName)) {
        return RetrievalContent::make(kResultName, cache->getFeaturedThumbnails(kResultName));
    }
    const WebServicesResponse response = WebServicesAdaptor::instance()->getThumbnailsExclusive();
    const std::string* text = feedText(response);
    if (!text) return RetrievalContent::nameOnly(kResultName);
    return RetrievalContent::make(kResultName, ThumbnailPayloads::summaries(MovieSummaryBuilder::buildThumbnails(*text)));
}
