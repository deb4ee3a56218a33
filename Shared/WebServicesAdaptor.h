#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "Foundation/NSDate.h"
#include "Foundation/NSError.h"
#include "Foundation/NSObject.h"
#include "WebServicesResponse.h"

class NSDateFormatter;

// The one way the application talks to the content host over HTTP. It knows the feed and script
// addresses, fetches synchronously (on the caller's thread) and answers the body as text with its
// HTTP status.
//
// Request strings are of two kinds:
// - an absolute URL: the string begins with "http://" or "https://" (any case). It is fetched as it
//   stands, unsigned. No other scheme is ever followed.
// - a signed path: a string beginning with "/". The download token is appended (one signing at a
//   time) and the result is fetched below the content host's root.
// Anything else is refused without a request.
//
// Every value from outside that goes into a URL (a uid, a search term, a page URL, a city, a postal
// code, a theater id) is percent-encoded for its place, so it can neither add parameters nor push the
// token out of the query.
//
// Before a request the network must look reachable (checkNetworkStatusManual); in the background the
// request's time-out is cut to the background time left, and with none left nothing is sent. Failures
// are quiet: the answer has no text, the hooks below are called (they report nothing by default) and
// nothing is logged. The addresses and the key come from AppSettings when the adaptor is made.
//
// Safe to use from any number of threads at once.
class WebServicesAdaptor : public NSObject {
public:
    // The showtime scripts, below the content host's root.
    static constexpr std::string_view kTheatersScript = "/trailers/global/scripts/showtimes.theaters.php";
    static constexpr std::string_view kDatesScript = "/trailers/global/scripts/showtimes.movie_dates.php";
    static constexpr std::string_view kCitiesScript = "/trailers/global/scripts/showtimes.cities.php?city=";
    static constexpr std::string_view kMovieIdScript = "/trailers/global/scripts/showtimes.movie_id.php?url=";
    static constexpr std::string_view kMailTextPath = "/trailers/includes/sendtoafriend/";
    static constexpr std::string_view kSearchScript = "/trailers/home/scripts/quickfind_ios.php?q=";
    // Miles around the location the showtime scripts search.
    static constexpr int kShowtimeDistance = 30;
    // Theaters per page when the caller asks for no particular number.
    static constexpr int kDefaultShowtimeLimit = 15;
    // The message handed to errorMessage() for showtime fetches.
    static constexpr std::string_view kNoShowtimesMessage = "No showtimes found for this day in your area.";
    // The key of each thread's date formatter in its thread dictionary.
    static constexpr std::string_view kDateFormatterKey = "WebServicesAdapter-NSDateFormatter";

    // The shared adaptor, made on first use from whichever thread.
    static std::shared_ptr<WebServicesAdaptor> instance();
    static std::shared_ptr<WebServicesAdaptor> GetInstance() { return instance(); }

    // An adaptor with the current AppSettings (tests make their own; the application uses instance()).
    WebServicesAdaptor();

    // --- Addresses (made from the settings; settable) ---
    // "scheme://host[:port]" of the content host, without a trailing slash.
    std::string rootUrl() const;
    void setRootUrl(std::string root);
    std::string rootUrlLive() const;      // "/iosdata/v2/trailers/": the lists
    std::string rootUrlMovie() const;     // "/iosdata/v2/trailers/": the movie pages
    std::string rootUrlTomato() const;    // "/trailers/feeds/rottentomatoes/"
    std::string rootUrlPopular() const;   // "/iosdata/v2/popular/"
    std::string rootUrlFeatured() const;  // "/iosdata/promos/"
    void setRootUrlLive(std::string path);
    void setRootUrlMovie(std::string path);
    void setRootUrlTomato(std::string path);
    void setRootUrlPopular(std::string path);
    void setRootUrlFeatured(std::string path);
    // The host name the network check probes when the framework's reachability reports no link.
    std::string probeHostName() const;
    void setProbeHostName(std::string hostName);
    // Seconds a request may wait for the connection or data (the platform's default, 60); the
    // background limit can only shorten it.
    double timeoutInterval() const;
    void setTimeoutInterval(double seconds);
    // The most bytes of an answer a fetch takes (AppSettings::maximumFeedBytes when the adaptor was
    // made): a longer one stops arriving at that count and the fetch gives no text. 0 or less puts
    // back the setting's value.
    int64_t maximumAnswerBytes() const;
    void setMaximumAnswerBytes(int64_t bytes);

    // --- Fetching ---
    // The calling thread's "yyyy-MM-dd" formatter (system locale, Gregorian, no time), made on the
    // thread's first call and kept in its thread dictionary.
    static std::shared_ptr<NSDateFormatter> dateFormatter();

    // Fetches an absolute URL or a signed path (see above). *error, when given, receives the loading
    // error. The message goes to errorMessage() only.
    WebServicesResponse returnStringFromURL_errorMessage_error(std::string_view urlOrPath, std::string_view message,
                                                               NSError* error = nullptr);
    // The path with the download token for the next 8 hours appended; nothing for an empty path.
    std::optional<std::string> returnTokenForString(std::string_view path);
    // The full URL a request string is fetched at (the token included for a signed path); nothing for
    // a string that is neither kind.
    std::optional<std::string> URLStringForRequest(std::string_view urlOrPath);
    // The request a fetch of the string would send now, with its time-out; nullptr when none would be
    // sent (a string of neither kind, a malformed URL, no background time left).
    std::shared_ptr<class NSMutableURLRequest> requestForString(std::string_view urlOrPath);

