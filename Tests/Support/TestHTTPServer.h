#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// An HTTP server on 127.0.0.1 at an ephemeral port, for tests that load URLs. It listens from
// construction to destruction on its own threads. Handlers are set per test (exact method and
// path; anything else answers 404) and may be changed while it runs. Every request is recorded,
// with the client's port, so a test can see whether connections were reused.
// Handlers run on the server's threads until it is destroyed: declare the server after every
// object its handlers read (a fixture's last member), so it stops before they go.
class TestHTTPServer {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    struct Record {
        std::string method;
        std::string path;  // without the query
        httplib::Headers headers;
        httplib::Params params;
        std::string body;
        int remotePort = -1;
    };

    // A latch that handlers wait on to hold a response back until the test lets it go. Waits end
    // by themselves after a bound, so a failing test cannot hang the server's shutdown.
    class Gate {
    public:
        void open();
        // true when opened, false when the bound passed first.
        bool wait(std::chrono::milliseconds bound = std::chrono::seconds(10));
        // Blocks until n handlers are waiting (or the bound passes).
        bool waitForWaiters(size_t n, std::chrono::milliseconds bound = std::chrono::seconds(10));

    private:
        std::mutex mutex_;
        std::condition_variable changed_;
        bool open_ = false;
        size_t waiters_ = 0;
    };

    TestHTTPServer();
    ~TestHTTPServer();
    TestHTTPServer(const TestHTTPServer&) = delete;
    TestHTTPServer& operator=(const TestHTTPServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:<port>"
    std::string baseURL() const;
    // baseURL() followed by path ("/feed.json").
    std::string url(std::string_view path) const;

    void on(std::string method, std::string path, Handler handler);
    void get(std::string path, Handler handler) { on("GET", std::move(path), std::move(handler)); }
    void post(std::string path, Handler handler) { on("POST", std::move(path), std::move(handler)); }
    // A GET path answering a fixed status, content type and body.
    void serve(std::string path, int status, std::string body, std::string contentType = "text/plain");

    // A gate that outlives every handler: handlers wait on it, the test opens it, and the server
    // opens it itself before it stops.
    Gate& gate() { return gate_; }

    std::vector<Record> requests() const;
    size_t requestCount() const;
    // Blocks until at least n requests have arrived (or the bound passes).
    bool waitForRequests(size_t n, std::chrono::milliseconds bound = std::chrono::seconds(10)) const;

private:
    void dispatch(const httplib::Request& request, httplib::Response& response);

    Gate gate_;  // declared before the server, so it is destroyed after the server's threads end
    httplib::Server server_;
    std::thread thread_;
    int port_ = -1;
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::map<std::pair<std::string, std::string>, Handler> handlers_;
    std::vector<Record> records_;
};
