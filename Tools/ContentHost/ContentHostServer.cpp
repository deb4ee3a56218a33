/*
 * Answers HTTP GET requests with feeds, scripts, images, clips and static files built around one
 * generated catalogue. create() loads the source and generates the catalogue, and the constructor
 * hooks the host into the gate's server: a pre-routing step adds latency and chosen failures, one
 * catch-all route calls answer(), and a logger writes the line. answer() tests the path against
 * its routes in a fixed order and falls back to the public folder. Workers run these steps at the
 * same time, so the day's documents, the failure generator and the clip preparer each have their
 * own mutex, and a semaphore limits showtime pages.
 */
#include "ContentHost/ContentHostServer.h"

#include <httplib.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "ContentHost/BagWriter.h"
#include "ContentHost/CatalogueGenerator.h"
#include "ContentHost/ListFeedWriter.h"
#include "ContentHost/MovieFeedWriter.h"
#include "ContentHost/ShowtimeScripts.h"
#include "ContentHost/TicketRedirectPage.h"
#include "Foundation/NSString.h"
#include "LocalHTTP/GatedHTTPServer.h"
#include "LocalHTTP/StaticFile.h"
#include "Utilities/NSString+HTMLEscaping.h"

using NSString_HTMLEscaping::stringByEscapingHTML;

namespace {

// Set by the pre-routing handler and read by the request logger. Each thread has its own, so
// requests answered at the same time do not overwrite each other's start; this relies on both
// callbacks of a request running on one thread.
thread_local std::chrono::steady_clock::time_point requestStart;

// The largest file of the public folder the host sends. Files are sent in pieces, so the limit is
// not the host's memory; it keeps a worker from spending minutes on one file (a sparse file may say
// it holds terabytes).
constexpr uint64_t kMaxStaticFileBytes = uint64_t{4} << 30;

// Empty parts are dropped, so "/a//b/" gives "a" and "b", the same as "/a/b". The parts are views
// into `path`, whose text must outlive them.
std::vector<std::string_view> split(std::string_view path) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (start < path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) parts.push_back(path.substr(start, end - start));
        // At the last part this goes one past the end ("/a" has size 2, end is 2, start becomes
        // 3), which ends the loop.
        start = end + 1;
    }
    return parts;
}

// The size is compared first: without that, the subtraction would wrap round for a text shorter
// than the suffix.
bool endsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// A path that could leave the content root, in any spelling the server decoded it from.
bool isUnsafePath(std::string_view path) {
    // staticFile() drops the first character as the slash, so a path that does not begin with one
    // must stop here.
    if (path.empty() || path[0] != '/') return true;
    if (path.find('\\') != std::string_view::npos || path.find('\0') != std::string_view::npos) return true;
    if (path.size() > 1 && path[1] == '/') return true;  // "//etc/passwd"
    // Whole parts are compared, so a name such as "a..b" passes while "/a/../b" does not.
    for (std::string_view part : split(path)) {
        if (part == ".." || part == ".") return true;
    }
    return false;
}

// The query of a request target: pairs split at '&', each at its FIRST '=' (the library splits at the
// last, so "tid=A=B" read as tid "B"), '+' read as a space and %XX escapes decoded. A pair whose text
// does not decode (a malformed escape, bytes that are not UTF-8) is left out.
QueryParameters hostQueryParameters(std::string_view target) {
    QueryParameters query;
    const size_t mark = target.find('?');
    if (mark == std::string_view::npos) return query;
    std::string_view rest = target.substr(mark + 1);
    // Without a '#', find() gives npos and substr() keeps the whole rest.
    rest = rest.substr(0, rest.find('#'));
    const auto decoded = [](std::string_view text) {
        // The plus signs are replaced before the escapes are decoded, so that an escaped plus
        // survives: "a+b%2Bc" becomes "a b+c". In the other order both would end as spaces.
        std::string spaced(text);
        std::replace(spaced.begin(), spaced.end(), '+', ' ');
        return NSString::stringByRemovingPercentEncoding(spaced);
    };
    while (!rest.empty()) {
        const size_t amp = rest.find('&');
        const std::string_view pair = rest.substr(0, amp);
        rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
        if (pair.empty()) continue;
        const size_t equals = pair.find('=');
        auto key = decoded(pair.substr(0, equals));
        // A pair without '=' is a key with an empty value: "q" reads the same as "q=". With
        // "tid=A=B" the first '=' is at 3, so the key is "tid" and the value "A=B".
        auto value = decoded(equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1));
        if (key && value) query.emplace(std::move(*key), std::move(*value));
    }
    return query;
}

