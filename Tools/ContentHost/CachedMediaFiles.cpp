#include "ContentHost/CachedMediaFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

// The whole file at `path` when it can be read and is not empty, else nullptr.
std::shared_ptr<const std::string> cachedFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return nullptr;
    std::ostringstream body;
    body << in.rdbuf();
    if (body.str().empty()) return nullptr;
    return std::make_shared<const std::string>(std::move(body).str());
}

}  // namespace

std::shared_ptr<const std::string> CachedMediaFiles::file(const std::string& path, const Maker& make, std::string* error,
                                                          const Check& check) {
    std::unique_lock lock(mutex_);
    made_.wait(lock, [&] { return !making_[path]; });
    if (auto it = files_.find(path); it != files_.end() && it->second) return it->second;
    making_[path] = true;
    lock.unlock();

    std::string failure;
    std::error_code ec;
    auto whole = [&](const std::shared_ptr<const std::string>& b) { return b && (!check || check(*b)); };
    std::shared_ptr<const std::string> bytes;
    if (std::filesystem::is_regular_file(path, ec)) bytes = cachedFileBytes(path);
    if (!whole(bytes)) {
        // None kept, or one cut short: made (again) and renamed over it.
        bytes = nullptr;
        if (makeInPlace(path, make, check, &failure)) bytes = cachedFileBytes(path);
    }
    if (!bytes && failure.empty()) failure = "cannot read " + path;

    lock.lock();
    making_[path] = false;
    files_[path] = bytes;
    made_.notify_all();
    if (!bytes && error) *error = failure;
    return bytes;
}

bool CachedMediaFiles::makeInPlace(const std::string& path, const Maker& make, const Check& check, std::string* error) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    std::ostringstream partName;
    partName << path << ".part-" << ::getpid() << "-" << std::this_thread::get_id();
    const std::string part = partName.str();
    bool ok = make(part, error);
    if (ok) {
        // On the disk before it takes its name: a crash then leaves no file cut short under it.
        const int fd = ::open(part.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
        // Nothing cut short ever takes the name.
        if (check) {
            const auto made = cachedFileBytes(part);
            ok = made && check(*made);
            if (!ok && error) *error = "the file made is incomplete: " + path;
        }
    }
    if (ok) {
        std::filesystem::rename(part, path, ec);
        ok = !ec;
        if (ec && error) *error = "cannot keep " + path + ": " + ec.message();
    }
    if (!ok) std::filesystem::remove(part, ec);
    return ok;
}
