#include "MovieSummary.h"

#include "Foundation/NSKeyedUnarchiver.h"
#include "MovieFavorites.h"
#include "ObjC/ObjCClass.h"

// The accessibility layer reads the title and the details by name.
OBJC_REGISTER_CLASS(MovieSummary, DataObject)
    .property("title", &MovieSummary::title)
    .property("details", &MovieSummary::details);

namespace {
const bool movieSummaryDecoderRegistered = [] {
    NSKeyedUnarchiver::setClass_forClassName(&DataObject::decode<MovieSummary>, "MovieSummary");
    return true;
}();
}  // namespace

bool MovieSummary::isFavorite() const { return uid() && isMovieUidAFavorite(*uid()); }
