/*
 * Answers requests for movies, theaters and genres from memory, then from a cached file, then from
 * the web service, and stores a fetched answer only after it has parsed. Lists handed in by
 * callers are kept in fields under listsMutex_, most with their time of arrival, and the
 * slideshow, the just-added thumbnails and the popularity chart are also archived on a serial
 * queue. Readers of an archive drain that queue first, so they see the writes queued before them.
 * Standard exceptions in the three lookups are logged and become an empty answer.
 */
#include "CacheManager.h"

#include <algorithm>
#include <exception>

#include "Builder.h"
#include "Cache/QVMemoryCache.h"
#include "Foundation/NSDate.h"
#include "Foundation/NSLog.h"
#include "MovieBuilder.h"
#include "Foundation/NSDateFormatter.h"
#include "Foundation/NSLocale.h"
#include "Foundation/NSTimeZone.h"
#include "TheaterBuilder.h"
#include "PersistentCacheManager.h"
#include "UIKit/UIDeviceSettings.h"
#include "WebServicesAdaptor.h"

namespace {

constexpr uint64_t kMiB = 1024 * 1024;

// A scale above 1 counts as retina, and only the tablet and phone idioms gain from it: a phone at
// scale 2 gets 32 * 1048576 = 33554432, while a tablet at scale 1 falls through to 16 MiB.
uint64_t memoryCacheLimit() {
    const bool retina = UIDeviceSettings::screenScale() > 1;
    const auto idiom = UIDeviceSettings::idiom();
    if (retina && idiom == UIUserInterfaceIdiomPad) return 64 * kMiB;
    if (retina && idiom == UIUserInterfaceIdiomPhone) return 32 * kMiB;
    return 16 * kMiB;
}

// A null or any other kind of value counts as having no elements, so a field that was never filled
// or was cleared answers false.
bool hasElements(const Value& list) { return list.isArray() && list.count() > 0; }

// Seconds since the start of 2001 in GMT, so arrival times compare as plain numbers, a larger one
// being later by the wall clock.
double now() { return NSDate::date().timeIntervalSinceReferenceDate(); }

}  // namespace

std::shared_ptr<CacheManager> CacheManager::instance() {
    // Worker threads use the cache until the process ends, so it is never destroyed. Making it
    // clears the file cache's outdated files and the memory caches, as the class's first use does.
    static const auto* shared = [] {
        // The static's initialiser runs once, and other threads making the first call wait for it.
        // Nothing in here may call instance(), which would enter the unfinished initialiser again,
        // so the new object is reached through `made`.
        auto* made = new std::shared_ptr<CacheManager>(std::make_shared<CacheManager>());
        PersistentCacheManager::sharedInstance()->clearOutdatedFiles();
        (*made)->memoryCache()->removeAllObjects();
        (*made)->clearMemoryCaches();
        return made;
    }();
    return *shared;
}

CacheManager::CacheManager()
    : filters_(std::make_shared<FilterInformation>()),
      archiveQueue_(dispatch_queue_create("CacheManager.archives", DISPATCH_QUEUE_SERIAL)),
      movieCache_(std::make_shared<NSCache<std::string, Movie>>()),
      theaterCache_(std::make_shared<NSCache<std::string, TheaterEntry>>()),
      memoryCache_(std::make_shared<QVMemoryCache>()) {
    memoryCache_->setTotalCostLimit(memoryCacheLimit());
}

// ---- Life cycle ---------------------------------------------------------------------------------

void CacheManager::applicationDidOpen() { PersistentCacheManager::sharedInstance()->clearOutdatedFiles(); }

void CacheManager::applicationWillClose() {
    PersistentCacheManager::sharedInstance()->saveAndFinish();
    instance()->memoryCache()->removeAllObjects();
}

// The received lists, the pooled movies and the current movie stay; clearCache is what drops
// those.
void CacheManager::clearAll() {
    PersistentCacheManager::sharedInstance()->clearOutdatedFiles();
    instance()->memoryCache()->removeAllObjects();
    instance()->clearMemoryCaches();
}

