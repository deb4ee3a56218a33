/*
 * Picks one of two archives held by the cache manager and names the result after the archive read,
 * not the type asked for.
 */
#include "ThumbnailArchiveCommand.h"

#include "CacheManager.h"

Value ThumbnailArchiveCommand::runCommandAndReturnContent() {
    const auto cache = CacheManager::instance();
    if (archiveType_ == kMostPopularType) return RetrievalContent::make(kMostPopularType, cache->getMostPopularArchive());
    return RetrievalContent::make(kThumbnailsType, cache->getFeaturedThumbnailsArchive());
}
