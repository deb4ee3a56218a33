#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "FilterInformation.h"
#include "Foundation/NSCache.h"
#include "Foundation/NSObject.h"
#include "Dispatch/Dispatch.h"
#include "Foundation/Value.h"
#include "Movie.h"
#include "Theater.h"

class PersistentCacheManager;
class QVMemoryCache;

// The application's cache of content already fetched and built.
//
// In memory: movie pages by uid and theater answers by theater id (platform caches the system may
// empty; a theater answer only for the day it was fetched for), the latest featured
// slideshow, the thumbnail list received last (one list of one type), the most-popular chart, the
// calendar, and the parsed genre document. Movie pages and the genre document sit in front of the web
// service: memory, else the raw feed kept by the file cache when under 300 seconds old, else the web.
// A feed is kept on disk only once it has built (or parsed), so a broken answer never stands in for
// a good one. The slideshow, the just-added list and the chart are also written as archives when they
// arrive, in the order received, on a serial queue of the cache's own: the main thread that hands the
// lists over never waits for the disk. Reading or testing an archive first waits for the writes asked
// for before.
//
// Lists are payload Values as the retrieval commands deliver them: the slideshow as the featured
// builder's arrays, thumbnail lists as arrays of MovieSummary objects, the chart as the chart
// builder's category dictionaries ({"category", "content"}), the calendar as [date, [movies]] groups.
//
// Every member is safe from any thread: the lists and the genre document are kept under one lock,
// the platform caches have their own. Lookups that miss may block on the network.
class CacheManager : public NSObject {
public:
    static constexpr double kFreshnessSeconds = 300;
    static constexpr std::string_view kSlideshowArchive = "Slideshow.archive";
    static constexpr std::string_view kThumbnailArchive = "Thumbnail.archive";
    static constexpr std::string_view kMostPopularArchive = "MostPopular.archive";
    static constexpr std::string_view kGenresKey = "genres-lite.json";
    static constexpr std::string_view kJustAddedName = "Just Added Thumbs";

    // The one cache, made on first use from whichever thread (the first use also runs clearAll),
    // never destroyed.
    static std::shared_ptr<CacheManager> instance();
    static std::shared_ptr<CacheManager> GetInstance() { return instance(); }

    // --- Life cycle (class operations) ---
    // Clears outdated files of the file cache (launch).
    static void applicationDidOpen();
    // Saves the file cache's access dates and empties the memory cache (background, termination).
    static void applicationWillClose();
    // Clears outdated files, empties the memory cache, then clearMemoryCaches.
    static void clearAll();

    // --- Content behind the web service (synchronous) ---
    std::shared_ptr<Movie> getMovieForId(std::string_view uid);
    bool hasMovie(std::string_view uid) const;
    // The theater of that id today: memory when fetched today, else the day's file when under 300
    // seconds old, else the web. Empty (never absent) when there is none; a failed fetch leaves no
    // file, so the next call asks again.
    Theaters getTheatersForId(std::string_view theaterId);
    // The genre document (an array); an empty array when nothing could be had.
    Value getRelatedGenres();

    // --- Lists (stored on the main thread by the managers, read by commands anywhere) ---
    void featuredSlideshowReceived(const Value& slideshow);
    bool hasFeaturedSlideshow() const;
    Value getFeaturedSlideshow() const;
    bool hasFeaturedSlideshowArchive() const;
    Value getFeaturedSlideshowArchive() const;
    bool isFeaturedSlideshowDifferentFromArchive(const Value& archive) const;

    void featuredThumbnailsReceived_type(const Value& list, std::string_view name);
    bool hasFeaturedThumbnails(std::string_view name) const;
    // The list held under the name, or null.
    Value getFeaturedThumbnails(std::string_view name) const;
    bool hasFeaturedThumbnailsArchive() const;
    Value getFeaturedThumbnailsArchive();
    bool areFeaturedThumbsDifferentFromArchive(const Value& archive) const;

