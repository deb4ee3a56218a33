#pragma once

#include <httplib.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "LocalHTTP/WorkerThreads.h"

// An HTTP server whose workers only ever see whole requests. One gate thread holds every new
// connection (epoll) until its request line, headers and announced body have arrived, then hands it
// to a worker; so clients that send slowly, or connect and send nothing, hold no worker.
//
// - A client has `requestTimeout` from its connection to the last byte of its request (the whole
//   request, not each read); then it is closed.
// - When workers run short (all busy) or more than `maxWaiting` connections wait, connections that
//   have sent nothing for `idleGrace` are closed early, oldest first (a request already waiting in
//   the socket, not yet read by the gate, is something sent). When waiting connections hold
//   three quarters of the descriptors the process may open, the oldest are closed whatever they
//   sent, so that new clients can still be accepted. At any limit a few descriptors are kept back
//   (a thirty-second of them, at least 8) for the rest of the process and for accepting and answering
//   a client, and three more for each worker that may be answering a request (the file it sends, a
//   pipe): the connections are held to what the limit leaves them beside those and the rest of the
//   process's descriptors. Those are counted (not judged by a socket's number, which an accept takes
//   as it begins to wait) as a connection comes whenever the last count may no longer hold (within an
//   eighth of the budget, or a socket numbered among those kept back), and the next accept waits for
//   it, so that a burst of clients cannot run past it. A connection past the budget makes refused
//   connections close, then the oldest waiting one (or a slow answer), or is answered 503 at once
//   when none can be. And should the process run out all the same (its other parts took the
//   descriptors kept back: a client has waited a tick in the listening socket's backlog), the
//   oldest are closed an eighth at a time.
//   A connection closed early for any of these is told why first (503 with Retry-After), unless it is
//   a kept one whose client has not asked again: a client that sent its request gets an answer.
// - A request whose body length cannot be read one way (a Content-Length that is not a decimal
//   number, or several that differ; a transfer coding other than chunked, or one beside a length;
//   a malformed chunk) is answered 400 at once and its connection closed.
// - The body limit holds however the body is framed: a length or chunks beyond `maxBodyBytes` are
//   answered 413 as soon as they are announced, before any handler sees the request, and no more
//   than the limit is ever held for a connection. Workers read only the bytes the gate gathered.
// - The headers end at the first empty line (CR LF or a bare LF), never at line breaks the body holds.
//   Header lines ended by a bare LF are handed over ended by CR LF, which is all the HTTP library
//   beneath reads.
//   A chunked body may end with trailer fields: the gate takes them and drops them (the handlers see
//   the headers alone), since the HTTP library beneath reads no trailers. A CR that does not end its
//   line with an LF (anywhere in the headers), and a chunk line or trailer line not ended by CR LF,
//   are answered 400 at once: such a request would otherwise wait for a line end that never comes.
//   Headers that have not ended within `maxHeaderBytes` are answered 431 (Request Header Fields Too
//   Large), not dropped unanswered.
// - One memory budget, `maxHeldBytes`, bounds the buffers of all unfinished requests together: those
//   the gate is gathering and those handed to a worker until their answer is sent. A request grows
//   its buffer past a small size (`kSmallRequestBytes`) only while the whole stays an eighth below the
//   budget; past that it is answered 503 (with Connection: close) as soon as it would need more,
//   which for an announced length is before its body is read. The eighth is kept for small requests
//   (what most requests are: headers alone, a small body), so they are still answered while large
//   ones fill the rest; when they would pass even the whole budget, the connections that have waited
//   longest are closed to make room (told so: 503). A buffer is freed when its request is answered or
//   dropped; the memory of freed buffers is given back to the system once what is held has stayed
//   many megabytes below its peak for a while (a flood has passed), not between the requests of a
//   steady load, which would fault the same pages in again for the next body.
// - A connection is kept for the client's next request unless either side asks to close it
//   (HTTP/1.1 keep-alive): after each answer it goes back to the gate, where it waits like a new one,
//   with the same request time-out (so an idle kept connection ends after `requestTimeout`) and the
//   same early closing when workers run short. At most `maxRequestsPerConnection` requests are
//   served on one connection.
// - A worker writes an answer only while its client keeps up: when the socket is full, the worker
//   waits for the client to read, and goes on while the client takes some 16 MB a second or more and
//   no request waits for a worker. What is left of a slower client's answer (the end of the headers,
//   the rest of a long body) is handed to one sender thread, which writes it as the client reads and
//   then hands a kept connection back to the gate. So a client that reads slowly, or not at all,
//   holds a worker for half a second at most, however long its answer, while fast clients are
//   written to by their workers side by side, as fast as they read. A long download to a slow link
//   still goes through whole: whether a client reads is judged by what its socket has delivered (the
//   bytes it holds unacknowledged falling), not by the socket saying it has room, which it says only
//   once about a third of a full send buffer (up to megabytes) has gone. A client that takes nothing
//   of its answer for `writeTimeout` (a minute) is dropped, and its connection reset, so that the
//   kernel frees at once what it still held to send; until then its socket holds little beyond what
//   is under way to it. A client that has taken some of its answer may pause longer: as long again
//   as what it has taken would take at `lowestRate`, up to `longestPause`. A client limiting its
//   rate reads in bursts, each as large as its receive buffer has grown, then nothing for as long as
//   its rate takes to read that (`curl --limit-rate 64k`: 7 MB at once, then nothing for 110 s), and
//   may do so from its first burst: its pauses are earned by the bytes it took, not by the time it
//   spent taking them.
//   (Answers of unknown length are still written by their worker, which waits for the client the same
//   way, for as long as it reads; while a request waits for a worker, a worker whose client reads
//   below `lowestRate` gives its answer up for it, as many as requests wait.) The server keeps httplib's post-routing handler for this.
// - Answers whose clients read below `lowestRate` (what they have taken over the answer's life, its
//   first `writeTimeout` aside: a little now and then, or nothing for long) are the first connections
//   closed when descriptors run short, those furthest below it first, after refused connections
//   draining their bytes and before any connection waiting for its request: clients that hold their
//   answers for minutes taking little cannot keep the server from accepting new ones. A client that
//   reads in bursts is not among them while its pauses stay within what its bursts earned. So are
//   those of them that hold memory when the memory budget refuses a request or an answer (one at a
//   time, furthest below first): the refused client, told to come back in a second, finds room then,
//   rather than long answers being refused for as long as such clients read on.
// - A body held in memory longer than one piece is charged to the same memory budget, from the moment
//   its route made it until its answer is written or dropped (a body larger than the budget's share
//   for large buffers, all but an eighth, as that whole share). Past that share the answer is 503
//   instead (with Retry-After): so clients reading long answers slowly, however many, never hold more
//   than the budget. A route that makes a long answer in memory charges what making it takes first
//   (chargeAnswerMaking), and answers 503 when it cannot: so workers making answers at once, however
//   many clients ask, hold no more than the budget either.
// - On stopping, the server ends whatever its clients do: waiting connections are closed, requests
//   still queued for a worker are dropped, those being answered finish without any write waiting for
//   a client, and what is left to send is dropped.
// - Byte ranges are planned here, for every answer, by RangedAnswer: the gate takes the Range header
//   out of the request before httplib reads it, so routes make whole answers and httplib, which would
//   build one copy of the body per range for any method, never applies a range.
// - A refused request (400, 413, 431, 503) is answered, then the gate stops writing (half-closes) and reads
//   and drops what the client still sends, for up to `drainTime` and `drainBytes`, before it closes:
//   closed with the client's bytes unread, the socket would be reset, and the client, still sending,
//   would lose the answer.
//
// Routing, handlers and the logger are httplib's. Call shutdownGate() after stop() (the destructor
// does too): it closes waiting connections and waits for the requests being answered (see above).
class GatedHTTPServer : public httplib::Server {
public:
    using Clock = std::chrono::steady_clock;

