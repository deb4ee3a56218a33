#include "LocalHTTP/LocalHTTPService.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <system_error>

#include "System/ThreadStart.h"

namespace {

sigset_t terminationSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

// Why binding 127.0.0.1:port fails (": the port is in use"), learnt by trying it the same way; the
// library keeps the reason to itself.
std::string whyNotBindable(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::string(": ") + std::strerror(errno);
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    const int reason = errno;
    ::close(fd);
    if (bound) return "";
    if (reason == EADDRINUSE) return ": the port is in use";
    return std::string(": ") + std::strerror(reason);
}

}  // namespace

LocalHTTPService::LocalHTTPService(GatedHTTPServer::Limits limits)
    : server_(std::make_unique<GatedHTTPServer>(limits)) {
    // The library listens with a backlog of 5, so a burst of connections would wait for SYN retries:
    // note the listening socket to widen its backlog once bound. Answers are written in pieces
    // (headers, then body): without TCP_NODELAY each would wait for the client's delayed
    // acknowledgement of the first piece. Accepted connections inherit it. SO_REUSEADDR lets a
    // restarted server take its port back at once; the library's default adds SO_REUSEPORT, which
    // would let a second server bind a port in use and share its clients with the first.
    server_->set_socket_options([this](socket_t socket) {
        int on = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        listeningSocket_ = socket;
    });
}

LocalHTTPService::~LocalHTTPService() {
    stop();
}

bool LocalHTTPService::bind(int port, std::string* error) {
    if (!server_->startError().empty()) {
        if (error) *error = server_->startError();
        return false;
    }
    port_ = port == 0 ? server_->bind_to_any_port("127.0.0.1") : (server_->bind_to_port("127.0.0.1", port) ? port : -1);
    if (port_ <= 0) {
        if (error) *error = "cannot listen on 127.0.0.1:" + std::to_string(port) + whyNotBindable(port);
        port_ = -1;
        return false;
    }
    if (listeningSocket_ >= 0) ::listen(listeningSocket_, SOMAXCONN);
    return true;
}

std::string LocalHTTPService::baseURL() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

void LocalHTTPService::run() {
    server_->listen_after_bind();
    server_->shutdownGate();
}

bool LocalHTTPService::start(std::string* error) {
    if (const int failure = ThreadStart::joinable("http service", thread_, [this] { run(); })) {
        if (error) *error = ThreadStart::failureMessage(failure);
        return false;
    }
    // The socket already listens (connections wait in its backlog); wait until the loop runs, so that
    // a stop() right away is not lost. Bounded, in case the loop could not start.
    for (int i = 0; i < 5000 && !server_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

void LocalHTTPService::stop() {
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

void LocalHTTPService::raiseOpenFileLimit() {
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
}

void LocalHTTPService::blockTerminationSignals() {
    const sigset_t signals = terminationSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

bool LocalHTTPService::serveUntilTerminated(const char* program) {
    const sigset_t signals = terminationSignals();
    std::atomic<bool> finished{false};
    std::thread waiter;
    const int failure = ThreadStart::joinable("signal wait", waiter, [&] {
        int received = 0;
        sigwait(&signals, &received);
        // A signal that comes before the server loop runs would be lost by one stop(): repeat
        // until the loop has ended.
        while (!finished) {
            server_->stop();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    if (failure != 0) {
        // Without it the server could not be stopped.
        std::fprintf(stderr, "%s: cannot start the thread that waits for SIGTERM: %s\n", program, std::strerror(failure));
        return false;
    }
    std::printf("listening on %s\n", baseURL().c_str());
    std::fflush(stdout);
    run();
    finished = true;
    // The server may also end on its own; wake the waiter in that case.
    pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();
    std::fprintf(stderr, "%s: stopped\n", program);
    return true;
}
