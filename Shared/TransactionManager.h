#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Foundation/NSDate.h"
#include "Foundation/NSObject.h"
#include "TransactionCommand.h"

// Collects the commands of one retrieval request and hands them to the executive. A manager opens a
// transaction, adds one command per list it wants, and closes it with its callback, all within one
// call.
//
// A transaction belongs to the thread that opened it: the request operations add to it only from
// that thread (from any other they do nothing, as outside a transaction), and a thread that opens a
// transaction while another thread's is open waits until that one is closed. So the screens on the
// main thread and background work on a global queue never mix their commands.
class TransactionManager : public NSObject {
public:
    using Commands = std::vector<std::shared_ptr<TransactionCommand>>;

    // The one manager, made on first use from whichever thread, never destroyed.
    static std::shared_ptr<TransactionManager> instance();
    static std::shared_ptr<TransactionManager> GetInstance() { return instance(); }

    // False when the calling thread has a transaction open already (its later commands join it).
    bool startTransaction();
    // False when the calling thread has no transaction open; otherwise hands the commands and the
    // callback to DataRetrieverExecutive and closes the transaction.
    bool endTransactionWithCallback(RetrievalCallback callback);

    // Whether a transaction is open (on any thread).
    bool isInTransaction() const;
    // The commands collected so far (a copy).
    Commands commandsQueue() const;

    // --- Requests: each adds one command to the calling thread's open transaction ---
    void retrieveMovie(std::optional<std::string> uid);
    void retrieveLocations(std::string text);
    void retrieveMovieIdForWebUrl(std::string webUrl);
    void retrieveArchivedThumbnails(std::string archiveType);
    void retrieveExclusiveThumbnails();
    void retrieveFeaturedThumbnails();
    void retrieveGenreThumbnails(std::string genre);
    void retrieveJustAddedThumbnails();
    void retrieveMostPopularThumbnails();
    void retrieveSearchThumbnails(std::optional<std::string> term);
    void retrieveStudioThumbnails(std::string studio);
    void retrieveCalendarThumbnailsForDate_toDate(NSDate start, NSDate end);
    void retrieveSearchTheaters(std::string parameters);

    // Adds a command to the calling thread's open transaction; false (nothing added) outside one.
    bool addCommand(std::shared_ptr<TransactionCommand> command);

private:
    mutable std::mutex mutex_;
    std::condition_variable closed_;
    bool isInTransaction_ = false;
    std::thread::id owner_;
    Commands commandsQueue_;
};
