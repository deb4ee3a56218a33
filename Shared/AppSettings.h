#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Where the application talks to, and the key it signs its requests with. Each setting starts from
// an environment variable and falls back to its default; tests change them with the setters, the
// program's command line with setOption.
//
// | setting | environment | default | option |
// |---|---|---|---|
// | content host root (feeds, scripts, images) | MB_CONTENT_HOST | http://127.0.0.1:8642 | content-host |
// | probe host (the network check) | MB_PROBE_HOST | http://127.0.0.1:8642 | probe-host |
// | bag host (the store bag) | MB_BAG_HOST | http://127.0.0.1:8642 | bag-host |
// | download key (request signing) | MB_DOWNLOAD_KEY | the application's key | download-key |
// | ticketing partner's web host (ticket redirect page) | MB_TICKETING_HOST | the content host | ticketing-host |
// | maker's web host (legal and privacy pages of the mail) | MB_MAKER_HOST | the content host | maker-host |
// | longest feed or script answer taken, bytes | MB_MAX_FEED_BYTES | 16 MiB | max-feed-bytes |
// | longest image download taken, bytes | MB_MAX_IMAGE_BYTES | 8 MiB | max-image-bytes |
//
// A host setting is "scheme://host[:port]" with scheme http or https, kept without a trailing slash;
// a bare "host[:port]" means http. The defaults are the sample content host's usual address. The
// download key is never written to any log, and no message here names its value. A byte limit is a
// decimal count from 1 to kLargestByteLimit; an answer longer than its limit is refused as it arrives,
// so a broken or hostile host cannot make the program hold more than that much of it.
//
// Thread-safe. Objects that keep a setting (the web-services adaptor) read it when they are made, so
// set everything before the first request.
class AppSettings {
public:
    static constexpr std::string_view kDefaultHost = "http://127.0.0.1:8642";
    // The store bag's path below the bag host.
    static constexpr std::string_view kBagPath = "/trailers";
    // The feeds of the sample host take a few hundred KiB with its default catalogue; the largest
    // list feeds of a big catalogue a few MiB.
    static constexpr int64_t kDefaultMaximumFeedBytes = int64_t{16} << 20;
    static constexpr int64_t kDefaultMaximumImageBytes = int64_t{8} << 20;
    static constexpr int64_t kLargestByteLimit = int64_t{1} << 40;

    static std::string contentHostRoot();
    // The same, written into `out` (which keeps its capacity: for callers that join many links to it).
    static void copyContentHostRoot(std::string& out);
    static std::string probeHost();
    static std::string bagHost();
    static std::string downloadKey();
    // The most bytes of a feed's (or a script's) answer, and of an image's, that a fetch takes.
    static int64_t maximumFeedBytes();
    static int64_t maximumImageBytes();
    // These two follow the content host until they are set.
    static std::string ticketingHost();
    static std::string makerHost();

    // The host name of the probe host ("127.0.0.1").
    static std::string probeHostName();
    // The store bag's URL: the bag host followed by "/trailers".
    static std::string bagURL();
    // The ticketing partner's web redirect page: the ticketing host followed by "/redirect.aspx".
    static std::string ticketRedirectURL();
    // The maker's legal and privacy pages: the maker host followed by "/legal/" and "/privacy/".
    static std::string legalPageURL();
    static std::string privacyPageURL();

    // Each answers false, and keeps the current value, for a value that is not a host setting (see
    // above); an empty value goes back to the environment's value or the default.
    static bool setContentHostRoot(std::string_view root);
    static bool setProbeHost(std::string_view host);
    static bool setBagHost(std::string_view host);
    static bool setTicketingHost(std::string_view host);
    static bool setMakerHost(std::string_view host);
    // An empty key goes back to the environment's key or the default.
    static void setDownloadKey(std::string_view key);
    // 0 goes back to the environment's value or the default; false for a count beyond kLargestByteLimit.
    static bool setMaximumFeedBytes(int64_t bytes);
    static bool setMaximumImageBytes(int64_t bytes);

    // A setting by its option name ("content-host", "probe-host", "bag-host", "ticketing-host",
    // "maker-host", "download-key", "max-feed-bytes", "max-image-bytes"). False,
    // with a reason in *error when given, for an unknown name or a bad value.
    static bool setOption(std::string_view name, std::string_view value, std::string* error = nullptr);

    // Forgets every value set so far and reads the environment again (tests that change it call this).
    static void reloadFromEnvironment();

    // The canonical form of a host setting: "127.0.0.1:8642" gives "http://127.0.0.1:8642",
    // "HTTPS://Example.com/" gives "https://Example.com". Nothing for text that is not an http or https
    // URL made of a host and an optional port.
    static std::optional<std::string> normalizedHost(std::string_view text);
    // A byte limit written as decimal digits, from 1 to kLargestByteLimit; nothing for any other text.
    static std::optional<int64_t> parsedByteLimit(std::string_view text);
};
