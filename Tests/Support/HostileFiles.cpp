#include "HostileFiles.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "Foundation/NSPathUtilities.h"

namespace {

// A pipe that a thread keeps full of zeros until it is stopped or has given kEndlessHostileFileBound
// bytes; then it lets its end go, and whoever reads the pipe meets its end.
class EndlessFeed {
public:
    EndlessFeed(const std::string& pipePath, std::string shownAs) : shownAs_(std::move(shownAs)) {
        // Open for reading and writing: neither this open nor a reader's waits for the other side.
        pipe_ = ::open(pipePath.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        stop_ = ::eventfd(0, EFD_CLOEXEC);
        if (pipe_ < 0 || stop_ < 0) {
            if (pipe_ >= 0) ::close(pipe_);
            if (stop_ >= 0) ::close(stop_);
            throw std::runtime_error("cannot feed the pipe " + pipePath);
        }
        thread_ = std::thread([this] { feed(); });
    }
    ~EndlessFeed() {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t ignored = ::write(stop_, &one, sizeof one);
        thread_.join();
        ::close(stop_);
    }
    EndlessFeed(const EndlessFeed&) = delete;
    EndlessFeed& operator=(const EndlessFeed&) = delete;

private:
    void feed() {
        static const char zeros[64 << 10] = {};
        uint64_t given = 0;
        pollfd waits[2] = {{pipe_, POLLOUT, 0}, {stop_, POLLIN, 0}};
        while (given < kEndlessHostileFileBound) {
            if (::poll(waits, 2, -1) < 0 && errno != EINTR) break;
            if (waits[1].revents != 0) break;
            if ((waits[0].revents & POLLOUT) == 0) continue;
            const ssize_t n = ::write(pipe_, zeros, static_cast<size_t>(std::min<uint64_t>(sizeof zeros, kEndlessHostileFileBound - given)));
            if (n > 0) given += static_cast<uint64_t>(n);
            else if (n < 0 && errno != EAGAIN && errno != EINTR) break;
        }
        ::close(pipe_);
        // What the pipe holds (at most its capacity) is all that was not read.
        if (given >= kEndlessHostileFileBound)
            ADD_FAILURE() << "a reader read more than " << ((kEndlessHostileFileBound >> 20) - 1) << " MB from the endless file at "
                          << shownAs_ << ", which it should have refused";
    }

    std::string shownAs_;
    int pipe_ = -1;
    int stop_ = -1;
    std::thread thread_;
};

// The pipes behind the links, in a folder of this process's own (none in the test's folder, where a
// program under test might list it), each fed while its link may still be read.
struct EndlessFiles {
    std::mutex mutex;
    const pid_t owner = ::getpid();
    std::string folder;
    uint64_t made = 0;
    std::map<std::string, std::unique_ptr<EndlessFeed>> byLink;
};

EndlessFiles& endlessFiles() {
    // Never destroyed: the feeds end, and the folder goes, at the exit of the process that made them
    // (not of a child forked from it, which has no feeding threads).
    static EndlessFiles* files = [] {
        auto* made = new EndlessFiles;
        std::atexit([] {
            EndlessFiles& all = endlessFiles();
            if (::getpid() != all.owner) return;
            std::lock_guard lock(all.mutex);
            all.byLink.clear();
            std::error_code ignored;
            if (!all.folder.empty()) std::filesystem::remove_all(all.folder, ignored);
        });
        return made;
    }();
    return *files;
}

void stopFeeding(const std::string& link) {
    EndlessFiles& files = endlessFiles();
    std::lock_guard lock(files.mutex);
    files.byLink.erase(link);
}

void placeEndlessFile(const std::string& link) {
    EndlessFiles& files = endlessFiles();
    std::lock_guard lock(files.mutex);
    if (files.folder.empty()) {
        std::string pattern = NSTemporaryDirectory() + "moviebrowser-test-endless-XXXXXX";
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a folder from " + pattern);
        files.folder = pattern;
    }
    const std::string pipe = files.folder + "/" + std::to_string(files.made++);
    if (::mkfifo(pipe.c_str(), 0600) != 0 || ::symlink(pipe.c_str(), link.c_str()) != 0)
        throw std::runtime_error("cannot put an endless file at " + link);
    files.byLink[link] = std::make_unique<EndlessFeed>(pipe, link);
}

}  // namespace

std::vector<HostileFile> allHostileFiles() {
    return {HostileFile::Pipe, HostileFile::LinkToZero, HostileFile::Sparse, HostileFile::Folder};
}

const char* nameOf(HostileFile kind) {
    switch (kind) {
        case HostileFile::Pipe: return "a pipe";
        case HostileFile::LinkToZero: return "a link to an endless file of zeros";
        case HostileFile::Sparse: return "a sparse file over the limit";
        case HostileFile::Folder: return "a folder";
    }
    return "?";
}

void placeHostileFile(HostileFile kind, const std::string& path, uint64_t sparseLength) {
    stopFeeding(path);
    std::filesystem::remove_all(path);
    bool made = false;
    switch (kind) {
        case HostileFile::Pipe: made = ::mkfifo(path.c_str(), 0600) == 0; break;
        case HostileFile::LinkToZero:
            placeEndlessFile(path);
            made = true;
            break;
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

bool placeDeviceNode(const std::string& path) {
    stopFeeding(path);
    std::filesystem::remove_all(path);
    if (::mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0) return true;
    if (errno == EPERM) return false;
    throw std::runtime_error("cannot make a device node at " + path);
}

bool endsWithoutWaiting(const std::string& path, const std::function<void()>& body, std::chrono::seconds timeout) {
    std::packaged_task<void()> task(body);
    auto done = task.get_future();
    std::thread thread(std::move(task));
    const bool ended = done.wait_for(timeout) == std::future_status::ready;
    // Something waiting on a pipe's other end: be a reader that keeps what it is sent, and a writer
    // with nothing to say. The reader comes before an endless file's feed stops, so that a writer
    // stuck on that pipe never finds it without a reader (which would end the process on SIGPIPE).
    const int reader = ended ? -1 : ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (!ended) stopFeeding(path);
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
