#include "System/ProcessLiveness.h"

#include "System/FileCalls.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The program file a process runs, empty when it cannot be read. A program file replaced while it
// runs (a rebuild) reads "PATH (deleted)": the same program, so the mark is dropped.
std::string programFile(const std::string& process) {
    std::error_code ec;
    std::string path = std::filesystem::read_symlink("/proc/" + process + "/exe", ec).string();
    if (ec) return {};
    constexpr std::string_view kDeleted = " (deleted)";
    if (path.size() > kDeleted.size() && std::string_view(path).substr(path.size() - kDeleted.size()) == kDeleted)
        path.resize(path.size() - kDeleted.size());
    return path;
}

}  // namespace

namespace ProcessLiveness {

bool mayStillBeAtWork(pid_t pid, Program program) {
    if (pid == ::getpid()) return true;
    if (::kill(pid, 0) != 0 && errno == ESRCH) return false;
    if (program == Program::AnyProgram) return true;
    const std::string mine = programFile("self"), theirs = programFile(std::to_string(pid));
    if (mine.empty() || theirs.empty()) return true;
    return mine == theirs;
}

size_t removeAbandoned(const std::string& directory, std::filesystem::file_type type, Program program,
                       const std::function<pid_t(const std::string& name)>& ownerOf) {
    namespace fs = std::filesystem;
    std::error_code ec;
    std::vector<fs::path> abandoned;
    // A folder that cannot be listed keeps what it holds: it goes at a later look.
    for (const auto& name : FileCalls::list(directory).value_or(std::vector<std::string>{})) {
        const pid_t owner = ownerOf(name);
        if (owner <= 0) continue;
        const fs::path path = fs::path(directory) / name;
        std::error_code typeError;
        if (fs::symlink_status(path, typeError).type() != type) continue;
        if (!mayStillBeAtWork(owner, program)) abandoned.push_back(path);
    }
    size_t removed = 0;
    for (const auto& path : abandoned) {
        // remove_all deletes links inside a folder, never what they lead to.
        fs::remove_all(path, ec);
        if (!ec) ++removed;
    }
    return removed;
}

}  // namespace ProcessLiveness
