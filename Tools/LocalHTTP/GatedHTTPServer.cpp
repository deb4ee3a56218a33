#include "LocalHTTP/GatedHTTPServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include "LocalHTTP/RangedAnswer.h"
#include "System/ThreadStart.h"

namespace {

constexpr auto kTick = std::chrono::milliseconds(50);

// Whether the worker running on this thread gave up its answer for a request waiting for a worker
// (GatedHTTPServer::yieldsWorker).
thread_local bool workerYielded = false;

// The descriptors kept back from the connections the gate holds, for the rest of the process (a
// file a worker sends, an encoding) and for accepting a client and answering or refusing it.
rlim_t keptBackDescriptors(rlim_t limit) { return std::max<rlim_t>(8, limit / 32); }
// The descriptors the process holds numbered below `limit`, the numbers a new descriptor may take.
// They are counted, since neither the lowest free number nor a socket's own number says how many are
// open: closing leaves holes below the highest, and an accept takes its number as it begins to wait,
// so a client accepted long after the process let go of most of its descriptors still gets the high
// number that was the lowest free one then. A poll of every number up to the limit (a batch at a time)
// marks those that name no open descriptor, without opening one. Nothing when the count cannot be had.
std::optional<rlim_t> openDescriptors(rlim_t limit) {
    rlim_t open = 0;
    pollfd batch[256];
    for (rlim_t first = 0; first < limit; first += std::size(batch)) {
        const auto count = static_cast<nfds_t>(std::min<rlim_t>(std::size(batch), limit - first));
        for (nfds_t i = 0; i < count; ++i) batch[i] = {static_cast<int>(first + i), 0, 0};
        if (::poll(batch, count, 0) < 0) return std::nullopt;
        for (nfds_t i = 0; i < count; ++i) open += (batch[i].revents & POLLNVAL) == 0 ? 1 : 0;
    }
    return open;
}
constexpr size_t kUnboundedConnections = std::numeric_limits<size_t>::max();
// What answering one request may open beside its connection, on its worker, at once: a file it sends
// or reads, and a pipe (the sanitizers of a checked build make one to test a pointer). Kept free for
// every worker that may be answering, so that a burst of clients cannot take the descriptors the
// answers to those already accepted are about to need.
constexpr rlim_t kWorkDescriptors = 3;
// The connections `free` descriptors hold, each with the descriptors of its answer's work while one
// of `workers` answers it: C + kWorkDescriptors * min(workers, C) <= free.
size_t connectionsWithin(rlim_t free, size_t workers) {
    const rlim_t allWorking = static_cast<rlim_t>(workers) * (1 + kWorkDescriptors);
    if (free >= allWorking) return static_cast<size_t>(free - static_cast<rlim_t>(workers) * kWorkDescriptors);
    return static_cast<size_t>(free / (1 + kWorkDescriptors));
}
// What the server's connections may hold, `connections` of them now (a new one among them), answered
// by `workers`: what the open-file limit leaves beside the descriptors kept back, the rest of the
// process's descriptors (counted now) and the work of the connections being answered. Should the count
// fail, one numbered among those kept back (`keptBack`) is taken to have every lower number open (as
// it has when the process is full); nothing otherwise, and the budget stays as it was.
std::optional<size_t> connectionBudgetAt(int socket, bool keptBack, size_t connections, size_t workers) {
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0) return std::nullopt;
    if (files.rlim_cur == RLIM_INFINITY) return kUnboundedConnections;
    const rlim_t room = files.rlim_cur - std::min(files.rlim_cur, keptBackDescriptors(files.rlim_cur));
    rlim_t open = 0;
    if (const auto counted = openDescriptors(files.rlim_cur)) {
        open = *counted;
    } else if (keptBack) {
        open = static_cast<rlim_t>(socket) + 1;
    } else {
        return std::nullopt;
    }
    const rlim_t others = open - std::min<rlim_t>(open, connections);
    return others < room ? connectionsWithin(room - others, workers) : 0;
}
// The bytes a string holds on the heap: none while it is short enough to be held inline.
size_t heapBytes(const std::string& bytes) {
    return bytes.capacity() > std::string().capacity() ? bytes.capacity() : 0;
}

// What one read takes from a socket at most.
constexpr size_t kReadBytes = 16 * 1024;
// What the gate takes from one connection before it turns to the others (the rest waits in the
// socket, which stays readable): a client sending a large body as fast as it can would otherwise keep
// the gate on it, copying, while the small requests of others waited their turn for seconds.
constexpr size_t kReadTurnBytes = 4 * kReadBytes;
// Freed buffers' memory is given back to the system once this much has been freed: freeing a large
// buffer leaves its pages with the allocator, which keeps them for the next one.
constexpr size_t kTrimAfterBytes = 16 * 1024 * 1024;
// ... and what is held has stayed that far below its peak for this long: a steady load of large
// requests swings below its peak between requests, and would fault the same pages in again for the
// next body.
constexpr auto kTrimQuiet = std::chrono::seconds(1);
constexpr size_t kAnswerPiece = GatedHTTPServer::kAnswerPieceBytes;
constexpr size_t kSendTurnBytes = 4 * kAnswerPiece;
// A worker goes on writing to a client that takes at least kKeepUpBytes in each kKeepUpWindow while
// its socket is full (16 MB a second); a slower one's answer is left to the sender thread.
constexpr auto kKeepUpWindow = std::chrono::milliseconds(500);
constexpr uint64_t kKeepUpBytes = 8 * 1024 * 1024;
// What a connection's socket holds of its answer beyond the bytes under way to the client.
constexpr int kUnsentBytes = 128 * 1024;

std::mutex limitsAdjustmentMutex;
GatedHTTPServer::LimitsAdjustment& limitsAdjustment() {
    static auto* adjustment = new GatedHTTPServer::LimitsAdjustment();
    return *adjustment;
}

GatedHTTPServer::Limits adjustedForTesting(GatedHTTPServer::Limits limits) {
    std::lock_guard lock(limitsAdjustmentMutex);
    if (limitsAdjustment()) limitsAdjustment()(limits);
    return limits;
}

// httplib hands each accepted socket to its task queue; the gate takes it at once, so no thread waits.
class InlineQueue : public httplib::TaskQueue {
public:
    void enqueue(std::function<void()> fn) override { fn(); }
    void shutdown() override {}
};

bool waitFor(int fd, short events, int milliseconds) {
    pollfd p{fd, events, 0};
    return ::poll(&p, 1, milliseconds) > 0 && (p.revents & (events | POLLHUP | POLLERR)) != 0;
}

