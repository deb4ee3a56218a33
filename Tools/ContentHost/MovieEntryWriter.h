#pragma once

#include "ContentHost/FeedContext.h"

// The movie entry: the one layout of a movie in every list, search, chart, calendar and showtime
// document, which the movie page extends.
class MovieEntryWriter {
public:
    static Value entry(const FeedContext& context, const CatalogueMovie& movie);
    // The four poster paths, by their keys ("poster", "large_poster", "xlarge_poster", "source_poster").
    static Value posters(const CatalogueMovie& movie);
};