    void mostPopularThumbnailsReceived(const Value& chart);
    bool hasMostPopularThumbnails() const;
    Value getMostPopularThumbnails() const;
    bool hasMostPopularArchive() const;
    Value getMostPopularArchive();
    bool areMostPopularThumbsDifferentFromArchive(const Value& archive) const;

    void calendarThumbnailsReceived(const Value& calendar);
    bool hasCalendarThumbnails() const;
    // Also clears outdated files of the file cache first.
    Value getCalendarThumbnails() const;

    // The latest of the four lists' timestamps (seconds since 2001), 0 before any arrived.
    double getMostRecentTime() const;

    // --- Filters ---
    std::vector<std::string> retrieveFilters() const;
    // [top-level filters, bottom-level filters].
    std::vector<std::vector<std::string>> retrieveFilterCategories() const;
    // [["All", genres...]].
    std::vector<std::vector<std::string>> retrieveCalendarFilters() const;

    // --- Clearing ---
    // Empties the theater cache, the movie cache and the memory cache; the lists stay.
    void clearMemoryCaches();
    // Forgets the lists, the genre document, the current movie and the flyweight pool; the platform
    // caches stay.
    void clearCache();
    void clearOutdatedCache() {}

    // --- Fields ---
    const std::shared_ptr<FilterInformation>& filters() const { return filters_; }
    Value featuredSlideshow() const;
    void setFeaturedSlideshow(Value v);
    // {name: list} of the list received last, or null.
    Value featuredThumbnails() const;
    void setFeaturedThumbnails(Value v);
    Value mostPopularThumbnails() const;
    void setMostPopularThumbnails(Value v);
    Value calendarThumbnails() const;
    void setCalendarThumbnails(Value v);
    Value relatedGenres() const;
    void setRelatedGenres(Value v);
    // The movie a screen has made current, or nullptr.
    std::shared_ptr<Movie> currentMovie() const;
    void setCurrentMovie(std::shared_ptr<Movie> movie);
    // Movies shared by uid between their holders (one object per uid while it is pooled).
    std::shared_ptr<Movie> pooledMovie(const std::string& uid) const;
    void poolMovie(const std::shared_ptr<Movie>& movie);
    double featuredSlideshowTimestamp() const;
    double featuredThumbnailsTimestamp() const;
    double mostPopularThumbnailsTimestamp() const;
    double calendarThumbnailsTimestamp() const;
    NSCache<std::string, Movie>& movieCache() { return *movieCache_; }
    // A theater answer with the day ("yyyy-MM-dd", local) it was fetched for.
    class TheaterEntry : public NSObject {
    public:
        TheaterEntry(std::string d, Theaters t) : day(std::move(d)), theaters(std::move(t)) {}
        const std::string day;
        const Theaters theaters;
    };
    NSCache<std::string, TheaterEntry>& theaterCache() { return *theaterCache_; }
    const std::shared_ptr<QVMemoryCache>& memoryCache() const { return memoryCache_; }

    CacheManager();

    // Returns once every archive write queued so far is on disk.
    void waitForArchiveWrites() const;

private:
    void writeArchive(const Value& list, std::string_view fileName);

    const std::shared_ptr<FilterInformation> filters_;
    const dispatch_queue_t archiveQueue_;
    const std::shared_ptr<NSCache<std::string, Movie>> movieCache_;
    const std::shared_ptr<NSCache<std::string, TheaterEntry>> theaterCache_;
    const std::shared_ptr<QVMemoryCache> memoryCache_;

    mutable std::mutex listsMutex_;  // everything below
    Value featuredSlideshow_;
    Value featuredThumbnails_;
    Value mostPopularThumbnails_;
    Value calendarThumbnails_;
    double featuredSlideshowTimestamp_ = 0;
    double featuredThumbnailsTimestamp_ = 0;
    double mostPopularThumbnailsTimestamp_ = 0;
    double calendarThumbnailsTimestamp_ = 0;
    Value relatedGenres_;
    std::shared_ptr<Movie> currentMovie_;
    std::unordered_map<std::string, std::shared_ptr<Movie>> movieFlyweightPool_;
};
