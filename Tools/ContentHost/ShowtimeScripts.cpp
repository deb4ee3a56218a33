/*
 * Answers the showtime queries from the catalogue as JSON: theaters with their programmes, towns
 * by prefix, and a movie's id from its page address. Each entry point reads its optional
 * parameters through the small parsers above it, returns at the first one it refuses, and then
 * filters the catalogue. Nothing is kept between calls; what an answer depends on comes from the
 * context and the query, apart from the gazetteer consulted for postal codes outside the
 * catalogue.
 */
#include "ContentHost/ShowtimeScripts.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include "ContentHost/MovieEntryWriter.h"
#include "CoreLocation/CLGazetteer.h"
#include "Foundation/NSURL.h"

namespace {

// An absent parameter gives nullopt and an empty one gives "". The difference matters: without
// "limit" the default applies, while "limit=" fails to parse and is answered 400.
std::optional<std::string> parameter(const QueryParameters& query, const char* name) {
    auto it = query.find(name);
    if (it == query.end()) return std::nullopt;
    return it->second;
}

std::optional<double> number(const std::string& text) {
    double value = 0;
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    while (begin < end && *begin == ' ') ++begin;
    // from_chars does not accept a leading plus sign, so it is skipped here and "+37.5" reads as
    // 37.5.
    if (begin < end && *begin == '+') ++begin;
    auto [ptr, ec] = std::from_chars(begin, end, value);
    // The whole text must be used up, so "12km" is refused. from_chars also reads "inf" and "nan",
    // which would slip through the range checks or upset the sorting by distance.
    if (ec != std::errc() || ptr != end || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<long> integer(const std::string& text) {
    long value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Refuses an empty text, trailing characters such as in "10.5", and values too large for a
    // long, which from_chars reports as an error.
    if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

HostAnswer error(int status, const std::string& message) {
    return {status, FeedJSON(Value::dictionary({{"error", message}}))};
}

std::string emptyTheaters() {
    return FeedJSON(Value::array({Value::dictionary({{"pages", Value(Value::Array{})}})}));
}

// Theater coordinates are sent as text with six decimals, 37.5 as "37.500000", whereas cities()
// sends numbers.
std::string coordinate(double degrees) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", degrees);
    return text;
}

Value showing(const FeedContext& context, const CatalogueShowing& s) {
    const CatalogueMovie& movie = *s.movie;
    Value v = MovieEntryWriter::entry(context, movie);
    v.set("film_id", movie.uid);
    v.set("tms_id", s.flavor->tmsId);
    v.set("fandango_id", movie.fandangoId);
    v.set("mtickets_id", "MT" + movie.uid);
    v.set("quals", s.flavor->quals);
    if (!s.flavor->labelSuffix.empty()) v.set("title", movie.title + s.flavor->labelSuffix);
    Value times = Value(Value::Array{});
    for (int minutes : s.minutes) {
        // Minutes count from the midnight that begins the show day and may run past 24 hours: 1470
        // is 12:30 AM the next morning and is kept, 1500 is 1:00 AM and is dropped.
        if (minutes >= 25 * 60) continue;  // nothing starts after 1 AM
        // The bargain test uses the unwrapped minutes: 959 (3:59 PM) is a bargain and 960 is not.
        // A 12:30 AM show counts as 1470, so it is not taken for an early one.
        times.append(
            Value::dictionary({{"time", ShowtimeScripts::timeText(minutes)}, {"is_bargain", minutes < 16 * 60}}));
    }
    v.set("times", times);
    Value dates = Value(Value::Array{});
    for (int d : s.days) dates.append(context.day.text(d));
    v.set("showtime_dates", dates);
    return v;
}

Value theater(const FeedContext& context, const CatalogueTheater& t, const std::vector<CatalogueShowing>& showings,
              int day, const std::string& aaCode) {
    Value v;
    v.set("id", t.id);
    v.set("screens", std::to_string(t.screens));
    v.set("tel", t.telephone);
    v.set("name", t.name);
    v.set("url", context.url("/theaters/" + t.id + "/"));
    if (t.partnerTickets) v.set("ticket_type", "FAN");
    v.set("ticket_url", context.url("/theaters/" + t.id + "/tickets"));
    v.set("lat", coordinate(t.latitude));
    v.set("long", coordinate(t.longitude));
    Value address;
    address.set("street", t.street);
    if (!t.streetExt.empty()) address.set("street_ext", t.streetExt);
    address.set("city", t.city);
    address.set("state", t.state);
    address.set("postal_code", t.postalCode);
    address.set("country", t.country);
    v.set("address", address);
    Value now = Value(Value::Array{});
    for (const CatalogueShowing& s : showings) {
        Value entry = showing(context, s);
        entry.set("aa_code", aaCode);
        now.append(entry);
    }
    v.set("now_showing", now);
    v.set("show_date", context.day.text(day));
    return v;
}

// Where a postal code is: one of the host's own towns' codes, else one the gazetteer knows (the
// application's list of places). None for a code neither knows.
std::optional<std::pair<double, double>> placeOfPostalCode(const Catalogue& catalogue, const std::string& code) {
    if (const CataloguePostalCode* own = catalogue.postalCode(code)) return std::make_pair(own->latitude, own->longitude);
    // Only five ASCII digits are passed to the gazetteer, so a place name sent as a postal code is
    // not looked up there.
    const bool fiveDigits = code.size() == 5 && std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!fiveDigits) return std::nullopt;
    for (const CLGazetteer::Match& match : CLGazetteer::shared()->search(code)) {
        // A search result counts only when its postal code equals the one asked for; other matches
        // are passed over.
        if (match.postalCode == code) return std::make_pair(match.place->coordinate.latitude, match.place->coordinate.longitude);
    }
    return std::nullopt;
}

}  // namespace

std::string ShowtimeScripts::timeText(int minutes) {
    // Brings times after midnight back into one day: 1470 becomes 30, hour 0, written "12:30 AM".
    // Hours 0 and 12 both print as 12, so 720 gives "12:00 PM".
    minutes %= 24 * 60;
    const int hour = minutes / 60;
    char text[16];
    std::snprintf(text, sizeof text, "%d:%02d %s", hour % 12 == 0 ? 12 : hour % 12, minutes % 60,
                  hour < 12 ? "AM" : "PM");
    return text;
}

// Checks the parameters first, then collects the theaters in reach, sorts them by distance,
// fetches programmes until the limit is met, and cuts the result into pages. A malformed value is
// answered 400, an unknown movie or theater 404 with an empty list, and an unknown postal code 200
// with an empty list.
HostAnswer ShowtimeScripts::theaters(const FeedContext& context, const QueryParameters& query) {
    const Catalogue& catalogue = context.catalogue;

    int day = 0;
    if (auto date = parameter(query, "show_date")) {
        auto offset = context.day.offsetOf(*date);
        if (!offset) return error(400, "show_date must be a date written yyyy-MM-dd");
        day = *offset;
    }

    std::optional<std::pair<double, double>> origin;
    // A postal code takes precedence: when one is given, the coordinates are not even read.
    if (auto code = parameter(query, "postal_code")) {
        origin = placeOfPostalCode(catalogue, *code);
        if (!origin) return {200, emptyTheaters()};
    } else if (parameter(query, "location_lat") || parameter(query, "location_long")) {
        // A missing half of the pair becomes an empty text, which number() refuses, so a latitude
        // without a longitude is answered 400.
        auto lat = number(parameter(query, "location_lat").value_or(""));
        auto lon = number(parameter(query, "location_long").value_or(""));
        if (!lat || !lon || std::abs(*lat) > 90 || std::abs(*lon) > 180)
            return error(400, "location_lat and location_long must be degrees");
        origin = {*lat, *lon};
    }
    double distance = 30;
    if (auto text = parameter(query, "distance")) {
        auto d = number(*text);
        if (!d || *d < 0) return error(400, "distance must be a number of miles");
        distance = *d;
    }
    long limit = 15;
    if (auto text = parameter(query, "limit")) {
        auto l = integer(*text);
        if (!l) return error(400, "limit must be a whole number");
        // Zero or a negative number means the default of 15, and larger requests are cut to 100.
        limit = *l > 0 ? std::min(*l, 100L) : 15;
    }
    long perPage = limit;
    if (auto text = parameter(query, "items_per_page")) {
        auto p = integer(*text);
        if (!p) return error(400, "items_per_page must be a whole number");
        if (*p > 0) perPage = std::min(*p, 100L);
    }

    const CatalogueMovie* movie = nullptr;
    if (auto uid = parameter(query, "movie_id")) {
        movie = catalogue.movieWithUid(*uid);
        if (!movie) return {404, emptyTheaters()};
    } else if (auto tms = parameter(query, "tribune_id")) {
        movie = catalogue.movieWithTmsId(*tms);
        if (!movie) return {404, emptyTheaters()};
    }
    const auto theaterId = parameter(query, "theatre_id");
    if (theaterId && !catalogue.theaterWithId(*theaterId)) return {404, emptyTheaters()};

    // Nearest first (ties in the catalogue's order); the programmes are worked out only for as many
    // theaters as the answer takes.
    struct Candidate {
        const CatalogueTheater* theater;
        double miles;
    };
    std::vector<Candidate> candidates;
    for (const auto* list : {&catalogue.theaters(), &catalogue.placedTheaters()}) {
        for (const CatalogueTheater& t : *list) {
            if (theaterId && t.id != *theaterId) continue;
            // Without an origin the distance stays 0 for every theater, so none is dropped and the
            // stable sort keeps the catalogue's order.
            double miles = 0;
            if (origin) {
                miles = CatalogueDistanceInMiles(origin->first, origin->second, t.latitude, t.longitude);
                if (miles > distance) continue;
            }
            candidates.push_back({&t, miles});
        }
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.miles < b.miles; });

