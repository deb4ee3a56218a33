#pragma once

#include "ContentHost/FeedContext.h"

// The ticketing partner's redirect page ("/redirect.aspx?mid=<movie>&tid=<theater code>&date=<yyyy-M-d
// HH:mm>"), which the application opens for Get Tickets when the partner's own application is not
// there, and which the host stands in for by default. It sells nothing: it names the movie (found by
// its partner id in the catalogue), the theater (its partner code, and its name when the host has the
// theater) and the show time, and says that this sample host sells no tickets. A parameter missing or
// malformed is answered 400 with a short page; a movie the catalogue does not have, 404.
namespace TicketRedirectPage {
HostAnswer answer(const Catalogue& catalogue, const QueryParameters& query);
}