void closeSocket(int fd) {
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

// Closes a connection whose answer is given up (its client took nothing for too long, or the server
// stops) with a reset: the kernel then drops at once what it still held to send. Closed the usual way,
// the socket would keep those bytes, up to megabytes, for minutes, trying to deliver them to a client
// that does not read (200 dropped readers held some 800 MB so).
void resetSocket(int fd) {
    const linger now{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    ::close(fd);
}

// The bytes a socket holds that its client has not acknowledged, whether sent or not yet: nothing
// when it cannot say.
std::optional<size_t> unacknowledged(int fd) {
    int bytes = 0;
    if (::ioctl(fd, SIOCOUTQ, &bytes) != 0 || bytes < 0) return std::nullopt;
    return static_cast<size_t>(bytes);
}

// Calls `each` with the value of every header line named `name` (lower case, with its colon) among
// the header lines, in order, until it answers false. A value keeps a final carriage return.
template <class Each>
void forEachHeader(std::string_view headers, std::string_view name, Each each) {
    size_t at = 0;
    while ((at = headers.find('\n', at)) != std::string_view::npos) {
        ++at;
        if (headers.size() - at < name.size()) break;
        bool matches = true;
        for (size_t i = 0; i < name.size() && matches; ++i) {
            matches = std::tolower(static_cast<unsigned char>(headers[at + i])) == name[i];
        }
        if (!matches) continue;
        size_t i = at + name.size();
        while (i < headers.size() && (headers[i] == ' ' || headers[i] == '\t')) ++i;
        const size_t end = std::min(headers.find('\n', i), headers.size());
        if (!each(headers.substr(i, end - i))) return;
    }
}

// Where the header lines end (before the line break of the last one) and where the body starts: at
// the first empty line, ended by CR LF or by a bare LF. Only the lines before it are looked at, so
// bytes of the body never end the headers, whatever line breaks they hold. Nothing (npos) while no
// empty line has come within the first `limit` bytes and a little more.
struct HeadersEnd {
    size_t headers = std::string_view::npos;
    size_t body = std::string_view::npos;
};

HeadersEnd endOfHeaders(std::string_view bytes, size_t limit) {
    for (size_t lineEnd = bytes.find('\n'); lineEnd != std::string_view::npos && lineEnd <= limit + 2;
         lineEnd = bytes.find('\n', lineEnd + 1)) {
        const size_t next = lineEnd + 1;
        const size_t headers = lineEnd > 0 && bytes[lineEnd - 1] == '\r' ? lineEnd - 1 : lineEnd;
        if (next < bytes.size() && bytes[next] == '\n') return {headers, next + 1};
        if (next + 1 < bytes.size() && bytes[next] == '\r' && bytes[next + 1] == '\n') return {headers, next + 2};
    }
    return {};
}

// Whether a CR stands in the text without an LF after it. A CR at the very end may yet be followed
// by one.
bool hasBareCR(std::string_view text) {
    for (size_t at = text.find('\r'); at != std::string_view::npos; at = text.find('\r', at + 1)) {
        if (at + 1 < text.size() && text[at + 1] != '\n') return true;
    }
    return false;
}

// Where the line of a chunked body that starts at `at` (a chunk size, a trailer field) ends: the
// place of its CR LF; npos while no line break has come; `kBareLineEnd` when the first one is a CR
// or an LF alone, which no more bytes can mend.
constexpr size_t kBareLineEnd = std::string_view::npos - 1;
size_t endOfChunkLine(std::string_view bytes, size_t at) {
    const size_t end = bytes.find_first_of("\r\n", at);
    if (end == std::string_view::npos) return end;
    if (bytes[end] == '\n') return kBareLineEnd;
    if (end + 1 == bytes.size()) return std::string_view::npos;
    return bytes[end + 1] == '\n' ? end : kBareLineEnd;
}

// The header lines with every bare LF made CR LF; nothing when they all end with CR LF already.
std::optional<std::string> withCRLFLines(std::string_view head) {
    auto bare = [&](size_t i) { return head[i] == '\n' && (i == 0 || head[i - 1] != '\r'); };
    size_t first = 0;
    while (first < head.size() && !bare(first)) ++first;
    if (first == head.size()) return std::nullopt;
    std::string lines(head.substr(0, first));
    for (size_t i = first; i < head.size(); ++i) {
        if (bare(i)) lines += '\r';
        lines += head[i];
    }
    return lines;
}

// The value of the first header line named `name`, or nothing.
std::optional<std::string_view> headerValue(std::string_view headers, std::string_view name) {
    std::optional<std::string_view> found;
    forEachHeader(headers, name, [&found](std::string_view value) {
        found = value;
        return false;
    });
    return found;
}

// The length a request announces for its body: 0 without a Content-Length header, nothing when the
// header is not one decimal length. Several headers, or a list in one, must all say the same: a
// request whose length reads two ways would leave the rest of its body to be taken as the next
// request, and a negative or garbled one would keep the connection waiting for a body it never sends.
std::optional<size_t> announcedLength(std::string_view headers) {
    std::optional<size_t> length;
    bool readable = true;
    forEachHeader(headers, "content-length:", [&](std::string_view list) {
        for (;;) {
            const size_t comma = list.find(',');
            std::string_view item = list.substr(0, comma);
            while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
            while (!item.empty() && (item.back() == ' ' || item.back() == '\t' || item.back() == '\r')) {
                item.remove_suffix(1);
            }
            readable = !item.empty() && item.size() <= 15;  // 15 digits are far past any limit
            size_t value = 0;
            for (char c : item) {
                readable = readable && c >= '0' && c <= '9';
                value = value * 10 + static_cast<size_t>(c - '0');
            }
            readable = readable && (!length || *length == value);
            if (!readable) return false;
            length = value;
            if (comma == std::string_view::npos) return true;
            list.remove_prefix(comma + 1);
        }
    });
    if (!readable) return std::nullopt;
    return length.value_or(0);
}

// The whole answers to requests refused at the gate; the connection is closed after each.
constexpr std::string_view kBadLengthAnswer =
    "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain\r\nContent-Length: 31\r\nConnection: close\r\n\r\n"
    "bad request: the body's length\n";
constexpr std::string_view kBadLineEndAnswer =
    "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain\r\nContent-Length: 38\r\nConnection: close\r\n\r\n"
    "bad request: a line not ended by CRLF\n";
constexpr std::string_view kHeadersTooLargeAnswer =
    "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Type: text/plain\r\nContent-Length: 26\r\n"
    "Connection: close\r\n\r\nrequest headers too large\n";
constexpr std::string_view kTooLargeAnswer =
    "HTTP/1.1 413 Payload Too Large\r\nContent-Type: text/plain\r\nContent-Length: 23\r\nConnection: close\r\n\r\n"
    "request body too large\n";
constexpr std::string_view kNoDescriptorAnswer =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain\r\nContent-Length: 55\r\nRetry-After: 1\r\n"
    "Connection: close\r\n\r\nserver busy: no descriptor left for another connection\n";
constexpr std::string_view kCrowdedAnswer =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain\r\nContent-Length: 56\r\nRetry-After: 1\r\n"
    "Connection: close\r\n\r\nserver busy: too many connections waiting for a request\n";
// The bodies of the answers the library gives a request it cannot read, before any route sees it.
constexpr std::string_view kTooLongLinkBody = "request line too long: at most 8192 bytes are read of it (the link too)\n";
static_assert(CPPHTTPLIB_REQUEST_URI_MAX_LENGTH == 8192, "the 414 answer names the library's limit");
constexpr std::string_view kBadRequestLineBody = "bad request: the request line is not \"METHOD TARGET HTTP/1.1\"\n";
constexpr std::string_view kBadHeaderLineBody = "bad request: a header line cannot be read (at most 8192 bytes each)\n";
static_assert(CPPHTTPLIB_HEADER_MAX_LENGTH == 8192, "the 400 answer names the library's limit");
constexpr std::string_view kUnreadRequestBody = "the request cannot be read\n";

// What is logged of a request's first line: at most 1 KB of it.
std::string_view loggedRequestLine(std::string_view bytes) {
    return bytes.substr(0, std::min(bytes.find_first_of("\r\n"), size_t{1024}));
}

constexpr std::string_view kBusyAnswer =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain\r\nContent-Length: 50\r\nRetry-After: 1\r\n"
    "Connection: close\r\n\r\nserver busy: too much held by unfinished requests\n";
// The body of an answer turned 503 because the answers being made or sent hold the memory budget.
constexpr std::string_view kBusyAnswerBody = "server busy: too much held by answers being sent\n";

// How a request frames its body: by a length (0 when it announces none), chunked, or in a way the
// gate cannot follow (an unknown transfer coding, or a length beside one). Only what the gate can
// follow is handed over, so no worker ever reads a body from the socket.
enum class Framing { Length, Chunked, Unreadable };

Framing framingOf(std::string_view headers) {
    int codings = 0;
    bool chunked = false;
    forEachHeader(headers, "transfer-encoding:", [&](std::string_view value) {
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r')) value.remove_suffix(1);
        ++codings;
        chunked = value.size() == 7;
        for (size_t i = 0; i < value.size() && chunked; ++i) {
            chunked = std::tolower(static_cast<unsigned char>(value[i])) == "chunked"[i];
        }
        return true;
    });
    if (codings == 0) return Framing::Length;
    if (codings > 1 || !chunked || headerValue(headers, "content-length:")) return Framing::Unreadable;
    return Framing::Chunked;
}

}  // namespace

// Follows a chunked body from where the last call stopped: each chunk is a hexadecimal size line
// (extensions after ';' allowed), its bytes and CRLF; a zero size ends the chunks, then trailer lines
// end with an empty one. Only whole chunks move the scan on, so bytes arriving in any pieces read the
// same. The decoded size is held to the body limit as soon as a size line announces it.
GatedHTTPServer::Progress GatedHTTPServer::scanChunks(Waiting& waiting, size_t bodyStart) const {
    const std::string_view bytes = waiting.bytes;
    if (waiting.chunkScan < bodyStart) waiting.chunkScan = bodyStart;
    for (;;) {
        const size_t at = waiting.chunkScan;
        const size_t lineEnd = endOfChunkLine(bytes, at);
        if (lineEnd == kBareLineEnd) return Progress::BadLineEnd;
        if (lineEnd == std::string_view::npos) return bytes.size() - at > 1024 ? Progress::Refused : Progress::Waiting;
        const std::string_view line = bytes.substr(at, lineEnd - at);
        size_t digits = 0;
        size_t size = 0;
        bool past = false;  // past the limit already: the digits that follow are not added (no overflow)
        while (digits < line.size() && std::isxdigit(static_cast<unsigned char>(line[digits]))) {
            const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(line[digits])));
            if (!past) {
                size = size * 16 + static_cast<size_t>(c <= '9' ? c - '0' : c - 'a' + 10);
                past = size > limits_.maxBodyBytes;
            }
            ++digits;
        }
        if (digits == 0 || (digits < line.size() && line[digits] != ';')) return Progress::Refused;
        if (past || size > limits_.maxBodyBytes - waiting.chunkDecoded) return Progress::TooLarge;
        if (size == 0) {
            // Trailer lines up to an empty one; they count as headers.
            size_t trailer = lineEnd + 2;
            for (;;) {
                const size_t end = endOfChunkLine(bytes, trailer);
                if (end == kBareLineEnd) return Progress::BadLineEnd;
                if (end == std::string_view::npos) {
                    return bytes.size() - lineEnd > limits_.maxHeaderBytes ? Progress::Refused : Progress::Waiting;
                }
                if (end == trailer) {
                    waiting.requestLength = end + 2;
                    waiting.trailerStart = end == lineEnd + 2 ? 0 : lineEnd + 2;
                    return Progress::Complete;
                }
                trailer = end + 2;
            }
        }
        const size_t dataEnd = lineEnd + 2 + size;
        if (bytes.size() < dataEnd + 2) return Progress::Waiting;
        if (bytes.substr(dataEnd, 2) != "\r\n") return Progress::Refused;
        waiting.chunkDecoded += size;
        waiting.chunkScan = dataEnd + 2;
    }
}

