#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "ContentHost/StaticFile.h"

// The media files the host makes on their first request and keeps in its cache folder, so later runs
// (and other processes sharing the folder) reuse them. A file is made once: other requests for it wait
// for the making. It is written under a name of this process and thread ("NAME.part-PID-TID"), flushed
// to the disk, checked and only then renamed into place, so a reader here or in another process sees no
// file or a whole one; the part files of processes that have ended are removed before another is made
// beside them. A kept file is opened as a StaticFile (a regular file of at most kMaxFileBytes, sent in
// pieces, never read whole); one that is refused (a pipe, a device, a huge or sparse file, a folder's
// name) or fails the check is made again in its place. One that cannot be opened for a passing reason
// (no descriptor left) is left as it is; so is a file just made that cannot be opened again for such a
// reason: it stays under its part name, and the next request for it opens, checks and keeps it rather
// than make it anew. Safe from any thread.
class CachedMediaFiles {
public:
    // Writes the file at `part`; false and a message when it cannot.
    using Maker = std::function<bool(const std::string& part, std::string* error)>;
    // Whether a file is whole (a file cut short by a full disk or a crash is not).
    using Check = std::function<bool(const StaticFile& file)>;

    // The file at `path`, made first when the folder has none or one that is refused or fails `check`;
    // when none can be had, no file and the refusal (Busy for a passing shortage) and the reason (the
    // next request tries again).
    StaticFile::Opened file(const std::string& path, const Maker& make, const Check& check = {});

    // The largest file kept: the host's clips and media are a few megabytes.
    static constexpr uint64_t kMaxFileBytes = uint64_t{256} << 20;
    // The seconds an encoding may take before it is given up.
    static constexpr double kEncodeTimeoutSeconds = 300;

    // Removes the part files in `directory` whose process has ended; answers how many.
    static size_t removeAbandonedParts(const std::string& directory);

private:
    // The file made (or the one made before and not yet opened) and renamed into place, opened; no file,
    // the refusal (Busy for a passing shortage) and the reason when that fails.
    StaticFile::Opened makeInPlace(const std::string& path, const Maker& make, const Check& check);

    std::mutex mutex_;
    std::condition_variable made_;
    std::map<std::string, bool> making_;
    std::map<std::string, std::shared_ptr<StaticFile>> files_;
    // Files made whole that could not be opened again for a passing shortage: their part files, by path.
    std::map<std::string, std::string> unopened_;
};