    // The piece of a long answer read (of a file) or copied (of a body) and written at a time; the
    // sender writes at most four to one socket before it turns to the others.
    static constexpr size_t kAnswerPieceBytes = 64 * 1024;

    struct Limits {
        std::chrono::milliseconds requestTimeout{10000};
        size_t workers = 64;
        size_t maxWaiting = 256;
        std::chrono::milliseconds idleGrace{500};
        size_t maxHeaderBytes = 64 * 1024;
        size_t maxBodyBytes = 1024 * 1024;
        // A client that takes nothing of its answer for this long is dropped. Clients that limit their
        // rate read in bursts: `curl --limit-rate 400k` takes megabytes at once, then nothing for 10 to
        // 20 s, from any server.
        std::chrono::milliseconds writeTimeout{60000};
        // ... unless it has taken some of it: it may then take nothing for `writeTimeout` and as long
        // again as what it took would take at `lowestRate`, up to this.
        std::chrono::milliseconds longestPause{600000};
        // Bytes a second. A client that has taken its answer more slowly than this, over the answer's
        // life less `writeTimeout`, is closed first when descriptors run short; and its pauses are
        // credited at this rate.
        size_t lowestRate = 16 * 1024;
        size_t maxRequestsPerConnection = 1000;
        // The bytes the buffers of all unfinished requests may hold together (see above).
        size_t maxHeldBytes = 256 * 1024 * 1024;
        // How long, and how much, a refused client's bytes are read and dropped before its socket is
        // closed (see above).
        std::chrono::milliseconds drainTime{2000};
        size_t drainBytes = 8 * 1024 * 1024;
    };
    // A request whose buffer stays within this may use the eighth of the budget large ones leave.
    static constexpr size_t kSmallRequestBytes = 16 * 1024;

