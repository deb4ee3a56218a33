/*
 * Answers HTTP requests on a loopback port from a table of handlers and keeps a record of each
 * request. The routed methods all lead to dispatch(), which under one mutex records the request,
 * wakes waitForRequests() and copies out the handler for the method and path, then runs it with
 * the mutex free. Destruction follows a fixed order: open the gate, stop the server, end the idle
 * connections, join the thread.
 */
#include "Support/TestHTTPServer.h"

#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <stdexcept>

void TestHTTPServer::Gate::open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    // Handlers waiting for the opening and a test waiting for a number of waiters share this
    // condition variable, so all must be woken.
    changed_.notify_all();
}

bool TestHTTPServer::Gate::wait(std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    ++waiters_;
    changed_.notify_all();
    // The condition is checked before sleeping, so a wait on a gate already open returns at once;
    // nothing closes it again.
    bool opened = changed_.wait_for(lock, bound, [&] { return open_; });
    --waiters_;
    return opened;
}

bool TestHTTPServer::Gate::waitForWaiters(size_t n, std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    // Counts the handlers waiting at this moment, not those that have waited before: after two
    // arrive and one times out, the count is 1.
    return changed_.wait_for(lock, bound, [&] { return waiters_ >= n; });
}

TestHTTPServer::TestHTTPServer() {
    server_.set_keep_alive_timeout(5);
    auto handler = [this](const httplib::Request& request, httplib::Response& response) { dispatch(request, response); };
    // One pattern matches every path, so the choice of handler is left to dispatch() and its
    // table, which can change while the server runs.
    const std::string any = ".*";
    server_.Get(any, handler);
    server_.Post(any, handler);
    server_.Put(any, handler);
    server_.Delete(any, handler);
    server_.Patch(any, handler);
    server_.Options(any, handler);
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("TestHTTPServer: cannot bind 127.0.0.1");
    // The socket already listens: connections made before the accept loop starts wait in its backlog.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() does nothing before the accept loop runs, so a server stopped too early would never end.
    while (!server_.is_running()) std::this_thread::yield();
}

namespace {

// The server waits out its keep-alive time-out on every idle connection before it stops, and
// clients in this process keep theirs open for reuse. Shutting down the accepted sockets (local
// port = the server's, not listening) ends those waits at once.
void shutDownAcceptedSockets(int port) {
    DIR* fds = ::opendir("/proc/self/fd");
    if (!fds) return;
    while (dirent* entry = ::readdir(fds)) {
        int fd = std::atoi(entry->d_name);
        // atoi gives 0 for "." and "..", so they are passed over with the standard streams; the
        // descriptor of this very listing is left alone as well.
        if (fd <= 2 || fd == ::dirfd(fds)) continue;
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 || address.ss_family != AF_INET)
            continue;
        // A client's socket in this process has the server's port as its peer's, not as its own,
        // so it does not match here.
        if (ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port) != port) continue;
        int listening = 0;
        socklen_t size = sizeof listening;
        if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 && !listening)
            ::shutdown(fd, SHUT_RDWR);
    }
    ::closedir(fds);
}

}  // namespace

TestHTTPServer::~TestHTTPServer() {
    // Handlers held at the gate would otherwise keep the server's threads busy until their bounds
    // pass, and the join below would wait for them.
    gate_.open();
    server_.stop();
    shutDownAcceptedSockets(port_);
    if (thread_.joinable()) thread_.join();
}

std::string TestHTTPServer::baseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string TestHTTPServer::url(std::string_view path) const { return baseURL() + std::string(path); }

void TestHTTPServer::on(std::string method, std::string path, Handler handler) {
    std::lock_guard lock(mutex_);
    // A second handler for the same method and path replaces the first.
    handlers_[{std::move(method), std::move(path)}] = std::move(handler);
}

void TestHTTPServer::serve(std::string path, int status, std::string body, std::string contentType) {
    get(std::move(path), [status, body = std::move(body), contentType = std::move(contentType)](
                             const httplib::Request&, httplib::Response& response) {
        response.status = status;
        response.set_content(body, contentType.c_str());
    });
}

std::vector<TestHTTPServer::Record> TestHTTPServer::requests() const {
    std::lock_guard lock(mutex_);
    return records_;
}

size_t TestHTTPServer::requestCount() const {
    std::lock_guard lock(mutex_);
    return records_.size();
}

bool TestHTTPServer::waitForRequests(size_t n, std::chrono::milliseconds bound) const {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, bound, [&] { return records_.size() >= n; });
}

void TestHTTPServer::dispatch(const httplib::Request& request, httplib::Response& response) {
    // A HEAD request is served by the GET handler; the server drops the body.
    std::string method = request.method == "HEAD" ? "GET" : request.method;
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        Record record{request.method, request.path, {}, {}, request.body, request.remote_port};
        for (const auto& [name, value] : request.headers) record.headers.emplace(name, value);
        for (const auto& [name, value] : request.params) record.params.emplace(name, value);
        // Recorded before the handler is looked up or run, so requests answered with 404 count
        // too, and waitForRequests() may return before the response is sent. The record keeps the
        // method as sent, HEAD included.
        records_.push_back(std::move(record));
        arrived_.notify_all();
        // The copy lets on() replace the entry while this handler runs, and lets a handler wait at
        // the gate without blocking other requests.
        if (auto it = handlers_.find({method, request.path}); it != handlers_.end()) handler = it->second;
    }
    if (!handler) {
        response.status = 404;
        response.set_content("not found", "text/plain");
        return;
    }
    handler(request, response);
}
