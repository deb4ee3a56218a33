/*
 * Drives one TCP connection to a server on the loopback interface with raw bytes, so a test
 * decides what is sent, in what pieces, and when its side ends. Received bytes gather in pending_:
 * readMore appends to it, receive cuts one whole answer off its front, and the rest waits for the
 * next call. Except in readSome, which polls once, a time bound becomes a single end time, so a
 * slow trickle of bytes does not extend it. A failed connect fails the test and leaves fd_ at -1,
 * on which sends and reads give up at once.
 */
#include "Support/RawHTTPConnection.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <thread>
#include <utility>

namespace {

using RawClock = std::chrono::steady_clock;

// A time already past gives 0, since poll takes a negative time-out as a wait without end. The
// upper clamp keeps the cast to int in range.
int millisecondsUntil(RawClock::time_point end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - RawClock::now()).count();
    return static_cast<int>(std::clamp<int64_t>(left, 0, 1000000));
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
}

}  // namespace

RawHTTPConnection::RawHTTPConnection(int port, int receiveBuffer) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    // Set before connect, because TCP settles its window scaling in the handshake.
    if (fd_ >= 0 && receiveBuffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ADD_FAILURE() << "cannot connect to 127.0.0.1:" << port;
        close();
        return;
    }
    // A send never waits long on a server that stopped reading; bytes sent one by one go one by one.
    const timeval bound{5, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
    const int on = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

RawHTTPConnection::~RawHTTPConnection() { close(); }

RawHTTPConnection::RawHTTPConnection(RawHTTPConnection&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), pending_(std::move(other.pending_)) {}

RawHTTPConnection& RawHTTPConnection::operator=(RawHTTPConnection&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        pending_ = std::move(other.pending_);
    }
    return *this;
}