    explicit GatedHTTPServer(Limits limits);
    ~GatedHTTPServer() override;

    // For tests: every server made while it is set has its limits changed by it first (a short write
    // time-out, a small budget), whichever program or library chose them, so that each of them can be
    // tried against hostile clients in moments. An empty function removes it.
    using LimitsAdjustment = std::function<void(Limits&)>;
    static void setLimitsAdjustmentForTesting(LimitsAdjustment adjustment);

    void shutdownGate();
    // Why the server cannot serve (its threads could not be made: a thread limit, no memory for their
    // stacks); empty when it can. LocalHTTPService::bind() reports it.
    const std::string& startError() const { return startError_; }
    // Told of each request the gate answers itself (400, 413, 503), and of those the library beneath
    // answers without reading them (414 for a request line too long, 400 for a header line too long or a
    // request line that is none), with the client's address and what can be read of the request line
    // (at most 1 KB); set before the server starts.
    using RefusalLogger = std::function<void(const std::string& remoteAddress, std::string_view requestLine, int status)>;
    void setRefusalLogger(RefusalLogger logger) { refusalLogger_ = std::move(logger); }
    // The library's logger, told of each request that was read and answered (the refusals above go to
    // the refusal logger alone); set before the server starts. It hides the library's own setter.
    void set_logger(httplib::Logger logger) { requestLogger_ = std::move(logger); }
    // The method and target of a request line, without its protocol version when it has one
    // ("GET /path HTTP/1.1" gives "GET /path", "GET /path" stays as it is).
    static std::string_view methodAndTarget(std::string_view requestLine);
    // Called once as the server begins to stop, before it waits for the requests being answered: its
    // owner gives up there the long work those requests may wait for (an encoding), so that the server
    // ends within moments. Set before the server starts.
    void setStopHandler(std::function<void()> handler) { stopHandler_ = std::move(handler); }
    // Connections waiting for their request to arrive (tests, diagnostics).
    size_t waitingCount() const;
    // Connections accepted and passed to the gate since the server was made (tests, diagnostics).
    size_t acceptedCount() const;
    // The bytes the buffers of unfinished requests hold now, within Limits::maxHeldBytes (tests,
    // diagnostics).
    size_t heldBytes() const { return held_.load(); }
    // Answers the sender thread is writing, for clients that read them slowly (tests, diagnostics).
    size_t sendingCount() const { return sendingCount_.load(); }
    // How many times the gate has given freed memory back to the system (tests, diagnostics).
    size_t memoryTrims() const { return memoryTrims_.load(); }
    // How many times the gate was woken on purpose, through its wake-up descriptor (a connection
    // accepted, a pipelined request handed back, the server stopping), rather than by a client or its
    // tick (tests, diagnostics).
    size_t gateWakeUps() const { return gateWakeUps_.load(); }
    // Those of them whose clients read below `lowestRate`, and that the gate has not yet asked to
    // close for want of descriptors (tests, diagnostics).
    size_t slowCount() const { return slow_.load(); }
    // Whether the server has begun to stop (tests, diagnostics).
    bool stopping() const { return stopping_.load(); }
    // For a route that makes its answer in memory: charges `bytes`, a bound of what its worker holds
    // at once while making it (what it read, the text it writes), to the memory budget, beside the
    // bodies of answers being sent and as they are (a charge past the share of large buffers is held
    // as that share, so one answer larger than it is still made when nothing else large is held).
    // Called again, it adds to the charge. The charge lasts until the answer's body is charged in its
    // place, as the answer is about to be written; so what a route makes is counted from its first
    // byte to the answer's last. False, with nothing added, when the budget cannot take it: the route
    // then answers answerBusy(). Only a route's own worker calls it (elsewhere it charges nothing).
    bool chargeAnswerMaking(size_t bytes);
    // The answer when the memory budget cannot take another: 503 with Retry-After and a body that says so.
    static void answerBusy(httplib::Response& response);
    // Tests: run by the sender thread on each of its turns, after it has read its wake-up and before it
    // takes the answers handed to it (a test widens that window with it). Set from any thread.
    void setSenderTurnHook(std::function<void()> hook);

private:
    // The share of the budget one connection's buffer holds, given back when the connection's state
    // goes (closed, or its request answered), wherever that happens.
    class Charge {
    public:
        Charge() = default;
        explicit Charge(std::atomic<size_t>& held) : held_(&held) {}
        Charge(Charge&& other) noexcept;
        Charge& operator=(Charge&& other) noexcept;
        Charge(const Charge&) = delete;
        Charge& operator=(const Charge&) = delete;
        ~Charge() { release(); }
        size_t bytes() const { return bytes_; }
        // Whether it counts in a budget (a default one counts nowhere).
        bool counting() const { return held_ != nullptr; }
        void set(size_t bytes);
        // Adds `bytes` unless what is held by all would then pass `limit`; false, with nothing added, then.
        bool addWithin(size_t bytes, size_t limit);