    // Whether the network looks usable: the framework's reachability reports a link; or the probe
    // host is reachable without a connection to be made first; or the content host's name resolves.
    bool checkNetworkStatusManual();
    bool connectionExists() const { return true; }

    // Hooks for failures and short answers. They report nothing: no failure of the adaptor is shown
    // or logged. Subclasses may listen.
    virtual void errorMessage(std::string_view /*message*/) {}
    virtual void webConnectionNotFound() {}
    virtual void webConnectionLost() {}
    virtual void returnDataInvalid() {}
    virtual void respondToConnection(std::string_view /*urlString*/) {}

    // --- Feeds ---
    // An empty argument is answered at once, with no text and no request.
    WebServicesResponse getMovie(std::string_view uid);
    WebServicesResponse getTomatoes(std::string_view movieId);
    // A gallery feed: an absolute http(s) URL, or a path of the content host (signed).
    WebServicesResponse getMovieGallery(std::string_view urlOrPath);
    // {"movie_id": uid} for a movie's web page URL.
    WebServicesResponse getMovieIdWithWebURL(std::string_view webURL);
    // The send-to-a-friend text of a movie.
    WebServicesResponse getEmailMessage(std::string_view uid);
    // Up to 20 towns or postal codes beginning with the text.
    WebServicesResponse getCityData(std::string_view text);
    WebServicesResponse getThumbnailsCalendar();
    WebServicesResponse getThumbnailsExclusive();
    // The genre document holds every genre: the argument is not sent.
    WebServicesResponse getThumbnailsGenre(std::string_view genre = {});
    WebServicesResponse getThumbnailsJustAdded();
    WebServicesResponse getThumbnailsMostPopular();
    WebServicesResponse getThumbnailsFeatured();
    WebServicesResponse getThumbnailsSearch(std::string_view term);
    WebServicesResponse getThumbnailsHD();
    WebServicesResponse getThumbnailsStudio(std::string_view studio = {});
    // The featured document for this device: "featured_items_ipad_large.json" or "featured_items.json"
    // on a tablet or TV (large with a screen scale of 2 or more), "featured_items_iphone_retina.json" or
    // "featured_items_iphone.json" on a phone (retina with a scale above 1).
    static std::string featuredFileName();

    // --- Showtimes (dates written "yyyy-MM-dd" by the calling thread's formatter) ---
    WebServicesResponse getTheater_forDate(std::string_view theaterId, NSDate date);
    // A limit of 0 or less asks for the default page.
    WebServicesResponse getTheatersWithLocation_forDate_limit(std::string_view location, NSDate date, int32_t limit);
    // idType names the kind of movieId: "movie_id" (a uid) or "tribune_id".
    WebServicesResponse getTheatersForMovie_withIDType_withLocation_forDate(std::string_view movieId,
                                                                            std::string_view idType,
                                                                            std::string_view location, NSDate date);
    WebServicesResponse getTheatersDatesWithLocation_forDate(std::string_view location, NSDate date);
    WebServicesResponse getTheaterDatesForMovie_withIDType_withLocation_forDate(std::string_view movieId,
                                                                                std::string_view idType,
                                                                                std::string_view location, NSDate date);

    // Location parameters for the calls above (no request): "postal_code=<code>" and
    // "location_lat=<latitude>&location_long=<longitude>", each value encoded.
    static std::string getLocationStringForZipcode(std::string_view postalCode);
    static std::string getLocationStringForLatitude_forLongitude(std::string_view latitude, std::string_view longitude);

    // The showtime scripts, with already encoded parameters: theaters (limit 0 by default), dates.
    WebServicesResponse jsonForTheaterShowtimesWithQueryParams(std::string_view params);
    WebServicesResponse jsonForTheaterShowtimesWithQueryParams_limit(std::string_view params, int32_t limit);
    WebServicesResponse jsonForTheaterShowtimeDatesWithQueryParams(std::string_view params);
    // scriptURL "?distance=30&limit=N&items_per_page=N&" params; N is 15 for a limit of 0 or less.
    WebServicesResponse jsonForTheaterShowtimesWithQueryParams_andUrl_limit(std::string_view params,
                                                                            std::string_view scriptURL, int32_t limit);
    // The URL that call fetches.
    static std::string showtimesURL(std::string_view params, std::string_view scriptURL, int32_t limit);

    // Percent-encodes a value from outside for any place in a URL: everything but ASCII letters, digits
    // and "-._~" is escaped.
    static std::string encodeURLValue(std::string_view value);
    // Whether a request string is an absolute http or https URL.
    static bool isAbsoluteURLString(std::string_view urlOrPath);

private:
    WebServicesResponse fetch(std::string_view urlOrPath, std::string_view message = {});
    std::string scriptURL(std::string_view script) const;
    std::string dateString(NSDate date) const;
    bool resolvesContentHost();

    mutable std::mutex fieldsMutex_;
    std::string rootUrl_;
    std::string rootUrlLive_ = "/iosdata/v2/trailers/";
    std::string rootUrlMovie_ = "/iosdata/v2/trailers/";
    std::string rootUrlTomato_ = "/trailers/feeds/rottentomatoes/";
    std::string rootUrlPopular_ = "/iosdata/v2/popular/";
    std::string rootUrlFeatured_ = "/iosdata/promos/";
    std::string probeHostName_;
    std::string downloadKey_;  // never logged, never described
    double timeoutInterval_;
    int64_t maximumAnswerBytes_;

    std::mutex signingMutex_;
};
