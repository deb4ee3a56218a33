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
    // A text that is no list at all (junk answered with 200) is a failed fetch, not an empty list:
    // the screen then says the list could not be loaded.
    bool readable = false;
    auto summaries = MovieSummaryBuilder::buildThumbnails(*text, &readable);
    if (!readable) return RetrievalContent::nameOnly(kResultName);
    return RetrievalContent::make(kResultName, ThumbnailPayloads::summaries(summaries));
}