    private:
        void release();
        std::atomic<size_t>* held_ = nullptr;
        size_t bytes_ = 0;
    };
    struct Waiting {
        int fd;
        Clock::time_point accepted;  // or handed back after its last answer
        std::string bytes;
        size_t served = 0;          // requests answered on this connection so far
        size_t requestLength = 0;   // once complete: the bytes of the first request in `bytes`
        bool keepable = true;       // once complete: the request can be followed by another
        size_t chunkScan = 0;       // a chunked body: where its next chunk starts in `bytes`
        size_t chunkDecoded = 0;    // a chunked body: the bytes of its chunks so far
        size_t trailerStart = 0;    // once complete: where a chunked body's trailer lines start, 0 without any
        size_t bodyStart = 0;       // once complete: where the body starts (past the headers' empty line)
        Charge charge{};            // the capacity of `bytes`, counted in held_
    };
    class BufferedStream;
    // What a client has taken of what was written to its socket: the bytes written (counting those the
    // socket held when the count began), less those the socket still holds unsent or unacknowledged.
    struct Uptake {
        uint64_t written = 0;
        uint64_t taken = 0;
        Clock::time_point began{};  // when the answer began to be written
    };
    // Starts counting what the client of `fd` takes of an answer begun at `began`, of which `written`
    // bytes have been written so far (what the socket no longer holds of them counts as taken).
    static Uptake uptakeOf(int fd, Clock::time_point began, uint64_t written);
    // Whether the client has taken bytes since the last call (or since the count began).
    static bool clientTook(int fd, Uptake& uptake);
    // How long `bytes` take at `lowestRate`.
    Clock::duration timeAtLowestRate(uint64_t bytes) const;
    // How long the client may take nothing before it is dropped: `writeTimeout`, and as long again as
    // what it has taken would take at `lowestRate`, up to `longestPause`.
    Clock::duration allowedPause(const Uptake& uptake) const;
    // How far the client is behind `lowestRate` by `now`, the answer's first `writeTimeout` aside:
    // above zero, it has taken less than that rate would have.
    Clock::duration shortfall(const Uptake& uptake, Clock::time_point now) const;
    // What is left to write of an answer, handed from its worker to the sender thread: bytes the socket
    // did not take, then (for a long body) the rest of the body, asked of its provider piece by piece.
    struct Sending {
        int fd = -1;
        std::string pending;
        size_t sent = 0;  // of `pending`
        httplib::ContentProvider provider;
        httplib::ContentProviderResourceReleaser releaser;
        size_t offset = 0;  // the body's next byte to ask the provider for
        size_t end = 0;
        std::string leftover;  // the bytes that came after the request (a pipelined next one)
        size_t served = 0;
        bool keep = false;  // once written whole, the connection goes back to the gate
        Clock::time_point progressed{};  // when the client was last seen taking bytes
        Clock::time_point looked{};  // when what it has taken was last looked at
        Uptake uptake{};
        Charge charge{};  // the capacity of `pending`
        Charge body{};  // the body held in memory that the provider reads from, if any
    };
    // A refused connection whose client's bytes are read and dropped before it is closed.
    struct Draining {
        Clock::time_point until;
        size_t left;
    };
    // Refused: the body's length cannot be read; BadLineEnd: a line not ended by CR LF; HeadersTooLarge:
    // no end of the headers within `maxHeaderBytes`; Busy: the memory budget cannot take the request.
    // NoDescriptor: accepted into the descriptors kept back, with no waiting connection to make room.
    // Crowded: closed while it waited for its request, workers running short or too many waiting.
    enum class Progress { Waiting, Complete, Failed, Refused, BadLineEnd, HeadersTooLarge, TooLarge, Busy, NoDescriptor, Crowded };

