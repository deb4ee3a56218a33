#pragma once

#include <optional>
#include <string>

// What one fetch of the web-services adaptor brought back: the body as text, and the HTTP status it
// came with. Feed readers look at the text alone; whatever keeps a body for later (the file cache)
// looks at the status too, so a server's error page is never kept as a feed.
struct WebServicesResponse {
    // The body as UTF-8 text; empty when nothing usable came back (no network, no answer, a body
    // that is not UTF-8, a request that was never sent).
    std::optional<std::string> text;
    // The HTTP status; 0 when no HTTP answer arrived.
    int statusCode = 0;

    // A 2xx status.
    bool isSuccessStatus() const { return statusCode >= 200 && statusCode <= 299; }
    // Text that came with a 2xx status: what may be kept.
    bool isCacheable() const { return text.has_value() && isSuccessStatus(); }
};
