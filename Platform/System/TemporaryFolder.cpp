#include "System/TemporaryFolder.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "Foundation/NSPathUtilities.h"

extern char** environ;

namespace {

std::string madeFolder(const std::string& parent, std::string_view prefix) {
    std::string pattern = parent;
    if (pattern.empty() || pattern.back() != '/') pattern += '/';
    pattern.append(prefix);
    pattern += "-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data())) throw std::system_error(errno, std::generic_category(), "cannot make " + pattern);
    return buffer.data();
}

std::string programName() {
    char name[64] = {};
    const int file = ::open("/proc/self/comm", O_RDONLY | O_CLOEXEC);
    ssize_t n = file >= 0 ? ::read(file, name, sizeof name - 1) : -1;
    if (file >= 0) ::close(file);
    while (n > 0 && (name[n - 1] == '\n' || name[n - 1] == '\0')) name[--n] = '\0';
    std::string text = n > 0 ? std::string(name, static_cast<size_t>(n)) : std::string("process");
    for (char& c : text)
        if (c == '/' || c == ' ') c = '-';
    return text;
}

// Starts the helper that removes `folder` once every copy of the returned descriptor is closed, that is
// when this process (and any child forked without exec) has ended. It is a shell started in a session of
// its own which leaves a background job and exits, so the job belongs to no process of ours: a
// time-out that kills this process and its children does not kill it. The job reads its standard input,
// a pipe on descriptor 3, to its end, then removes the folder. Spawning, not forking, so it is safe with threads
// running. -1 when it could not be started.
//
// The job keeps the folder as its working directory and removes the name only while the name still
// leads there: an exit has already removed the folder, and whatever has taken its name since (a folder
// of someone else's, a link to one) is not ours to change or remove. The folder being held, its inode
// cannot be given to another folder meanwhile.
int startRemover(const std::string& folder) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_adddup2(&actions, ends[0], 3);
    posix_spawn_file_actions_addclose(&actions, 0);
    posix_spawn_file_actions_addclose(&actions, 1);
    posix_spawn_file_actions_addclose(&actions, 2);
    // Only the pipe: the job would otherwise hold this process's descriptors that are not close-on-exec
    // (a socket, the write end of a pipe a parent reads to its end) until its removal is done.
    posix_spawn_file_actions_addclosefrom_np(&actions, 4);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    static const char kScript[] =
        "cd -P -- \"$0\" || exit 1; ( while read -r _; do :; done <&3; "
        "if [ \"$0\" -ef . ] && [ ! -h \"$0\" ]; then chmod -R u+rwx -- . 2>&-; cd / && rm -rf -- \"$0\"; fi ) 3<&3 & exit 0";
    std::string folderArgument = folder;
    char shell[] = "/bin/sh";
    char dashC[] = "-c";
    std::string script = kScript;
    char* arguments[] = {shell, dashC, script.data(), folderArgument.data(), nullptr};
    pid_t child = -1;
    const int spawned = ::posix_spawn(&child, shell, &actions, &attributes, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(ends[0]);
    if (spawned != 0) {
        ::close(ends[1]);
        return -1;
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ::close(ends[1]);
        return -1;
    }
    return ends[1];
}

// The process's folder once made, and the process that made it.
std::atomic<const std::string*> processFolder{nullptr};
pid_t processFolderOwner = 0;

}  // namespace

const std::string& TemporaryFolder::forProcess() {
    static const auto& folder = *new std::string([] {
        const std::string parent = NSTemporaryDirectory();
        std::string made;
        try {
            made = madeFolder(parent, programName());
        } catch (const std::system_error& failure) {
            // A TMPDIR that is not there or not writable: say so and use the machine's own.
            if (parent == "/tmp/") throw;
            std::fprintf(stderr, "warning: %s; temporary files go in /tmp\n", failure.what());
            made = madeFolder("/tmp", programName());
        }
        // An exit removes it at once (whoever looks next finds it gone); the helper, when the process
        // has ended otherwise, or when what still ran at the exit wrote into it again. The pipe's end
        // stays open, unseen, until the process ends. A child forked without exec runs the same exit
        // handlers when it calls exit(): the folder is its parent's, which goes on using it.
        static const pid_t owner = ::getpid();
        std::atexit([] {
            if (::getpid() == owner) remove(forProcess());
        });
        if (startRemover(made) < 0)
            std::fprintf(stderr, "warning: nothing will remove %s if this process ends abruptly\n", made.c_str());
        return made;
    }());
    static const bool published = [] {
        processFolderOwner = ::getpid();
        processFolder.store(&folder, std::memory_order_release);
        return true;
    }();
    (void)published;
    return folder;
}

void TemporaryFolder::removeForProcessNow() {
    const std::string* folder = processFolder.load(std::memory_order_acquire);
    if (folder != nullptr && ::getpid() == processFolderOwner) remove(*folder);
}

TemporaryFolder::TemporaryFolder(std::string_view prefix) : path_(madeFolder(forProcess(), prefix)) {}

TemporaryFolder::~TemporaryFolder() { remove(path_); }

std::string TemporaryFolder::pathFor(std::string_view relative) const {
    std::string joined = path_;
    joined += '/';
    joined.append(relative);
    return joined;
}

void TemporaryFolder::remove(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ignored;
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
    for (auto it = fs::recursive_directory_iterator(path, ignored); it != fs::recursive_directory_iterator();
         it.increment(ignored)) {
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(path, ignored);
}