    struct Found {
        const CatalogueTheater* theater;
        std::vector<CatalogueShowing> showings;
    };
    std::vector<Found> found;
    for (const Candidate& c : candidates) {
        if (found.size() >= static_cast<size_t>(limit)) break;
        std::vector<CatalogueShowing> showings = catalogue.programme(*c.theater, day);
        if (movie) {
            // Compares addresses, not ids: both pointers must lead to the same movie object in the
            // catalogue.
            std::erase_if(showings, [movie](const CatalogueShowing& s) { return s.movie != movie; });
        }
        // A theater asked for by id is listed even on a day without shows.
        if (showings.empty() && !theaterId) continue;
        found.push_back({c.theater, std::move(showings)});
    }

    Value pages = Value(Value::Array{});
    Value page = Value(Value::Array{});
    for (const Found& f : found) {
        page.append(theater(context, *f.theater, f.showings, day, f.theater->aaCode));
        // A full page is closed at once and a shorter last one after the loop: 15 theaters at 6
        // per page give pages of 6, 6 and 3. With nothing found, pages stays an empty array.
        if (page.count() == static_cast<size_t>(perPage)) {
            pages.append(page);
            page = Value(Value::Array{});
        }
    }
    if (page.count() > 0) pages.append(page);
    Value result;
    result.set("pages", pages);
    result.set("total", static_cast<int64_t>(found.size()));
    result.set("items_per_page", static_cast<int64_t>(perPage));
    result.set("show_date", context.day.text(day));
    return {200, FeedJSON(Value::array({result}))};
}