namespace {

// Whether the client wants the connection kept after this request: HTTP/1.1 unless it says
// "Connection: close" (an HTTP/1.0 client is answered and closed).
bool asksToKeep(std::string_view headers) {
    const std::string_view requestLine = headers.substr(0, headers.find('\n'));
    if (requestLine.find("HTTP/1.1") == std::string_view::npos) return false;
    const auto connection = headerValue(headers, "connection:");
    if (!connection) return true;
    std::string lower(*connection);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.find("close") == std::string::npos;
}

// Takes the Range header lines out of a request whose header lines end with CR LF, and answers their
// value: the library beneath would apply a Range to any answer, for any method, one copy of the body
// per range, and refuse one it cannot read; RangedAnswer plans ranges instead. Several lines are
// joined into one list, as a recipient may join them; such a value is no set of ranges, and ignored.
std::optional<std::string> takeRangeHeader(std::string& request) {
    constexpr std::string_view kName = "range:";
    size_t headersEnd = request.find("\r\n\r\n");
    if (headersEnd == std::string::npos) return std::nullopt;
    std::optional<std::string> value;
    // From the first header line, after the request line, to the last, which ends where the headers do.
    for (size_t start = request.find("\r\n") + 2; start < headersEnd + 2;) {
        const size_t lineEnd = request.find("\r\n", start);
        const std::string_view line = std::string_view(request).substr(start, lineEnd - start);
        bool named = line.size() >= kName.size();
        for (size_t i = 0; i < kName.size() && named; ++i) {
            named = std::tolower(static_cast<unsigned char>(line[i])) == kName[i];
        }
        if (!named) {
            start = lineEnd + 2;
            continue;
        }
        const std::string_view text = line.substr(kName.size());
        value = value ? *value + ", " + std::string(text) : std::string(text);
        request.erase(start, lineEnd + 2 - start);
        headersEnd -= lineEnd + 2 - start;
    }
    return value;
}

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

// The request the gate gathered, and nothing more: past its last byte a read is the end of input, so
// a worker never waits on the client, and never reads a body the gate has not held to its limits. Its
// Range header is kept aside for the answer (range()), out of the library's sight.
//
// Its answer is written as far as the client keeps up, once the answer is known to be one the sender
// thread can finish (prepare(), called as the answer's headers are about to be written): what the
// socket does not take is kept (`pending`), and a long body stops there, its rest left to the sender
// (`rest`). Other answers are written waiting for the client, for as long as it reads.
class GatedHTTPServer::BufferedStream : public httplib::Stream {
public:
    // `requestBytes`: what the request's buffer is charged, until its answer is written.
    BufferedStream(GatedHTTPServer& server, int fd, std::string bytes, size_t requestBytes)
        : server_(server), fd_(fd), bytes_(std::move(bytes)), requestBytes_(requestBytes) {
        range_ = takeRangeHeader(bytes_);
        current_ = this;
    }
    ~BufferedStream() override { current_ = nullptr; }
    BufferedStream(const BufferedStream&) = delete;
    BufferedStream& operator=(const BufferedStream&) = delete;

    // The stream whose answer this thread is writing, for the post-routing handler.
    static BufferedStream* current() { return current_; }
    // The value of the request's Range header; nothing without one.
    const std::optional<std::string>& range() const { return range_; }
    // The request, as the gate handed it over.
    std::string_view requestBytes() const { return bytes_; }
    // Whether the library answered the request without reading it (its line or a header line could
    // not be read): it asks who the client is only once it has read the request.
    bool answeredUnread() const { return !addressAsked_; }

    bool is_readable() const override { return offset_ < bytes_.size(); }
    bool is_writable() const override { return !waits_ || clientWaitedFor(); }