    // Runs on httplib's accept thread: only passes the socket to the gate.
    bool process_and_close_socket(socket_t sock) override;
    void gateLoop();
    Waiting newWaiting(int fd, std::string bytes = {});
    Progress readFrom(Waiting& waiting);
    Progress scanChunks(Waiting& waiting, size_t bodyStart) const;
    // Makes room in the connection's buffer for `size` bytes, within the budget; false when the
    // budget cannot take them.
    bool reserve(Waiting& waiting, size_t size);
    // Closes the connections (other than `keep`) that have waited longest until `size` more bytes
    // fit in the budget; false when they still do not.
    bool makeRoom(size_t size, int keep);
    // Gives the memory of freed buffers back to the system once what is held has stayed well below its
    // peak for a while, or at once when `idle`; and, when `idle`, what the workers freed building the
    // answers since the last time, at most once in `kTrimQuiet`. Answers how long an idle gate may
    // sleep before that is due (-1: until something comes).
    int trimFreedMemory(Clock::time_point now, bool idle);
    // What the gate does with a connection after reading from it.
    void settle(std::unordered_map<int, Waiting>::iterator it, Progress progress);
    void closeWaiting(std::unordered_map<int, Waiting>::iterator it);
    void closeExpiredAndIdle(Clock::time_point now);
    // Closes the longest-waiting connections when they hold most of the process's descriptors, or when
    // a client cannot be accepted for want of one.
    void shedForDescriptors(Clock::time_point now);
    // Closes up to `count` connections: refused ones first, then answers whose clients read below
    // `lowestRate` (the sender closes them on its next turn, those furthest below it first),
    // then those that have waited longest for their request; answers how many.
    // Without `refusedFirst`, refused connections are left to close on their own.
    size_t closeLongestWaiting(size_t count, bool refusedFirst = true);
    // Asks the sender to close up to `count` answers whose clients read below `lowestRate`; answers
    // how many it will close.
    size_t shedSlowAnswers(size_t count);
    // Asks the sender to close one answer whose client reads below `lowestRate` and that holds some
    // of the memory budget (a body, or a piece of one), for a request or answer the budget refused;
    // no more until the sender has taken the ask.
    void shedSlowAnswerForMemory();
    // Whether a client has waited a tick in the listening socket's backlog with none accepted since.
    bool acceptStalled(Clock::time_point now);

