/*
 * Starts showtime and town requests and passes their results to the retrievers registered for
 * them. Each request registers the retriever under a result name and then makes one call inside a
 * transaction of TransactionManager. The transaction ends with `retrieved` as callback, which
 * posts the payload under the name found in the content. The shorter entry points fill in place
 * and day from LocationDateManager and hand over to the longer ones.
 */
#include "ShowtimeManager.h"

#include "LocationDateManager.h"
#include "TheatersForMovieCommand.h"
#include "TransactionManager.h"

namespace {
// Runs one request between the transaction's start and end, so the requests here share one
// callback. `add` is called before this returns, which is why the callers' lambdas may capture
// their arguments by reference.
template <class Add>
void inTransaction(Add&& add) {
    const auto transactions = TransactionManager::instance();
    transactions->startTransaction();
    add(*transactions);
    transactions->endTransactionWithCallback(ShowtimeManager::callback());
}
}  // namespace

std::pair<float, float> ShowtimeManager::coordinateInUse() {
    const auto placemark = LocationDateManager::sharedInstance()->placemark();
    const auto location = placemark ? placemark->location() : nullptr;
    // A missing placemark and a placemark without a location end alike, with 0 and 0.
    if (!location) return {0.0f, 0.0f};
    const auto coordinate = location->coordinate();
    return {static_cast<float>(coordinate.latitude), static_cast<float>(coordinate.longitude)};
}

void ShowtimeManager::retrieve_forDate_limit_sort(const std::shared_ptr<RetrieverInterface>& retriever,
                                                  std::optional<NSDate> date, int32_t limit, bool sort) {
    const NSDate day = date ? *date : LocationDateManager::sharedInstance()->date();
    // The removal has to come before the call below, which registers the retriever again under the
    // same name; the other way round it would undo the new registration.
    stopObservingTheatersForRetriever(retriever.get());
    const auto [latitude, longitude] = coordinateInUse();
    retrieve_forDate_withLatitude_withLongitude_limit_sort(retriever, day, latitude, longitude, limit, sort);
}

void ShowtimeManager::retrieve_forDate_withLatitude_withLongitude_limit_sort(
    const std::shared_ptr<RetrieverInterface>& retriever, NSDate date, float latitude, float longitude, int32_t limit,
    bool sort) {
    // Registered before the request is made, so even an immediate answer finds its observer.
    setupObserver_withName(retriever, kTheatersName);
    inTransaction([&](TransactionManager& t) {
        t.retrieveTheatersWithLatitude_withLongitude_forDate_limit_sort(latitude, longitude, date, limit, sort);
    });
}

void ShowtimeManager::stopObservingTheatersForRetriever(const RetrieverInterface* retriever) {
    removeObserver_withName(retriever, kTheatersName);
}

void ShowtimeManager::retrieve_forMovie(const std::shared_ptr<RetrieverInterface>& retriever, const std::string& uid) {
    const NSDate day = LocationDateManager::sharedInstance()->date();
    // The name contains the uid, so only this movie's registration goes and those for other movies
    // stay.
    removeObserver_withName(retriever.get(), TheatersForMovieCommand::resultNameForMovie(uid));
    const auto [latitude, longitude] = coordinateInUse();
    retrieve_forMovie_forDate_withLatitude_withLongitude(retriever, uid, day, latitude, longitude);
}

void ShowtimeManager::retrieve_forMovie_forDate_withLatitude_withLongitude(
    const std::shared_ptr<RetrieverInterface>& retriever, const std::string& uid, NSDate date, float latitude,
    float longitude) {
    setupObserver_withName(retriever, TheatersForMovieCommand::resultNameForMovie(uid));
    inTransaction([&](TransactionManager& t) {
        t.retrieveTheatersForMovie_forDate_withLatitude_withLongitude(uid, date, latitude, longitude);
    });
}

void ShowtimeManager::retrieve_forLocationSearch(const std::shared_ptr<RetrieverInterface>& retriever,
                                                 const std::string& text) {
    setupObserver_withName(retriever, kLocationSearchName);
    inTransaction([&](TransactionManager& t) { t.retrieveLocations(text); });
}

void ShowtimeManager::retrieved(const Value& content) {
    // A result is a name followed by its payload; anything shorter is dropped and no retriever
    // hears of it.
    if (content.count() < 2) return;
    retrievedAndAvailable_name(content.at(1), RetrievalContent::name(content));
}
