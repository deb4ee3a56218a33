// What hostile answers cost to refuse, served from loopback: a feed request answered with a 500 MB
// body (announced with its length, and streamed without one), and a few hundred bytes of JPEG whose
// header claims 65032 x 64005 pixels, downloaded and decoded the way posters are. The goal: each is
// refused within a second, and the process stays under 100 MB while it does. Time is the wall time of
// one refusal; `peak_MB` is the process's peak resident size when the benchmark ends (run one
// benchmark per process, under `/usr/bin/time -v`, for the peak of that case alone).
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <sys/resource.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchmarkRuns.h"
#include "CoreGraphics/CGContext.h"
#include "Foundation/NSURL.h"
#include "Foundation/NSURLConnection.h"
#include "ImageIO/CGImageSource.h"
#include "ImageUtil.h"
#include "Support/CraftedImages.h"
#include "UIKit/UIImage.h"
#include "WebServicesAdaptor.h"

namespace {

constexpr int64_t kHugeBody = int64_t{500} << 20;
// A type the server does not compress: compressing 500 MB would cost the server (in this process)
// far more time and memory than refusing it costs the client, which is what is measured.
constexpr const char* kUncompressedType = "application/octet-stream";

struct HostileHost {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    std::atomic<int64_t> sent{0};
    std::vector<uint8_t> bomb = jpegClaimingSize(65032, 64005);

    HostileHost() {
        auto provide = [this](size_t offset, size_t length, httplib::DataSink& sink) {
            static const std::string chunk(64 * 1024, ' ');
            const size_t n = std::min(length, chunk.size());
            sent += static_cast<int64_t>(n);
            (void)offset;
            return sink.write(chunk.data(), n);
        };
        server.Get("/announced.json", [provide](const httplib::Request&, httplib::Response& response) {
            response.set_content_provider(static_cast<size_t>(kHugeBody), kUncompressedType, provide);
        });
        server.Get("/streamed.json", [this](const httplib::Request&, httplib::Response& response) {
            auto left = std::make_shared<int64_t>(kHugeBody);
            response.set_chunked_content_provider(kUncompressedType, [this, left](size_t, httplib::DataSink& sink) {
                static const std::string chunk(64 * 1024, ' ');
                if (*left <= 0) {
                    sink.done();
                    return true;
                }
                *left -= static_cast<int64_t>(chunk.size());
                sent += static_cast<int64_t>(chunk.size());
                return sink.write(chunk.data(), chunk.size());
            });
        });
        server.Get("/bomb.jpg", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content(reinterpret_cast<const char*>(bomb.data()), bomb.size(), "image/jpeg");
        });
        port = server.bind_to_any_port("127.0.0.1");
        // Bound and listening already: connections wait in the backlog until the thread takes them.
        thread = std::thread([this] { server.listen_after_bind(); });
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
};

HostileHost& host() {
    static auto* made = new HostileHost();  // serves until the process ends
    return *made;
}

double peakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// arg 0: the length announced; 1: streamed without one.
void BM_FeedAnswerOf500MBRefused(benchmark::State& state) {
    auto& server = host();
    const auto adaptor = WebServicesAdaptor::instance();
    adaptor->setRootUrl(server.url("/"));
    const std::string path = state.range(0) == 0 ? "/announced.json" : "/streamed.json";
    server.sent = 0;
    for (auto _ : state) {
        NSError error;
        const WebServicesResponse response = adaptor->returnStringFromURL_errorMessage_error(server.url(path), "", &error);
        if (response.text || error.code != NSURLErrorDataLengthExceedsMaximum) state.SkipWithError("the answer was not refused");
    }
    state.counters["sent_MB"] = benchmark::Counter(static_cast<double>(server.sent) / (1 << 20), benchmark::Counter::kAvgIterations);
    state.counters["peak_MB"] = peakMegabytes();
}
BENCHMARK(BM_FeedAnswerOf500MBRefused)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(BenchmarkRuns::iterations(5));

// Downloaded as a poster is, then every way the program makes a picture of it.
void BM_JpegClaiming65032x64005Refused(benchmark::State& state) {
    auto& server = host();
    const auto url = NSURL::URLWithString(server.url("/bomb.jpg"));
    for (auto _ : state) {
        const auto data = ImageUtil::downloadImageData(url, 15);
        if (!data) {
            state.SkipWithError("the download failed");
            break;
        }
        const bool made = UIImage::imageWithData(*data) != nullptr ||
                          CGImageSourceCreateThumbnailAtIndex(CGImageSourceCreateWithData(*data), 0,
                                                              Value::dictionary({{kCGImageSourceThumbnailMaxPixelSize, 240}})) != nullptr ||
                          ImageIODecode(data->data(), data->size(), 240) != nullptr;
        if (made) state.SkipWithError("a picture was made");
        state.counters["bytes"] = static_cast<double>(data->size());
    }
    state.counters["peak_MB"] = peakMegabytes();
}
BENCHMARK(BM_JpegClaiming65032x64005Refused)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(BenchmarkRuns::iterations(5));

}  // namespace
