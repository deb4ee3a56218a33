#include "HostileFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <stdexcept>
#include <thread>

std::vector<HostileFile> allHostileFiles() {
    return {HostileFile::Pipe, HostileFile::LinkToZero, HostileFile::Sparse, HostileFile::Folder};
}

const char* nameOf(HostileFile kind) {
    switch (kind) {
        case HostileFile::Pipe: return "a pipe";
        case HostileFile::LinkToZero: return "a link to /dev/zero";
        case HostileFile::Sparse: return "a sparse file over the limit";
        case HostileFile::Folder: return "a folder";
    }
    return "?";
}

void placeHostileFile(HostileFile kind, const std::string& path, uint64_t sparseLength) {
    std::filesystem::remove_all(path);
    bool made = false;
    switch (kind) {
        case HostileFile::Pipe: made = ::mkfifo(path.c_str(), 0600) == 0; break;
        case HostileFile::LinkToZero: made = ::symlink("/dev/zero", path.c_str()) == 0; break;
        case HostileFile::Sparse: {
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            made = fd >= 0 && ::ftruncate(fd, static_cast<off_t>(sparseLength)) == 0;
            if (fd >= 0) ::close(fd);
            break;
        }
        case HostileFile::Folder: made = ::mkdir(path.c_str(), 0700) == 0; break;
    }
    if (!made) throw std::runtime_error(std::string("cannot put ") + nameOf(kind) + " at " + path);
}

bool endsWithoutWaiting(const std::string& path, const std::function<void()>& body, std::chrono::seconds timeout) {
    std::packaged_task<void()> task(body);
    auto done = task.get_future();
    std::thread thread(std::move(task));
    const bool ended = done.wait_for(timeout) == std::future_status::ready;
    // Something waiting on a pipe's other end: be a reader that keeps what it is sent, and a writer
    // with nothing to say.
    const int reader = ended ? -1 : ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    while (done.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
        const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) ::close(writer);
        char drained[4096];
        while (reader >= 0 && ::read(reader, drained, sizeof drained) > 0) {
        }
    }
    thread.join();
    if (reader >= 0) ::close(reader);
    done.get();  // what the body threw
    return ended;
}
