/*
 * Requests movie lists and passes on what comes back. Each retrieve method for a list registers
 * the retriever under the result's name and then opens a transaction whose callback is retrieved.
 * That callback posts the content under its name and hands some kinds of list to the cache
 * manager, chosen by the same name, so the names tie request, observer and storage together. The
 * filter methods skip all this and read the cache manager directly.
 */
#include "ThumbnailManager.h"

#include "CacheManager.h"
#include "TransactionManager.h"

namespace {

// Opens a transaction, lets `add` fill it, and closes it with the manager's callback.
template <class Add>
void inThumbnailTransaction(Add&& add) {
    const auto transactions = TransactionManager::instance();
    transactions->startTransaction();
    // Runs before this function returns, which is why the lambdas below may capture their caller's
    // arguments by reference.
    add(*transactions);
    transactions->endTransactionWithCallback(ThumbnailManager::callback());
}

// A text shorter than the prefix is simply unequal: compare stops at the end of the text and does
// not throw.
bool hasPrefix(const std::string& text, std::string_view prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

}  // namespace

void ThumbnailManager::retrieveFeatured(const std::shared_ptr<RetrieverInterface>& retriever) {
    // Observers are registered before the transaction starts, so a quick result cannot be posted
    // before the retriever listens.
    setupObserver_withName(retriever, kJustAddedName);
    setupObserver_withName(retriever, kFeaturedName);
    inThumbnailTransaction([](TransactionManager& t) {
        t.retrieveJustAddedThumbnails();
        t.retrieveFeaturedThumbnails();
    });
}

void ThumbnailManager::retrieveFeaturedSlideshow(const std::shared_ptr<RetrieverInterface>& retriever) {
    setupObserver_withName(retriever, kFeaturedName);
    inThumbnailTransaction([](TransactionManager& t) { t.retrieveFeaturedThumbnails(); });
}

void ThumbnailManager::retrieveJustAdded(const std::shared_ptr<RetrieverInterface>& retriever) {
    setupObserver_withName(retriever, kJustAddedName);
    // Asked once and kept, so that the observer and the request agree even if the cache changes in
    // between.
    const bool archived = CacheManager::instance()->hasFeaturedThumbnailsArchive();
    if (archived) setupObserver_withName(retriever, kArchivedName);
    inThumbnailTransaction([archived](TransactionManager& t) {
        // This name matches no storing branch in retrieved, so a list arriving under it is posted
        // but not written back to the cache.
        if (archived) t.retrieveArchivedThumbnails(kArchivedName);
        t.retrieveJustAddedThumbnails();
    });
}

void ThumbnailManager::retrieveMostPopular(const std::shared_ptr<RetrieverInterface>& retriever) {
    setupObserver_withName(retriever, kMostPopularName);
    inThumbnailTransaction([](TransactionManager& t) { t.retrieveMostPopularThumbnails(); });
}

void ThumbnailManager::retrieveExclusive(const std::shared_ptr<RetrieverInterface>& retriever) {
    setupObserver_withName(retriever, kExclusiveName);
    inThumbnailTransaction([](TransactionManager& t) { t.retrieveExclusiveThumbnails(); });
}

void ThumbnailManager::retrieveGenre_withGenre(const std::shared_ptr<RetrieverInterface>& retriever,
                                               const std::string& genre) {
    // For the genre "Comedy" the name is "Genre ThumbsComedy", with no separator; retrieved
    // recognises such names by their prefix.
    setupObserver_withName(retriever, kGenrePrefix + genre);
    inThumbnailTransaction([&genre](TransactionManager& t) { t.retrieveGenreThumbnails(genre); });
}

void ThumbnailManager::retrieveStudio_withStudio(const std::shared_ptr<RetrieverInterface>& retriever,
                                                 const std::string& studio) {
    // Unlike a genre, the studio is not part of the observed name, so the name alone does not tell
    // two studios' results apart.
    setupObserver_withName(retriever, kStudioName);
    inThumbnailTransaction([&studio](TransactionManager& t) { t.retrieveStudioThumbnails(studio); });
}

void ThumbnailManager::retrieveSearch_withKeywords(const std::shared_ptr<RetrieverInterface>& retriever,
                                                   const std::optional<std::string>& keywords) {
    setupObserver_withName(retriever, kSearchName);
    inThumbnailTransaction([&keywords](TransactionManager& t) { t.retrieveSearchThumbnails(keywords); });
}

void ThumbnailManager::retrieveCalendar_fromDate_toDate(const std::shared_ptr<RetrieverInterface>& retriever,
                                                        NSDate start, NSDate end) {
    if (retriever) setupObserver_withName(retriever, kCalendarName);
    inThumbnailTransaction([start, end](TransactionManager& t) { t.retrieveCalendarThumbnailsForDate_toDate(start, end); });
}

void ThumbnailManager::retrieved(const Value& content) {
    // An empty content (a search without a term) carries no name: nothing to post or store.
    if (content.count() == 0) return;
    const std::string name = RetrievalContent::name(content);
    // A failed fetch is posted with no payload, so that the screen waiting for it can stop waiting.
    if (content.count() < 2) {
        retrievedAndAvailable_name(Value(), name);
        // Leaving here keeps a failed fetch away from the cache calls below, so it does not
        // overwrite a stored list with an empty one.
        return;
    }
    const Value& payload = content.at(1);
    // Posting comes before storing, so a receiver should use the posted payload and not count on
    // the cache holding it yet.
    retrievedAndAvailable_name(payload, name);
    const auto cache = CacheManager::instance();
    // Studio, search and archived lists match none of these branches and are only posted.
    if (name == kFeaturedName) {
        cache->featuredSlideshowReceived(payload);
    } else if (name == kMostPopularName) {
        cache->mostPopularThumbnailsReceived(payload);
    } else if (name == kJustAddedName || name == kExclusiveName || hasPrefix(name, kGenrePrefix)) {
        // These kinds share one cache call, and the name passed along tells them apart; for a
        // genre it is the full name, genre included.
        cache->featuredThumbnailsReceived_type(payload, name);
    } else if (name == kCalendarName) {
        cache->calendarThumbnailsReceived(payload);
    }
}

std::vector<std::string> ThumbnailManager::retrieveFilters() { return CacheManager::instance()->retrieveFilters(); }

std::vector<std::vector<std::string>> ThumbnailManager::retrieveFilterCategories() {
    return CacheManager::instance()->retrieveFilterCategories();
}

std::vector<std::vector<std::string>> ThumbnailManager::retrieveCalendarFilters() {
    return CacheManager::instance()->retrieveCalendarFilters();
}
