#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Builder.h"
#include "Foundation/NSDate.h"
#include "MovieSummary.h"

class NSDateFormatter;

// What the date-added order reads of a genre list's entry: its "dateAdded" day read with the
// formatter (nullopt when the entry has no such text; an unreadable day counts as 1970-01-01) and
// its title.
struct DateAddedSortKey {
    DateAddedSortKey(const Value& entry, NSDateFormatter& formatter);
    std::optional<NSDate> added;
    std::string title;
};
// The order of a genre list: entries without a date lead, in their feed order; then the later day
// first; equal days by title, case-insensitively in the user's locale, Z before A. For
// std::stable_sort.
bool ThumbnailSortByDateAdded(const DateAddedSortKey& a, const DateAddedSortKey& b);

// Builds movie summaries from the movie entry, the one layout of a movie in every list feed.
class MovieSummaryBuilder : public Builder {
public:
    using Summaries = std::vector<std::shared_ptr<MovieSummary>>;
    static constexpr size_t kListLimit = 100;

    // One entry; nullptr when it is not a dictionary or has no string id.
    static std::shared_ptr<MovieSummary> build(ValueView entry);
    // A plain list feed (a JSON array of entries): at most 100 summaries; empty for anything else,
    // and then `readable`, when given, is false (true for any JSON array, empty ones included).
    static Summaries buildThumbnails(std::string_view text, bool* readable = nullptr);
    // A search answer ({"results": [entries]}): at most 100 summaries. `readable`, when given, says
    // whether the text was such an answer at all (an empty "results" list is one: nothing matched).
    static Summaries buildThumbnailsFromSearchResponse(std::string_view text, bool* readable = nullptr);
    // Entries in order, at most 100; failing entries are logged and skipped.
    static Summaries buildThumbnailsFromDictionaries(const Value& entries);
    // The entries of one genre, undated first, then newest added first.
    static Summaries buildThumbnails_forGenre(const Value& entries, std::string_view genre);
    // Up to `amount` summaries of a genre, skipping the excluded ids (strings or model objects).
    static Summaries buildRelatedTrailers_forGenre_excludingMovies_forAmount(const Value& entries,
                                                                             std::string_view genre,
                                                                             const std::vector<Value>& excluded,
                                                                             int32_t amount);
    // The chart: [{"category": ..., "content": [MovieSummary objects]}].
    static Value buildMostPopular(std::string_view text);

    // Builds one element of a list into summaries, logging an element that is not an entry.
    static void addSummary(Summaries& summaries, ValueView entry);
    // Whether the entry's "genre" or "genres" array holds the genre.
    static bool entryHasGenre(const Value& entry, std::string_view genre);
};
