#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <semaphore>
#include <string>
#include <string_view>
#include <thread>

#include "ContentHost/Catalogue.h"
#include "ContentHost/ContentHostOptions.h"
#include "ContentHost/DownloadTokenCheck.h"
#include "ContentHost/FeedContext.h"
#include "ContentHost/ImageRenderer.h"
#include "ContentHost/SampleMedia.h"
#include "ContentHost/TrailerClipPreparer.h"
#include "ContentHost/TrailerClips.h"
#include "LocalHTTP/BoundedCache.h"
#include "LocalHTTP/LocalHTTPService.h"

// The sample content host: answers the feeds, scripts, images and bag that the application reads,
// over HTTP on 127.0.0.1, from a generated catalogue. Documents are written when first asked for on a
// given day and then kept; images are drawn on first request and kept; the sample trailers are
// encoded when the programs start it (prepareClips), else on first request, and kept in the cache
// folder. Every answer takes byte ranges.
class ContentHostServer {
public:
    // Receives one line per request ("127.0.0.1 GET /path?query 200 1234 3ms").
    using Logger = std::function<void(const std::string& line)>;
    static Logger standardErrorLogger();

    // Reads the catalogue source under the options' root and generates the catalogue; nullptr and a
    // message when the source cannot be read.
    static std::unique_ptr<ContentHostServer> create(const ContentHostOptions& options, std::string* error,
                                                     Logger logger = standardErrorLogger());
    ~ContentHostServer();
    ContentHostServer(const ContentHostServer&) = delete;
    ContentHostServer& operator=(const ContentHostServer&) = delete;

    // Binds 127.0.0.1 at the options' port (0 picks a free one). false and a message on failure.
    bool bind(std::string* error);
    int port() const { return service_.port(); }
    // "http://127.0.0.1:<port>"
    std::string baseURL() const { return service_.baseURL(); }

    // Serves until stop(); call after bind().
    void run() { service_.run(); }
    // run() on a thread of its own; returns once the host accepts connections (false and the reason
    // when no thread could be had).
    bool start(std::string* error = nullptr) { return service_.start(error); }
    // Stops serving (from any thread, a signal handler thread included) and waits for start()'s thread.
    void stop() { service_.stop(); }
    // The program's loop: serves until SIGINT or SIGTERM (see LocalHTTPService).
    bool serveUntilTerminated() { return service_.serveUntilTerminated("content-host"); }

    // Starts making the sample trailers that the cache folder lacks, in the background (once), so the
    // first viewer waits for no whole encoding. The programs call it; tests that want it too.
    void prepareClips();
    // Waits until the clips started by prepareClips() are made, at most `seconds`; true when done.
    bool waitForPreparedClips(double seconds);

    // Connections whose request has not arrived whole yet (they hold no worker).
    size_t waitingConnections() const;
    // Connections accepted so far (a kept connection serves many requests).
    size_t acceptedConnections() const;
    // The bytes the documents kept for the day count, within ContentHostOptions::documentCacheBytes.
    size_t cachedDocumentBytes();
    // The gate its requests pass, with what it holds (tests, diagnostics).
    const GatedHTTPServer& gate() const { return service_.server(); }

    const Catalogue& catalogue() const { return *catalogue_; }
    const ContentHostOptions& options() const { return options_; }

    // The answer for one GET request, without the latency and failure settings: the decoded path,
    // the target exactly as received (for the download token), the decoded query and the Host header.
    HostAnswer answer(std::string_view path, std::string_view target, const QueryParameters& query,
                      std::string_view host);

private:
    ContentHostServer(ContentHostOptions options, std::unique_ptr<Catalogue> catalogue, Logger logger);

    std::optional<HostAnswer> signedDocument(const std::vector<std::string_view>& parts, std::string_view path,
                                             const QueryParameters& query, const FeedContext& context);
    HostAnswer cached(const std::string& key, const std::function<std::optional<HostAnswer>()>& make);
    HostAnswer staticFile(std::string_view path);
    HostAnswer video(const std::vector<std::string_view>& parts);
    bool shouldFail();

    ContentHostOptions options_;
    std::unique_ptr<Catalogue> catalogue_;
    Logger logger_;
    DownloadTokenCheck tokenCheck_;
    ImageRenderer images_;
    TrailerClips clips_;
    SampleMedia media_;
    LocalHTTPService service_;

    std::mutex cacheMutex_;
    std::string cacheDay_;
    // By the URL root the Host header gives and the path: the client chooses the Host, so the
    // documents are held to a budget of bytes (ContentHostOptions::documentCacheBytes).
    BoundedCache<HostAnswer> documents_;

    std::mutex failMutex_;
    std::mt19937_64 failRandom_;

    // The showtime pages are made for each query, which the client chooses, and a page of a hundred
    // theaters holds some 30 MB while it is made: only this many are made at once, whatever the
    // workers, so that many clients asking at once wait their turn instead of taking the host's
    // memory (64 at once took it past 1.2 GB).
    static constexpr std::ptrdiff_t kShowtimePagesAtOnce = 8;
    std::counting_semaphore<kShowtimePagesAtOnce> showtimePageTurns_{kShowtimePagesAtOnce};

    // Last, so that it goes first: it gives up its encoding before the clips go.
    std::mutex preparerMutex_;
    std::unique_ptr<TrailerClipPreparer> preparer_;
};
