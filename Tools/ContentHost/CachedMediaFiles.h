#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "LocalHTTP/StaticFile.h"

// The media files the host makes on their first request and keeps in its cache folder, so later runs
// (and other processes sharing the folder) reuse them. A file is made once: other requests for it wait
// for the making, at most kWaitersAtOnce of them (each holds one of the host's workers until the
// making ends): a request beyond those is Busy at once, and those that waited for a making that failed
// are answered as it was. It is written under a name of this process and thread ("NAME.part-PID-TID"), flushed
// to the disk, checked and only then renamed into place, so a reader here or in another process sees no
// file or a whole one; the part files of processes that have ended are removed before another is made
// beside them. A kept file is opened as a StaticFile (a regular file of at most kMaxFileBytes, sent in
// pieces, never read whole); one that is refused (a pipe, a device, a huge or sparse file, a folder's
// name) or fails the check is made again in its place.
//
// A call that fails for a passing reason (StaticFile::isPassingFailure: no descriptor left, no memory,
// an I/O error, a full disk) at any step says nothing of the file: the answer is Busy (the host asks
// the client to come back), and what was made is kept. A kept file whose opening or check could not
// be done is left as it is; a file just made that could not be opened again, flushed, checked or
// renamed stays under its part name, and the next request opens, checks and keeps it rather than make
// it anew; a maker that meets such a failure answers Busy and keeps what it made itself. Safe from any
// thread.
class CachedMediaFiles {
public:
    // What a maker did: wrote the whole file, failed (the message says why), or met a passing failure
    // (Busy: nothing is wrong with what it makes, the next request makes it).
    enum class Making { Made, Failed, Busy };
    // Writes the file at `part`.
    using Maker = std::function<Making(const std::string& part, std::string* error)>;
    // Whether a file is whole (a file cut short by a full disk or a crash is not). It reads through the
    // file, whose readFailure() then tells a read that failed from a file cut short.
    using Check = std::function<bool(const StaticFile& file)>;

    // The file at `path`, made first when the folder has none or one that is refused or fails `check`;
    // when none can be had, no file and the refusal (Busy for a passing failure) and the reason, with
    // the paths, for the host's log (the next request tries again).
    StaticFile::Opened file(const std::string& path, const Maker& make, const Check& check = {});

    // Made when `made`; else Busy when the making was given up (`givenUp`: the host is stopping, and
    // nothing is wrong with what it makes), else, from errno, Busy for a passing failure and Failed for
    // any other (a maker whose work answers false and errno, as an encoding does, so answers what it
    // did). Busy is what the requests that waited for the making are answered too: come back.
    static Making making(bool made, bool givenUp = false);

    // Lets go of the file kept at `path` and removes it from the folder: for a file needed only until
    // another was made from it. True when none is left; false and errno when it could not be removed.
    bool remove(const std::string& path);

    // The largest file kept: the host's clips and media are a few megabytes.
    static constexpr uint64_t kMaxFileBytes = uint64_t{256} << 20;
    // The seconds an encoding may take before it is given up.
    static constexpr double kEncodeTimeoutSeconds = 300;
    // The requests that may wait at once for files being made; many more than a few users start at once
    // on a file not yet made, and few enough that the host's other requests keep their workers.
    static constexpr size_t kWaitersAtOnce = 8;

    // The requests waiting now for files being made.
    size_t waiting() {
        std::lock_guard lock(mutex_);
        return waiting_;
    }

    // Removes the part files in `directory` whose process has ended; answers how many.
    static size_t removeAbandonedParts(const std::string& directory);

private:
    // The file made (or the one made before and not yet opened) and renamed into place, opened; no file,
    // the refusal (Busy for a passing failure) and the reason when that fails.
    StaticFile::Opened makeInPlace(const std::string& path, const Maker& make, const Check& check);

    std::mutex mutex_;
    std::condition_variable made_;
    std::map<std::string, bool> making_;
    size_t waiting_ = 0;
    // How each file's last making ended, for the requests that waited for it.
    struct Ended {
        uint64_t makings = 0;
        bool made = false;  // else how it failed:
        StaticFile::Refusal refusal = StaticFile::Refusal::None;
        std::string reason;
    };
    std::map<std::string, Ended> ended_;
    std::map<std::string, std::shared_ptr<StaticFile>> files_;
    // Files made that could not be opened again, flushed, checked or renamed for a passing failure:
    // their part files, by path.
    std::map<std::string, std::string> unopened_;
};
