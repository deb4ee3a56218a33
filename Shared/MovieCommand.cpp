/*
 * Answers a movie request by asking CacheManager for the uid's movie.
 */
#include "MovieCommand.h"

#include "CacheManager.h"

Value MovieCommand::runCommandAndReturnContent() {
    if (!uid_) return Value();
    return RetrievalContent::make(kResultName, Value(CacheManager::instance()->getMovieForId(*uid_)));
}
