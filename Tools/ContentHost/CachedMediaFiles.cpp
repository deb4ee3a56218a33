#include "ContentHost/CachedMediaFiles.h"

#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string_view>
#include <thread>
#include <vector>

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

StaticFile::Opened CachedMediaFiles::file(const std::string& path, const Maker& make, const Check& check) {
    std::unique_lock lock(mutex_);
    made_.wait(lock, [&] { return !making_[path]; });
    if (auto it = files_.find(path); it != files_.end() && it->second) return {it->second, StaticFile::Refusal::None, {}};
    making_[path] = true;
    lock.unlock();

    StaticFile::Opened kept = StaticFile::open(path, kMaxFileBytes);
    if (!wanted(kept, check) && madeAgainWhenRefused(kept.refusal)) {
        // None kept, or one cut short or that is no file to send: made (again) and renamed over it.
        kept = makeInPlace(path, make, check);
    } else if (!kept.file) {
        kept.reason = "cannot open " + path + ": " + kept.reason;
    }
    if (!kept.file && kept.reason.empty()) kept.reason = "cannot read " + path;

    lock.lock();
    making_[path] = false;
    if (kept.file) files_[path] = kept.file;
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
    std::string error;
    // A file made before but not opened is taken up again, unless it has gone since.
    bool ok = !part.empty() && std::filesystem::exists(part, ec);
    if (!ok) {
        std::ostringstream partName;
        partName << path << kPart << ::getpid() << "-" << std::this_thread::get_id();
        part = partName.str();
        ok = make(part, &error);
    }
    // Opened once: the descriptor still reads the same file once it has taken its name.
    StaticFile::Opened made;
    if (ok) {
        made = StaticFile::open(part, kMaxFileBytes);
        if (made.refusal == StaticFile::Refusal::Busy) {
            // Short of descriptors or memory for a moment: nothing says the file is not whole. It is
            // kept for the next request, which checks it then.
            std::lock_guard lock(mutex_);
            unopened_[path] = part;
            return {nullptr, StaticFile::Refusal::Busy, "cannot open the file made for " + path + " now: " + made.reason};
        }
        // On the disk before it takes its name: a crash then leaves no file cut short under it.
        if (made.file) made.file->sync();
        // Nothing cut short ever takes the name.
        ok = wanted(made, check);
        if (!ok) error = "the file made is incomplete: " + path;
    }
    if (ok) {
        std::filesystem::rename(part, path, ec);
        ok = !ec;
        if (ec) error = "cannot keep " + path + ": " + ec.message();
    }
    if (ok) return made;
    std::filesystem::remove(part, ec);
    return {nullptr, StaticFile::Refusal::Unreadable, error};
}
