/*
 * Holds accepted connections in one gate thread until their requests have arrived, so that slow or
 * silent clients do not occupy workers. httplib's accept path queues each socket in incoming_ and
 * signals wake_; the gate moves it to waiting_, collects its bytes through epoll and passes a
 * finished request to the worker pool. The worker replays those bytes to httplib through
 * BufferedStream, then closes the socket. waiting_ is touched by the gate thread alone, while
 * incoming_ is shared under incomingMutex_. Shutdown ends the gate first and the workers after it.
 */
#include "ContentHost/GatedHTTPServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <string_view>

namespace {

// The longest the gate sleeps between rounds, and so roughly how late an expired connection may be
// noticed.
constexpr auto kTick = std::chrono::milliseconds(50);

// httplib hands each accepted socket to its task queue; the gate takes it at once, so no thread waits.
class InlineQueue : public httplib::TaskQueue {
public:
    // The task runs on the calling thread. That is quick enough because process_and_close_socket
    // only queues the socket.
    void enqueue(std::function<void()> fn) override { fn(); }
    void shutdown() override {}
};

int millisecondsUntil(GatedHTTPServer::Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - GatedHTTPServer::Clock::now());
    // A deadline already past gives 0, which makes poll return at once; a negative number would
    // make it wait without end. One wait is capped at a minute.
    return static_cast<int>(std::clamp<int64_t>(left.count(), 0, 60'000));
}

bool waitFor(int fd, short events, int milliseconds) {
    pollfd p{fd, events, 0};
    // A hang-up or error also counts as ready, so that the recv or send that follows reports it.
    return ::poll(&p, 1, milliseconds) > 0 && (p.revents & (events | POLLHUP | POLLERR)) != 0;
}

void closeSocket(int fd) {
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

// The value of a Content-Length header among the header lines, or nothing.
std::optional<size_t> contentLength(std::string_view headers) {
    static constexpr std::string_view kName = "content-length:";
    size_t at = 0;
    // The search begins after the first line break, which skips the request line and lets the name
    // match only at the start of a line.
    while ((at = headers.find('\n', at)) != std::string_view::npos) {
        ++at;
        if (headers.size() - at < kName.size()) break;
        bool matches = true;
        for (size_t i = 0; i < kName.size() && matches; ++i) {
            matches = std::tolower(static_cast<unsigned char>(headers[at + i])) == kName[i];
        }
        if (!matches) continue;
        size_t i = at + kName.size();
        while (i < headers.size() && (headers[i] == ' ' || headers[i] == '\t')) ++i;
        size_t value = 0;
        const size_t start = i;
        // Digits stop being taken once the value reaches 2^40, so a very long number cannot wrap
        // round to a small one.
        for (; i < headers.size() && headers[i] >= '0' && headers[i] <= '9' && value < (size_t{1} << 40); ++i) {
            value = value * 10 + static_cast<size_t>(headers[i] - '0');
        }
        // The first such line with at least one digit decides; a line without digits is passed
        // over and the search goes on.
        if (i > start) return value;
    }
    return std::nullopt;
}

// For a family other than IPv4 and IPv6, ip becomes empty and port keeps the caller's value.
void addressOf(const sockaddr_storage& address, std::string& ip, int& port) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
        port = ntohs(v4.sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        port = ntohs(v6.sin6_port);
    }
    ip = text;
}

}  // namespace

// The request bytes the gate gathered, then the socket itself (reads bounded by the same deadline).
class GatedHTTPServer::BufferedStream : public httplib::Stream {
public:
    BufferedStream(int fd, std::string bytes, Clock::time_point deadline, std::chrono::milliseconds writeTimeout)
        : fd_(fd), bytes_(std::move(bytes)), deadline_(deadline), writeTimeout_(static_cast<int>(writeTimeout.count())) {}

    // Gathered bytes count as readable without asking the socket, which may have nothing more to
    // send.
    bool is_readable() const override { return offset_ < bytes_.size() || waitFor(fd_, POLLIN, 0); }
    bool is_writable() const override { return waitFor(fd_, POLLOUT, writeTimeout_); }

    ssize_t read(char* ptr, size_t size) override {
        // The gathered bytes are used up before the socket is read. A call never mixes the two, so
        // it may return less than was asked for.
        if (offset_ < bytes_.size()) {
            const size_t n = std::min(size, bytes_.size() - offset_);
            std::memcpy(ptr, bytes_.data() + offset_, n);
            offset_ += n;
            return static_cast<ssize_t>(n);
        }
        // After the deadline this still polls once without waiting, so data already in the
        // socket's buffer can be read.
        if (!waitFor(fd_, POLLIN, millisecondsUntil(deadline_))) return -1;
        return ::recv(fd_, ptr, size, 0);
    }

