/*
 * Gathers retrieval commands under a lock and passes them on as one batch. startTransaction()
 * records the calling thread as owner, the request methods each build a command and give it to
 * addCommand(), and endTransactionWithCallback() takes the whole list to DataRetrieverExecutive.
 * The mutex guards the open flag, the owner and the list together, and the condition variable
 * wakes threads waiting for their turn.
 */
#include "TransactionManager.h"

#include "CitySearchCommand.h"
#include "DataRetrieverExecutive.h"
#include "MovieCommand.h"
#include "MovieIdCommand.h"
#include "TheatersSearchCommand.h"
#include "ThumbnailArchiveCommand.h"
#include "ThumbnailsCalendarCommand.h"
#include "ThumbnailsExclusiveCommand.h"
#include "ThumbnailsFeaturedCommand.h"
#include "ThumbnailsGenreCommand.h"
#include "ThumbnailsJustAddedCommand.h"
#include "ThumbnailsMostPopularCommand.h"
#include "ThumbnailsSearchCommand.h"
#include "ThumbnailsStudioCommand.h"

std::shared_ptr<TransactionManager> TransactionManager::instance() {
    // The pointer is allocated and never freed, so no destructor runs at exit while worker threads
    // may still use the manager. Initialisation of a local static is thread-safe.
    static const auto* shared = new std::shared_ptr<TransactionManager>(std::make_shared<TransactionManager>());
    return *shared;
}

bool TransactionManager::startTransaction() {
    std::unique_lock lock(mutex_);
    const auto self = std::this_thread::get_id();
    // Tested before the wait, since a thread waiting for its own transaction to close would wait
    // forever. Nesting isn't counted: the first successful end closes the transaction for the
    // outer caller too.
    if (isInTransaction_ && owner_ == self) return false;
    // The condition is checked again after each wake-up, because another waiting thread may have
    // opened its transaction first.
    closed_.wait(lock, [this] { return !isInTransaction_; });
    isInTransaction_ = true;
    owner_ = self;
    return true;
}

bool TransactionManager::endTransactionWithCallback(RetrievalCallback callback) {
    Commands commands;
    {
        std::lock_guard lock(mutex_);
        if (!isInTransaction_ || owner_ != std::this_thread::get_id()) return false;
        // The swap leaves the shared list empty for the next transaction, under the same lock that
        // closes this one.
        commands.swap(commandsQueue_);
        isInTransaction_ = false;
        owner_ = {};
    }
    // The mutex is already released here, so woken threads can take it at once and the executive
    // starts without it held. An empty transaction is handed over as well, with its callback.
    closed_.notify_all();
    DataRetrieverExecutive::instance()->startQueue_withCallback(std::move(commands), std::move(callback));
    return true;
}

bool TransactionManager::isInTransaction() const {
    std::lock_guard lock(mutex_);
    return isInTransaction_;
}

TransactionManager::Commands TransactionManager::commandsQueue() const {
    std::lock_guard lock(mutex_);
    return commandsQueue_;
}

bool TransactionManager::addCommand(std::shared_ptr<TransactionCommand> command) {
    std::lock_guard lock(mutex_);
    // An open transaction isn't enough: a command from a thread other than the owner would end up
    // in someone else's batch.
    if (!isInTransaction_ || owner_ != std::this_thread::get_id()) return false;
    commandsQueue_.push_back(std::move(command));
    return true;
}

// The pattern of all the requests: the command gets its parameters before it is added, as they may
// only be read once it runs. The result of addCommand() is not passed on, so outside the thread's
// own transaction the command is simply dropped.
void TransactionManager::retrieveMovie(std::optional<std::string> uid) {
    auto command = std::make_shared<MovieCommand>();
    command->setUid(std::move(uid));
    addCommand(std::move(command));
}

void TransactionManager::retrieveLocations(std::string text) {
    auto command = std::make_shared<CitySearchCommand>();
    command->setSearchText(std::move(text));
    addCommand(std::move(command));
}

void TransactionManager::retrieveMovieIdForWebUrl(std::string webUrl) {
    auto command = std::make_shared<MovieIdCommand>();
    command->setWebUrl(std::move(webUrl));
    addCommand(std::move(command));
}

void TransactionManager::retrieveArchivedThumbnails(std::string archiveType) {
    auto command = std::make_shared<ThumbnailArchiveCommand>();
    command->setArchiveType(std::move(archiveType));
    addCommand(std::move(command));
}

void TransactionManager::retrieveExclusiveThumbnails() { addCommand(std::make_shared<ThumbnailsExclusiveCommand>()); }

void TransactionManager::retrieveFeaturedThumbnails() { addCommand(std::make_shared<ThumbnailsFeaturedCommand>()); }

void TransactionManager::retrieveGenreThumbnails(std::string genre) {
    auto command = std::make_shared<ThumbnailsGenreCommand>();
    command->setGenre(std::move(genre));
    addCommand(std::move(command));
}

void TransactionManager::retrieveJustAddedThumbnails() { addCommand(std::make_shared<ThumbnailsJustAddedCommand>()); }

void TransactionManager::retrieveMostPopularThumbnails() {
    addCommand(std::make_shared<ThumbnailsMostPopularCommand>());
}

void TransactionManager::retrieveSearchThumbnails(std::optional<std::string> term) {
    auto command = std::make_shared<ThumbnailsSearchCommand>();
    command->setSearchTerm(std::move(term));
    addCommand(std::move(command));
}

void TransactionManager::retrieveStudioThumbnails(std::string studio) {
    auto command = std::make_shared<ThumbnailsStudioCommand>();
    command->setStudio(std::move(studio));
    addCommand(std::move(command));
}

// Both dates go to a single command, so one range makes one entry in the batch, however long it
// is.
void TransactionManager::retrieveCalendarThumbnailsForDate_toDate(NSDate start, NSDate end) {
    auto command = std::make_shared<ThumbnailsCalendarCommand>();
    command->setStartDate(start);
    command->setEndDate(end);
    addCommand(std::move(command));
}

void TransactionManager::retrieveSearchTheaters(std::string parameters) {
    auto command = std::make_shared<TheatersSearchCommand>();
    command->setSearchParams(std::move(parameters));
    addCommand(std::move(command));
}
