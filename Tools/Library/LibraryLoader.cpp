/*
 * Lists a folder's candidates and reads them one by one on a worker thread, reporting through two
 * callbacks that run as main queue blocks. start launches run, which queues batches of entries and
 * then one closing report. The worker and the queued blocks hold the callbacks and the stop flag
 * jointly, so a block that runs after the loader is destroyed still finds valid state.
 */
#include "Library/LibraryLoader.h"

#include <chrono>

#include "Dispatch/Dispatch.h"
#include "System/ThreadStart.h"

LibraryLoader::LibraryLoader(std::string folder, std::string expandDirectory, Callbacks callbacks)
    : folder_(std::move(folder)), expandDirectory_(std::move(expandDirectory)), shared_(std::make_shared<Shared>()) {
    shared_->callbacks = std::move(callbacks);
}

LibraryLoader::~LibraryLoader() { stop(); }

void LibraryLoader::start() {
    // The thread stays joinable after run returns, until stop joins it, so a second start does
    // nothing.
    if (thread_.joinable()) return;
    const int failure = ThreadStart::joinable("library loader", thread_, [this] { run(); });
    if (failure == 0) return;
    // No thread to read on (a thread limit): the folder is reported as one that could not be read
    // now, as a passing failure, so that nothing of what the library holds is taken for gone.
    dispatch_async(dispatch_get_main_queue(), [shared = shared_, folder = folder_, reason = ThreadStart::failureMessage(failure)] {
        if (shared->stopped || !shared->callbacks.finished) return;
        shared->callbacks.finished({}, {{folder, reason, true}});
    });
}

void LibraryLoader::stop() {
    // Set before the join, so that run leaves at its next book instead of reading the whole folder
    // first.
    shared_->stopped = true;
    if (thread_.joinable()) thread_.join();
}

void LibraryLoader::run() {
    using Clock = std::chrono::steady_clock;
    const std::shared_ptr<Shared> shared = shared_;
    auto deliver = [shared](std::vector<LibraryStore::Entry> batch) {
        dispatch_async(dispatch_get_main_queue(), [shared, batch = std::move(batch)]() mutable {
            if (!shared->stopped && shared->callbacks.found) shared->callbacks.found(std::move(batch));
        });
    };
    std::string error;
    std::vector<LibraryScanner::Skipped> skipped;
    const auto names = LibraryScanner::candidates(folder_, &error);
    // Marked as passing, which also keeps the expanded copies below from being removed.
    if (!names) skipped.push_back({folder_, error, true});
    std::set<std::string> identifiers, copies;
    std::vector<LibraryStore::Entry> batch;
    auto since = Clock::now();
    for (const auto& name : names.value_or(std::vector<std::string>{})) {
        // Leaves without the cleanup below: copies is incomplete here, and books not yet reached
        // would lose theirs.
        if (shared->stopped) return;
        std::string reason, copy;
        bool passing = false;
        if (auto entry = LibraryScanner::read(folder_, name, expandDirectory_, &reason, &copy, &passing)) {
            identifiers.insert(entry->identifier);
            batch.push_back(std::move(*entry));
        } else {
            skipped.push_back({name, reason, passing});
        }
        // Recorded even when the read failed, since a skipped book may have an expanded copy too.
        if (!copy.empty()) copies.insert(copy);
        // Checked only after a read: a book done at 0.04 s, followed by one done at 0.15 s, goes
        // out with it.
        if (!batch.empty() && Clock::now() - since >= std::chrono::duration<double>(kBatchSeconds)) {
            deliver(std::move(batch));
            batch.clear();
            since = Clock::now();
        }
    }
    if (!batch.empty()) deliver(std::move(batch));
    // Every book was read or is no book: the expanded copies of books that are gone go too.
    if (!LibraryScanner::mayHaveMissedBooks(skipped)) LibraryScanner::removeExpandedCopiesExcept(expandDirectory_, copies);
    // Queued after the last batch, so finished runs once the found calls are over.
    dispatch_async(dispatch_get_main_queue(), [shared, identifiers = std::move(identifiers), skipped = std::move(skipped)]() mutable {
        if (!shared->stopped && shared->callbacks.finished) shared->callbacks.finished(std::move(identifiers), std::move(skipped));
    });
}
