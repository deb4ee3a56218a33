/*
 * Fetches feeds and showtimes as text, blocking the calling thread until the answer is in. The
 * feed and showtime methods only build an address; the request then goes through one fetching
 * method, which checks the network, turns the address into a request, loads it and checks the
 * text. A path of the content host gets a download token on the way, while an absolute URL goes
 * out as given. Failures are told through notification methods and leave the answer without text.
 * Settings shared between threads are guarded by one mutex, signing by another, and date
 * formatters are kept per thread.
 */
#include "WebServicesAdaptor.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <any>
#include <cctype>

#include "AppSettings.h"
#include "BackgroundUtil.h"
#include "Dispatch/WorkerPool.h"
#include "Foundation/NSDateFormatter.h"
#include "Foundation/NSLocale.h"
#include "Foundation/NSString.h"
#include "Foundation/NSThread.h"
#include "Foundation/NSURL.h"
#include "Foundation/NSURLConnection.h"
#include "Foundation/NSURLRequest.h"
#include "Networking/QVXReachability.h"
#include "ObjC/ObjCClass.h"
#include "PJDownloadToken.h"
#include "System/PerThread.h"
#include "SystemConfiguration/SCNetworkReachability.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIDeviceSettings.h"
#include "Utilities/QVDevicePredicates.h"

OBJC_REGISTER_CLASS(WebServicesAdaptor, NSObject);