HostAnswer notFound(std::string_view what = "not found") {
    return {404, std::string(what) + "\n", "text/plain; charset=utf-8"};
}

HostAnswer json(const Value& document, int status = 200) {
    return {status, FeedJSON(document)};
}

HostAnswer html(std::string body) {
    return {200, std::move(body), "text/html; charset=utf-8"};
}

// Chooses by the end of the name, with case counted: "a.jpg" is image/jpeg, but "a.JPG" falls
// through to application/octet-stream.
std::string contentTypeFor(std::string_view path) {
    struct Type {
        std::string_view extension, type;
    };
    static constexpr Type kTypes[] = {{".html", "text/html; charset=utf-8"},
                                      {".txt", "text/plain; charset=utf-8"},
                                      {".json", "application/json; charset=utf-8"},
                                      {".css", "text/css"},
                                      {".jpg", "image/jpeg"},
                                      {".png", "image/png"},
                                      {".xml", "application/xml"}};
    for (const Type& t : kTypes) {
        if (endsWith(path, t.extension)) return std::string(t.type);
    }
    return "application/octet-stream";
}

// The Host header when it is a plausible host and port, else the address the host listens on.
std::string rootFor(std::string_view host, int port) {
    // The client chooses this text, and it becomes part of the root given to the document writers
    // and of the cache keys. Only letters, digits and the signs of host names, ports and bracketed
    // IPv6 addresses pass, up to 255 characters; an empty or other value gives the loopback
    // address and the port.
    const bool plausible =
        !host.empty() && host.size() < 256 &&
        host.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-:[]") ==
            std::string_view::npos;
    return "http://" + (plausible ? std::string(host) : "127.0.0.1:" + std::to_string(port));
}

}  // namespace

ContentHostServer::Logger ContentHostServer::standardErrorLogger() {
    return [](const std::string& line) {
        // Static, so all loggers made here share one mutex and lines from several workers do not
        // mix on standard error.
        static std::mutex mutex;
        std::lock_guard lock(mutex);
        std::fprintf(stderr, "%s\n", line.c_str());
    };
}

namespace {

// Requests are read whole by the gate before one of the 64 workers answers them, so clients that send
// slowly or not at all hold no worker; a connection is kept for the client's next request.
GatedHTTPServer::Limits gateLimits(const ContentHostOptions& options) {
    GatedHTTPServer::Limits limits;
    limits.requestTimeout = std::chrono::milliseconds(options.requestTimeoutMs);
    limits.workers = 64;
    return limits;
}

}  // namespace

std::unique_ptr<ContentHostServer> ContentHostServer::create(const ContentHostOptions& options, std::string* error,
                                                             Logger logger) {
    // The source is needed only while the catalogue is generated and goes when this returns; the
    // host owns the catalogue. The constructor is private, which is why the host is made with new
    // and not with make_unique.
    auto source = CatalogueSource::load(options.root + "/data", error);
    if (!source) return nullptr;
    auto catalogue =
        std::make_unique<Catalogue>(CatalogueGenerator(*source).generate(options.catalogueSize, options.theaterCount));
    return std::unique_ptr<ContentHostServer>(new ContentHostServer(options, std::move(catalogue), std::move(logger)));
}

