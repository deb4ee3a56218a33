#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "Builder.h"
#include "Movie.h"
#include "MovieSummaryBuilder.h"

// Builds a movie page from its movie feed. Building fetches the movie's gallery and reviews through
// MovieBuilderServices (synchronously, on the calling thread).
class MovieBuilder : public Builder {
public:
    // nullptr when the text is not JSON or gives neither an id nor a title.
    static std::shared_ptr<Movie> build(std::string_view text);
    // The same from a parsed feed.
    static std::shared_ptr<Movie> buildFromValue(const Value& feed);
    // The movie's own fields (details, posters, share texts, formats); nullptr as above.
    static std::shared_ptr<Movie> buildBase(const Value& feed);
    static std::shared_ptr<Movie> buildColorInfoForMovie_fromData(const std::shared_ptr<Movie>& movie,
                                                                  const Value& feed);
    // A non-empty array whose elements are all non-empty strings.
    static bool isValidURLArray(const Value& value);
    // Up to `amount` summaries over a comma-separated list of genres, tried in order.
    static MovieSummaryBuilder::Summaries buildRelatedTrailersForGenre_excludingItems_withData_forAmount(
        std::string_view genres, std::vector<Value> excluded, const Value& entries, int32_t amount);
};