namespace {

// Keeps the activity indicator on while at least one fetch runs on any thread, so the first fetch to
// finish does not turn it off under the others.
class NetworkActivity {
public:
    // The count and the indicator change under the same lock, so a fetch that starts while the
    // last one ends cannot leave them disagreeing. With two overlapping fetches the count goes 0,
    // 1, 2, 1, 0, and the indicator is touched only at the first and last step.
    NetworkActivity() {
        std::lock_guard lock(mutex());
        if (count()++ == 0) UIApplication::sharedApplication()->setNetworkActivityIndicatorVisible(true);
    }
    ~NetworkActivity() {
        std::lock_guard lock(mutex());
        if (--count() == 0) UIApplication::sharedApplication()->setNetworkActivityIndicatorVisible(false);
    }
    // A copy would lower the count in its destructor without ever having raised it.
    NetworkActivity(const NetworkActivity&) = delete;
    NetworkActivity& operator=(const NetworkActivity&) = delete;

private:
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static int& count() {
        static int n = 0;
        return n;
    }
};

// The framework's reachability of its internet probe, kept by each thread while the probe's name
// stays the same: reading its status is all a fetch needs, not a new object each time.
QVXReachabilityStatus internetReachabilityStatus() {
    struct Kept {
        std::string hostName;
        std::shared_ptr<QVXReachability> reachability;
    };
    // Each thread has its own object, so neither the comparison nor the replacement below needs a
    // lock.
    MB_PER_THREAD(thread_local Kept kept;)
    std::string hostName = QVXReachability::internetProbeHostName();
    // A probe name changed at run time is picked up by the next fetch on each thread, which then
    // replaces its object.
    if (!kept.reachability || hostName != kept.hostName) {
        kept.reachability = QVXReachability::reachabilityWithHostName(hostName);
        kept.hostName = std::move(hostName);
    }
    // No object counts as not reachable, which sends checkNetworkStatusManual() on to its slower
    // probes instead of ending the fetch.
    return kept.reachability ? kept.reachability->currentReachabilityStatus() : QVXNotReachable;
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    // std::equal reads as many characters of the text as the prefix has, so a shorter text must be
    // turned away first.
    if (text.size() < prefix.size()) return false;
    return std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
        // std::tolower is undefined for negative values, which a plain char above 127 can be;
        // hence the cast.
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

bool isLoopbackName(const std::string& host) {
    if (host == "localhost" || host == "::1" || host == "[::1]") return true;
    in_addr address{};
    return ::inet_pton(AF_INET, host.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

// Adds up the sizes first so that the text is allocated once. The pieces are views, and
// temporaries passed by callers live until the call's full expression ends, which is long enough.
std::string join(std::initializer_list<std::string_view> pieces) {
    std::string out;
    size_t size = 0;
    for (std::string_view piece : pieces) size += piece.size();
    out.reserve(size);
    for (std::string_view piece : pieces) out += piece;
    return out;
}

// A showtime limit as the scripts take it: the caller's number, or the default page for 0 or less.
int32_t effectiveLimit(int32_t limit) { return limit > 0 ? limit : WebServicesAdaptor::kDefaultShowtimeLimit; }

}  // namespace

// ---- Creation and fields ----------------------------------------------------------------------

std::shared_ptr<WebServicesAdaptor> WebServicesAdaptor::instance() {
    // The pointer is never deleted, so the shared adaptor outlives static destruction and a worker
    // still fetching at exit does not lose it. The language makes this first creation happen once
    // even when threads race.
    static const auto* shared = new std::shared_ptr<WebServicesAdaptor>(std::make_shared<WebServicesAdaptor>());
    return *shared;
}

WebServicesAdaptor::WebServicesAdaptor()
    : rootUrl_(AppSettings::contentHostRoot()),
      probeHostName_(AppSettings::probeHostName()),
      downloadKey_(AppSettings::downloadKey()),
      timeoutInterval_(NSURLRequest::defaultTimeoutInterval),
      maximumAnswerBytes_(AppSettings::maximumFeedBytes()) {}

// The getter returns a copy made under the lock, so a setter on another thread cannot change the
// text while the caller uses it. Two getters called in a row are two separate locks and may see
// different settings.
#define MB_FIELD_ACCESSORS(Getter, Setter, field)        \
    std::string WebServicesAdaptor::Getter() const {     \
        std::lock_guard lock(fieldsMutex_);              \
        return field;                                    \
    }                                                    \
    void WebServicesAdaptor::Setter(std::string value) { \
        std::lock_guard lock(fieldsMutex_);              \
        field = std::move(value);                        \
    }

MB_FIELD_ACCESSORS(rootUrl, setRootUrl, rootUrl_)
MB_FIELD_ACCESSORS(rootUrlLive, setRootUrlLive, rootUrlLive_)
MB_FIELD_ACCESSORS(rootUrlMovie, setRootUrlMovie, rootUrlMovie_)
MB_FIELD_ACCESSORS(rootUrlTomato, setRootUrlTomato, rootUrlTomato_)
MB_FIELD_ACCESSORS(rootUrlPopular, setRootUrlPopular, rootUrlPopular_)
MB_FIELD_ACCESSORS(rootUrlFeatured, setRootUrlFeatured, rootUrlFeatured_)
MB_FIELD_ACCESSORS(probeHostName, setProbeHostName, probeHostName_)

#undef MB_FIELD_ACCESSORS

double WebServicesAdaptor::timeoutInterval() const {
    std::lock_guard lock(fieldsMutex_);
    return timeoutInterval_;
}

void WebServicesAdaptor::setTimeoutInterval(double seconds) {
    std::lock_guard lock(fieldsMutex_);
    timeoutInterval_ = seconds;
}

int64_t WebServicesAdaptor::maximumAnswerBytes() const {
    std::lock_guard lock(fieldsMutex_);
    return maximumAnswerBytes_;
}

void WebServicesAdaptor::setMaximumAnswerBytes(int64_t bytes) {
    std::lock_guard lock(fieldsMutex_);
    // Zero or a negative number brings back the application's limit; it does not mean unlimited.
    maximumAnswerBytes_ = bytes > 0 ? bytes : AppSettings::maximumFeedBytes();
}

// ---- Fetching ---------------------------------------------------------------------------------

std::shared_ptr<NSDateFormatter> WebServicesAdaptor::dateFormatter() {
    // The formatter lives in the current thread's dictionary, so threads never share one. Indexing
    // creates an empty slot on first use, for which the any_cast below gives null.
    std::any& slot = NSThread::currentThread()->threadDictionary()[std::string(kDateFormatterKey)];
    if (auto* kept = std::any_cast<std::shared_ptr<NSDateFormatter>>(&slot)) return *kept;
    auto formatter = std::make_shared<NSDateFormatter>();
    formatter->setTimeStyle(NSDateFormatterNoStyle);
    formatter->setDateFormat("yyyy-MM-dd");
    // The system locale keeps the user's regional settings out of dates that go into query
    // strings.
    formatter->setLocale(NSLocale::systemLocale());
    slot = formatter;
    return formatter;
}

bool WebServicesAdaptor::isAbsoluteURLString(std::string_view urlOrPath) {
    return startsWithIgnoringCase(urlOrPath, "http://") || startsWithIgnoringCase(urlOrPath, "https://");
}

std::string WebServicesAdaptor::encodeURLValue(std::string_view value) {
    // Everything but letters, digits and "-", ".", "_", "~" is escaped, so a value cannot break
    // out of its place in a URL: "a&b" becomes "a%26b".
    return NSURLEncoding::percentEncode(value, NSURLEncoding::Allowed::Unreserved);
}

std::optional<std::string> WebServicesAdaptor::returnTokenForString(std::string_view path) {
    std::string signedPath;
    uint32_t expiry = 0;
    int result;
    {
        // One signing at a time, as the shared routines were written for.
        std::lock_guard lock(signingMutex_);
        result = PJAppendDownloadToken(path, 0, kPJDownloadTokenWindow, downloadKey_, std::nullopt,
                                       kPJDownloadTokenParameterName, &expiry, &signedPath);
    }
    // A negative result means that the path could not be signed; the text is not used then.
    if (result < 0) return std::nullopt;
    return signedPath;
}

std::optional<std::string> WebServicesAdaptor::URLStringForRequest(std::string_view urlOrPath) {
    // An absolute URL is returned untouched and gets no token, whatever its host.
    if (isAbsoluteURLString(urlOrPath)) return std::string(urlOrPath);
    // Only a path of the content host is signed; another scheme or a relative reference never is.
    if (urlOrPath.empty() || urlOrPath.front() != '/') return std::nullopt;
    auto signedPath = returnTokenForString(urlOrPath);
    if (!signedPath) return std::nullopt;
    // Nothing is put between the two parts, because the path brings its own leading slash.
    return rootUrl() + *signedPath;
}

std::shared_ptr<NSMutableURLRequest> WebServicesAdaptor::requestForString(std::string_view urlOrPath) {
    auto urlString = URLStringForRequest(urlOrPath);
    if (!urlString) return nullptr;
    auto url = NSURL::URLWithString(*urlString);
    if (!url) return nullptr;
    double timeout = timeoutInterval();
    if (BackgroundUtil::isBackgroundTimeLimited()) {
        // With no background time left there is no request at all, and the caller reports it like
        // an address that cannot be used.
        if (BackgroundUtil::isOutOfBackgroundTime()) return nullptr;
        // The request may take whatever the system still grants, and no more.
        timeout = BackgroundUtil::limitedBackgroundTimeRemaining();
    }
    auto request = NSMutableURLRequest::requestWithURL_cachePolicy_timeoutInterval(
        url, NSURLRequestCachePolicy::UseProtocolCachePolicy, timeout);
    request->setMaximumBodyLength(maximumAnswerBytes());
    return request;
}

WebServicesResponse WebServicesAdaptor::returnStringFromURL_errorMessage_error(std::string_view urlOrPath,
                                                                               std::string_view message,
                                                                               NSError* error) {
    // Checked before the indicator is switched on, so being offline does not flash it.
    if (!checkNetworkStatusManual()) {
        webConnectionNotFound();
        return {};
    }
    // Lives to the end of the method, so every return below lowers the count again.
    NetworkActivity activity;
    auto request = requestForString(urlOrPath);
    if (!request) {
        returnDataInvalid();
        return {};
    }
    // Passes on the address really requested, with the root and token already added to a path.
    respondToConnection(request->URL()->absoluteString());

    // The body is gathered straight into the text handed out, made at its announced size: a feed is
    // copied once, as it arrives.
    std::string body;
    // Both callbacks write to the local body by reference, so they must not run after load() has
    // returned.
    const NSURLLoadObserver observer{
        [&body](const std::shared_ptr<NSURLResponse>& response) {
            // The header is only a hint; the loader has already refused one past the answer limit.
            constexpr int64_t kLargestReserve = int64_t{32} << 20;
            const int64_t expected = response ? response->expectedContentLength() : 0;
            // An unknown length is announced as a negative number and reserves nothing. A length
            // of 40 MiB reserves 32 MiB, and the text grows as the rest arrives.
            if (expected > 0) body.reserve(static_cast<size_t>(std::min(expected, kLargestReserve)));
        },
        [&body](const uint8_t* bytes, size_t length) { body.append(reinterpret_cast<const char*>(bytes), length); }};
    NSURLLoadResult result = NSURLConnection::load(*request, nullptr, &observer);
    if (error && result.error) *error = *result.error;
    WebServicesResponse answer;
    // The status is stored before the data is checked, so an answer that failed later still
    // carries it. A response that is not HTTP leaves the default.
    if (auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(result.response)) answer.statusCode = http->statusCode();
    // The data serves only as the sign that the load succeeded; the bytes themselves are in body.
    if (!result.data) {
        webConnectionLost();
        returnDataInvalid();
        return answer;
    }
    // The body is moved from here and must not be read again.
    answer.text = NSString::initWithUTF8Bytes(std::move(body));
    if (!answer.text) {
        returnDataInvalid();
        return answer;
    }
    // A short answer is the host's message, not a feed. No UTF-16 unit takes more than 3 bytes of
    // UTF-8, so a text of more bytes than 3 units each is long enough without counting.
    constexpr size_t kLongestMessage = 99;
    // With 300 bytes there are at least 100 units, so the text is long enough without counting.
    // With 297 bytes or fewer the units are counted: 120 ASCII bytes pass as a feed, 99 are taken
    // for a message. The text is returned in both cases, so the caller still receives a short
    // answer.
    if (answer.text->size() <= 3 * kLongestMessage && NSString::length(*answer.text) <= kLongestMessage) {
        errorMessage(message);
    }
    return answer;
}

WebServicesResponse WebServicesAdaptor::fetch(std::string_view urlOrPath, std::string_view message) {
    return returnStringFromURL_errorMessage_error(urlOrPath, message, nullptr);
}

// Tries three tests from the cheapest to the slowest, and the first success ends the search. Only
// when all of them fail is the network reported as missing.
bool WebServicesAdaptor::checkNetworkStatusManual() {
    // The framework's view first: it costs no traffic when a link is up.
    if (internetReachabilityStatus() != QVXNotReachable) return true;
    if (auto probe = SCNetworkReachabilityCreateWithName(probeHostName())) {
        SCNetworkReachabilityFlags flags = 0;
        const SCNetworkReachabilityFlags mask =
            kSCNetworkReachabilityFlagsReachable | kSCNetworkReachabilityFlagsConnectionRequired;
        // The host must be reachable without a connection having to be set up first. When both
        // flags are set, the masked value differs from the reachable flag alone and the resolver
        // decides.
        if (SCNetworkReachabilityGetFlags(probe, &flags) && (flags & mask) == kSCNetworkReachabilityFlagsReachable) {
            return true;
        }
    }
    return resolvesContentHost();
}

// The last resort: a name that resolves is taken as proof of a network, though it does not show
// that the host accepts connections.
bool WebServicesAdaptor::resolvesContentHost() {
    auto root = NSURL::URLWithString(rootUrl());
    if (!root || !root->host() || root->host()->empty()) return false;
    const std::string host = *root->host();
    // Asked before the offline test because a host on this device needs neither a network nor a
    // resolver.
    if (isLoopbackName(host)) return true;
    // Without a network no resolver answers for a remote name.
    if (SCNetworkReachabilityIsForcedOffline()) return false;
    addrinfo hints{};
    // Accepts IPv4 and IPv6 addresses alike; naming the stream type below avoids repeated entries
    // for other socket types.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    WorkerPool::BlockingScope blocking;  // a resolver can take seconds: the pool's other work goes on
    const int status = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    // The list belongs to this method and is released whatever the status; found stays null when
    // the lookup gave none.
    if (found) ::freeaddrinfo(found);
    return status == 0;
}

// ---- Feeds ------------------------------------------------------------------------------------

WebServicesResponse WebServicesAdaptor::getMovie(std::string_view uid) {
    // Without this check an empty id would request a file named just ".json".
    if (uid.empty()) return {};
    return fetch(join({rootUrlMovie(), encodeURLValue(uid), ".json"}));
}

WebServicesResponse WebServicesAdaptor::getTomatoes(std::string_view movieId) {
    if (movieId.empty()) return {};
    return fetch(join({rootUrlTomato(), encodeURLValue(movieId), ".json"}));
}

WebServicesResponse WebServicesAdaptor::getMovieGallery(std::string_view urlOrPath) {
    if (urlOrPath.empty()) return {};
    // The address is used whole and is not escaped here, so the caller must pass it ready for a
    // URL.
    return fetch(urlOrPath);
}

WebServicesResponse WebServicesAdaptor::getMovieIdWithWebURL(std::string_view webURL) {
    if (webURL.empty()) return {};
    // Escaping the whole web address keeps its own "?" and "&" inside this one value.
    return fetch(join({scriptURL(kMovieIdScript), encodeURLValue(webURL)}));
}

WebServicesResponse WebServicesAdaptor::getEmailMessage(std::string_view uid) {
    if (uid.empty()) return {};
    return fetch(join({scriptURL(kMailTextPath), encodeURLValue(uid), ".inc"}));
}

WebServicesResponse WebServicesAdaptor::getCityData(std::string_view text) {
    if (text.empty()) return {};
    // The text is appended directly, so the script constant has to end where the value begins.
    return fetch(join({scriptURL(kCitiesScript), encodeURLValue(text), "&limit=20"}));
}

WebServicesResponse WebServicesAdaptor::getThumbnailsCalendar() {
    return fetch(join({rootUrlLive(), "calendar-lite.json"}));
}

WebServicesResponse WebServicesAdaptor::getThumbnailsExclusive() {
    return fetch(join({rootUrlLive(), "exclusive-lite.json"}));
}

WebServicesResponse WebServicesAdaptor::getThumbnailsGenre(std::string_view /*genre*/) {
    // One file serves every genre; the argument does not change the request.
    return fetch(join({rootUrlLive(), "genres-lite.json"}));
}

WebServicesResponse WebServicesAdaptor::getThumbnailsJustAdded() {
    return fetch(join({rootUrlLive(), "just_added-lite.json"}));
}

WebServicesResponse WebServicesAdaptor::getThumbnailsMostPopular() {
    return fetch(join({rootUrlPopular(), "most_pop.json"}));
}

WebServicesResponse WebServicesAdaptor::getThumbnailsFeatured() {
    return fetch(join({rootUrlFeatured(), featuredFileName()}));
}

WebServicesResponse WebServicesAdaptor::getThumbnailsSearch(std::string_view term) {
    // Unlike the other scripts, this one is not put behind rootUrl() here. If it is a path,
    // URLStringForRequest() signs it and adds the root.
    return fetch(join({kSearchScript, encodeURLValue(term)}));
}

WebServicesResponse WebServicesAdaptor::getThumbnailsHD() { return fetch(join({rootUrlLive(), "just_hd.json"})); }

WebServicesResponse WebServicesAdaptor::getThumbnailsStudio(std::string_view /*studio*/) {
    return fetch(join({rootUrlLive(), "studios.json"}));
}

std::string WebServicesAdaptor::featuredFileName() {
    // Every idiom other than the phone takes the tablet files.
    if (UIDeviceSettings::idiom() != UIUserInterfaceIdiomPhone) {
        // Large thumbnails on screens of scale 2 and more.
        return UIDeviceSettings::screenScale() >= 2 ? "featured_items_ipad_large.json" : "featured_items.json";
    }
    return isRetina() ? "featured_items_iphone_retina.json" : "featured_items_iphone.json";
}

// ---- Showtimes --------------------------------------------------------------------------------

std::string WebServicesAdaptor::scriptURL(std::string_view script) const { return join({rootUrl(), script}); }

// The result holds only digits and hyphens, so callers put it into a query without escaping it.
std::string WebServicesAdaptor::dateString(NSDate date) const { return dateFormatter()->stringFromDate(date); }

WebServicesResponse WebServicesAdaptor::getTheater_forDate(std::string_view theaterId, NSDate date) {
    const std::string params = join({"show_date=", dateString(date), "&theatre_id=", encodeURLValue(theaterId)});
    // A limit of 0 stands for the default page size.
    return jsonForTheaterShowtimesWithQueryParams_limit(params, 0);
}

WebServicesResponse WebServicesAdaptor::getTheatersWithLocation_forDate_limit(std::string_view location, NSDate date,
                                                                              int32_t limit) {
    // The location is a finished piece of query, as the getLocationString methods build it.
    // Escaping it again would turn "%20" into "%2520".
    return jsonForTheaterShowtimesWithQueryParams_limit(join({location, "&show_date=", dateString(date)}), limit);
}

WebServicesResponse WebServicesAdaptor::getTheatersForMovie_withIDType_withLocation_forDate(std::string_view movieId,
                                                                                            std::string_view idType,
                                                                                            std::string_view location,
                                                                                            NSDate date) {
    // The id type becomes the parameter's name: location "postal_code=10001", type "id" and movie
    // "42" give "postal_code=10001&show_date=...&id=42".
    const std::string params =
        join({location, "&show_date=", dateString(date), "&", encodeURLValue(idType), "=", encodeURLValue(movieId)});
    return jsonForTheaterShowtimesWithQueryParams_limit(params, 0);
}

WebServicesResponse WebServicesAdaptor::getTheatersDatesWithLocation_forDate(std::string_view location, NSDate date) {
    // Takes the same parameters as the showtimes request but goes to the dates script, with the
    // default limit.
    return jsonForTheaterShowtimeDatesWithQueryParams(join({location, "&show_date=", dateString(date)}));
}

WebServicesResponse WebServicesAdaptor::getTheaterDatesForMovie_withIDType_withLocation_forDate(
    std::string_view movieId, std::string_view idType, std::string_view location, NSDate date) {
    const std::string params =
        join({location, "&show_date=", dateString(date), "&", encodeURLValue(idType), "=", encodeURLValue(movieId)});
    return jsonForTheaterShowtimeDatesWithQueryParams(params);
}

std::string WebServicesAdaptor::getLocationStringForZipcode(std::string_view postalCode) {
    // "AB 12" gives "postal_code=AB%2012".
    return join({"postal_code=", encodeURLValue(postalCode)});
}

std::string WebServicesAdaptor::getLocationStringForLatitude_forLongitude(std::string_view latitude,
                                                                          std::string_view longitude) {
    // A minus sign and a decimal point pass unescaped, so "-73.5" stays as it is.
    return join({"location_lat=", encodeURLValue(latitude), "&location_long=", encodeURLValue(longitude)});
}

WebServicesResponse WebServicesAdaptor::jsonForTheaterShowtimesWithQueryParams(std::string_view params) {
    return jsonForTheaterShowtimesWithQueryParams_limit(params, 0);
}

WebServicesResponse WebServicesAdaptor::jsonForTheaterShowtimesWithQueryParams_limit(std::string_view params,
                                                                                     int32_t limit) {
    return jsonForTheaterShowtimesWithQueryParams_andUrl_limit(params, scriptURL(kTheatersScript), limit);
}

WebServicesResponse WebServicesAdaptor::jsonForTheaterShowtimeDatesWithQueryParams(std::string_view params) {
    return jsonForTheaterShowtimesWithQueryParams_andUrl_limit(params, scriptURL(kDatesScript), 0);
}

WebServicesResponse WebServicesAdaptor::jsonForTheaterShowtimesWithQueryParams_andUrl_limit(std::string_view params,
                                                                                            std::string_view scriptURL,
                                                                                            int32_t limit) {
    // Asked before the address is built; fetch() still makes its own network check afterwards.
    if (!connectionExists()) return {};
    // The message is the one reported when the answer is too short to be a feed.
    return fetch(showtimesURL(params, scriptURL, limit), kNoShowtimesMessage);
}

std::string WebServicesAdaptor::showtimesURL(std::string_view params, std::string_view scriptURL, int32_t limit) {
    const std::string distance = std::to_string(kShowtimeDistance);
    const std::string count = std::to_string(effectiveLimit(limit));
    // The count is sent both as the limit and as the page size, so all results fit on one page: a
    // limit of 5 gives "&limit=5&items_per_page=5". The "?" is added here, so the script address
    // must not contain one, and params must already be escaped.
    return join({scriptURL, "?distance=", distance, "&limit=", count, "&items_per_page=", count, "&", params});
}
