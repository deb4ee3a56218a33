#include "ContentHost/CachedMediaFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string_view>
#include <thread>
#include <vector>

#include "System/FileCalls.h"
#include "System/ProcessLiveness.h"

namespace {

constexpr std::string_view kPart = ".part-";

// The process named by a part file's name ("NAME.part-PID-TID"); 0 when the name is no such one.
pid_t partOwner(const std::string& name) {
    const size_t at = name.rfind(kPart);
    if (at == std::string::npos || at == 0) return 0;
    const std::string_view rest = std::string_view(name).substr(at + kPart.size());
    const size_t dash = rest.find('-');
    if (dash == std::string_view::npos || dash == 0 || dash > 9 || dash + 1 == rest.size()) return 0;
    const std::string_view pid = rest.substr(0, dash), thread = rest.substr(dash + 1);
    if (pid.find_first_not_of("0123456789") != std::string_view::npos ||
        thread.find_first_not_of("0123456789") != std::string_view::npos)
        return 0;
    return static_cast<pid_t>(std::stol(std::string(pid)));
}

bool wanted(const StaticFile::Opened& opened, const CachedMediaFiles::Check& check) {
    return opened.file && (!check || check(*opened.file));
}

// Whether a file judged not whole was only not read whole, for a passing reason: nothing is known of it.
bool unreadForNow(const StaticFile::Opened& opened) {
    return opened.file && StaticFile::isPassingFailure(opened.file->readFailure());
}

std::string describedFailure(int error) { return std::strerror(error); }

// A kept file that is absent, or that no reader should take, is made again in its place; one that could
// not be opened for a passing reason, or for want of permission, is left alone.
bool madeAgainWhenRefused(StaticFile::Refusal refusal) {
    return refusal == StaticFile::Refusal::None || refusal == StaticFile::Refusal::Missing ||
           refusal == StaticFile::Refusal::NotRegular || refusal == StaticFile::Refusal::TooLarge;
}

}  // namespace

size_t CachedMediaFiles::removeAbandonedParts(const std::string& directory) {
    // Only files this host wrote: anything else of that name is left alone. The folder is shared by the
    // programs that embed the host: any live process may be making one.
    return ProcessLiveness::removeAbandoned(directory, std::filesystem::file_type::regular,
                                            ProcessLiveness::Program::AnyProgram, partOwner);
}

CachedMediaFiles::Making CachedMediaFiles::making(bool made, bool givenUp) {
    if (made) return Making::Made;
    if (givenUp) return Making::Busy;
    return StaticFile::isPassingFailure(errno) ? Making::Busy : Making::Failed;
}

bool CachedMediaFiles::remove(const std::string& path) {
    {
        std::unique_lock lock(mutex_);
        made_.wait(lock, [&] { return !making_[path]; });
        // Its descriptor goes with it: an open file keeps its space on the disk.
        files_.erase(path);
    }
    return FileCalls::unlink(path) == 0 || FileCalls::isAbsence(errno);
}

StaticFile::Opened CachedMediaFiles::file(const std::string& path, const Maker& make, const Check& check) {
    std::unique_lock lock(mutex_);
    if (making_[path]) {
        if (waiting_ >= kWaitersAtOnce)
            return {nullptr, StaticFile::Refusal::Busy, path + " is being made for other requests that wait for it"};
        ++waiting_;
        const uint64_t before = ended_[path].makings;
        made_.wait(lock, [&] { return !making_[path]; });
        --waiting_;
        // The making waited for failed: that is this request's answer too. Made again by each request
        // that waited, in turn, a making that cannot succeed would hold the last of them for as many
        // encoder deadlines.
        if (const Ended& ended = ended_[path]; ended.makings != before && !ended.made)
            return {nullptr, ended.refusal, ended.reason};
    }
    if (auto it = files_.find(path); it != files_.end() && it->second) return {it->second, StaticFile::Refusal::None, {}};
    making_[path] = true;
    lock.unlock();

    StaticFile::Opened kept = StaticFile::open(path, kMaxFileBytes);
    const bool whole = wanted(kept, check);
    if (!whole && unreadForNow(kept)) {
        // Its check could not read it: it may well be whole, and is left as it is.
        kept = {nullptr, StaticFile::Refusal::Busy,
                "cannot check " + path + " now: " + describedFailure(kept.file->readFailure())};
    } else if (!whole && madeAgainWhenRefused(kept.refusal)) {
        // None kept, or one cut short or that is no file to send: made (again) and renamed over it.
        kept = makeInPlace(path, make, check);
    } else if (!kept.file) {
        kept.reason = "cannot open " + path + ": " + kept.reason;
    }
    if (!kept.file && kept.reason.empty()) kept.reason = "cannot read " + path;

    lock.lock();
    making_[path] = false;
    if (kept.file) files_[path] = kept.file;
    Ended& ended = ended_[path];
    ++ended.makings;
    ended.made = kept.file != nullptr;
    ended.refusal = kept.refusal;
    ended.reason = kept.reason;
    made_.notify_all();
    return kept;
}

