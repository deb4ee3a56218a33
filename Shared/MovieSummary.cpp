/*
 * Registers MovieSummary with the class registry and the keyed unarchiver at start-up, and answers
 * whether a summary's uid is a favourite.
 */
#include "MovieSummary.h"

#include "Foundation/NSKeyedUnarchiver.h"
#include "MovieFavorites.h"
#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(MovieSummary, DataObject);

namespace {
const bool movieSummaryDecoderRegistered = [] {
    NSKeyedUnarchiver::setClass_forClassName(&DataObject::decode<MovieSummary>, "MovieSummary");
    return true;
}();
}  // namespace

// Without a uid the answer is false.
bool MovieSummary::isFavorite() const { return uid() && isMovieUidAFavorite(*uid()); }
