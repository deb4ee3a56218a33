/*
 * Delivers movies and movie ids to retrievers through named notifications. Movies are fetched on a
 * global queue and posted from the main queue; ids go through a transaction whose callback is
 * retrieved(), which unpacks the name and payload. Both paths register the retriever's observer
 * before starting work.
 */
#include "MovieManager.h"

#include "CacheManager.h"
#include "Dispatch/Dispatch.h"
#include "Foundation/NSNotificationCenter.h"
#include "TransactionManager.h"

void MovieManager::fetchMovieWithId_completion(const std::optional<std::string>& uid,
                                               std::function<void(std::shared_ptr<Movie>)> completion) {
    if (!uid || uid->empty()) {
        if (completion) completion(nullptr);
        return;
    }
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_HIGH, 0),
                   [uid = *uid, completion = std::move(completion)] {
                       // The lookup blocks this worker thread; only the finished pointer, possibly
                       // null, travels to the main queue.
                       std::shared_ptr<Movie> movie = CacheManager::instance()->getMovieForId(uid);
                       dispatch_async(dispatch_get_main_queue(), [movie, completion] {
                           if (completion) completion(movie);
                       });
                   });
}

void MovieManager::retrieve_withUid(const std::shared_ptr<RetrieverInterface>& retriever,
                                    const std::optional<std::string>& uid) {
    if (!uid) return;
    // The observer has to exist first: for an empty, non-null uid the completion runs inside the
    // next call, and its post would otherwise be missed.
    setupObserver_withName(retriever, kMovieName);
    fetchMovieWithId_completion(uid, [asked = *uid](std::shared_ptr<Movie> movie) {
        NSNotificationCenter::defaultCenter()->postNotificationName_object_userInfo(
            kMovieName, std::move(movie), Value::dictionary({{kMovieUidKey, Value(asked)}}));
    });
}

void MovieManager::retrieve_forWebUrl(const std::shared_ptr<RetrieverInterface>& retriever, const std::string& webUrl) {
    setupObserver_withName(retriever, kMovieIdName);
    const auto transactions = TransactionManager::instance();
    transactions->startTransaction();
    transactions->retrieveMovieIdForWebUrl(webUrl);
    transactions->endTransactionWithCallback(callback());
}

void MovieManager::retrieved(const Value& content) {
    // An empty content carries no name: there is nothing to post.
    if (content.count() == 0) return;
    const std::string name = RetrievalContent::name(content);
    if (content.count() < 2) {
        retrievedAndAvailable_name(Value(), name);
        return;
    }
    // A numeric payload posts nothing at all, whereas a missing payload above still posts the bare
    // name.
    if (content.at(1).isNumber()) return;
    retrievedAndAvailable_name(content.at(1), name);
}
