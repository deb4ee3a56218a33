// Extracting a zip of 2,000 files (50 MB expanded) with the compressed archive, beside the stock
// `bsdtar -xf` of the same file into an empty folder (goal: within 1.2x). Both sides start from the
// same archive, write the same files into a fresh folder, and are timed by the wall clock (bsdtar
// works in a child process); the folders are removed outside the timing.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Storage/QVCompressedArchive.h"

extern char** environ;

namespace {

constexpr int kFiles = 2000;
constexpr size_t kFileBytes = 25000;  // 2,000 x 25 KB = 50 MB

// Text of made-up words, so that the archive compresses about as ordinary documents do.
std::string fileText(uint32_t seed) {
    static const char* const kWords[] = {"annotation", "chapter ", "the ", "of ", "store ", "archive ", "movie ", "light ",
                                         "quiet ", "river ", "window ", "evening ", "ledger ", "north ", "paper ", "signal "};
    std::string out;
    out.reserve(kFileBytes);
    uint32_t state = seed * 2654435761u + 1;
    while (out.size() < kFileBytes) {
        state = state * 1664525u + 1013904223u;
        out += kWords[(state >> 24) % 16];
        if ((state & 0xff) < 8) out += '\n';
    }
    out.resize(kFileBytes);
    return out;
}

struct ArchiveFixture {
    std::filesystem::path folder, zip;
    ArchiveFixture() {
        std::string name = (std::filesystem::temp_directory_path() / "archive-bench-XXXXXX").string();
        mkdtemp(name.data());
        folder = name;
        const auto source = folder / "Library";
        for (int i = 0; i < kFiles; ++i) {
            const auto dir = source / ("part-" + std::to_string(i / 100));
            std::filesystem::create_directories(dir);
            std::ofstream(dir / ("file-" + std::to_string(i) + ".txt"), std::ios::binary) << fileText(uint32_t(i));
        }
        zip = folder / "Library.zip";
        if (!QVCompressedArchive::createZipArchiveExcludingParentFromSource_toDestination(NSURL::fileURLWithPath(source.string()),
                                                                                         NSURL::fileURLWithPath(zip.string())))
            zip.clear();
        std::filesystem::remove_all(source);
    }
    ~ArchiveFixture() {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    // Both sides must have written every file whole.
    static bool complete(const std::filesystem::path& destination) {
        size_t files = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(destination))
            if (entry.is_regular_file() && entry.file_size() == kFileBytes) ++files;
        return files == kFiles;
    }
    std::filesystem::path freshDestination() const {
        const auto destination = folder / "out";
        std::filesystem::remove_all(destination);
        std::filesystem::create_directories(destination);
        return destination;
    }
};

ArchiveFixture& fixture() {
    static ArchiveFixture f;
    return f;
}

void BM_ExtractZip(benchmark::State& state) {
    auto& f = fixture();
    if (f.zip.empty()) return state.SkipWithError("the archive could not be made");
    for (auto _ : state) {
        state.PauseTiming();
        const auto destination = f.freshDestination();
        state.ResumeTiming();
        if (!QVCompressedArchive::extractZipArchiveFromSource_toDestination(NSURL::fileURLWithPath(f.zip.string()),
                                                                            NSURL::fileURLWithPath(destination.string())))
            state.SkipWithError(QVCompressedArchive::lastFailureReason().c_str());
        state.PauseTiming();
        if (!ArchiveFixture::complete(destination)) state.SkipWithError("files missing after the extraction");
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFiles * kFileBytes));
}
BENCHMARK(BM_ExtractZip)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExtractZipBsdtar(benchmark::State& state) {
    auto& f = fixture();
    if (f.zip.empty()) return state.SkipWithError("the archive could not be made");
    for (auto _ : state) {
        state.PauseTiming();
        const std::string destination = f.freshDestination().string();
        const std::string zip = f.zip.string();
        std::vector<char*> argv = {const_cast<char*>("bsdtar"), const_cast<char*>("-xf"), const_cast<char*>(zip.c_str()),
                                   const_cast<char*>("-C"), const_cast<char*>(destination.c_str()), nullptr};
        state.ResumeTiming();
        pid_t child = 0;
        int status = 0;
        if (posix_spawnp(&child, "bsdtar", nullptr, nullptr, argv.data(), environ) != 0 || waitpid(child, &status, 0) != child ||
            !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            state.SkipWithError("bsdtar failed (is libarchive-tools installed?)");
        state.PauseTiming();
        if (!ArchiveFixture::complete(destination)) state.SkipWithError("files missing after the extraction");
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFiles * kFileBytes));
}
BENCHMARK(BM_ExtractZipBsdtar)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