// ---- Movie pages --------------------------------------------------------------------------------

bool CacheManager::hasMovie(std::string_view uid) const { return movieCache_->objectForKey(std::string(uid)) != nullptr; }

// No lock is held across the steps, so a slow fetch does not hold up other callers. Two threads
// missing the same uid may both fetch it, and the later store replaces the earlier one.
std::shared_ptr<Movie> CacheManager::getMovieForId(std::string_view uidView) {
    const std::string uid(uidView);
    try {
        if (auto movie = movieCache_->objectForKey(uid)) return movie;
        const std::string key = uid + "_movie.json";
        const auto files = PersistentCacheManager::sharedInstance();
        std::optional<std::string> text;
        bool fromFile = false;
        if (files->hasUpToDateCachedFile(key)) {
            text = files->cachedStringForURLString(key);
            // A file that passed the check but could not be read leaves text unset, so the web
            // service is asked and its answer is written back under the same key.
            fromFile = text.has_value();
        }
        if (!text) {
            const WebServicesResponse response = WebServicesAdaptor::instance()->getMovie(uid);
            // An error page is no movie feed.
            if (response.isCacheable()) text = response.text;
        }
        if (!text) {
            NSLog("Warning unable to get data for movie for %@.", uid);
            return nullptr;
        }
        auto movie = MovieBuilder::build(*text);
        if (!movie) {
            NSLog("Warning unable to create movie for %@.", uid);
            return nullptr;
        }
        // Kept only once it has built, so a broken answer is asked for again next time.
        if (!fromFile && !text->empty()) files->forceCacheOfData_forURLString(Value::Data(text->begin(), text->end()), key);
        // Stored for a movie read from a file as well, so the next request for this uid stops at
        // the first lookup without parsing again.
        movieCache_->setObject_forKey(movie, uid);
        return movie;
    } catch (const std::exception& failure) {
        // Callers see a thrown standard exception as they see a missing movie, as nullptr; the log
        // line is what tells the two apart.
        NSLog("Error getMovieForId. %@", std::string(failure.what()));
        return nullptr;
    }
}

// ---- Theaters ----------------------------------------------------------------------------------

namespace {
// Today in the device's time zone, in a pattern.
std::string today(const char* pattern) {
    // A formatter made for each call shares no state, so several threads can ask at once and a
    // changed locale or time zone counts from the next call.
    NSDateFormatter formatter;
    formatter.setLocale(NSLocale::currentLocale());
    formatter.setTimeZone(NSTimeZone::defaultTimeZone());
    formatter.setDateFormat(pattern);
    return formatter.stringFromDate(NSDate::date());
}
}  // namespace

