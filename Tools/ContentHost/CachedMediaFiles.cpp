#include "ContentHost/CachedMediaFiles.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

std::shared_ptr<const std::string> CachedMediaFiles::file(const std::string& path, const Maker& make, std::string* error) {
    std::unique_lock lock(mutex_);
    made_.wait(lock, [&] { return !making_[path]; });
    if (auto it = files_.find(path); it != files_.end() && it->second) return it->second;
    making_[path] = true;
    lock.unlock();

    std::string failure;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) makeInPlace(path, make, &failure);
    std::shared_ptr<const std::string> bytes;
    if (std::ifstream in(path, std::ios::binary); in) {
        std::ostringstream body;
        body << in.rdbuf();
        if (!body.str().empty()) bytes = std::make_shared<const std::string>(body.str());
    }
    if (!bytes && failure.empty()) failure = "cannot read " + path;

    lock.lock();
    making_[path] = false;
    files_[path] = bytes;
    made_.notify_all();
    if (!bytes && error) *error = failure;
    return bytes;
}

bool CachedMediaFiles::makeInPlace(const std::string& path, const Maker& make, std::string* error) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    std::ostringstream partName;
    partName << path << ".part-" << ::getpid() << "-" << std::this_thread::get_id();
    const std::string part = partName.str();
    bool ok = make(part, error);
    if (ok) {
        std::filesystem::rename(part, path, ec);
        ok = !ec;
        if (ec && error) *error = "cannot keep " + path + ": " + ec.message();
    }
    if (!ok) std::filesystem::remove(part, ec);
    return ok;
}
