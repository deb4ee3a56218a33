/*
 * Answers one genre's movies from the cached list or by picking them out of the cache's genre
 * document.
 */
#include "ThumbnailsGenreCommand.h"

#include "CacheManager.h"
#include "Foundation/NSLog.h"
#include "MovieSummaryBuilder.h"
#include "ThumbnailPayloads.h"

Value ThumbnailsGenreCommand::runCommandAndReturnContent() {
    // Serves as both cache key and result name, for example "Genre ThumbsComedy" for the genre
    // "Comedy".
    const std::string name = resultName();
    const auto cache = CacheManager::instance();
    if (cache->hasFeaturedThumbnails(name)) return RetrievalContent::make(name, cache->getFeaturedThumbnails(name));
    const Value document = cache->getRelatedGenres();
    // An empty document counts as a failed load.
    if (document.count() == 0) {
        NSLog("Error loading related trailers. ");
        return RetrievalContent::nameOnly(name);
    }
    return RetrievalContent::make(name,
                                  ThumbnailPayloads::summaries(MovieSummaryBuilder::buildThumbnails_forGenre(document, genre_)));
}
