#pragma once

#include <memory>
#include <string>
#include <thread>

#include "LocalHTTP/GatedHTTPServer.h"

// The life cycle the development servers share: a gated HTTP server on 127.0.0.1, bound with a full
// backlog and TCP_NODELAY, served on the calling thread or a thread of its own, stopped from any
// thread. The owner adds its routes and loggers to server() before serving.
class LocalHTTPService {
public:
    explicit LocalHTTPService(GatedHTTPServer::Limits limits);
    ~LocalHTTPService();
    LocalHTTPService(const LocalHTTPService&) = delete;
    LocalHTTPService& operator=(const LocalHTTPService&) = delete;

    GatedHTTPServer& server() { return *server_; }
    const GatedHTTPServer& server() const { return *server_; }

    // Binds 127.0.0.1 at `port` (0 picks a free one). false and a message on failure, the server's
    // startError() among them.
    bool bind(int port, std::string* error);
    int port() const { return port_; }
    // "http://127.0.0.1:<port>"
    std::string baseURL() const;

    // Serves until stop(); call after bind(). Waiting connections are closed and the requests being
    // answered finish before it returns.
    void run();
    // run() on a thread of its own; returns once the server accepts connections. false and the reason
    // when the system would not start the thread (a thread limit): nothing serves.
    bool start(std::string* error = nullptr);
    // Stops serving (from any thread, a signal-waiting thread included) and waits for start()'s thread.
    void stop();

    // For a program's main: every waiting client holds a descriptor, so allow as many as the system
    // lets this process have (the soft open-file limit raised to the hard one).
    static void raiseOpenFileLimit();
    // For a program's main, before it starts any thread: SIGINT and SIGTERM are then taken only by
    // serveUntilTerminated(), so the server's threads are never interrupted.
    static void blockTerminationSignals();
    // Prints "listening on <url>", serves until SIGINT or SIGTERM (or until the server ends on its
    // own) and logs "<program>: stopped" to standard error. Call after blockTerminationSignals() and bind().
    // false, after saying why on standard error, when it cannot wait for the signals (no thread).
    bool serveUntilTerminated(const char* program);

private:
    std::unique_ptr<GatedHTTPServer> server_;
    std::thread thread_;
    int port_ = -1;
    int listeningSocket_ = -1;
};