    ssize_t read(char* ptr, size_t size) override {
        const size_t n = std::min(size, bytes_.size() - offset_);
        std::memcpy(ptr, bytes_.data() + offset_, n);
        offset_ += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (gaveUp_) return -1;
        if (began_ == Clock::time_point{}) began_ = Clock::now();
        size_t written = 0;
        while (written < size) {
            // Once the socket has taken no more, what follows is kept behind what it did not take.
            if (!waits_ && !rest_.pending.empty()) {
                rest_.pending.append(ptr + written, size - written);
                return static_cast<ssize_t>(size);
            }
            // Once the socket has been found full, it is written to only when it says it has room (half
            // of what it may hold unsent, or a third of its buffer). Bytes squeezed into the little room left in a fuller socket go out
            // in small pieces that cost the kernel far more a byte: 8 fast downloads at once ran at
            // half their speed so.
            if (filled_ && !waitFor(fd_, POLLOUT, 0)) {
                if (waits_ && !clientWaitedFor()) return written > 0 ? static_cast<ssize_t>(written) : -1;
                if (!waits_ && !keepsUp()) {
                    rest_.pending.assign(ptr + written, size - written);
                    return static_cast<ssize_t>(size);
                }
            }
            const ssize_t n = ::send(fd_, ptr + written, size - written, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return written > 0 ? static_cast<ssize_t>(written) : -1;
            const size_t sent = n > 0 ? static_cast<size_t>(n) : 0;
            filled_ = filled_ || sent < size - written;
            written += sent;
            sentTotal_ += sent;
            if (uptake_) uptake_->written += sent;
        }
        return static_cast<ssize_t>(written);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        addressAsked_ = true;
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

    // Called by the route making the answer: adds to what making it is charged.
    bool chargeMaking(size_t bytes) {
        if (bytes > SIZE_MAX - body_.bytes()) return false;
        return server_.chargeAnswer(body_, body_.bytes() + bytes, requestBytes_);
    }

    // Called with the answer the route made, before anything else is done with it: a body held in
    // memory longer than a piece is charged to the memory budget for as long as its answer lasts (it
    // is held until then, by the worker or the sender), in place of what making it was charged, or,
    // past the budget, the answer is 503.
    void holdBody(const httplib::Request& request, httplib::Response& response) {
        const bool held = request.method != "HEAD" && response.body.size() > kAnswerPiece;
        if (held && server_.chargeAnswer(body_, heapBytes(response.body), requestBytes_)) return;
        body_.set(0);
        if (!held) return;
        // The headers the library added (Connection, Keep-Alive) stay; those of the body go with it.
        std::string().swap(response.body);
        for (const char* name : {"Content-Length", "Content-Type", "Content-Range", "Content-Encoding"}) {
            response.headers.erase(name);
        }
        answerBusy(response);
    }

    // Called with the answer about to be written, its ranges applied. An answer the sender can finish
    // is written without waiting: one without a body, a short body, or a body of known length (a long
    // body held in memory is first turned into pieces, so that the sender need not copy it). A body of
    // unknown length is written by httplib in parts the sender could not resume: it still waits for
    // the socket.
    void prepare(const httplib::Request& request, httplib::Response& response) {
        if (request.method == "HEAD") {
            waits_ = false;
            return;
        }
        if (!response.body.empty()) {
            if (response.body.size() <= kAnswerPiece) {
                waits_ = false;
                return;
            }
            auto body = std::make_shared<std::string>(std::move(response.body));
            response.body.clear();
            response.content_length_ = body->size();
            response.content_provider_ = [body](size_t offset, size_t length, httplib::DataSink& sink) {
                return sink.write(body->data() + offset, std::min(length, kAnswerPiece));
            };
        }
        if (response.content_provider_) {
            if (response.is_chunked_content_provider_ || response.content_length_ == 0) return;
            response.content_provider_ = [this, &response, provider = std::move(response.content_provider_)](
                                             size_t offset, size_t length, httplib::DataSink& sink) {
                return providePiece(provider, response, offset, length, sink);
            };
        }
        waits_ = false;
    }

    // Whether something is left for the sender; what, then.
    bool hasRest() const { return !rest_.pending.empty() || rest_.provider; }
    Sending takeRest() {
        rest_.body = std::move(body_);
        // What the client took while its worker wrote counts towards the pauses it is allowed.
        rest_.uptake = uptake();
        return std::move(rest_);
    }

private:
    // The bytes of one piece of the body at `offset`, written as far as the socket takes them. Once it
    // takes no more, the rest of the body goes to the sender, and the piece answers false so that
    // httplib writes no more of it.
    bool providePiece(const httplib::ContentProvider& provider, httplib::Response& response, size_t offset,
                      size_t length, httplib::DataSink& sink) {
        size_t written = 0;
        if (rest_.pending.empty()) {
            httplib::DataSink through;
            through.write = [&](const char* data, size_t size) {
                if (!rest_.pending.empty() || !sink.write(data, size)) return false;
                written += size;
                return true;
            };
            through.is_writable = [] { return true; };
            through.done = [] {};
            const bool provided = provider(offset, length, through);
            if (rest_.pending.empty() || written == length) return provided;
        }
        rest_.provider = provider;
        rest_.releaser = std::move(response.content_provider_resource_releaser_);
        response.content_provider_resource_releaser_ = nullptr;
        rest_.offset = offset + written;
        rest_.end = offset + length;
        return false;
    }

    // The socket is full: whether the client makes room soon enough for its worker to go on writing,
    // or the rest of its answer is left to the sender. A client is judged by what it takes over a
    // while (kKeepUpWindow), not by one wait: on a busy machine a fast client, or its worker, may be
    // held up for a moment, and its download would then crawl through the one sender thread.
    bool keepsUp() {
        for (;;) {
            if (!server_.keepsWriting()) return false;
            if (waitFor(fd_, POLLOUT, static_cast<int>(kTick.count()))) return true;
            const auto now = Clock::now();
            Uptake& taken = uptake();
            clientTook(fd_, taken);
            if (keptSince_ == Clock::time_point{}) {
                keptSince_ = now;
                keptTaken_ = taken.taken;
            }
            if (now - keptSince_ < kKeepUpWindow) continue;
            if (taken.taken - keptTaken_ < kKeepUpBytes) return false;
            keptSince_ = now;
            keptTaken_ = taken.taken;
        }
    }

    // Waits for the client to make room in its socket. Once it has paused for longer than it may, the
    // answer is given up for good: a write that stopped part-way is answered with what it wrote, and
    // the write that follows it must not wait (and allow the pause) all over again.
    bool clientWaitedFor() const {
        gaveUp_ = gaveUp_ || !server_.waitForClient(fd_, uptake());
        return !gaveUp_;
    }

    // What the client has taken of the answer begun at the first write: looked at from the first time
    // a write waits for it, and counting what it took while it kept up before.
    Uptake& uptake() const {
        if (!uptake_) uptake_ = uptakeOf(fd_, began_ == Clock::time_point{} ? Clock::now() : began_, sentTotal_);
        return *uptake_;
    }

    static thread_local BufferedStream* current_;
    GatedHTTPServer& server_;
    int fd_;
    std::string bytes_;
    size_t offset_ = 0;
    mutable std::optional<Uptake> uptake_;
    mutable bool addressAsked_ = false;  // the library asked who the client is: it read the request
    Clock::time_point began_{};  // when the answer's first bytes were written
    uint64_t sentTotal_ = 0;  // the bytes of the answer written to the socket
    mutable bool gaveUp_ = false;  // the client paused for longer than it may: nothing more is written
    bool filled_ = false;  // the socket has been found full: it is written to once it has room
    Clock::time_point keptSince_{};  // when the current while of keepsUp() began
    uint64_t keptTaken_ = 0;  // what the client had taken then
    size_t requestBytes_;
    Charge body_;  // what making the answer takes, then its body held in memory
    bool waits_ = true;
    Sending rest_;
    std::optional<std::string> range_;
};

thread_local GatedHTTPServer::BufferedStream* GatedHTTPServer::BufferedStream::current_ = nullptr;

GatedHTTPServer::Charge::Charge(Charge&& other) noexcept
    : held_(std::exchange(other.held_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}

GatedHTTPServer::Charge& GatedHTTPServer::Charge::operator=(Charge&& other) noexcept {
    if (this != &other) {
        release();
        held_ = std::exchange(other.held_, nullptr);
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

void GatedHTTPServer::Charge::set(size_t bytes) {
    if (!held_) return;
    if (bytes >= bytes_) {
        *held_ += bytes - bytes_;
    } else {
        *held_ -= bytes_ - bytes;
    }
    bytes_ = bytes;
}

bool GatedHTTPServer::Charge::addWithin(size_t bytes, size_t limit) {
    if (!held_) return false;
    size_t held = held_->load();
    do {
        if (held > limit || bytes > limit - held) return false;
    } while (!held_->compare_exchange_weak(held, held + bytes));
    bytes_ += bytes;
    return true;
}

void GatedHTTPServer::Charge::release() {
    if (held_) *held_ -= bytes_;
    bytes_ = 0;
}

void GatedHTTPServer::setLimitsAdjustmentForTesting(LimitsAdjustment adjustment) {
    std::lock_guard lock(limitsAdjustmentMutex);
    limitsAdjustment() = std::move(adjustment);
}

GatedHTTPServer::GatedHTTPServer(Limits requested)
    : limits_(adjustedForTesting(requested)),
      epoll_(::epoll_create1(EPOLL_CLOEXEC)),
      wake_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      sendEpoll_(::epoll_create1(EPOLL_CLOEXEC)),
      sendWake_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      stopped_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    new_task_queue = [] { return new InlineQueue; };
    // Called as each answer's headers are about to be written, on the worker writing them: the answer
    // the route made whole is charged to the memory budget, cut to the ranges asked, then written.
    set_post_routing_handler([](const httplib::Request& request, httplib::Response& response) {
        BufferedStream* stream = BufferedStream::current();
        if (!stream) return;
        stream->holdBody(request, response);
        RangedAnswer::apply(stream->range(), request, response);
        stream->prepare(request, response);
    });
    // The library refuses a request it cannot read (a request line longer than it reads, 8 KB: a link
    // that long, 414; a header line that long, or a request line that is not one, 400) without a body;
    // like the gate's own refusals, the answer says why.
    set_error_handler(HandlerWithResponse([](const httplib::Request& request, httplib::Response& response) {
        const BufferedStream* stream = BufferedStream::current();
        if (!stream || !stream->answeredUnread() || !response.body.empty()) return HandlerResponse::Unhandled;
        const std::string_view body = response.status == 414 ? kTooLongLinkBody
                                      : response.status != 400 ? kUnreadRequestBody
                                      : request.version.empty() ? kBadRequestLineBody
                                                                : kBadHeaderLineBody;
        response.set_content(std::string(body), "text/plain");
        return HandlerResponse::Handled;
    }));
    // Those answers are logged as the gate's own refusals are, with the client's address and what can
    // be read of the request line; the servers' loggers see the requests that were read.
    httplib::Server::set_logger([this](const httplib::Request& request, const httplib::Response& response) {
        const BufferedStream* stream = BufferedStream::current();
        if (!stream || !stream->answeredUnread()) {
            if (requestLogger_) requestLogger_(request, response);
            return;
        }
        if (!refusalLogger_) return;
        std::string ip;
        int port = 0;
        stream->get_remote_ip_and_port(ip, port);
        refusalLogger_(ip, loggedRequestLine(stream->requestBytes()), response.status);
    });
    // What the Keep-Alive header announces: the gate's own limits for a kept connection.
    set_keep_alive_max_count(limits_.maxRequestsPerConnection);
    set_keep_alive_timeout(std::max<time_t>(
        1, static_cast<time_t>(std::chrono::duration_cast<std::chrono::seconds>(limits_.requestTimeout).count())));
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = wake_;
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &event);
    event.data.fd = sendWake_;
    ::epoll_ctl(sendEpoll_, EPOLL_CTL_ADD, sendWake_, &event);
    // Threads the system will not make (a thread limit, no memory left for their stacks) leave a
    // server that says why it cannot serve, not an exception that ends the process.
    workers_ = WorkerThreads::start(limits_.workers, "http worker", &startError_);
    if (!workers_) return;
    if (const int failure = ThreadStart::joinable("http sender", sender_, [this] {
            pthread_setname_np(pthread_self(), "http sender");
            senderLoop();
        })) {
        startError_ = std::string("cannot start the sender's thread: ") + std::strerror(failure);
        workers_.reset();
        return;
    }
    if (const int failure = ThreadStart::joinable("http gate", gate_, [this] {
            pthread_setname_np(pthread_self(), "http gate");
            gateLoop();
        })) {
        startError_ = std::string("cannot start the gate's thread: ") + std::strerror(failure);
        workers_.reset();
    }
}

GatedHTTPServer::~GatedHTTPServer() {
    shutdownGate();
    ::close(wake_);
    ::close(epoll_);
    ::close(sendWake_);
    ::close(sendEpoll_);
    ::close(stopped_);
}

void GatedHTTPServer::shutdownGate() {
    std::call_once(shutdownOnce_, [this] {
        stopping_ = true;
        const uint64_t one = 1;
        // Workers writing to their clients stop waiting for them: the requests being answered end at once.
        [[maybe_unused]] const auto told = ::write(stopped_, &one, sizeof one);
        [[maybe_unused]] const auto ignored = ::write(wake_, &one, sizeof one);
        if (stopHandler_) stopHandler_();
        if (gate_.joinable()) gate_.join();
        // The requests being answered are finished (those still queued are dropped), their writes
        // no longer waiting for clients.
        if (workers_) workers_->shutdown();
        // Then what their workers left to the sender is dropped, and its connections reset.
        senderStopping_ = true;
        [[maybe_unused]] const auto woken = ::write(sendWake_, &one, sizeof one);
        if (sender_.joinable()) sender_.join();
    });
}

std::string_view GatedHTTPServer::methodAndTarget(std::string_view requestLine) {
    const size_t space = requestLine.rfind(' ');
    if (space == std::string_view::npos || requestLine.substr(space + 1).rfind("HTTP/", 0) != 0) return requestLine;
    return requestLine.substr(0, space);
}

size_t GatedHTTPServer::waitingCount() const { return waitingCount_.load(); }

size_t GatedHTTPServer::acceptedCount() const { return accepted_.load(); }

bool GatedHTTPServer::process_and_close_socket(socket_t sock) {
    ::fcntl(sock, F_SETFL, ::fcntl(sock, F_GETFL) | O_NONBLOCK);
    // An answer goes out in several writes (headers, then the body). On a kept connection Nagle's
    // algorithm would hold the last one back until the client acknowledges the first, which a client
    // that delays its acknowledgements does only after some 40 ms; closing used to flush it.
    const int noDelay = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    // A socket holds no more of an answer than is under way to its client and 128 KB besides: a
    // client that reads slowly, or not at all, would otherwise have up to 4 MB of the kernel's memory
    // held for it until it is dropped (800 MB for 200 clients reading nothing), where fast clients,
    // which keep their bytes under way, lose nothing by it.
    const int unsent = kUnsentBytes;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &unsent, sizeof unsent);
    // Checked under the lock the gate's last clean-up takes, so no socket is left behind. Counted
    // under it too, once the gate has been woken: so the count never trails an answer to the socket,
    // and a socket counted is one the gate will take in.
    // Past the connections the gate last found room for without counting again (all of them, at
    // first), the gate counts what the process holds before another is accepted: it makes room, or
    // refuses the new client, so that neither a burst of clients accepted before it looks nor the
    // accepts of several servers take the descriptors kept back. A socket numbered within the last
    // few descriptors the process may open is counted the same way: descriptors are numbered lowest
    // free first, so the process was full when its accept began to wait, which may be long before the
    // client came.
    rlimit files{};
    const bool nearLimit = ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY &&
                           static_cast<rlim_t>(sock) + keptBackDescriptors(files.rlim_cur) >= files.rlim_cur;
    std::unique_lock lock(incomingMutex_);
    if (stopping_) {
        closeSocket(sock);
        return false;
    }
    const size_t ticket = accepted_.load() + 1;
    const bool counted = nearLimit || ticket > uncountedAccepts_;
    incoming_.push_back({sock, nearLimit, counted});
    const uint64_t one = 1;
    [[maybe_unused]] const auto ignored = ::write(wake_, &one, sizeof one);
    accepted_ = ticket;
    // Bounded, should the gate be held up: the accept thread then goes on as before.
    if (counted) adoptedChanged_.wait_for(lock, std::chrono::seconds(1), [&] { return stopping_ || adopted_ >= ticket; });
    return true;
}

GatedHTTPServer::Waiting GatedHTTPServer::newWaiting(int fd, std::string bytes) {
    Waiting waiting{fd, Clock::now(), std::move(bytes)};
    waiting.charge = Charge(held_);
    waiting.charge.set(heapBytes(waiting.bytes));
    return waiting;
}

bool GatedHTTPServer::reserve(Waiting& waiting, size_t size) {
    std::string& bytes = waiting.bytes;
    if (size <= bytes.capacity()) return true;
    // Twice as much each time (no more than a request can hold), so a body read in many pieces is
    // copied a few times only.
    const size_t most = limits_.maxHeaderBytes + limits_.maxBodyBytes + kReadBytes;
    const size_t capacity = std::max(size, std::min(bytes.capacity() * 2, most));
    const size_t budget = limits_.maxHeldBytes;
    const size_t limit = capacity <= kSmallRequestBytes ? budget : budget - budget / 8;
    const size_t others = held_.load() - waiting.charge.bytes();
    if (others + capacity > limit && !(capacity <= kSmallRequestBytes && makeRoom(capacity, waiting.fd))) {
        shedSlowAnswerForMemory();
        return false;
    }
    bytes.reserve(capacity);
    waiting.charge.set(heapBytes(bytes));
    heldPeak_ = std::max(heldPeak_, held_.load());
    return true;
}

bool GatedHTTPServer::makeRoom(size_t size, int keep) {
    auto fits = [&] { return held_.load() + size <= limits_.maxHeldBytes; };
    if (fits()) return true;
    // Down to well below the budget, so that the next small requests find room without another
    // round of this.
    const size_t target = limits_.maxHeldBytes - limits_.maxHeldBytes / 16;
    std::vector<std::unordered_map<int, Waiting>::iterator> oldest;
    for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
        if (it->first != keep && it->second.charge.bytes() > 0) oldest.push_back(it);
    }
    std::sort(oldest.begin(), oldest.end(), [](auto a, auto b) { return a->second.accepted < b->second.accepted; });
    for (auto it : oldest) {
        if (held_.load() + size <= target) break;
        closeTelling(it, Progress::Busy);
    }
    return fits();
}

int GatedHTTPServer::trimFreedMemory(Clock::time_point now, bool idle) {
    const size_t held = held_.load();
    if (heldPeak_ < held + kTrimAfterBytes) {
        heldPeak_ = std::max(heldPeak_, held);
        heldLowSince_ = {};
        // The workers build their answers in memory the budget does not count (a page of theaters
        // made from its feed is a few megabytes at its peak), each in its own arena of the allocator,
        // which keeps what they freed: 64 workers kept 1.2 GB after a client had asked for that page
        // 200 times. An idle gate gives it back, soon after the last answer but not after every one.
        if (!idle || !answeredSinceTrim_) return -1;
        if (const auto due = lastTrim_ + kTrimQuiet; now < due)
            return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(due - now).count());
    } else {
        if (heldLowSince_ == Clock::time_point{}) heldLowSince_ = now;
        if (!idle && now - heldLowSince_ < kTrimQuiet) return -1;
    }
    heldPeak_ = held;
    heldLowSince_ = {};
    answeredSinceTrim_ = false;
    lastTrim_ = now;
    ::malloc_trim(0);
    ++memoryTrims_;
    return -1;
}

GatedHTTPServer::Progress GatedHTTPServer::readFrom(Waiting& waiting) {
    char buffer[kReadBytes];
    bool ended = false;  // the client closed its side: what came is all that will
    for (size_t taken = 0; taken < kReadTurnBytes;) {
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
        if (!reserve(waiting, waiting.bytes.size() + static_cast<size_t>(n))) return Progress::Busy;
        waiting.bytes.append(buffer, static_cast<size_t>(n));
        taken += static_cast<size_t>(n);
        // Enough to judge the request by; what else the client sends is not held.
        if (waiting.bytes.size() > limits_.maxHeaderBytes + limits_.maxBodyBytes) break;
    }
    const std::string_view bytes = waiting.bytes;
    const auto [headersEnd, bodyStart] = endOfHeaders(bytes, limits_.maxHeaderBytes);
    if (headersEnd == std::string_view::npos) {
        if (hasBareCR(bytes.substr(0, limits_.maxHeaderBytes + 2))) return Progress::BadLineEnd;
        if (ended) return Progress::Failed;
        return bytes.size() > limits_.maxHeaderBytes ? Progress::HeadersTooLarge : Progress::Waiting;
    }
    if (headersEnd > limits_.maxHeaderBytes) return Progress::HeadersTooLarge;
    if (hasBareCR(bytes.substr(0, bodyStart))) return Progress::BadLineEnd;
    const std::string_view headers = bytes.substr(0, headersEnd);
    waiting.bodyStart = bodyStart;
    const Framing framing = framingOf(headers);
    if (framing == Framing::Unreadable) return Progress::Refused;
    // A connection whose client has closed its side serves this one request only.
    waiting.keepable = !ended && asksToKeep(headers);
    if (framing == Framing::Chunked) {
        const Progress progress = scanChunks(waiting, bodyStart);
        if (progress != Progress::Waiting) return progress;
        // Chunk lines add to the bytes held; a body that cannot end within them is too large.
        if (bytes.size() > limits_.maxHeaderBytes + limits_.maxBodyBytes) return Progress::TooLarge;
        return ended ? Progress::Failed : Progress::Waiting;
    }
    const auto announced = announcedLength(headers);
    if (!announced) return Progress::Refused;
    const size_t body = *announced;
    if (body > limits_.maxBodyBytes) return Progress::TooLarge;
    // The whole request is held at once, or not taken: the budget is asked before the body is read.
    if (!reserve(waiting, bodyStart + body)) return Progress::Busy;
    if (waiting.bytes.size() >= bodyStart + body) {
        waiting.requestLength = bodyStart + body;
        return Progress::Complete;
    }
    return ended ? Progress::Failed : Progress::Waiting;
}

void GatedHTTPServer::closeWaiting(std::unordered_map<int, Waiting>::iterator it) {
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, it->first, nullptr);
    closeSocket(it->first);
    waiting_.erase(it);
}

