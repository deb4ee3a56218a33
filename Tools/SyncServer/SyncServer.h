#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "LocalHTTP/LocalHTTPService.h"
#include "SyncServer/SyncFaults.h"
#include "SyncServer/SyncStore.h"

struct SyncServerOptions {
    int port = 8643;  // 0 picks a free one
    std::string dataFolder;
    std::string addAccount;  // --add-account NAME: add, print the secret, exit
    size_t maxBodyBytes = 1 << 20;
    size_t maxValueBytes = 256 << 10;  // a value as sent (deflated)
    size_t maxKeysPerRequest = 1000;
    // The values of one GET answer, as stored: written in base64 with line breaks they take 1.41 times
    // as much, so 10 MB makes an answer of about 15 MB, within the 16 MB clients accept.
    size_t maxAnswerBytes = 10 << 20;
    // What one account may store (SyncStore::accountBytes): far beyond a person's favourites, settings
    // and notes, and a bound on what one account can take of the disk every account shares.
    size_t maxAccountBytes = 64 << 20;
    int requestTimeoutMs = 10000;
    size_t workers = 16;
    int sessionSeconds = 3600;
    double faultRate = 0;
    std::vector<SyncFaults::Kind> faultKinds;
    uint32_t retrySeconds = 2;
    int latencyMs = 0;
    uint64_t seed = 1;
    bool quiet = false;
    bool help = false;

    static std::optional<SyncServerOptions> parse(const std::vector<std::string>& arguments, std::string* error);
    static const char* usage();
};

// The sync server: answers the sync engine's GET and SET requests (XML property lists posted to
// "/sync/get" and "/sync/set") for the accounts in its store, and "/account" for a client signing in.
//
// - A request authenticates with HTTP basic credentials (account name and secret) or with the
//   session cookie an authenticated answer set. Credentials win over a cookie. Wrong credentials get
//   HTTP 401; neither credentials nor a live session get status -4. A client that sends credentials
//   every time keeps one session (by the cookie it sends, else by its address and user agent), so
//   sessions grow with clients, not requests; expired ones are dropped as new ones come. An account
//   keeps at most 100 sessions (its oldest goes first), so one account's clients never push out
//   another's.
// - Keys live under their account and domain: no request reads or changes another account's keys.
// - Bounded: the body, each value and the number of keys are capped (status -2 beyond), as are the
//   values one GET answers (status -2 when they would pass the cap) and what one account stores (a
//   SET that would pass it gets status -2); requests have a time-out and a fixed pool of workers
//   answers them. A bad body gets status -2 and a log line that names the account and the reason,
//   never user data. What a worker holds while it makes an answer (the request read, the values,
//   the text written) is charged to the gate's memory budget before it is made, and the request is
//   answered 503 with Retry-After when the budget cannot take it.
// - Fault injection (SyncFaults) replaces answers with 1197 (with retry seconds), 1101, -2, -3, -4
//   or an HTTP 511, and the latency option delays every answer.
class SyncServer {
public:
    using Logger = std::function<void(const std::string&)>;

    static std::unique_ptr<SyncServer> create(const SyncServerOptions& options, std::string* error, Logger logger = {});
    ~SyncServer();
    SyncServer(const SyncServer&) = delete;
    SyncServer& operator=(const SyncServer&) = delete;

    bool bind(std::string* error);
    int port() const { return service_->port(); }
    std::string baseURL() const { return service_->baseURL(); }
    // Serves until stop(), on the calling thread.
    void run() { service_->run(); }
    // Serves on a thread of its own (false and the reason when no thread could be had).
    bool start(std::string* error = nullptr) { return service_->start(error); }
    void stop() { service_->stop(); }
    // The program's loop: serves until SIGINT or SIGTERM (see LocalHTTPService).
    bool serveUntilTerminated() { return service_->serveUntilTerminated("sync-server"); }

    SyncStore& store() { return *store_; }
    SyncFaults& faults() { return faults_; }
    // Delay before every answer from now on.
    void setLatency(std::chrono::milliseconds latency) { latencyMs_ = static_cast<int>(latency.count()); }
    // Requests answered so far (every status).
    size_t requestCount() const { return requests_.load(); }
    // Live sessions (and expired ones not yet dropped).
    size_t sessionCount();
    // The gate its requests pass, with what it holds (tests, diagnostics).
    const GatedHTTPServer& gate() const { return service_->server(); }
    // The clock sessions expire by; tests move it on. Set before serving.
    void setClock(std::function<std::chrono::steady_clock::time_point()> clock) { clock_ = std::move(clock); }

private:
    SyncServer(SyncServerOptions options, std::unique_ptr<SyncStore> store, Logger logger);
    struct Caller {
        int64_t account = 0;
        std::string name;
    };
    enum class Route { Get, Set, Account };
    void handle(Route route, const httplib::Request& request, httplib::Response& response);
    // The caller, or an answer already written (401, or status -4).
    std::optional<Caller> authenticate(const httplib::Request& request, httplib::Response& response);
    // The session of a caller that sent good credentials: the one its cookie names when that is the
    // caller's, else the one of its client, else a new one (then *created is set).
    std::string sessionFor(const Caller& caller, const httplib::Request& request, bool* created);
    void dropExpiredSessions(std::chrono::steady_clock::time_point now);
    // Charges `bytes` more of making the answer to the gate's memory budget; false, with the answer 503,
    // when it cannot take them.
    bool chargeMaking(size_t bytes, httplib::Response& response);
    void answer(httplib::Response& response, const Value& plist);
    void answerStatus(httplib::Response& response, int64_t status);
    void log(const std::string& line);

    const SyncServerOptions options_;
    std::unique_ptr<SyncStore> store_;
    Logger logger_;
    SyncFaults faults_;
    std::unique_ptr<LocalHTTPService> service_;
    std::atomic<size_t> requests_{0};
    std::atomic<int> latencyMs_{0};
    std::function<std::chrono::steady_clock::time_point()> clock_ = [] { return std::chrono::steady_clock::now(); };
    std::mutex sessionsMutex_;
    struct Session {
        Caller caller;
        std::chrono::steady_clock::time_point expires;
        std::string client;                          // the key of sessionOfClient_ naming it
        std::list<std::string>::iterator inOrder;    // its place in order_
        std::list<std::string>::iterator inAccount;  // its place in sessionsOfAccount_
    };
    using Sessions = std::unordered_map<std::string, Session>;
    void dropSession(Sessions::iterator it);
    Sessions sessions_;                                             // by token
    std::unordered_map<std::string, std::string> sessionOfClient_;  // account and client -> token
    // Tokens oldest first: every session lives as long, so this is also the order they expire in, and
    // expired ones go from the front.
    std::list<std::string> order_;
    // Each account's tokens, oldest first: an account past its share loses its own oldest session,
    // never another account's.
    std::unordered_map<int64_t, std::list<std::string>> sessionsOfAccount_;
};
