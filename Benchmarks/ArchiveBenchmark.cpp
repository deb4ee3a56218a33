// Extracting a zip of 2,000 files (50 MB expanded) with the compressed archive, beside a bare
// libarchive loop that reads the same archive and writes its files into an empty folder (goal: within
// 1.2x). Both sides start from the same archive, write the same files into a fresh folder, in one
// process under the program's allocator settings, timed by the wall clock; the folders are removed
// outside the timing. The floor leaves out what the archive adds for safety: the checks of each
// entry's path, links and sizes, the staging folder and the final merge into the destination.
#include <archive.h>
#include <archive_entry.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchmarkRuns.h"
#include "ProgramAllocator.h"
#include "Storage/QVCompressedArchive.h"
#include "System/TemporaryFolder.h"

namespace {

// 2,000 x 25 KB = 50 MB; run once, 200 files in two folders.
const int kFiles = BenchmarkRuns::workload(2000, 200);
constexpr size_t kFileBytes = 25000;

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
    TemporaryFolder made{"archive-bench"};
    std::filesystem::path folder = made.path(), zip;
    ArchiveFixture() {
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
    // Both sides must have written every file whole.
    static bool complete(const std::filesystem::path& destination) {
        size_t files = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(destination))
            if (entry.is_regular_file() && entry.file_size() == kFileBytes) ++files;
        return files == static_cast<size_t>(kFiles);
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
    useProgramAllocator();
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

// The floor: libarchive reads each entry and its data, and the loop makes the folders on the way and
// writes each file with plain system calls (as the archive does, without its checks).
bool bareExtract(const std::string& zip, const std::string& destination) {
    archive* reader = archive_read_new();
    archive_read_support_format_zip(reader);
    archive_read_support_filter_none(reader);
    bool ok = archive_read_open_filename(reader, zip.c_str(), 64 * 1024) == ARCHIVE_OK;
    std::vector<char> buffer(256 * 1024);
    archive_entry* entry = nullptr;
    std::string path;
    while (ok) {
        const int r = archive_read_next_header(reader, &entry);
        if (r == ARCHIVE_EOF) break;
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
            ok = false;
            break;
        }
        path = destination + "/" + archive_entry_pathname(entry);
        for (size_t slash = destination.size() + 1; (slash = path.find('/', slash)) != std::string::npos; ++slash) {
            path[slash] = '\0';
            mkdir(path.c_str(), 0755);  // made by an earlier entry already, mostly
            path[slash] = '/';
        }
        if (archive_entry_filetype(entry) == AE_IFDIR) {
            mkdir(path.c_str(), 0755);
            continue;
        }
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            ok = false;
            break;
        }
        for (la_ssize_t n; ok && (n = archive_read_data(reader, buffer.data(), buffer.size())) != 0;)
            ok = n > 0 && ::write(fd, buffer.data(), size_t(n)) == n;
        ok = ::close(fd) == 0 && ok;
    }
    archive_read_free(reader);
    return ok;
}

void BM_ExtractZipBareLibarchive(benchmark::State& state) {
    useProgramAllocator();
    auto& f = fixture();
    if (f.zip.empty()) return state.SkipWithError("the archive could not be made");
    for (auto _ : state) {
        state.PauseTiming();
        const std::string destination = f.freshDestination().string();
        state.ResumeTiming();
        if (!bareExtract(f.zip.string(), destination)) state.SkipWithError("the bare extraction failed");
        state.PauseTiming();
        if (!ArchiveFixture::complete(destination)) state.SkipWithError("files missing after the extraction");
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFiles * kFileBytes));
}
BENCHMARK(BM_ExtractZipBareLibarchive)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
