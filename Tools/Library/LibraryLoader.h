#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Library/LibraryScanner.h"

// Reads a folder's books on a thread of its own and hands them to the main queue in small batches
// (LibraryScanner::read, one book at a time), so that a window shows at once and its shelves fill as
// the books are read, however many there are. Stopping (or destroying the loader) ends the thread
// after the book in hand; batches not yet delivered are then dropped.
class LibraryLoader {
public:
    struct Callbacks {
        // Books read since the last batch (main queue).
        std::function<void(std::vector<LibraryStore::Entry>)> found;
        // Once every candidate was read: the identifiers of all the books found and what was
        // skipped, with the reasons (main queue); the folder itself when it could not be listed.
        std::function<void(std::set<std::string> identifiers, std::vector<LibraryScanner::Skipped> skipped)> finished;
    };
    LibraryLoader(std::string folder, std::string expandDirectory, Callbacks callbacks);
    ~LibraryLoader();
    LibraryLoader(const LibraryLoader&) = delete;
    LibraryLoader& operator=(const LibraryLoader&) = delete;

    void start();
    void stop();
    // The longest a read book waits before its batch goes to the main queue.
    static constexpr double kBatchSeconds = 0.1;

private:
    void run();

    std::string folder_, expandDirectory_;
    // Shared with the blocks on the main queue, which do nothing once the loader is gone.
    struct Shared {
        Callbacks callbacks;
        std::atomic<bool> stopped{false};
    };
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};