// The local day is taken once at the start and used both to judge the entry in memory and to label
// a new one. An empty result stands for every kind of failure.
Theaters CacheManager::getTheatersForId(std::string_view theaterIdView) {
    const std::string theaterId(theaterIdView);
    try {
        // Showtimes are for a day: an answer fetched on an earlier day is never served again.
        const std::string day = today("yyyy-MM-dd");
        if (auto entry = theaterCache_->objectForKey(theaterId)) {
            if (entry->day == day) return entry->theaters;
            // An entry of another day is dropped at once, so it does not linger if the fetch below
            // fails.
            theaterCache_->removeObjectForKey(theaterId);
        }
        // The day is part of the file name: theater 77 on 5 March gives "77_03_05_theater.json",
        // so the next day looks for a different file.
        const std::string key = theaterId + "_" + today("MM_dd") + "_theater.json";
        const auto files = PersistentCacheManager::sharedInstance();
        std::optional<std::string> text;
        bool fromFile = false;
        if (files->hasUpToDateCachedFile(key)) {
            text = files->cachedStringForURLString(key);
            // Unlike for a movie, an empty file counts as a miss here and the web service is
            // asked.
            fromFile = text.has_value() && !text->empty();
        }
        if (!fromFile) {
            const WebServicesResponse response = WebServicesAdaptor::instance()->getTheater_forDate(theaterId, NSDate::date());
            // Assigned in both cases, so an empty text read from a file cannot outlast a refused
            // answer.
            text = response.isCacheable() ? response.text : std::nullopt;
        }
        if (!text || text->empty()) {
            NSLog("Error loading data for theater id %@.", theaterId);
            return {};
        }
        Theaters theaters = TheaterBuilder::buildTheater_withId(*text, theaterId);
        if (theaters.empty()) return {};
        // Kept only once it gave the theater: a failed or empty answer leaves nothing that would
        // stand in for the next 300 seconds.
        if (!fromFile) files->forceCacheOfData_forURLString(Value::Data(text->begin(), text->end()), key);
        // Labelled with the day read at the start: if midnight passes during the fetch, the entry
        // carries the earlier day and the next request replaces it.
        theaterCache_->setObject_forKey(std::make_shared<TheaterEntry>(day, theaters), theaterId);
        return theaters;
    } catch (const std::exception& failure) {
        NSLog("Error deserializeTheater. %@", std::string(failure.what()));
        return {};
    }
}

// ---- Genre document -----------------------------------------------------------------------------

Value CacheManager::getRelatedGenres() {
    {
        std::lock_guard lock(listsMutex_);
        // Null is the mark for "not loaded yet". An empty array from the service is a real answer,
        // so it is kept and not fetched again.
        if (!relatedGenres_.isNull()) return relatedGenres_;
    }
    try {
        const auto files = PersistentCacheManager::sharedInstance();
        const std::string key(kGenresKey);
        std::optional<std::string> text;
        bool fromFile = false;
        if (files->hasUpToDateCachedFile(key)) {
            text = files->cachedStringForURLString(key);
            fromFile = text.has_value();
        }
        if (!text) {
            const WebServicesResponse response = WebServicesAdaptor::instance()->getThumbnailsGenre();
            if (response.isCacheable()) text = response.text;
        }
        // The empty array given on failure is not stored in relatedGenres_, so the next call tries
        // the file and the service again.
        if (!text) return Value(Value::Array());
        std::optional<Value> parsed = Builder::parse(*text);
        if (!parsed || !parsed->isArray()) return Value(Value::Array());
        if (!fromFile) files->forceCacheOfData_forURLString(Value::Data(text->begin(), text->end()), key);
        std::lock_guard lock(listsMutex_);
        // Two first requests may both fetch; the later store wins.
        relatedGenres_ = *parsed;
        // The copy to return is made before the lock is released, so another thread's store cannot
        // change it halfway.
        return relatedGenres_;
    } catch (const std::exception& failure) {
        NSLog("Error deserializing genres. %@", std::string(failure.what()));
        return Value(Value::Array());
    }
}

// ---- Archives -----------------------------------------------------------------------------------

void CacheManager::writeArchive(const Value& list, std::string_view fileName) {
    // Written as the list arrives, in arrival order, on the archive queue: the main thread that hands
    // the list over never waits for the disk. The file cache is taken now: it follows the
    // application's directories, which tests move.
    dispatch_async(archiveQueue_, [files = PersistentCacheManager::sharedInstance(), list, name = std::string(fileName)] {
        // The block owns its copies of the list and the name, because the caller's string_view may
        // be gone by the time it runs.
        files->archiveArray_intoFile(list, name);
    });
}

// The queue is serial, so the empty block runs only after each write queued before it has
// finished. Calling this from a block on the archive queue itself would deadlock.
void CacheManager::waitForArchiveWrites() const {
    dispatch_sync(archiveQueue_, [] {});
}

// ---- Lists --------------------------------------------------------------------------------------

