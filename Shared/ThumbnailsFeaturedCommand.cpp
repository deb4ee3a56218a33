/*
 * Answers the slideshow held in the cache, else fetches the feed, builds it and shapes it for the
 * device.
 */
#include "ThumbnailsFeaturedCommand.h"

#include "CacheManager.h"
#include "FeaturedBuilder.h"
#include "ThumbnailPayloads.h"
#include "WebServicesAdaptor.h"

Value ThumbnailsFeaturedCommand::runCommandAndReturnContent() {
    const auto cache = CacheManager::instance();
    if (cache->hasFeaturedSlideshow()) return RetrievalContent::make(kResultName, cache->getFeaturedSlideshow());
    const WebServicesResponse response = WebServicesAdaptor::instance()->getThumbnailsFeatured();
    const std::string* text = feedText(response);
    if (!text) return RetrievalContent::nameOnly(kResultName);
    // There is no readable check here: whatever the builder makes of the text is delivered.
    return RetrievalContent::make(kResultName, ThumbnailPayloads::slideshow(FeaturedBuilder::buildFeatured(*text)));
}