void GatedHTTPServer::tell(std::unordered_map<int, Waiting>::iterator it, Progress why) {
    // A few bytes on a socket that has sent and not yet read anything: one send takes them, and a
    // client that never reads loses the answer, not the gate's time.
    const std::string_view answer = why == Progress::TooLarge          ? kTooLargeAnswer
                                    : why == Progress::HeadersTooLarge ? kHeadersTooLargeAnswer
                                    : why == Progress::Busy            ? kBusyAnswer
                                    : why == Progress::NoDescriptor    ? kNoDescriptorAnswer
                                    : why == Progress::Crowded         ? kCrowdedAnswer
                                    : why == Progress::BadLineEnd      ? kBadLineEndAnswer
                                                                       : kBadLengthAnswer;
    const int status = why == Progress::TooLarge                                                       ? 413
                       : why == Progress::HeadersTooLarge                                              ? 431
                       : why == Progress::Busy || why == Progress::NoDescriptor || why == Progress::Crowded ? 503
                                                                                                       : 400;
    const int fd = it->first;
    [[maybe_unused]] const auto sent = ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
    if (refusalLogger_) {
        std::string ip;
        int port = 0;
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (::getpeername(it->first, reinterpret_cast<sockaddr*>(&address), &length) == 0) addressOf(address, ip, port);
        refusalLogger_(ip, loggedRequestLine(it->second.bytes), status);
    }
}

void GatedHTTPServer::refuse(std::unordered_map<int, Waiting>::iterator it, Progress why) {
    tell(it, why);
    // Closed now, with what the client still sends unread, the socket would be reset, and a client
    // still sending would lose the answer: the gate stops writing and drops what comes, for a while,
    // still watching the socket.
    const int fd = it->first;
    waiting_.erase(it);
    ::shutdown(fd, SHUT_WR);
    drain(draining_.emplace(fd, Draining{Clock::now() + limits_.drainTime, limits_.drainBytes}).first);
}

void GatedHTTPServer::closeTelling(std::unordered_map<int, Waiting>::iterator it, Progress why) {
    const int fd = it->first;
    const Waiting& waiting = it->second;
    // A kept connection whose client has sent nothing since its last answer is closed as any idle one
    // is, and its client asks again on a new one. Any other client has asked, or is about to (it
    // connected to ask): it is told why, and to come back, rather than find its connection closed.
    int unread = 0;
    const bool asked = waiting.served == 0 || !waiting.bytes.empty() || (::ioctl(fd, FIONREAD, &unread) == 0 && unread > 0);
    if (asked) {
        tell(it, why);
        // What the client has sent is read and dropped first: closed with it unread, the socket would be
        // reset, and the client could lose the answer. What it sends after is its own to lose.
        char buffer[kReadBytes];
        for (size_t taken = 0; taken < kReadTurnBytes;) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            taken += static_cast<size_t>(n);
        }
    }
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
    ::close(fd);
    waiting_.erase(it);
}

