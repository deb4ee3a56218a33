#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ContentHost/FeedContext.h"

// The list documents: arrays of movie entries (just added, exclusive, genres, calendar, HD), the
// chart, the studios, the quick-find answer and the featured slideshow files.
class ListFeedWriter {
public:
    // Movies whose newest trailer was posted most recently, newest first.
    static Value justAdded(const FeedContext& context);
    // Movies with a trailer in its exclusive window today.
    static Value exclusive(const FeedContext& context);
    // Movies of every genre, each entry naming its genres (at most kGenreDocumentLimit, newest first).
    static Value genres(const FeedContext& context);
    // Movies with a release date within about seven months back and a year ahead (the widest window the calendar screen
    // asks for), latest release first.
    static Value calendar(const FeedContext& context);
    // Movies that already have a trailer in HD, newest first.
    static Value justHD(const FeedContext& context);
    // {"studios": [{"studio": name, "thumbnails": [entries]}]}
    static Value studios(const FeedContext& context);
    // {"items": [{"category": ..., "thumbnails": [...]}]} for the four charts.
    static Value mostPopular(const FeedContext& context);
    // {"results": [entries]} of titles and cast matching the term.
    static Value search(const FeedContext& context, std::string_view term);
    // The slideshow file of that name ("featured_items_iphone.json"...); nullopt for another name.
    static std::optional<Value> featured(const FeedContext& context, std::string_view fileName);

    static constexpr size_t kListLimit = 60;
    static constexpr size_t kChartLength = 25;
    static constexpr size_t kGenreDocumentLimit = 1500;
    static constexpr size_t kSearchLimit = 50;
    static constexpr size_t kSlideCount = 8;
};