StaticFile::Opened CachedMediaFiles::makeInPlace(const std::string& path, const Maker& make, const Check& check) {
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    std::filesystem::create_directories(folder, ec);
    // What killed processes left goes before another part joins it.
    removeAbandonedParts(folder.string());
    std::string part;
    {
        std::lock_guard lock(mutex_);
        if (auto it = unopened_.find(path); it != unopened_.end()) {
            part = std::move(it->second);
            unopened_.erase(it);
        }
    }
    // The file made stays under its part name for the next request, which takes it up from where this
    // one stopped.
    auto keptForLater = [&](const std::string& why) -> StaticFile::Opened {
        std::lock_guard lock(mutex_);
        unopened_[path] = part;
        return {nullptr, StaticFile::Refusal::Busy, why};
    };
    std::string error;
    // A file made before but not yet kept is taken up again, unless it has gone since.
    bool ok = false;
    if (!part.empty()) {
        struct stat info {};
        ok = FileCalls::stat(part, &info) == 0;
        if (!ok && StaticFile::isPassingFailure(errno))
            return keptForLater("cannot look at the file made for " + path + " now: " + describedFailure(errno));
    }
    if (!ok) {
        std::ostringstream partName;
        partName << path << kPart << ::getpid() << "-" << std::this_thread::get_id();
        part = partName.str();
        const Making making = make(part, &error);
        if (making == Making::Busy) {
            // What the maker wrote of this part is unfinished; what it made before, it keeps itself.
            FileCalls::unlink(part);
            return {nullptr, StaticFile::Refusal::Busy, "cannot make " + path + " now: " + error};
        }
        ok = making == Making::Made;
    }
    // Opened once: the descriptor still reads the same file once it has taken its name.
    StaticFile::Opened made;
    if (ok) {
        made = StaticFile::open(part, kMaxFileBytes);
        // Nothing says the file is not whole: it is kept for the next request, which checks it then.
        if (made.refusal == StaticFile::Refusal::Busy)
            return keptForLater("cannot open the file made for " + path + " now: " + made.reason);
        // On the disk before it takes its name: a crash then leaves no file cut short under it.
        if (made.file && !made.file->sync() && StaticFile::isPassingFailure(errno))
            return keptForLater("cannot flush the file made for " + path + " now: " + describedFailure(errno));
        // Nothing cut short ever takes the name.
        ok = wanted(made, check);
        if (!ok && unreadForNow(made))
            return keptForLater("cannot check the file made for " + path + " now: " +
                                describedFailure(made.file->readFailure()));
        if (!ok) error = "the file made is incomplete: " + path;
    }
    if (ok) {
        if (FileCalls::rename(part, path) == 0) return made;
        const int failure = errno;
        if (StaticFile::isPassingFailure(failure))
            return keptForLater("cannot keep " + path + " now: " + describedFailure(failure));
        error = "cannot keep " + path + ": " + describedFailure(failure);
    }
    FileCalls::unlink(part);
    return {nullptr, StaticFile::Refusal::Unreadable, error};
}
