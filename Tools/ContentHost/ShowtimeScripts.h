#pragma once

#include "ContentHost/FeedContext.h"

// The showtime scripts: theaters near a place (or one theater, or those showing a movie) on a day,
// the same with every show date, the cities matching a text, and the movie id of a movie's web page.
class ShowtimeScripts {
public:
    // Parameters: postal_code (the host's towns' or the gazetteer's), or location_lat and
    // location_long (theaters, own or placed, within `distance` miles, 30 by default, nearest first); show_date ("yyyy-MM-dd", today by default); theatre_id;
    // movie_id (a movie uid) or tribune_id (a TMS id), which keep only that movie's showings; limit
    // (15 when absent or 0 or less) and items_per_page (the page size, the limit by default).
    // An unknown movie answers 404; malformed parameters 400.
    static HostAnswer theaters(const FeedContext& context, const QueryParameters& query);
    // The dates script answers the same document.
    static HostAnswer movieDates(const FeedContext& context, const QueryParameters& query);
    // city (a prefix of a town's name or a postal code, case-insensitive), limit (20 by default):
    // {"result": [{"city", "state", "country", "postal_code", "lat", "long"}]}.
    static HostAnswer cities(const FeedContext& context, const QueryParameters& query);
    // url (a movie page of this host, any host part): {"movie_id": uid}, or 404 with {}.
    static HostAnswer movieId(const FeedContext& context, const QueryParameters& query);

    // "7:30 PM" for minutes after midnight (times past midnight read "12:15 AM").
    static std::string timeText(int minutes);
};
