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
    // nullopt for a movie without reviews (not yet released, or none written).
    static std::optional<Value> reviews(const FeedContext& context, const CatalogueMovie& movie);
    static std::string mailText(const FeedContext& context, const CatalogueMovie& movie);
    static std::string pageHTML(const FeedContext& context, const CatalogueMovie& movie);
};

// Text made safe to place in HTML.
std::string HTMLEscaped(std::string_view text);
