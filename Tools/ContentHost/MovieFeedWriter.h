#pragma once

#include <optional>
#include <string>

#include "ContentHost/FeedContext.h"

// The documents of one movie: its page feed, its gallery feed, its critics' reviews, the
// send-to-a-friend text and the HTML page that the share link opens.
class MovieFeedWriter {
public:
    static Value moviePage(const FeedContext& context, const CatalogueMovie& movie);
    // {"gallery": [...]}; empty for a movie without a gallery.
    static Value gallery(const FeedContext& context, const CatalogueMovie& movie);
    // A store item as the store page shows it ("/store/id<uid><nn>.json"): "id" (the item's store
    // number), "title", "kind", "price", "artwork" (the large picture), "url" (the item's web page).
    // Item 0 is the movie itself (its "Movie" store item when it has one), n > 0 the nth store item.
    // Nothing for an item the movie does not have.
    static std::optional<Value> storeItem(const FeedContext& context, const CatalogueMovie& movie, int n);
    // nullopt for a movie without reviews (not yet released, or none written).
    static std::optional<Value> reviews(const FeedContext& context, const CatalogueMovie& movie);
    static std::string mailText(const FeedContext& context, const CatalogueMovie& movie);
    static std::string pageHTML(const FeedContext& context, const CatalogueMovie& movie);
};

