/*
 * Looks only in the cache; a null list gives an empty Value without the name.
 */
#include "ThumbnailsStudioCommand.h"

#include "CacheManager.h"

Value ThumbnailsStudioCommand::runCommandAndReturnContent() {
    Value list = CacheManager::instance()->getFeaturedThumbnails(kResultName);
    if (list.isNull()) return Value();
    return RetrievalContent::make(kResultName, std::move(list));
}