    ssize_t write(const char* ptr, size_t size) override {
        size_t written = 0;
        while (written < size) {
            // The timeout applies to each wait for room, not to the whole answer: a slow client
            // that keeps taking bytes is not cut off. On a stall, the count already sent is
            // returned, or -1 if there was none.
            if (!waitFor(fd_, POLLOUT, writeTimeout_)) return written > 0 ? static_cast<ssize_t>(written) : -1;
            // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
            // SIGPIPE that could end the process.
            const ssize_t n = ::send(fd_, ptr + written, size - written, MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
                return written > 0 ? static_cast<ssize_t>(written) : -1;
            }
            written += static_cast<size_t>(n);
        }
        return static_cast<ssize_t>(written);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) addressOf(address, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) addressOf(address, ip, port);
    }
    socket_t socket() const override { return fd_; }

private:
    int fd_;
    std::string bytes_;
    size_t offset_ = 0;
    Clock::time_point deadline_;
    int writeTimeout_;
};

GatedHTTPServer::GatedHTTPServer(Limits limits)
    : limits_(limits),
      epoll_(::epoll_create1(EPOLL_CLOEXEC)),
      wake_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      workers_(std::make_unique<httplib::ThreadPool>(limits.workers)) {
    new_task_queue = [] { return new InlineQueue; };
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = wake_;
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &event);
    // Started last, because gateLoop uses epoll_ and wake_ at once and needs wake_ registered to
    // hear of new sockets.
    gate_ = std::thread([this] { gateLoop(); });
}

GatedHTTPServer::~GatedHTTPServer() {
    // The gate must have ended before the descriptors it waits on are closed.
    shutdownGate();
    ::close(wake_);
    ::close(epoll_);
}

void GatedHTTPServer::shutdownGate() {
    // The order matters. stopping_ is set before the wake-up so the gate sees it on waking, and
    // the gate is joined before the pool shuts down because it is the one that enqueues work.
    // call_once lets an explicit call be followed by the destructor's.
    std::call_once(shutdownOnce_, [this] {
        stopping_ = true;
        const uint64_t one = 1;
        [[maybe_unused]] const auto ignored = ::write(wake_, &one, sizeof one);
        if (gate_.joinable()) gate_.join();
        workers_->shutdown();  // the requests already handed over are answered first
    });
}

// A figure the gate stores at the end of each round, readable from other threads. Sockets still in
// incoming_ are not in it.
size_t GatedHTTPServer::waitingCount() const { return waitingCount_.load(); }

// Takes the socket over from httplib. Despite the name it closes it only during shutdown;
// otherwise the gate or a worker does so later. The socket is made non-blocking so that the gate
// can drain it without being held up.
bool GatedHTTPServer::process_and_close_socket(socket_t sock) {
    ::fcntl(sock, F_SETFL, ::fcntl(sock, F_GETFL) | O_NONBLOCK);
    {
        // Checked under the lock the gate's last clean-up takes, so no socket is left behind.
        std::lock_guard lock(incomingMutex_);
        if (stopping_) {
            closeSocket(sock);
            return false;
        }
        incoming_.push_back(sock);
    }
    // Signalled after the socket is queued, so the gate finds it when it wakes.
    const uint64_t one = 1;
    [[maybe_unused]] const auto ignored = ::write(wake_, &one, sizeof one);
    return true;
}

// Reads all that the socket holds now, then judges the gathered bytes from the start. Failed tells
// the caller to close the connection, and Waiting to keep it for the next event.
GatedHTTPServer::Progress GatedHTTPServer::readFrom(Waiting& waiting) const {
    char buffer[16 * 1024];
    bool ended = false;  // the client closed its side: what came is all that will
    for (;;) {
        const ssize_t n = ::recv(waiting.fd, buffer, sizeof buffer, 0);
        if (n == 0) {
            ended = true;
            break;
        }
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            return Progress::Failed;
        }
        waiting.bytes.append(buffer, static_cast<size_t>(n));
        // Checked after every piece, so a client that sends without pause cannot grow the buffer
        // much past the two limits.
        if (waiting.bytes.size() > limits_.maxHeaderBytes + limits_.maxBodyBytes) return Progress::Failed;
    }
    const std::string_view bytes = waiting.bytes;
    size_t headersEnd = bytes.find("\r\n\r\n");
    size_t separator = 4;
    // Bare line feeds are accepted as well; the separator's length is kept because it counts
    // towards the total below.
    if (headersEnd == std::string_view::npos) {
        headersEnd = bytes.find("\n\n");
        separator = 2;
    }
    if (headersEnd == std::string_view::npos) {
        // Without the end of the headers, the request can still succeed only if the client may
        // send more and the header limit is not passed.
        return ended || bytes.size() > limits_.maxHeaderBytes ? Progress::Failed : Progress::Waiting;
    }
    if (headersEnd > limits_.maxHeaderBytes) return Progress::Failed;
    // With no Content-Length the body counts as empty, so the request is complete once its headers
    // are. Anything sent later is left to the worker's reads.
    const size_t body = contentLength(bytes.substr(0, headersEnd)).value_or(0);
    if (body > limits_.maxBodyBytes) return Progress::Failed;
    // With headers ending at 100, a four-byte separator and a body of 20, 124 bytes are needed.
    // This is tested before ended, so a client that closes its sending side after a full request
    // is still answered.
    if (bytes.size() >= headersEnd + separator + body) return Progress::Complete;
    return ended ? Progress::Failed : Progress::Waiting;
}