    // Sends one of the gate's own answers (400, 413, 503) and closes, once the client's bytes have been
    // drained.
    void refuse(std::unordered_map<int, Waiting>::iterator it, Progress why);
    // Sends the answer that says why (the gate's own) and tells the refusal logger.
    void tell(std::unordered_map<int, Waiting>::iterator it, Progress why);
    // Closes a waiting connection at once, to make room, having told its client why (`why`: 503 with
    // Retry-After) unless it is a kept one whose client has not asked again; what the client sent is
    // read first, so that the close does not reset the connection under the answer.
    void closeTelling(std::unordered_map<int, Waiting>::iterator it, Progress why);
    // Reads and drops what a refused client sends; closes its connection when it ends or past the bounds.
    void drain(std::unordered_map<int, Draining>::iterator it);
    void closeDraining(std::unordered_map<int, Draining>::iterator it);
    void adoptArrivals();
    void handOver(std::unordered_map<int, Waiting>::iterator it);
    void answer(Waiting request);
    // A kept connection back from its worker, with the bytes that came after its request.
    void handBack(int fd, std::string leftover, size_t served);
    // The sender thread: writes what workers left of their answers as the sockets take it.
    void sendLater(Sending sending);
    // Whether a worker goes on writing to a client that keeps up: not once the server stops, nor while
    // a request waits for a worker.
    bool keepsWriting() const { return !stopping_.load() && busy_.load() <= limits_.workers; }
    // Waits until the socket can take more of an answer its worker writes, for as long as the client
    // takes bytes (`uptake`), and pauses no longer than it may (allowedPause); false when it took none
    // that long, the connection failed or the server stops.
    bool waitForClient(int fd, Uptake& uptake) const;
    // Whether the worker writing to a client that reads below `lowestRate` gives its answer up for a
    // request waiting for a worker (as many give way as requests wait); counted in yielding_ until
    // the worker's task ends.
    bool yieldsWorker(const Uptake& uptake, Clock::time_point now) const;
    // Makes the charge of an answer being made or held in memory `bytes`, giving back what it held
    // beyond them, or adding what they need while the budget takes it, the request's own buffer
    // (`requestBytes`, charged as well) aside; false, the charge left as it was, when it cannot.
    bool chargeAnswer(Charge& charge, size_t bytes, size_t requestBytes);
    void senderLoop();
    void pushAnswer(std::unordered_map<int, Sending>::iterator it, Clock::time_point now);
    // Drops the answers whose clients have taken nothing for as long as they may, and those the gate
    // asked to close; counts those left that read below `lowestRate` in slow_.
    void dropQuietAnswers(Clock::time_point now);
    void finishAnswer(std::unordered_map<int, Sending>::iterator it, bool whole);

