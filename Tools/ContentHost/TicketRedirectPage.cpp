/*
 * Answers a ticket link with a small HTML page. The three parameters are checked for form first,
 * then the movie and the theater are looked up in the catalogue by plain linear search. Malformed
 * input ends in 400 and an unknown movie in 404, while an unknown theater still gets a page. Text
 * taken from the query or the catalogue is escaped before it is joined into the markup.
 */
#include "ContentHost/TicketRedirectPage.h"

#include <charconv>
#include <chrono>
#include <optional>
#include <string_view>

#include "ContentHost/MovieFeedWriter.h"
#include "Utilities/NSString+HTMLEscaping.h"

using NSString_HTMLEscaping::stringByEscapingHTML;

namespace {

// The view points into the query's own string, so it is valid only while the query lives
// unchanged. An absent parameter and an empty one look the same to callers, and both are refused.
std::string_view ticketParameter(const QueryParameters& query, const char* name) {
    auto it = query.find(name);
    return it == query.end() ? std::string_view() : std::string_view(it->second);
}

// Accepts 1 to `most` characters, each of them from `characters`.
bool isTicketValue(std::string_view text, std::string_view characters, size_t most) {
    return !text.empty() && text.size() <= most && text.find_first_not_of(characters) == std::string_view::npos;
}

// The digits-only check comes before the conversion, so signs and spaces never reach it. Callers
// allow at most four digits, which cannot overflow an int; a larger `most` would need the result
// of from_chars checked.
std::optional<int> ticketNumber(std::string_view digits, size_t fewest, size_t most, int low, int high) {
    if (digits.size() < fewest || !isTicketValue(digits, "0123456789", most)) return std::nullopt;
    int value = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (value < low || value > high) return std::nullopt;
    return value;
}

// "2026-6-15 19:30" (the '+' of the link is a space once decoded) as "15 June 2026, 19:30".
std::optional<std::string> ticketShowTime(std::string_view date) {
    static constexpr const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                              "July",    "August",   "September", "October", "November", "December"};
    // For "2026-6-15 19:30" the marks are at 4, 6, 9 and 12. They must all exist and stand in this
    // order before the pieces are cut, or the lengths computed below would wrap around.
    const size_t firstDash = date.find('-'), secondDash = date.find('-', firstDash + 1);
    const size_t space = date.find_first_of(" +"), colon = date.find(':');
    if (firstDash == std::string_view::npos || secondDash == std::string_view::npos || space == std::string_view::npos ||
        colon == std::string_view::npos || !(firstDash < secondDash && secondDash < space && space < colon))
        return std::nullopt;
    // The year needs exactly four digits and the minute exactly two; the others take one or two.
    // The minute runs to the end of the text, so a trailing seconds part such as "30:00" is too
    // long and is refused.
    const auto year = ticketNumber(date.substr(0, firstDash), 4, 4, 1900, 9999);
    const auto month = ticketNumber(date.substr(firstDash + 1, secondDash - firstDash - 1), 1, 2, 1, 12);
    const auto day = ticketNumber(date.substr(secondDash + 1, space - secondDash - 1), 1, 2, 1, 31);
    const auto hour = ticketNumber(date.substr(space + 1, colon - space - 1), 1, 2, 0, 23);
    const auto minute = ticketNumber(date.substr(colon + 1), 2, 2, 0, 59);
    if (!year || !month || !day || !hour || !minute) return std::nullopt;
    // A day the month has: 30 February, 31 April or 29 February of a common year names no show.
    if (!std::chrono::year_month_day(std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                                     std::chrono::day(static_cast<unsigned>(*day)))
             .ok())
        return std::nullopt;
    const std::string minutes = (*minute < 10 ? "0" : "") + std::to_string(*minute);
    return std::to_string(*day) + " " + kMonths[*month - 1] + " " + std::to_string(*year) + ", " +
           (*hour < 10 ? "0" : "") + std::to_string(*hour) + ":" + minutes;
}

// Both texts go into the markup as they are, so callers must escape whatever they did not write
// themselves.
HostAnswer ticketPage(int status, const std::string& title, const std::string& body) {
    return {status,
            "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" + title + "</title></head><body>" +
                body + "</body></html>\n",
            "text/html; charset=utf-8"};
}

HostAnswer refusedTicketLink(const std::string& why) {
    return ticketPage(400, "Tickets", "<h1>This ticket link is not complete</h1><p>" + stringByEscapingHTML(why) + "</p>");
}

// Searches the catalogue's theaters before the placed ones, so the former win when a code is in
// both. The pointer refers into the catalogue; null means no match.
const CatalogueTheater* ticketTheater(const Catalogue& catalogue, std::string_view code) {
    for (const auto* theaters : {&catalogue.theaters(), &catalogue.placedTheaters()}) {
        for (const CatalogueTheater& theater : *theaters) {
            if (theater.aaCode == code) return &theater;
        }
    }
    return nullptr;
}

}  // namespace

namespace TicketRedirectPage {

HostAnswer answer(const Catalogue& catalogue, const QueryParameters& query) {
    const std::string_view mid = ticketParameter(query, "mid"), tid = ticketParameter(query, "tid");
    if (!isTicketValue(mid, "0123456789", 12)) return refusedTicketLink("It names no movie (mid).");
    if (!isTicketValue(tid, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", 16))
        return refusedTicketLink("It names no theater (tid).");
    // The date is checked before any lookup, so a malformed one answers 400 even when the movie is
    // unknown too.
    const auto when = ticketShowTime(ticketParameter(query, "date"));
    if (!when) return refusedTicketLink("It names no show time (date).");
    const CatalogueMovie* movie = nullptr;
    for (const CatalogueMovie& m : catalogue.movies()) {
        // Ids are compared as text, so leading zeros count: "007" does not match "7".
        if (m.fandangoId == mid) {
            movie = &m;
            break;
        }
    }
    if (!movie) {
        return ticketPage(404, "Tickets",
                    "<h1>No such movie</h1><p>This sample host knows no movie " + stringByEscapingHTML(mid) + ".</p>");
    }
    const CatalogueTheater* theater = ticketTheater(catalogue, tid);
    const std::string title = stringByEscapingHTML(movie->title);
    // A theater the catalogue lacks is no error: the page then shows just its code.
    const std::string where =
        theater ? stringByEscapingHTML(theater->name) + " (theater code " + stringByEscapingHTML(tid) + ")" : "theater " + stringByEscapingHTML(tid);
    return ticketPage(200, "Tickets for " + title,
                "<h1>Tickets for " + title + "</h1><p>At " + where + ", " + stringByEscapingHTML(*when) +
                    ".</p><p>This is the sample content host: it sells no tickets.</p>");
}

}  // namespace TicketRedirectPage
