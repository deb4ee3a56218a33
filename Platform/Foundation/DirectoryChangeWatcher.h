#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// Watches one folder (inotify) and calls the handler, on a thread of its own, with the names of the
// entries that were written and closed, moved in or out, created or deleted since the last call (each
// name once per call, in the order first seen; an empty name when the system lost events, so anything
// may have changed). The folder must exist when the watch starts; nothing
// is reported once it is deleted. Once the process has begun to end (ProcessShutdown) no handler
// starts, and the end waits for a handler under way. The cloud key-value store uses it until the framework's own file
// watcher can take its place.
class DirectoryChangeWatcher {
public:
    using Handler = std::function<void(const std::vector<std::string>& names)>;

    // Starts watching at once; isWatching() is false when the folder cannot be watched.
    DirectoryChangeWatcher(std::string directory, Handler handler);
    // Stops the thread and waits for a handler call under way, except from the handler itself,
    // which returns first and lets the thread end on its own.
    ~DirectoryChangeWatcher();
    DirectoryChangeWatcher(const DirectoryChangeWatcher&) = delete;
    DirectoryChangeWatcher& operator=(const DirectoryChangeWatcher&) = delete;

    const std::string& directory() const { return directory_; }
    bool isWatching() const { return thread_.joinable(); }

private:
    struct Descriptors;
    static void run(std::shared_ptr<Descriptors> descriptors, Handler handler);

    std::string directory_;
    std::shared_ptr<Descriptors> descriptors_;
    std::thread thread_;
};