// Members are initialised in the order the class declares them, not the order written here.
// options_ and catalogue_ must stay declared first, because the members after them are built from
// them. The `options` parameter has been moved from by then, so the other initialisers read
// options_.
ContentHostServer::ContentHostServer(ContentHostOptions options, std::unique_ptr<Catalogue> catalogue, Logger logger)
    : options_(std::move(options)),
      catalogue_(std::move(catalogue)),
      logger_(std::move(logger)),
      tokenCheck_(options_.downloadKey),
      images_(*catalogue_),
      clips_(options_.cacheDir.empty() ? ContentHostOptions::defaultCacheDir() : options_.cacheDir,
             options_.builtClipsDir),
      media_(options_.cacheDir.empty() ? ContentHostOptions::defaultCacheDir() : options_.cacheDir),
      service_(gateLimits(options_)),
      documents_(options_.documentCacheBytes),
      failRandom_(options_.failSeed) {
    GatedHTTPServer& server = service_.server();
    server.set_pre_routing_handler([this](const httplib::Request&, httplib::Response& response) {
        // Taken before the sleep, so the logged milliseconds include the added latency.
        requestStart = std::chrono::steady_clock::now();
        // The sleep holds the worker that runs it, so a high latency also lowers how many requests
        // the host answers per second.
        if (options_.latencyMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(options_.latencyMs));
        // Decided after the latency, so a failed request is slow too. Handled ends the request
        // here with its empty body; the route below does not run for it.
        if (shouldFail()) {
            response.status = 503;
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // One pattern takes every GET path, and answer() does the routing. It gets the target as
    // received besides the decoded path, because the token check works on the former, and a query
    // parsed by hostQueryParameters() instead of the library's own.
    server.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
        HostAnswer a = answer(request.path, request.target, hostQueryParameters(request.target), request.get_header_value("Host"));
        if (!a.logNote.empty() && logger_) logger_(request.path + ": " + a.logNote);
        if (a.retryAfterSeconds > 0) response.set_header("Retry-After", std::to_string(a.retryAfterSeconds));
        response.status = a.status;
        // The whole answer: the gate cuts it to the ranges asked (RangedAnswer).
        if (!a.file || a.file->size() == 0) {
            response.set_content(a.body, a.contentType.c_str());
            return;
        }
        // The library asks for the file piece by piece, each read as it is sent.
        response.set_content_provider(
            static_cast<size_t>(a.file->size()), a.contentType.c_str(),
            [file = a.file](size_t offset, size_t length, httplib::DataSink& sink) {
                // The lambda keeps its own copy of the file pointer, since `a` is gone by the time
                // the library asks for the pieces.
                char piece[GatedHTTPServer::kAnswerPieceBytes];
                // At most one piece is read per call, even when the library asks for more; it then
                // calls again with a later offset. Zero or a negative count makes the lambda
                // return false, which stops the sending.
                const ssize_t n = file->read(offset, piece, std::min(length, sizeof piece));
                // A file cut short while it is sent ends the answer there.
                return n > 0 && sink.write(piece, static_cast<size_t>(n));
            });
    });
    server.set_logger([this](const httplib::Request& request, const httplib::Response& response) {
        if (!logger_) return;
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - requestStart)
                .count();
        // An answer sent through a provider has an empty body, so its length must come from the
        // provider's declared length; otherwise each file would be logged as 0 bytes.
        const size_t length = response.content_provider_ ? response.content_length_ : response.body.size();
        logger_(request.remote_addr + " " + request.method + " " + request.target + " " +
                std::to_string(response.status) + " " + std::to_string(length) + " " + std::to_string(ms) + "ms");
    });
    // A request waiting for a clip or a media file being encoded does not keep a stopping host for the
    // rest of the encoding.
    server.setStopHandler([this] {
        clips_.cancelEncodings();
        media_.cancelMaking();
    });
    // Requests refused before any route saw them (by the gate, or by the library for a request it could
    // not read), logged the same way ("GET /path HTTP/1.1" gives "GET /path"), answered at once.
    server.setRefusalLogger([this](const std::string& address, std::string_view requestLine, int status) {
        if (!logger_) return;
        logger_(address + " " + std::string(GatedHTTPServer::methodAndTarget(requestLine)) + " " + std::to_string(status) +
                " 0 0ms");
    });
}

ContentHostServer::~ContentHostServer() {
    // A request waiting for a clip still being made is not held up by the rest of its encoding.
    clips_.cancelEncodings();
    // Called here and not left to the members' destructors: the handlers hold `this` and use the
    // catalogue, clips and cache, so serving has to end while all of these still exist.
    stop();
}

void ContentHostServer::prepareClips() {
    // Checking and making under one lock means that calls from several threads start one preparer;
    // later calls do nothing.
    std::lock_guard lock(preparerMutex_);
    if (!preparer_) preparer_ = std::make_unique<TrailerClipPreparer>(clips_, TrailerClipPreparer::likelyOrder());
}