    const Limits limits_;
    // Before the connections, whose charges it counts, so that it outlives them.
    std::atomic<size_t> held_{0};
    size_t heldPeak_ = 0;  // the most held_ was since memory was last given back (gate thread only)
    Clock::time_point heldLowSince_{};  // since when held_ has stayed well below heldPeak_ (gate thread only)
    bool answeredSinceTrim_ = false;  // a request has gone to a worker since memory was last given back (gate thread only)
    Clock::time_point lastTrim_{};  // when memory was last given back (gate thread only)
    std::atomic<size_t> memoryTrims_{0};
    std::atomic<size_t> gateWakeUps_{0};
    int epoll_ = -1;
    int wake_ = -1;
    std::mutex incomingMutex_;
    // A socket accepted.
    struct Arrival {
        int fd;
        bool keptBack;  // numbered among the descriptors kept back
        bool counted;   // the process's descriptors are counted as the gate takes it in
    };
    // The connections the process has descriptors for: what its open-file limit leaves them beside
    // those kept back, the rest of the process's descriptors (counted as a connection comes, when
    // the last count may no longer hold) and the work of those being answered.
    size_t connectionBudget_ = std::numeric_limits<size_t>::max();  // gate thread only
    std::vector<Arrival> incoming_;
    size_t adopted_ = 0;  // arrivals the gate has taken in (under incomingMutex_)
    // The accepts (counted as acceptedCount()) the budget takes without another count: past them, each
    // connection is counted as it comes, and the next accept waits for it (under incomingMutex_).
    size_t uncountedAccepts_ = 0;
    std::condition_variable adoptedChanged_;
    std::vector<Waiting> returning_;  // kept connections back from workers, already in the epoll set
    std::unordered_map<int, Waiting> waiting_;  // gate thread only
    std::unordered_map<int, Draining> draining_;  // gate thread only
    size_t acceptedAtLastLook_ = 0;  // gate thread only
    Clock::time_point stalledSince_{};  // since when a client has waited to be accepted (gate thread only)
    std::atomic<size_t> waitingCount_{0};
    std::atomic<size_t> busy_{0};
    mutable std::atomic<size_t> yielding_{0};  // workers giving up their answers for waiting requests
    std::atomic<size_t> accepted_{0};
    std::atomic<bool> stopping_{false};
    RefusalLogger refusalLogger_;
    httplib::Logger requestLogger_;
    std::function<void()> stopHandler_;
    std::once_flag shutdownOnce_;
    std::string startError_;
    std::unique_ptr<WorkerThreads> workers_;
    std::thread gate_;
    // The sender thread's own: its epoll set (sockets waiting to be writable), wake-up, the answers
    // handed to it and those it writes.
    int sendEpoll_ = -1;
    int sendWake_ = -1;
    // Readable once the server stops: ends the waits of workers writing to their clients.
    int stopped_ = -1;
    std::mutex sendMutex_;
    std::vector<Sending> handedToSender_;
    std::function<void()> senderTurnHook_;  // under sendMutex_
    std::atomic<bool> senderTurnHooked_{false};
    std::unordered_map<int, Sending> sending_;  // sender thread only
    std::atomic<size_t> sendingCount_{0};
    // Answers reading below `lowestRate` that the gate may still ask to close, and those it has
    // asked the sender to close (both changed under sendMutex_).
    std::atomic<size_t> slow_{0};
    size_t shedAsked_ = 0;
    // Answers the gate or a worker asked the sender to close for memory (under sendMutex_).
    size_t shedForMemoryAsked_ = 0;
    std::atomic<bool> senderStopping_{false};
    std::thread sender_;
};