// Erasing makes the iterator invalid, so a caller that walks waiting_ must step past the entry
// first.
void GatedHTTPServer::closeWaiting(std::unordered_map<int, Waiting>::iterator it) {
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, it->first, nullptr);
    closeSocket(it->first);
    waiting_.erase(it);
}

void GatedHTTPServer::closeExpiredAndIdle(Clock::time_point now) {
    std::vector<std::unordered_map<int, Waiting>::iterator> idle;
    for (auto it = waiting_.begin(); it != waiting_.end();) {
        // The age runs from when the gate took the socket, so sending a byte now and then does not
        // extend it.
        if (now - it->second.accepted >= limits_.requestTimeout) {
            auto expired = it++;
            closeWaiting(expired);
            continue;
        }
        // Only connections that have sent nothing can be idle; a request that has begun keeps its
        // place until the timeout.
        if (it->second.bytes.empty() && now - it->second.accepted >= limits_.idleGrace) idle.push_back(it);
        ++it;
    }
    // busy_ includes requests queued in the pool, not just those being answered.
    const bool workersShort = busy_.load() >= limits_.workers;
    if (!workersShort && waiting_.size() <= limits_.maxWaiting) return;
    // Oldest first; under worker shortage every idle one goes, else enough to get back under the bound.
    std::sort(idle.begin(), idle.end(), [](auto a, auto b) { return a->second.accepted < b->second.accepted; });
    // With a bound of 100, 103 waiting and five idle, the three oldest go. Erasing one entry of an
    // unordered_map leaves the other stored iterators valid.
    for (auto it : idle) {
        if (!workersShort && waiting_.size() <= limits_.maxWaiting) break;
        closeWaiting(it);
    }
}

void GatedHTTPServer::gateLoop() {
    epoll_event events[256];
    while (!stopping_) {
        const int n = ::epoll_wait(epoll_, events, 256, static_cast<int>(kTick.count()));
        for (int i = 0; i < n; ++i) {
            const int fd = events[i].data.fd;
            if (fd == wake_) {
                uint64_t count;
                // The counter is emptied before the list is taken. A socket queued after the swap
                // signals again and is found in the next round.
                while (::read(wake_, &count, sizeof count) > 0) {
                }
                std::vector<int> arrived;
                {
                    std::lock_guard lock(incomingMutex_);
                    arrived.swap(incoming_);
                }
                for (int socket : arrived) {
                    epoll_event event{};
                    event.events = EPOLLIN | EPOLLRDHUP;
                    event.data.fd = socket;
                    waiting_.emplace(socket, Waiting{socket, Clock::now(), {}});
                    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, socket, &event);
                }
                continue;
            }
            auto it = waiting_.find(fd);
            if (it == waiting_.end()) continue;
            switch (readFrom(it->second)) {
                case Progress::Waiting: break;
                case Progress::Failed: closeWaiting(it); break;
                case Progress::Complete: {
                    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
                    // The worker's reads keep the deadline the connection already had; handing
                    // over does not restart the clock.
                    const auto deadline = it->second.accepted + limits_.requestTimeout;
                    std::string bytes = std::move(it->second.bytes);
                    waiting_.erase(it);
                    // Counted before the task is queued, so closeExpiredAndIdle in this same round
                    // already sees it.
                    ++busy_;
                    workers_->enqueue([this, fd, deadline, bytes = std::move(bytes)]() mutable {
                        answer(fd, std::move(bytes), deadline);
                        --busy_;
                    });
                    break;
                }
            }
        }
        closeExpiredAndIdle(Clock::now());
        waitingCount_ = waiting_.size();
    }
    for (auto it = waiting_.begin(); it != waiting_.end();) closeWaiting(it++);
    // stopping_ is already true here, so once this lock is released process_and_close_socket
    // closes new sockets itself instead of queuing them.
    std::lock_guard lock(incomingMutex_);
    for (int socket : incoming_) closeSocket(socket);
    incoming_.clear();
    waitingCount_ = 0;
}

// Runs on a worker thread, which now owns the socket. One request is answered per connection, and
// the stream does not close the descriptor, so that is done here.
void GatedHTTPServer::answer(int fd, std::string bytes, Clock::time_point deadline) {
    BufferedStream stream(fd, std::move(bytes), deadline, limits_.writeTimeout);
    bool closed = false;
    process_request(stream, /*close_connection*/ true, closed, nullptr);
    closeSocket(fd);
}
