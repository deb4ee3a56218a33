#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

// The media files the host makes on their first request and keeps in its cache folder, so later runs
// (and other processes sharing the folder) reuse them. A file is made once: other requests for it wait
// for the making. It is written under a name of this process and thread, flushed to the disk, checked
// and only then renamed into place, so a reader here or in another process sees no file or a whole
// one; a kept file that fails the check all the same is made again. Safe from any thread.
class CachedMediaFiles {
public:
    // Writes the file at `part`; false and a message when it cannot.
    using Maker = std::function<bool(const std::string& part, std::string* error)>;
    // Whether a file's bytes are whole (a file cut short by a full disk or a crash is not).
    using Check = std::function<bool(const std::string& bytes)>;

    // The bytes of the file at `path`, made first when the folder has none, or has one that fails
    // `check` (then made again in its place); nullptr and a message when making or reading it fails
    // (the next request tries again).
    std::shared_ptr<const std::string> file(const std::string& path, const Maker& make, std::string* error,
                                            const Check& check = {});

    // The seconds an encoding may take before it is given up.
    static constexpr double kEncodeTimeoutSeconds = 300;

private:
    bool makeInPlace(const std::string& path, const Maker& make, const Check& check, std::string* error);

    std::mutex mutex_;
    std::condition_variable made_;
    std::map<std::string, bool> making_;
    std::map<std::string, std::shared_ptr<const std::string>> files_;
};