void GatedHTTPServer::drain(std::unordered_map<int, Draining>::iterator it) {
    char buffer[kReadBytes];
    for (size_t taken = 0; taken < kReadTurnBytes;) {
        const ssize_t n = ::recv(it->first, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (n <= 0 || static_cast<size_t>(n) >= it->second.left) {
            // The client has closed its side, or sent more than is drained: this side closes too.
            closeDraining(it);
            return;
        }
        it->second.left -= static_cast<size_t>(n);
        taken += static_cast<size_t>(n);
    }
}

void GatedHTTPServer::closeDraining(std::unordered_map<int, Draining>::iterator it) {
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, it->first, nullptr);
    ::close(it->first);
    draining_.erase(it);
}

void GatedHTTPServer::closeExpiredAndIdle(Clock::time_point now) {
    std::vector<std::unordered_map<int, Waiting>::iterator> idle;
    for (auto it = waiting_.begin(); it != waiting_.end();) {
        if (now - it->second.accepted >= limits_.requestTimeout) {
            auto expired = it++;
            closeWaiting(expired);
            continue;
        }
        ++it;
    }
    for (auto it = draining_.begin(); it != draining_.end();) {
        auto next = std::next(it);
        if (now >= it->second.until) closeDraining(it);
        it = next;
    }
    shedForDescriptors(now);
    for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
        // Judged by what the client sent, not by what the gate has read: a request that came while the
        // gate read others waits in the socket, and its client has done nothing wrong.
        int unread = 0;
        if (it->second.bytes.empty() && now - it->second.accepted >= limits_.idleGrace &&
            !(::ioctl(it->first, FIONREAD, &unread) == 0 && unread > 0)) {
            idle.push_back(it);
        }
    }
    const bool workersShort = busy_.load() >= limits_.workers;
    if (!workersShort && waiting_.size() <= limits_.maxWaiting) return;
    // Oldest first; under worker shortage every idle one goes, else enough to get back under the bound.
    std::sort(idle.begin(), idle.end(), [](auto a, auto b) { return a->second.accepted < b->second.accepted; });
    for (auto it : idle) {
        if (!workersShort && waiting_.size() <= limits_.maxWaiting) break;
        closeTelling(it, Progress::Crowded);
    }
}

void GatedHTTPServer::shedForDescriptors(Clock::time_point now) {
    if (acceptStalled(now)) {
        // A client waits to be accepted and none has been for a while: the process has no descriptor
        // left, its other parts (files, encodings) having taken those kept back. The connections that
        // have waited longest go, an eighth of them at a time.
        closeLongestWaiting(std::max<size_t>(1, (waiting_.size() + draining_.size() + slow_.load()) / 8));
        return;
    }
    // The descriptors the server's connections hold.
    auto connections = [this] { return waiting_.size() + draining_.size() + busy_.load() + sendingCount_.load(); };
    const size_t held = connections();
    if (held <= limits_.maxWaiting) return;
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY) return;
    // Every connection holds a descriptor, and once the process has none left no client is accepted
    // at all, however quickly it would send its request. So a quarter of them is kept for the rest of
    // the process and for new clients: past that, the connections that have waited longest go, idle or
    // part-way through their request, down to well below the budget so the next ones have room.
    const size_t budget = std::max<size_t>(16, static_cast<size_t>(files.rlim_cur) / 4 * 3);
    if (held <= budget) return;
    closeLongestWaiting(held - (budget - budget / 8));
}

size_t GatedHTTPServer::closeLongestWaiting(size_t count, bool refusedFirst) {
    size_t closed = 0;
    // Refused connections have had their answer: they go first. Then answers whose clients read below
    // the lowest rate: each of those could hold its descriptor (and a file's) for as long as it likes,
    // taking a little now and then, where a connection waiting for its request is closed within the
    // request time-out anyway.
    for (; refusedFirst && closed < count && !draining_.empty(); ++closed) closeDraining(draining_.begin());
    closed += shedSlowAnswers(count - closed);
    if (closed == count) return closed;
    std::vector<std::unordered_map<int, Waiting>::iterator> oldest;
    oldest.reserve(waiting_.size());
    for (auto it = waiting_.begin(); it != waiting_.end(); ++it) oldest.push_back(it);
    std::sort(oldest.begin(), oldest.end(), [](auto a, auto b) { return a->second.accepted < b->second.accepted; });
    for (auto it = oldest.begin(); closed < count && it != oldest.end(); ++it, ++closed) closeTelling(*it, Progress::NoDescriptor);
    return closed;
}

bool GatedHTTPServer::acceptStalled(Clock::time_point now) {
    // The library's accept thread takes a client as soon as it comes, and tries again every
    // millisecond while the process has no descriptor for it: one left waiting for a tick is one
    // that cannot be accepted.
    const size_t accepted = accepted_.load();
    pollfd listening{static_cast<int>(svr_sock_.load()), POLLIN, 0};
    const bool pending = listening.fd >= 0 && ::poll(&listening, 1, 0) > 0 && (listening.revents & POLLIN) != 0;
    if (!pending || accepted != acceptedAtLastLook_ || stalledSince_ == Clock::time_point{}) {
        acceptedAtLastLook_ = accepted;
        stalledSince_ = pending ? now : Clock::time_point{};
        return false;
    }
    if (now - stalledSince_ < kTick) return false;
    // What was closed now gives the accept thread room: the next look waits as long again.
    stalledSince_ = now;
    return true;
}

void GatedHTTPServer::adoptArrivals() {
    std::vector<Arrival> arrived;
    std::vector<Waiting> returned;
    {
        std::lock_guard lock(incomingMutex_);
        arrived.swap(incoming_);
        returned.swap(returning_);
    }
    // The descriptors the server's connections hold, those of the arrivals from `next` on among them:
    // those taken in, the kept connections back from their workers and the arrivals not yet taken in.
    auto connections = [&](size_t next) {
        return waiting_.size() + draining_.size() + busy_.load() + sendingCount_.load() + returned.size() +
               (arrived.size() - next);
    };
    for (size_t i = 0; i < arrived.size(); ++i) {
        const auto [socket, keptBack, counted] = arrived[i];
        if (counted) {
            if (const auto budget = connectionBudgetAt(socket, keptBack, connections(i), limits_.workers)) {
                connectionBudget_ = *budget;
            }
        }
        // Past the budget, refused connections (already answered) go first, as many as it is past.
        const size_t past = connections(i) - std::min(connections(i), connectionBudget_);
        for (size_t closed = 0; closed < past && !draining_.empty(); ++closed) closeDraining(draining_.begin());
        // The connections the budget holds, this one aside: those taken in and not refused, and the
        // arrivals after it, which it is weighed against as they come. Past the budget, one of them
        // makes room for this one (told to come back, or a slow answer); with none to close, this one
        // is told so at once. Made room by a refused one instead, they would grow past it by one for
        // each newcomer refused.
        const size_t held = connections(i) - draining_.size() - 1;
        const bool room = held < connectionBudget_ || closeLongestWaiting(1, /*refusedFirst*/ false) == 1;
        epoll_event event{};
        event.events = EPOLLIN | EPOLLRDHUP;
        event.data.fd = socket;
        const auto it = waiting_.emplace(socket, newWaiting(socket)).first;
        ::epoll_ctl(epoll_, EPOLL_CTL_ADD, socket, &event);
        if (!room) refuse(it, Progress::NoDescriptor);
    }
    if (!arrived.empty()) {
        // The accepts the budget takes without another count: all but an eighth of what it leaves, the
        // rest of the process's descriptors having been counted some connections ago.
        const size_t held = connections(arrived.size());
        const size_t budget = connectionBudget_;
        const size_t headroom = budget == kUnboundedConnections ? budget
                                : held + budget / 8 < budget   ? budget - budget / 8 - held
                                                               : 0;
        {
            std::lock_guard lock(incomingMutex_);
            adopted_ += arrived.size();
            uncountedAccepts_ = headroom > kUnboundedConnections - adopted_ ? kUnboundedConnections : adopted_ + headroom;
        }
        adoptedChanged_.notify_all();
    }
    for (Waiting& kept : returned) {
        const int fd = kept.fd;
        const bool pipelined = !kept.bytes.empty();
        auto it = waiting_.insert_or_assign(fd, std::move(kept)).first;
        // The next request may already be whole among the bytes read with the last one; no event
        // would tell of it.
        if (!pipelined) continue;
        settle(it, readFrom(it->second));
    }
}

void GatedHTTPServer::settle(std::unordered_map<int, Waiting>::iterator it, Progress progress) {
    switch (progress) {
        case Progress::Waiting: break;
        case Progress::Failed: closeWaiting(it); break;
        case Progress::Refused:
        case Progress::BadLineEnd:
        case Progress::HeadersTooLarge:
        case Progress::TooLarge:
        case Progress::Busy:
        case Progress::NoDescriptor:
        case Progress::Crowded: refuse(it, progress); break;
        case Progress::Complete: handOver(it); break;
    }
}

void GatedHTTPServer::handOver(std::unordered_map<int, Waiting>::iterator it) {
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, it->first, nullptr);
    // Shared, as a task must be copyable and the request's charge is not.
    auto request = std::make_shared<Waiting>(std::move(it->second));
    waiting_.erase(it);
    ++busy_;
    answeredSinceTrim_ = true;
    workers_->enqueue([this, request] {
        // A request still queued when the server stops is not answered: the workers would otherwise
        // answer every queued request before the server could end, however long that took.
        if (stopping_) {
            resetSocket(request->fd);
        } else {
            answer(std::move(*request));
        }
        if (std::exchange(workerYielded, false)) --yielding_;
        --busy_;
    });
}