HostAnswer ShowtimeScripts::movieDates(const FeedContext& context, const QueryParameters& query) {
    // The same answer serves here, since each showing already lists its days under
    // "showtime_dates".
    return theaters(context, query);
}

HostAnswer ShowtimeScripts::cities(const FeedContext& context, const QueryParameters& query) {
    auto fold = [](std::string s) {
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    const std::string text = fold(parameter(query, "city").value_or(""));
    long limit = 20;
    if (auto l = parameter(query, "limit")) {
        auto n = integer(*l);
        if (!n) return error(400, "limit must be a whole number");
        if (*n > 0) limit = *n;
    }
    Value result = Value(Value::Array{});
    // An empty text is a prefix of every town, so without this check a query without "city" would
    // list towns up to the limit.
    if (!text.empty()) {
        for (const CataloguePostalCode& code : context.catalogue.postalCodes()) {
            if (result.count() >= static_cast<size_t>(limit)) break;
            const auto& town = context.catalogue.towns()[code.town];
            if (fold(town.city).rfind(text, 0) != 0 && code.code.rfind(text, 0) != 0) continue;
            Value city;
            city.set("city", town.city);
            city.set("state", town.state);
            city.set("country", town.country);
            city.set("postal_code", code.code);
            city.set("lat", code.latitude);
            city.set("long", code.longitude);
            result.append(city);
        }
    }
    return {200, FeedJSON(Value::dictionary({{"result", result}}))};
}

HostAnswer ShowtimeScripts::movieId(const FeedContext& context, const QueryParameters& query) {
    const std::string url = parameter(query, "url").value_or("");
    std::string path = url;
    // A full address is reduced to its path; text without a host is taken as the path itself.
    if (auto parsed = NSURL::URLWithString(url); parsed && parsed->host()) path = parsed->percentEncodedPath();
    // "/trailers/<studio>/<slug>/" with or without the closing slash.
    std::vector<std::string> parts;
    size_t start = 0;
    // Empty stretches between slashes are dropped, so "/trailers/a/b/" and "trailers/a/b" both
    // give three parts. At the end of the text, end becomes path.size() and start moves one past
    // it, which stops the loop.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    if (parts.size() == 3 && parts[0] == "trailers") {
        if (const CatalogueMovie* movie = context.catalogue.movieWithPage(parts[1], parts[2]))
            return {200, FeedJSON(Value::dictionary({{"movie_id", movie->uid}}))};
    }
    return {404, "{}"};
}