bool ContentHostServer::waitForPreparedClips(double seconds) {
    // The lock is held for the whole wait, so a prepareClips() call from another thread waits
    // until this returns. When no preparation was started, the answer is true at once.
    std::lock_guard lock(preparerMutex_);
    return !preparer_ || preparer_->waitUntilDone(seconds);
}

bool ContentHostServer::bind(std::string* error) {
    return service_.bind(options_.port, error);
}

size_t ContentHostServer::waitingConnections() const { return service_.server().waitingCount(); }

size_t ContentHostServer::acceptedConnections() const { return service_.server().acceptedCount(); }

size_t ContentHostServer::cachedDocumentBytes() {
    std::lock_guard lock(cacheMutex_);
    return documents_.bytes();
}

// Rates of 0 and 1 are settled without a draw or the lock. Otherwise one number from 0 up to but
// not including 1 is drawn: at a rate of 0.25, a draw of 0.1 fails the request and 0.6 lets it
// through. The seed fixes the sequence of draws, but with requests running side by side, the order
// in which they reach the lock decides which one gets which draw.
bool ContentHostServer::shouldFail() {
    if (options_.failRate <= 0) return false;
    if (options_.failRate >= 1) return true;
    std::lock_guard lock(failMutex_);
    return std::uniform_real_distribution<double>(0, 1)(failRandom_) < options_.failRate;
}

// Looks the key up, calls `make` when it is missing, and keeps the result. nullopt from `make`
// becomes a 404 that is not kept, while any HostAnswer it returns is kept, whatever its status.
// `make` runs before this returns, so callers may capture their locals by reference.
HostAnswer ContentHostServer::cached(const std::string& key, const std::function<std::optional<HostAnswer>()>& make) {
    const std::string day = ServeDay::current()->today();
    {
        std::lock_guard lock(cacheMutex_);
        // Nothing clears the cache at midnight itself; the first lookup that sees another day does
        // it and marks the cache with that day.
        if (day != cacheDay_) {
            documents_.clear();
            cacheDay_ = day;
        }
        if (auto kept = documents_.find(key)) return *kept;
    }
    // Made without the lock, so a slow document does not hold up requests for others. The price is
    // that two requests for the same missing key may both make it.
    auto made = make();
    if (!made) return notFound();
    auto shared = std::make_shared<const HostAnswer>(std::move(*made));
    std::lock_guard lock(cacheMutex_);
    // While the document was being made, another request may have moved the cache to another day;
    // then this one is returned but not kept. Its size counts the body and the content type
    // against the byte budget.
    if (day == cacheDay_) documents_.put(key, shared, shared->body.size() + shared->contentType.size());
    return *shared;
}