void GatedHTTPServer::gateLoop() {
    epoll_event events[256];
    while (!stopping_) {
        // The tick serves connections that wait (their time-outs, shedding under load) and those with
        // workers, which come back on their own: a kept connection is watched again as its worker hands
        // it back, so its next request wakes the gate directly, and it is taken in at the latest at the
        // next tick. With none of either, the gate sleeps until a connection comes or the server stops,
        // each of which writes the wake-up descriptor.
        bool sleeps;
        {
            std::lock_guard lock(incomingMutex_);
            sleeps = waiting_.empty() && draining_.empty() && busy_.load() == 0 && returning_.empty();
        }
        // Here, before the gate may sleep: a worker gives its request's buffer back before it stops
        // counting as busy, so what the last answers freed is seen. A gate that will sleep has nothing
        // to keep the memory for.
        const int trimDue = trimFreedMemory(Clock::now(), sleeps);
        const int n = ::epoll_wait(epoll_, events, 256, sleeps ? trimDue : static_cast<int>(kTick.count()));
        // The wake-up is read before the queues it announces are taken: a connection queued after
        // that read wakes the gate again, so the gate never sleeps while one waits to be taken in.
        // Read after, it swallowed the wake-up of a connection queued while the gate took in the
        // others, and that client waited until another came.
        for (int i = 0; i < n; ++i) {
            if (events[i].data.fd != wake_) continue;
            ++gateWakeUps_;
            uint64_t count;
            while (::read(wake_, &count, sizeof count) > 0) {
            }
        }
        adoptArrivals();
        for (int i = 0; i < n; ++i) {
            const int fd = events[i].data.fd;
            if (fd == wake_) continue;
            if (auto it = waiting_.find(fd); it != waiting_.end()) {
                settle(it, readFrom(it->second));
            } else if (auto refused = draining_.find(fd); refused != draining_.end()) {
                drain(refused);
            }
        }
        closeExpiredAndIdle(Clock::now());
        waitingCount_ = waiting_.size();
    }
    for (auto it = waiting_.begin(); it != waiting_.end();) closeWaiting(it++);
    for (auto it = draining_.begin(); it != draining_.end();) closeDraining(it++);
    std::lock_guard lock(incomingMutex_);
    for (const Arrival& arrival : incoming_) closeSocket(arrival.fd);
    incoming_.clear();
    for (const Waiting& kept : returning_) {
        ::epoll_ctl(epoll_, EPOLL_CTL_DEL, kept.fd, nullptr);
        closeSocket(kept.fd);
    }
    returning_.clear();
    waitingCount_ = 0;
}

void GatedHTTPServer::answer(Waiting request) {
    std::string leftover = request.bytes.substr(request.requestLength);
    request.bytes.resize(request.requestLength);
    // Trailer fields go: the last chunk's line is followed at once by the empty line that ends the body.
    if (request.trailerStart != 0) request.bytes.replace(request.trailerStart, std::string::npos, "\r\n");
    // Header lines ended by a bare LF are ended by CR LF, the only form the library reads; the body
    // is left as it came.
    if (auto lines = withCRLFLines(std::string_view(request.bytes).substr(0, request.bodyStart))) {
        request.bytes.replace(0, request.bodyStart, *lines);
    }
    const size_t served = request.served + 1;
    const bool last = !request.keepable || served >= limits_.maxRequestsPerConnection;
    // The worker's stream holds exactly the request: the parser reads ahead, and what it read of the
    // next request would be lost.
    BufferedStream stream(*this, request.fd, std::move(request.bytes), request.charge.bytes());
    bool closed = false;
    const bool answered = process_request(stream, /*close_connection*/ last, closed, nullptr);
    if (stream.hasRest()) {
        // The socket took only part of the answer: the sender writes the rest as the client reads it.
        Sending rest = stream.takeRest();
        rest.keep = (answered || rest.provider) && !closed && !last;
        rest.fd = request.fd;
        rest.leftover = std::move(leftover);
        rest.served = served;
        sendLater(std::move(rest));
    } else if (answered && !closed && !last) {
        handBack(request.fd, std::move(leftover), served);
    } else if (answered) {
        closeSocket(request.fd);
    } else {
        // The answer could not be written whole (its client took nothing for too long, or the server
        // stops): what the kernel still holds for it goes at once.
        resetSocket(request.fd);
    }
}

void GatedHTTPServer::handBack(int fd, std::string leftover, size_t served) {
    // A pipelined request may already be whole, and no event would tell of it: the gate is woken.
    const bool pipelined = !leftover.empty();
    {
        // Checked under the lock the gate's last clean-up takes, so no connection is left behind.
        std::lock_guard lock(incomingMutex_);
        if (stopping_) {
            closeSocket(fd);
            return;
        }
        Waiting kept = newWaiting(fd, std::move(leftover));
        kept.served = served;
        returning_.push_back(std::move(kept));
        // Watched again at once: the gate takes the connection in before it reads an event of it, so a
        // client's next request wakes the gate directly, with no hand-over of its own.
        epoll_event event{};
        event.events = EPOLLIN | EPOLLRDHUP;
        event.data.fd = fd;
        ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event);
    }
    // Otherwise the gate need not be woken: it never sleeps without a time-out while a worker holds a
    // connection (this one was counted busy when it was handed over), so it takes the connection in,
    // and times it, at its next tick or at the client's next request, whichever comes first. Waking it
    // for every answer cost a switch of threads a request whenever the client's next request came
    // later than the answer.
    if (pipelined) {
        const uint64_t one = 1;
        [[maybe_unused]] const auto ignored = ::write(wake_, &one, sizeof one);
    }
}

GatedHTTPServer::Uptake GatedHTTPServer::uptakeOf(int fd, Clock::time_point began, uint64_t written) {
    // The socket may still hold bytes written before the answer (a kept connection's last answer): at
    // least those are written and not taken.
    const uint64_t held = unacknowledged(fd).value_or(0);
    const uint64_t counted = std::max(written, held);
    return Uptake{counted, counted - held, began};
}

bool GatedHTTPServer::clientTook(int fd, Uptake& uptake) {
    const auto held = unacknowledged(fd);
    if (!held || *held > uptake.written) return false;
    const uint64_t taken = uptake.written - *held;
    if (taken <= uptake.taken) return false;
    uptake.taken = taken;
    return true;
}

GatedHTTPServer::Clock::duration GatedHTTPServer::timeAtLowestRate(uint64_t bytes) const {
    // Bounded far past any pause or answer, so that no count of bytes overflows the clock.
    constexpr double kLongest = 30 * 24 * 3600.0;
    if (limits_.lowestRate == 0) return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kLongest));
    const double seconds = std::min(kLongest, static_cast<double>(bytes) / static_cast<double>(limits_.lowestRate));
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

GatedHTTPServer::Clock::duration GatedHTTPServer::allowedPause(const Uptake& uptake) const {
    // A client limiting its rate reads what its receive buffer holds at once, then nothing for as long
    // as its rate takes to read that: megabytes at once, then a minute or two of nothing, from its
    // very first burst. What it has taken, not how long it took it, says how long it may rest.
    const Clock::duration least = limits_.writeTimeout;
    const Clock::duration most = std::max<Clock::duration>(least, limits_.longestPause);
    return std::min(most, least + timeAtLowestRate(uptake.taken));
}

GatedHTTPServer::Clock::duration GatedHTTPServer::shortfall(const Uptake& uptake, Clock::time_point now) const {
    return (now - uptake.began) - limits_.writeTimeout - timeAtLowestRate(uptake.taken);
}

bool GatedHTTPServer::waitForClient(int fd, Uptake& uptake) const {
    auto progressed = Clock::now();
    for (;;) {
        pollfd watched[2] = {{fd, POLLOUT, 0}, {stopped_, POLLIN, 0}};
        const int n = ::poll(watched, 2, static_cast<int>(kTick.count()));
        if (n < 0 && errno != EINTR) return false;
        if (watched[1].revents != 0) return false;
        if (watched[0].revents != 0) return (watched[0].revents & (POLLERR | POLLHUP | POLLNVAL)) == 0;
        // The socket says it has room only once much of it has drained; a slow client takes a little
        // at a time, which is what counts.
        const auto now = Clock::now();
        if (clientTook(fd, uptake)) {
            progressed = now;
        } else if (now - progressed >= allowedPause(uptake)) {
            return false;
        }
        if (yieldsWorker(uptake, now)) return false;
    }
}

bool GatedHTTPServer::yieldsWorker(const Uptake& uptake, Clock::time_point now) const {
    const size_t busy = busy_.load();
    if (busy <= limits_.workers || shortfall(uptake, now) <= Clock::duration::zero()) return false;
    // As many workers give way as requests wait for one, not every slow client's at once.
    size_t yielding = yielding_.load();
    do {
        if (yielding >= busy - limits_.workers) return false;
    } while (!yielding_.compare_exchange_weak(yielding, yielding + 1));
    workerYielded = true;
    return true;
}

