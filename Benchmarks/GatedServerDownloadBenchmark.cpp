// Long downloads through the servers' gate: 8 clients at once, each reading the same 256 MB file from
// loopback as fast as it can, the file sent piece by piece from the page cache as the content host sends
// its files (a 64 KB read at a time, asked for by the HTTP library). The goal: the gate delivers at
// least 90% of what the floor delivers, so that handing slow readers to one sender thread costs fast
// readers nothing.
//
// The floor is the library beneath with no code of ours: cpp-httplib's own server (a thread per
// connection, each writing and waiting for its socket) answering the same requests with the same
// provider. It leaves out what the gate adds: gathering the request before a worker takes it, and
// writing without waiting, the rest left to the sender thread for clients that do not keep up.
//
// `bytes_per_second` is what the 8 clients received together (wall time). The CPU column is the whole
// process's CPU time an iteration (2 GB received): clients, server threads and the kernel's work on
// their behalf, the same client work on both sides.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchmarkRuns.h"
#include "LocalHTTP/LocalHTTPService.h"
#include "System/TemporaryFolder.h"

namespace {

constexpr int kClients = 8;
// Run once, a file of 16 MB: each client still reads it through many full send buffers.
const size_t kFileBytes = BenchmarkRuns::workload(size_t{256}, size_t{16}) << 20;

// The file, written once and read once so that its pages are in the cache, and the route that sends it.
struct Servers {
    TemporaryFolder folder{"gated-download-bench"};
    int file = -1;
    LocalHTTPService gate{GatedHTTPServer::Limits{}};
    httplib::Server floor;
    int floorPort = 0;
    std::thread floorThread;

    Servers() {
        // Named only while it is opened: the descriptor keeps it, and no end of the run leaves it.
        const std::string path = folder.pathFor("file");
        file = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (file < 0) std::abort();
        ::unlink(path.c_str());
        std::string block(1 << 20, '\0');
        for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>('a' + i % 26);
        for (size_t written = 0; written < kFileBytes; written += block.size()) {
            if (::write(file, block.data(), block.size()) != static_cast<ssize_t>(block.size())) std::abort();
        }
        for (size_t read = 0; read < kFileBytes; read += block.size()) {
            if (::pread(file, block.data(), block.size(), static_cast<off_t>(read)) <= 0) std::abort();
        }
        auto route = [this](const httplib::Request&, httplib::Response& response) {
            response.set_content_provider(kFileBytes, "application/octet-stream",
                                          [this](size_t offset, size_t length, httplib::DataSink& sink) {
                                              char piece[GatedHTTPServer::kAnswerPieceBytes];
                                              const ssize_t n = ::pread(file, piece, std::min(length, sizeof piece),
                                                                        static_cast<off_t>(offset));
                                              return n > 0 && sink.write(piece, static_cast<size_t>(n));
                                          });
        };
        gate.server().Get("/file", route);
        std::string error;
        if (!gate.bind(0, &error)) std::abort();
        gate.start();

        floor.new_task_queue = [] { return new httplib::ThreadPool(kClients + 4); };
        floor.set_tcp_nodelay(true);
        floor.Get("/file", route);
        floorPort = floor.bind_to_any_port("127.0.0.1");
        floorThread = std::thread([this] { floor.listen_after_bind(); });
        while (!floor.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~Servers() {
        floor.stop();
        floorThread.join();
        gate.stop();
        ::close(file);
    }
};

Servers& servers() {
    static auto* shared = new Servers();
    return *shared;
}

// One client: asks for the file and reads until the server closes; the body's bytes, or -1 when the
// answer is not the whole file.
int64_t download(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    const std::string request = "GET /file HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
        ::close(fd);
        return -1;
    }
    std::vector<char> buffer(256 * 1024);
    std::string head;
    int64_t body = -1;
    for (;;) {
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n <= 0) break;
        if (body >= 0) {
            body += n;
            continue;
        }
        head.append(buffer.data(), static_cast<size_t>(n));
        if (const size_t end = head.find("\r\n\r\n"); end != std::string::npos) {
            if (head.rfind("HTTP/1.1 200 ", 0) != 0) break;
            body = static_cast<int64_t>(head.size() - end - 4);
        }
    }
    ::close(fd);
    return body == static_cast<int64_t>(kFileBytes) ? body : -1;
}

void runClients(benchmark::State& state, int port) {
    int64_t bytes = 0;
    bool failed = false;
    for (auto _ : state) {
        std::atomic<int64_t> received{0};
        std::atomic<bool> incomplete{false};
        std::vector<std::thread> clients;
        for (int c = 0; c < kClients; ++c) {
            clients.emplace_back([&] {
                const int64_t got = download(port);
                if (got < 0) incomplete = true;
                received += std::max<int64_t>(got, 0);
            });
        }
        for (auto& client : clients) client.join();
        bytes += received.load();
        failed = failed || incomplete.load();
    }
    if (failed) state.SkipWithError("a download was cut short or answered otherwise");
    state.SetBytesProcessed(bytes);
}

void BM_Gate8ClientsDownloading256MB(benchmark::State& state) { runClients(state, servers().gate.port()); }
BENCHMARK(BM_Gate8ClientsDownloading256MB)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Iterations(4);

void BM_Floor_Httplib8ClientsDownloading256MB(benchmark::State& state) { runClients(state, servers().floorPort); }
BENCHMARK(BM_Floor_Httplib8ClientsDownloading256MB)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Iterations(4);

}  // namespace