// Resetting fd_ makes a second call harmless; otherwise it could close a descriptor that has since
// been given the same number. Bytes in pending_ stay readable.
void RawHTTPConnection::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool RawHTTPConnection::send(std::string_view bytes) {
    while (!bytes.empty()) {
        // Without MSG_NOSIGNAL, writing to a connection the server has closed would end the test
        // process with SIGPIPE. A send that runs into its time-out returns false too, perhaps with
        // part of the bytes already sent.
        const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

bool RawHTTPConnection::sendByteByByte(std::string_view bytes, Milliseconds pause) {
    for (char byte : bytes) {
        if (!send(std::string_view(&byte, 1))) return false;
        if (pause.count() > 0) std::this_thread::sleep_for(pause);
    }
    return true;
}

// Ends only the sending side: the server meets the end of its input, while its answer can still be
// read.
void RawHTTPConnection::shutdownWriting() {
    if (fd_ >= 0) ::shutdown(fd_, SHUT_WR);
}

// True means "look again", not that bytes came: a poll may report data that recv then does not
// find. Callers therefore test pending_ in a loop.
bool RawHTTPConnection::readMore(RawClock::time_point end) {
    pollfd p{fd_, POLLIN, 0};
    if (fd_ < 0 || ::poll(&p, 1, millisecondsUntil(end)) <= 0) return false;
    char buffer[64 * 1024];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return RawClock::now() < end;
    if (n <= 0) return false;
    pending_.append(buffer, static_cast<size_t>(n));
    return true;
}

std::optional<RawHTTPConnection::Answer> RawHTTPConnection::parse(std::string_view text) {
    const size_t headEnd = text.find("\r\n\r\n");
    if (headEnd == std::string_view::npos || text.size() < 12 || !text.starts_with("HTTP/1.")) return std::nullopt;
    Answer answer;
    // Keeps the line end of the last header, so that header() finds an end for each line.
    answer.head = std::string(text.substr(0, headEnd + 2));
    // In "HTTP/1.1 200" the status starts at index 9 and the text is 12 characters long, hence the
    // least size above.
    answer.status = std::atoi(answer.head.c_str() + 9);
    answer.body = std::string(text.substr(headEnd + 4));
    return answer;
}

std::string RawHTTPConnection::Answer::header(std::string_view name) const {
    for (size_t at = head.find("\r\n"); at != std::string::npos && at + 2 < head.size(); at = head.find("\r\n", at + 2)) {
        const size_t start = at + 2;
        const size_t colon = head.find(':', start);
        const size_t end = head.find("\r\n", start);
        // A colon beyond the line's end belongs to a later line, so this one has no name to
        // compare.
        if (colon == std::string::npos || colon > end) continue;
        if (!equalsIgnoringCase(std::string_view(head).substr(start, colon - start), name)) continue;
        size_t value = colon + 1;
        while (value < end && (head[value] == ' ' || head[value] == '\t')) ++value;
        return head.substr(value, end - value);
    }
    return {};
}

std::optional<RawHTTPConnection::Answer> RawHTTPConnection::receive(Milliseconds bound) {
    const auto end = RawClock::now() + bound;
    size_t headEnd;
    while ((headEnd = pending_.find("\r\n\r\n")) == std::string::npos) {
        if (!readMore(end)) return std::nullopt;
    }
    auto answer = parse(std::string_view(pending_).substr(0, headEnd + 4));
    if (!answer) return std::nullopt;
    const std::string length = answer->header("Content-Length");
    // Without a length, the bound ends the body as well as the close does, and what came by then
    // is the answer.
    if (length.empty()) {
        // The body runs to the close.
        while (readMore(end)) {
        }
        answer->body = pending_.substr(headEnd + 4);
        pending_.clear();
        return answer;
    }
    // With headEnd 40 and a length of 5, the body starts at 44 and whole is 49; of 60 pending
    // bytes, 11 stay for the next answer.
    const size_t whole = headEnd + 4 + std::stoull(length);
    while (pending_.size() < whole) {
        if (!readMore(end)) return std::nullopt;
    }
    answer->body = pending_.substr(headEnd + 4, whole - headEnd - 4);
    pending_.erase(0, whole);
    return answer;
}

// Hands out pending bytes first, without touching the socket. Otherwise it makes one recv of at
// most the size asked, past pending_, so the rest stays in the kernel's buffer.
std::string RawHTTPConnection::readSome(size_t most, Milliseconds bound, bool* closed) {
    if (closed) *closed = false;
    if (pending_.empty() && fd_ >= 0) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(bound.count())) > 0) {
            std::string bytes(most, '\0');
            const ssize_t n = ::recv(fd_, bytes.data(), most, MSG_DONTWAIT);
            if (n > 0) {
                bytes.resize(static_cast<size_t>(n));
                return bytes;
            }
            if (closed && (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))) *closed = true;
        }
        return {};
    }
    std::string bytes = pending_.substr(0, most);
    pending_.erase(0, bytes.size());
    return bytes;
}

// Leaves the bytes in pending_ for the next read, and gives fewer than asked if the time or the
// connection ends first.
std::string RawHTTPConnection::peek(size_t length, Milliseconds bound) {
    const auto end = RawClock::now() + bound;
    while (pending_.size() < length && readMore(end)) {
    }
    return pending_.substr(0, length);
}

std::string RawHTTPConnection::readUntilClosed(Milliseconds bound, bool* closed) {
    if (closed) *closed = false;
    const auto end = RawClock::now() + bound;
    while (fd_ >= 0 && RawClock::now() < end) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, std::min(50, millisecondsUntil(end))) <= 0) continue;
        char buffer[64 * 1024];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            pending_.append(buffer, static_cast<size_t>(n));
        } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            if (closed) *closed = true;
            break;
        }
    }
    // Includes bytes left from earlier calls; when the bound ran out first, closed stays false.
    return std::exchange(pending_, {});
}

// Discards what it receives, so no answer can be read from those bytes later. With a silent
// server, the trickle goes out about every 100 ms.
bool RawHTTPConnection::closedByServer(Milliseconds bound, std::string_view trickle) {
    const auto end = RawClock::now() + bound;
    while (fd_ >= 0 && RawClock::now() < end) {
        if (!trickle.empty()) send(trickle);
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, std::min(100, millisecondsUntil(end))) > 0) {
            char buffer[4096];
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return true;
        }
    }
    return false;
}