bool GatedHTTPServer::chargeAnswer(Charge& charge, size_t bytes, size_t requestBytes) {
    // As for requests: large buffers share all but an eighth of the budget, which is kept for small
    // requests. An answer larger than that share on its own is charged as the whole share: it is
    // answered when nothing else large is held (the budget bounds what many clients hold together, and
    // never turns away the one answer a user has), and small requests keep their eighth meanwhile. Its
    // own request's buffer, held until it is written, is no other client's and counts as none.
    const size_t share = limits_.maxHeldBytes - limits_.maxHeldBytes / 8;
    const size_t wanted = std::min(bytes, share);
    if (!charge.counting()) charge = Charge(held_);
    if (wanted <= charge.bytes()) {
        charge.set(wanted);
        return true;
    }
    if (charge.addWithin(wanted - charge.bytes(), share + std::min(requestBytes, limits_.maxHeldBytes - share))) return true;
    shedSlowAnswerForMemory();
    return false;
}

bool GatedHTTPServer::chargeAnswerMaking(size_t bytes) {
    BufferedStream* stream = BufferedStream::current();
    return !stream || stream->chargeMaking(bytes);
}

void GatedHTTPServer::answerBusy(httplib::Response& response) {
    response.status = 503;
    response.set_header("Retry-After", "1");
    response.set_content(std::string(kBusyAnswerBody), "text/plain");
    response.set_header("Content-Length", std::to_string(kBusyAnswerBody.size()));
}

void GatedHTTPServer::setSenderTurnHook(std::function<void()> hook) {
    std::lock_guard lock(sendMutex_);
    senderTurnHooked_ = static_cast<bool>(hook);
    senderTurnHook_ = std::move(hook);
}

void GatedHTTPServer::sendLater(Sending sending) {
    sending.charge = Charge(held_);
    sending.charge.set(heapBytes(sending.pending));
    std::lock_guard lock(sendMutex_);
    handedToSender_.push_back(std::move(sending));
    ++sendingCount_;
    const uint64_t one = 1;
    [[maybe_unused]] const auto ignored = ::write(sendWake_, &one, sizeof one);
}

void GatedHTTPServer::senderLoop() {
    epoll_event events[256];
    while (!senderStopping_) {
        // Ticks only to time out sockets that take nothing; with nothing to write it sleeps.
        const int n = ::epoll_wait(sendEpoll_, events, 256, sending_.empty() ? -1 : static_cast<int>(kTick.count()));
        // The wake-up is read before the answers it announces are taken, as the gate does: an answer
        // handed over after that read wakes the sender again. Read after, it swallowed the wake-up of
        // an answer handed over in between, and with nothing else to write the sender slept while that
        // answer waited, unsent, until another came.
        for (int i = 0; i < n; ++i) {
            if (events[i].data.fd != sendWake_) continue;
            uint64_t count;
            while (::read(sendWake_, &count, sizeof count) > 0) {
            }
        }
        if (senderTurnHooked_.load()) {
            std::function<void()> hook;
            {
                std::lock_guard lock(sendMutex_);
                hook = senderTurnHook_;
            }
            if (hook) hook();
        }
        std::vector<Sending> handed;
        {
            std::lock_guard lock(sendMutex_);
            handed.swap(handedToSender_);
        }
        const auto now = Clock::now();
        for (int i = 0; i < n; ++i) {
            if (events[i].data.fd == sendWake_) continue;
            auto it = sending_.find(events[i].data.fd);
            if (it == sending_.end()) continue;
            if (events[i].events & EPOLLERR) {
                finishAnswer(it, false);
            } else {
                pushAnswer(it, now);
            }
        }
        for (Sending& answer : handed) {
            answer.progressed = now;
            answer.looked = now;
            const int fd = answer.fd;
            auto it = sending_.emplace(fd, std::move(answer)).first;
            epoll_event event{};
            event.events = EPOLLOUT;
            event.data.fd = fd;
            ::epoll_ctl(sendEpoll_, EPOLL_CTL_ADD, fd, &event);
            // The client may have made room since its worker gave up: written at once, not a turn later.
            pushAnswer(it, now);
        }
        dropQuietAnswers(now);
    }
    for (auto it = sending_.begin(); it != sending_.end();) finishAnswer(it++, false);
    std::lock_guard lock(sendMutex_);
    slow_ = 0;
    for (Sending& answer : handedToSender_) {
        if (answer.releaser) answer.releaser(false);
        resetSocket(answer.fd);
        --sendingCount_;
    }
    handedToSender_.clear();
}

void GatedHTTPServer::dropQuietAnswers(Clock::time_point now) {
    // A client is dropped only when it has taken nothing for the whole of its pause. The socket says it
    // is writable only once much of it has drained, which a slow client takes long for; what it has
    // taken shows in the bytes the socket holds unacknowledged, looked at eight times a time-out.
    const auto lookEvery = std::max<Clock::duration>(kTick, limits_.writeTimeout / 8);
    // Those reading below the lowest rate, and how far below.
    std::vector<std::pair<Clock::duration, std::unordered_map<int, Sending>::iterator>> slow;
    for (auto it = sending_.begin(); it != sending_.end();) {
        auto next = std::next(it);
        Sending& answer = it->second;
        if (now - answer.looked >= lookEvery) {
            answer.looked = now;
            if (clientTook(answer.fd, answer.uptake)) answer.progressed = now;
        }
        const auto behind = shortfall(answer.uptake, now);
        if (now - answer.progressed >= allowedPause(answer.uptake)) {
            finishAnswer(it, false);
        } else if (behind > Clock::duration::zero()) {
            slow.emplace_back(behind, it);
        }
        it = next;
    }
    // Furthest below the rate first.
    std::sort(slow.begin(), slow.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::unordered_map<int, Sending>::iterator> closing;
    {
        // Counted and taken under the lock the gate asks under, so that it never asks for more than
        // there are, nor twice for the same.
        std::lock_guard lock(sendMutex_);
        const size_t shed = std::min(std::exchange(shedAsked_, 0), slow.size());
        for (size_t i = 0; i < shed; ++i) closing.push_back(slow[i].second);
        if (std::exchange(shedForMemoryAsked_, 0) > 0) {
            // Beyond those closed for descriptors, what a refused request or answer needs is memory:
            // the one furthest below that holds a body, else one that holds a piece of one.
            std::optional<size_t> holdingBody, holdingPiece;
            for (size_t i = shed; i < slow.size() && !holdingBody; ++i) {
                const Sending& answer = slow[i].second->second;
                if (answer.body.bytes() > 0) holdingBody = i;
                if (answer.charge.bytes() > 0 && !holdingPiece) holdingPiece = i;
            }
            if (const auto chosen = holdingBody ? holdingBody : holdingPiece) closing.push_back(slow[*chosen].second);
        }
        slow_ = slow.size() - closing.size();
    }
    for (auto it : closing) finishAnswer(it, false);
}

void GatedHTTPServer::shedSlowAnswerForMemory() {
    {
        std::lock_guard lock(sendMutex_);
        // One at a time: refusals that come before the sender's next turn would otherwise close a
        // reader each for the room one of them makes.
        if (shedForMemoryAsked_ > 0 || slow_.load() == 0) return;
        shedForMemoryAsked_ = 1;
    }
    const uint64_t one = 1;
    [[maybe_unused]] const auto ignored = ::write(sendWake_, &one, sizeof one);
}

size_t GatedHTTPServer::shedSlowAnswers(size_t count) {
    size_t asked;
    {
        std::lock_guard lock(sendMutex_);
        asked = std::min(count, slow_.load());
        slow_ -= asked;
        shedAsked_ += asked;
    }
    if (asked > 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const auto ignored = ::write(sendWake_, &one, sizeof one);
    }
    return asked;
}

void GatedHTTPServer::pushAnswer(std::unordered_map<int, Sending>::iterator it, Clock::time_point now) {
    Sending& answer = it->second;
    for (size_t turn = 0; turn < kSendTurnBytes;) {
        if (answer.sent < answer.pending.size()) {
            const size_t asked = answer.pending.size() - answer.sent;
            const ssize_t n = ::send(answer.fd, answer.pending.data() + answer.sent, asked, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            if (n <= 0) {
                finishAnswer(it, false);
                return;
            }
            answer.sent += static_cast<size_t>(n);
            answer.uptake.written += static_cast<size_t>(n);
            turn += static_cast<size_t>(n);
            answer.progressed = now;
            // The socket is full, or nearly: written again once it says it has room (as a worker does).
            if (static_cast<size_t>(n) < asked) break;
            continue;
        }
        answer.pending.clear();
        answer.sent = 0;
        if (answer.offset >= answer.end) {
            finishAnswer(it, true);
            return;
        }
        // The next piece, as the worker would have asked for it.
        httplib::DataSink sink;
        sink.write = [&answer](const char* data, size_t size) {
            answer.pending.append(data, size);
            answer.offset += size;
            return true;
        };
        sink.is_writable = [] { return true; };
        sink.done = [] {};
        if (!answer.provider(answer.offset, answer.end - answer.offset, sink) || answer.pending.empty()) {
            // The body cannot be had (a file cut short): the answer ends there, with its connection.
            finishAnswer(it, false);
            return;
        }
        answer.charge.set(heapBytes(answer.pending));
    }
}

void GatedHTTPServer::finishAnswer(std::unordered_map<int, Sending>::iterator it, bool whole) {
    Sending answer = std::move(it->second);
    sending_.erase(it);
    ::epoll_ctl(sendEpoll_, EPOLL_CTL_DEL, answer.fd, nullptr);
    if (answer.releaser) answer.releaser(whole);
    if (!whole) {
        resetSocket(answer.fd);
    } else if (answer.keep) {
        handBack(answer.fd, std::move(answer.leftover), answer.served);
        // The gate may be asleep, with no worker busy: it is told.
        const uint64_t one = 1;
        [[maybe_unused]] const auto ignored = ::write(wake_, &one, sizeof one);
    } else {
        closeSocket(answer.fd);
    }
    --sendingCount_;
}