// nullopt means that the path names no document here, and answer() turns it into a 404. The token
// has been dealt with before this is called.
std::optional<HostAnswer> ContentHostServer::signedDocument(const std::vector<std::string_view>& parts,
                                                            std::string_view path, const QueryParameters& query,
                                                            const FeedContext& context) {
    auto key = [&] { return context.root + "|" + std::string(path); };
    const size_t n = parts.size();
    if (n == 4 && parts[0] == "iosdata" && parts[1] == "v2" && parts[2] == "trailers" && endsWith(parts[3], ".json")) {
        const std::string_view name = parts[3];
        // The fixed names are tried before the movie lookup below, which would otherwise take
        // "studios" or "just_hd" for a uid.
        if (name == "calendar-lite.json") return cached(key(), [&] { return json(ListFeedWriter::calendar(context)); });
        if (name == "exclusive-lite.json")
            return cached(key(), [&] { return json(ListFeedWriter::exclusive(context)); });
        if (name == "genres-lite.json") return cached(key(), [&] { return json(ListFeedWriter::genres(context)); });
        if (name == "just_added-lite.json")
            return cached(key(), [&] { return json(ListFeedWriter::justAdded(context)); });
        if (name == "just_hd.json") return cached(key(), [&] { return json(ListFeedWriter::justHD(context)); });
        if (name == "studios.json") return cached(key(), [&] { return json(ListFeedWriter::studios(context)); });
        // Drops the five characters of ".json", which the condition above has shown to be there:
        // "1234.json" looks up "1234".
        const CatalogueMovie* movie = catalogue_->movieWithUid(name.substr(0, name.size() - 5));
        // Answered outside cached(), so made-up movie names take no room in the cache.
        if (!movie) return notFound("unknown movie");
        return cached(key(), [&] { return json(MovieFeedWriter::moviePage(context, *movie)); });
    }
    if (n == 4 && parts[0] == "iosdata" && parts[1] == "v2" && parts[2] == "popular" && parts[3] == "most_pop.json")
        return cached(key(), [&] { return json(ListFeedWriter::mostPopular(context)); });
    if (n == 3 && parts[0] == "iosdata" && parts[1] == "promos") {
        return cached(key(), [&]() -> std::optional<HostAnswer> {
            auto doc = ListFeedWriter::featured(context, parts[2]);
            // The promo name is the client's free choice; nullopt gives a 404 that is not kept.
            if (!doc) return std::nullopt;
            return json(*doc);
        });
    }
    if (n == 4 && parts[0] == "trailers" && parts[1] == "feeds" && parts[2] == "rottentomatoes" &&
        endsWith(parts[3], ".json")) {
        const CatalogueMovie* movie = catalogue_->movieWithUid(parts[3].substr(0, parts[3].size() - 5));
        if (!movie) return notFound("unknown movie");
        return cached(key(), [&]() -> std::optional<HostAnswer> {
            auto doc = MovieFeedWriter::reviews(context, *movie);
            // Returned as an answer and not as nullopt, so this 404 is kept for the day. Only
            // movies of the catalogue get this far, which bounds how many there can be.
            if (!doc) return notFound("no reviews");
            return json(*doc);
        });
    }
    if (n == 4 && parts[0] == "trailers" && parts[1] == "home" && parts[2] == "scripts" &&
        parts[3] == "quickfind_ios.php") {
        // Not cached, because the result depends on the query. A missing "q" searches for the
        // empty text.
        auto q = query.find("q");
        return json(ListFeedWriter::search(context, q == query.end() ? std::string() : q->second));
    }
    return std::nullopt;
}