void CacheManager::featuredSlideshowReceived(const Value& slideshow) {
    // A tablet feed without items gives two empty arrays: that is no slideshow either.
    bool empty = true;
    if (const Value::Array* items = slideshow.asArray()) {
        for (const Value& item : *items) {
            // An item that is not an array counts as content. So [[], []] is empty, while [[],
            // [x]] and a flat list of dictionaries are not.
            if (!item.isArray() || item.count() > 0) {
                empty = false;
                break;
            }
        }
    }
    // Returning here leaves the previous slideshow, its timestamp and its archive as they were.
    if (empty) return;
    {
        std::lock_guard lock(listsMutex_);
        featuredSlideshowTimestamp_ = now();
        featuredSlideshow_ = slideshow;
    }
    writeArchive(slideshow, kSlideshowArchive);
}

bool CacheManager::hasFeaturedSlideshow() const {
    std::lock_guard lock(listsMutex_);
    return hasElements(featuredSlideshow_);
}

Value CacheManager::getFeaturedSlideshow() const { return featuredSlideshow(); }

bool CacheManager::hasFeaturedSlideshowArchive() const {
    // Without the wait, a slideshow received a moment ago could still be queued and its file
    // reported as absent.
    waitForArchiveWrites();
    return PersistentCacheManager::sharedInstance()->archivedArrayExistsInFile(kSlideshowArchive);
}

Value CacheManager::getFeaturedSlideshowArchive() const {
    waitForArchiveWrites();
    return PersistentCacheManager::sharedInstance()->archivedArrayForFilename(kSlideshowArchive);
}

// Compares whole contents, so a caller showing the archive can tell whether the received slideshow
// would change anything.
bool CacheManager::isFeaturedSlideshowDifferentFromArchive(const Value& archive) const {
    return !(featuredSlideshow() == archive);
}

void CacheManager::featuredThumbnailsReceived_type(const Value& list, std::string_view name) {
    {
        std::lock_guard lock(listsMutex_);
        featuredThumbnailsTimestamp_ = now();
        // The whole dictionary is replaced, so it holds one name at a time: once a list arrives
        // for another name, the earlier name's list is gone from memory.
        featuredThumbnails_ = Value::dictionary({{std::string(name), list}});
    }
    // An empty list (an unusable feed) never replaces the archive of a good one.
    if (name == kJustAddedName && hasElements(list)) {
        writeArchive(list, kThumbnailArchive);
    }
}

bool CacheManager::hasFeaturedThumbnails(std::string_view name) const {
    std::lock_guard lock(listsMutex_);
    return hasElements(featuredThumbnails_[name]);
}

Value CacheManager::getFeaturedThumbnails(std::string_view name) const {
    std::lock_guard lock(listsMutex_);
    return featuredThumbnails_[name];
}

bool CacheManager::hasFeaturedThumbnailsArchive() const {
    waitForArchiveWrites();
    return PersistentCacheManager::sharedInstance()->archivedArrayExistsInFile(kThumbnailArchive);
}

// Reading the archive also makes it the current just-added list, replacing lists held under other
// names. The timestamp is left alone, so archived content does not pass for a fresh arrival in
// getMostRecentTime.
Value CacheManager::getFeaturedThumbnailsArchive() {
    waitForArchiveWrites();
    Value content = PersistentCacheManager::sharedInstance()->archivedArrayForFilename(kThumbnailArchive);
    // Taken only after the file has been read, so other list readers do not wait for the disk.
    std::lock_guard lock(listsMutex_);
    featuredThumbnails_ = Value::dictionary({{std::string(kJustAddedName), content}});
    return content;
}

// Looks at the just-added list alone, the one that is archived. Right after
// getFeaturedThumbnailsArchive the two match, until a new list arrives.
bool CacheManager::areFeaturedThumbsDifferentFromArchive(const Value& archive) const {
    return !(getFeaturedThumbnails(kJustAddedName) == archive);
}

