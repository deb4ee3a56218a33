// Image store lookups of a 600 x 900 poster. A disk-tier hit (memory tier off: read the file and
// decode it) beside reading and decoding the same JPEG file directly with libjpeg-turbo (goal: within
// 1.2x), and a memory-tier hit (goal: well under a microsecond).
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Cache/QVImageStore.h"
#include "UIKit/UIGraphics.h"
#include "System/TemporaryFolder.h"

namespace {

const char* const kKey = "http://images.example.com/posters/600x900/movie-12345.jpg";

// A poster-like picture: gradients and bands, so the JPEG is not trivially small.
UIImageRef posterImage() {
    UIGraphicsBeginImageContextWithOptions({600, 900}, true, 1);
    CGContextRef c = UIGraphicsGetCurrentContext();
    for (int y = 0; y < 900; y += 6) {
        for (int x = 0; x < 600; x += 40) {
            CGContextSetRGBFillColor(c, (x % 255) / 255.0, (y % 200) / 200.0, ((x + y) % 170) / 170.0, 1);
            CGContextFillRect(c, CGRectMake(x, y, 40, 6));
        }
    }
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

struct Fixture {
    TemporaryFolder folder{"image-store-bench"};
    std::string directory = folder.path();
    std::shared_ptr<QVImageStore> store;
    std::string path;
    Fixture() {
        store = QVImageStore::make("Bench", directory);
        store->addImage_forKey(posterImage(), kKey);
        store->diskCache()->waitForPendingWrites();
        path = store->diskCache()->pathForKey(kKey);
    }
    ~Fixture() { store.reset(); }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_TurboJPEGFileDecode(benchmark::State& state) {
    const std::string& path = fixture().path;
    tjhandle handle = tjInitDecompress();
    for (auto _ : state) {
        FILE* file = std::fopen(path.c_str(), "rb");
        std::fseek(file, 0, SEEK_END);
        const long size = std::ftell(file);
        std::fseek(file, 0, SEEK_SET);
        std::vector<unsigned char> bytes(static_cast<size_t>(size));
        if (std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size()) std::abort();
        std::fclose(file);
        int width = 0, height = 0, subsampling = 0, colorspace = 0;
        tjDecompressHeader3(handle, bytes.data(), static_cast<unsigned long>(size), &width, &height, &subsampling,
                            &colorspace);
        std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 4);
        tjDecompress2(handle, bytes.data(), static_cast<unsigned long>(size), pixels.data(), width, width * 4, height,
                      TJPF_BGRX, 0);
        benchmark::DoNotOptimize(pixels.data());
    }
    tjDestroy(handle);
}

void BM_ImageStoreDiskHit(benchmark::State& state) {
    auto& store = *fixture().store;
    store.setDisableMemoryCache(true);
    for (auto _ : state) {
        auto image = store.imageForKey(kKey);
        if (!image) state.SkipWithError("no image");
        benchmark::DoNotOptimize(image.get());
    }
    store.setDisableMemoryCache(false);
}

void BM_ImageStoreMemoryHit(benchmark::State& state) {
    auto& store = *fixture().store;
    if (!store.imageForKey(kKey)) state.SkipWithError("no image");
    for (auto _ : state) {
        auto image = store.imageForKey(kKey);
        benchmark::DoNotOptimize(image.get());
    }
}

}  // namespace

BENCHMARK(BM_TurboJPEGFileDecode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ImageStoreDiskHit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ImageStoreMemoryHit)->Unit(benchmark::kNanosecond);