// The first matching route answers, so their order matters: the signed prefixes and
// "/trailers/images" come before the movie pages, which take every other "/trailers" path of three
// or more parts. Only what no route claims reaches the public folder.
HostAnswer ContentHostServer::answer(std::string_view path, std::string_view target, const QueryParameters& query,
                                     std::string_view host) {
    if (isUnsafePath(path)) return {403, "forbidden path\n", "text/plain; charset=utf-8"};
    const auto parts = split(path);
    // Held in a local for the whole call, so the writers that use `context` work with one day even
    // when midnight passes meanwhile.
    const auto day = ServeDay::current();
    const FeedContext context{*catalogue_, *day, rootFor(host, service_.port())};

    if (parts.size() == 1 && parts[0] == "trailers") return {200, BagWriter::bagXML(), "application/xml"};
    // The host stands in for the ticketing partner's web host by default.
    if (parts.size() == 1 && parts[0] == "redirect.aspx") return TicketRedirectPage::answer(*catalogue_, query);

    // The paths the application signs: checked before anything is looked up.
    static constexpr std::string_view kSigned[] = {"/iosdata/v2/trailers/", "/iosdata/v2/popular/", "/iosdata/promos/",
                                                   "/trailers/feeds/rottentomatoes/",
                                                   "/trailers/home/scripts/quickfind_ios.php"};
    for (std::string_view prefix : kSigned) {
        // Compares the path's text, not its parts. signedDocument() is called only inside this
        // loop, so "/iosdata//promos/x", which has the same parts but not the prefix, does not
        // reach it.
        if (path.substr(0, prefix.size()) != prefix) continue;
        if (options_.tokenCheck) {
            const auto outcome = tokenCheck_.check(target, NSDate::date());
            if (outcome != DownloadTokenCheck::Outcome::Valid)
                return {403, std::string(DownloadTokenCheck::describe(outcome)) + "\n", "text/plain; charset=utf-8"};
        }
        if (auto a = signedDocument(parts, path, query, context)) return *a;
        // A signed prefix without a document ends here and does not go on to the routes below or
        // the static files.
        return notFound();
    }

    if (parts.size() == 4 && parts[0] == "trailers" && parts[1] == "global" && parts[2] == "scripts") {
        struct Turn {
            std::counting_semaphore<kShowtimePagesAtOnce>& turns;
            ~Turn() { turns.release(); }
        };
        // With eight pages being made, the next request blocks its worker here. The turn is given
        // back by the destructor of `turn`, on each return below and also when a writer throws;
        // the returned answer is built before that happens.
        showtimePageTurns_.acquire();
        const Turn turn{showtimePageTurns_};
        if (parts[3] == "showtimes.theaters.php") return ShowtimeScripts::theaters(context, query);
        if (parts[3] == "showtimes.movie_dates.php") return ShowtimeScripts::movieDates(context, query);
        if (parts[3] == "showtimes.cities.php") return ShowtimeScripts::cities(context, query);
        if (parts[3] == "showtimes.movie_id.php") return ShowtimeScripts::movieId(context, query);
        return notFound();
    }
    if (parts.size() == 4 && parts[0] == "trailers" && parts[1] == "includes" && parts[2] == "sendtoafriend" &&
        endsWith(parts[3], ".inc")) {
        const CatalogueMovie* movie = catalogue_->movieWithUid(parts[3].substr(0, parts[3].size() - 4));
        if (!movie) return notFound("unknown movie");
        return html(MovieFeedWriter::mailText(context, *movie));
    }
    // Takes "/images/...", and "/iosdata/images/..." or "/trailers/images/..." when at least one
    // more part follows.
    if ((!parts.empty() && parts[0] == "images") ||
        (parts.size() > 2 && (parts[0] == "iosdata" || parts[0] == "trailers") && parts[1] == "images")) {
        auto image = images_.imageForPath(path);
        if (!image) return notFound("no such image");
        return {200, image->bytes, image->contentType};
    }
    if (parts.size() >= 3 && parts[0] == "trailers") {
        if (const CatalogueMovie* movie = catalogue_->movieWithPage(parts[1], parts[2])) {
            if (parts.size() == 3) return html(MovieFeedWriter::pageHTML(context, *movie));
            if (parts.size() == 5 && parts[3] == "gallery" && parts[4] == "data.json") {
                // A movie without gallery pictures still gets the gallery document as its body,
                // but with status 404, and it is made anew for each request.
                if (movie->galleryCount == 0) return json(MovieFeedWriter::gallery(context, *movie), 404);
                return cached(context.root + "|" + std::string(path),
                              [&] { return json(MovieFeedWriter::gallery(context, *movie)); });
            }
        }
        return notFound();
    }
    if (parts.size() == 4 && parts[0] == "videos") return video(parts);
    if (parts.size() >= 2 && parts[0] == "media") return media_.answer(parts);
    if (parts.size() == 2 && parts[0] == "store") {
        // "id", the movie's uid, the item's number in two digits (HostPaths::storePage); with ".json",
        // the item's store data for the store page.
        std::string_view item = parts[1];
        const bool data = endsWith(item, ".json");
        if (data) item.remove_suffix(5);
        // At least five characters: "id", one digit of uid and two of item number. Everything
        // after "id" must be a digit, which the arithmetic below relies on.
        const bool named = item.size() > 4 && item.compare(0, 2, "id") == 0 &&
                           item.find_first_not_of("0123456789", 2) == std::string_view::npos;
        // The length less 4 leaves out "id" and the last two digits: "id123405" has 8 characters,
        // so the uid is the 4 from position 2, "1234".
        const CatalogueMovie* movie = named ? catalogue_->movieWithUid(item.substr(2, item.size() - 4)) : nullptr;
        if (!movie) return notFound("unknown movie");
        if (data) {
            // The last two digits as a number from 0 to 99: "05" gives 5. Only the ".json" form
            // looks the item up; the page is the same for each number after a known uid.
            const int n = (item[item.size() - 2] - '0') * 10 + (item[item.size() - 1] - '0');
            auto found = MovieFeedWriter::storeItem(context, *movie, n);
            if (!found) return notFound("unknown store item");
            return json(*found);
        }
        return html("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" +
                    stringByEscapingHTML(movie->title) + " in the store</title></head><body><h1>" + stringByEscapingHTML(movie->title) +
                    "</h1><p>Available in the store.</p></body></html>\n");
    }
    if ((parts.size() == 2 || parts.size() == 3) && parts[0] == "theaters") {
        const CatalogueTheater* theater = catalogue_->theaterWithId(parts[1]);
        // "/theaters/<id>" and "/theaters/<id>/tickets" give the same page; another third part is
        // a 404.
        if (!theater || (parts.size() == 3 && parts[2] != "tickets")) return notFound("unknown theater");
        return html("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" +
                    stringByEscapingHTML(theater->name) + "</title></head><body><h1>" + stringByEscapingHTML(theater->name) + "</h1><p>" +
                    stringByEscapingHTML(theater->street) + ", " + stringByEscapingHTML(theater->city) +
                    "</p></body></html>\n");
    }
    return staticFile(path);
}