void CacheManager::mostPopularThumbnailsReceived(const Value& chart) {
    {
        std::lock_guard lock(listsMutex_);
        mostPopularThumbnailsTimestamp_ = now();
        mostPopularThumbnails_ = chart;
    }
    // An empty chart still replaces the one in memory and moves the timestamp, but the archive
    // keeps the last chart that had elements.
    if (hasElements(chart)) writeArchive(chart, kMostPopularArchive);
}

bool CacheManager::hasMostPopularThumbnails() const {
    std::lock_guard lock(listsMutex_);
    return hasElements(mostPopularThumbnails_);
}

Value CacheManager::getMostPopularThumbnails() const { return mostPopularThumbnails(); }

bool CacheManager::hasMostPopularArchive() const {
    waitForArchiveWrites();
    return PersistentCacheManager::sharedInstance()->archivedArrayExistsInFile(kMostPopularArchive);
}

Value CacheManager::getMostPopularArchive() {
    waitForArchiveWrites();
    Value content = PersistentCacheManager::sharedInstance()->archivedArrayForFilename(kMostPopularArchive);
    // The setter takes listsMutex_ itself, so it must not be held here. As with the thumbnails,
    // the timestamp does not move.
    setMostPopularThumbnails(content);
    return content;
}

bool CacheManager::areMostPopularThumbsDifferentFromArchive(const Value& archive) const {
    return !(mostPopularThumbnails() == archive);
}

// The calendar is held in memory only. No archive is written, so after clearCache it is gone until
// it is received again.
void CacheManager::calendarThumbnailsReceived(const Value& calendar) {
    std::lock_guard lock(listsMutex_);
    calendarThumbnailsTimestamp_ = now();
    calendarThumbnails_ = calendar;
}

bool CacheManager::hasCalendarThumbnails() const {
    std::lock_guard lock(listsMutex_);
    return hasElements(calendarThumbnails_);
}

// Each read also logs the file cache and clears its outdated files. The list returned comes from
// memory, so that clearing cannot change it.
Value CacheManager::getCalendarThumbnails() const {
    const auto files = PersistentCacheManager::sharedInstance();
    files->logAllFiles("");
    files->clearOutdatedFiles();
    return calendarThumbnails();
}

double CacheManager::getMostRecentTime() const {
    std::lock_guard lock(listsMutex_);
    // One lock covers all four reads, so they belong to the same moment. Times of 100, 250, 0 and
    // 180 give 250. Genres have no arrival time and do not count.
    return std::max({featuredSlideshowTimestamp_, featuredThumbnailsTimestamp_, mostPopularThumbnailsTimestamp_,
                     calendarThumbnailsTimestamp_});
}

// ---- Filters ------------------------------------------------------------------------------------

std::vector<std::string> CacheManager::retrieveFilters() const {
    std::vector<std::string> all = filters_->topLevelFilters();
    // Both iterators must belong to one vector, so this relies on bottomLevelFilters() answering a
    // reference and not a new copy for each call.
    all.insert(all.end(), filters_->bottomLevelFilters().begin(), filters_->bottomLevelFilters().end());
    return all;
}

// Keeps the two levels as separate groups, top level first, where retrieveFilters runs them
// together in the same order.
std::vector<std::vector<std::string>> CacheManager::retrieveFilterCategories() const {
    return {filters_->topLevelFilters(), filters_->bottomLevelFilters()};
}

std::vector<std::vector<std::string>> CacheManager::retrieveCalendarFilters() const {
    std::vector<std::string> names{"All"};
    names.insert(names.end(), filters_->bottomLevelFilters().begin(), filters_->bottomLevelFilters().end());
    // The braces wrap the names into a single group, the nested shape retrieveFilterCategories
    // also gives: a bottom level of "Drama" and "Comedy" becomes [["All", "Drama", "Comedy"]].
    return {names};
}

// ---- Clearing -----------------------------------------------------------------------------------

void CacheManager::clearMemoryCaches() {
    // If one of these throws, the caches after it are not cleared, and the caller learns of it
    // only through the log.
    try {
        theaterCache_->removeAllObjects();
        movieCache_->removeAllObjects();
        memoryCache_->removeAllObjects();
    } catch (const std::exception& failure) {
        NSLog("Error clearing memory caches. %@", std::string(failure.what()));
    }
}

// Drops what listsMutex_ guards except the arrival times, so getMostRecentTime answers as before.
// Archives and cached files stay, and the archive getters can fill the thumbnails and the chart
// again. The movie and theater caches belong to clearMemoryCaches.
void CacheManager::clearCache() {
    std::lock_guard lock(listsMutex_);
    featuredSlideshow_ = Value();
    featuredThumbnails_ = Value();
    mostPopularThumbnails_ = Value();
    calendarThumbnails_ = Value();
    // Back to null, so the next getRelatedGenres goes to the file or the service again.
    relatedGenres_ = Value();
    currentMovie_.reset();
    movieFlyweightPool_.clear();
}

std::shared_ptr<Movie> CacheManager::currentMovie() const {
    std::lock_guard lock(listsMutex_);
    return currentMovie_;
}

void CacheManager::setCurrentMovie(std::shared_ptr<Movie> movie) {
    std::lock_guard lock(listsMutex_);
    currentMovie_ = std::move(movie);
}

// The returned pointer shares ownership, so the movie outlives a clearCache that empties the pool
// while a caller still uses it.
std::shared_ptr<Movie> CacheManager::pooledMovie(const std::string& uid) const {
    std::lock_guard lock(listsMutex_);
    const auto found = movieFlyweightPool_.find(uid);
    return found == movieFlyweightPool_.end() ? nullptr : found->second;
}

void CacheManager::poolMovie(const std::shared_ptr<Movie>& movie) {
    // The uid is the pool's key, so a movie without one cannot be pooled and is ignored.
    if (!movie || !movie->uid()) return;
    std::lock_guard lock(listsMutex_);
    // A movie already pooled under this uid is replaced, while callers holding the old object keep
    // it.
    movieFlyweightPool_[*movie->uid()] = movie;
}

// ---- Fields -------------------------------------------------------------------------------------

#define MB_LIST_ACCESSORS(Getter, Setter, field)   \
    Value CacheManager::Getter() const {           \
        std::lock_guard lock(listsMutex_);         \
        return field;                              \
    }                                              \
    void CacheManager::Setter(Value v) {           \
        std::lock_guard lock(listsMutex_);         \
        field = std::move(v);                      \
    }
// The getters return copies made under the lock, so a caller can walk a list while another thread
// replaces the field. The setters change the field alone: unlike the "Received" methods, they move
// no timestamp and write no archive. Neither may be called with listsMutex_ held.
MB_LIST_ACCESSORS(featuredSlideshow, setFeaturedSlideshow, featuredSlideshow_)
MB_LIST_ACCESSORS(featuredThumbnails, setFeaturedThumbnails, featuredThumbnails_)
MB_LIST_ACCESSORS(mostPopularThumbnails, setMostPopularThumbnails, mostPopularThumbnails_)
MB_LIST_ACCESSORS(calendarThumbnails, setCalendarThumbnails, calendarThumbnails_)
MB_LIST_ACCESSORS(relatedGenres, setRelatedGenres, relatedGenres_)
#undef MB_LIST_ACCESSORS

#define MB_TIMESTAMP(Getter, field)             \
    double CacheManager::Getter() const {       \
        std::lock_guard lock(listsMutex_);      \
        return field;                           \
    }
MB_TIMESTAMP(featuredSlideshowTimestamp, featuredSlideshowTimestamp_)
MB_TIMESTAMP(featuredThumbnailsTimestamp, featuredThumbnailsTimestamp_)
MB_TIMESTAMP(mostPopularThumbnailsTimestamp, mostPopularThumbnailsTimestamp_)
MB_TIMESTAMP(calendarThumbnailsTimestamp, calendarThumbnailsTimestamp_)
#undef MB_TIMESTAMP