// "/videos/<uid>/<n>/<variant>.m4v": the clip of the variant's quality, for any trailer of the catalogue.
// The feeds keep their file names, but the bytes are WebM (the encoders at hand make no H.264).
HostAnswer ContentHostServer::video(const std::vector<std::string_view>& parts) {
    const CatalogueMovie* movie = catalogue_->movieWithUid(parts[1]);
    if (!movie) return notFound("unknown movie");
    // The number is only checked against the movie's trailers and does not choose the clip:
    // trailers asked for in the same quality share one.
    int number = 0;
    const auto [end, ec] = std::from_chars(parts[2].data(), parts[2].data() + parts[2].size(), number);
    // The whole part must be a number: "2x" stops before its end, and one too large for an int
    // sets ec. Testing for less than 1 before the cast keeps a negative number from turning into a
    // huge size_t.
    if (ec != std::errc() || end != parts[2].data() + parts[2].size() || number < 1 ||
        static_cast<size_t>(number) > movie->trailers.size())
        return notFound("unknown trailer");
    const std::string_view file = parts[3];
    if (!endsWith(file, ".m4v")) return notFound("no such video");
    const auto quality = TrailerClips::qualityForVariant(file.substr(0, file.size() - 4));
    if (!quality) return notFound("no such video");
    auto clip = clips_.clip(*quality);
    if (!clip.file) {
        HostAnswer refused = clip.refusal == StaticFile::Refusal::Busy
                                 ? HostAnswer::busy("the video cannot be made now")
                                 : HostAnswer{500, "the video could not be made\n", "text/plain; charset=utf-8"};
        // The reason goes to the log through the route handler; the client sees only the general
        // text.
        refused.logNote = clip.reason;
        return refused;
    }
    HostAnswer answer{200, {}, "video/webm"};
    answer.file = std::move(clip.file);
    return answer;
}

HostAnswer ContentHostServer::staticFile(std::string_view path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // weakly_canonical() resolves links in the part of the path that exists and accepts a missing
    // rest, so a missing file gets as far as the open below and its 404.
    const fs::path publicRoot = fs::weakly_canonical(fs::path(options_.root) / "public", ec);
    if (ec) return notFound();
    // The leading slash must go: joined to an absolute path, publicRoot would be replaced by it.
    fs::path file = fs::weakly_canonical(publicRoot / fs::path(std::string(path.substr(1))), ec);
    if (ec) return notFound();
    // Whatever the spelling, and through symbolic links too, nothing outside the public folder.
    const auto [rootEnd, fileIt] = std::mismatch(publicRoot.begin(), publicRoot.end(), file.begin(), file.end());
    if (rootEnd != publicRoot.end()) return {403, "forbidden path\n", "text/plain; charset=utf-8"};
    // Done before the content type is chosen, so a folder's page goes out as text/html.
    if (fs::is_directory(file, ec)) file /= "index.html";
    auto opened = StaticFile::open(file.string(), kMaxStaticFileBytes);
    if (opened.refusal == StaticFile::Refusal::Missing) return notFound();
    if (!opened.file) {
        // Out of descriptors or memory for a moment: the file is there, and served when asked again.
        HostAnswer refused = opened.refusal == StaticFile::Refusal::Busy
                                 ? HostAnswer::busy("not served now: " + opened.reason)
                                 : HostAnswer{403, "not served: " + opened.reason + "\n", "text/plain; charset=utf-8"};
        refused.logNote = opened.reason;
        return refused;
    }
    // `file` has its links resolved, so the type follows the name of a link's target, not the name
    // in the request.
    HostAnswer answer{200, {}, contentTypeFor(file.string())};
    answer.file = std::move(opened.file);
    return answer;
}
