// Streaming MD5 and SHA-1 of a 256 MiB file beside the system's md5sum and sha1sum of the same file,
// so the numbers are read side by side (goal: within 1.2x of the tools). The file is made once in a
// temporary directory and read once before timing, so every run hashes from the page cache.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "BenchmarkRuns.h"
#include "Utilities/QVXStreamingHash.h"
#include "System/TemporaryFolder.h"

extern char** environ;

namespace {

// Run once, 16 MB: many of the hash's read blocks still.
const size_t kFileSize = BenchmarkRuns::workload(size_t{256}, size_t{16}) << 20;

class HashFile {
public:
    HashFile() {
        path_ = folder_.pathFor("data.bin");
        FILE* file = std::fopen(path_.c_str(), "wb");
        if (!file) std::abort();
        std::mt19937_64 generator(1);
        std::vector<uint64_t> block(1 << 17);  // 1 MiB
        for (size_t written = 0; written < kFileSize; written += block.size() * sizeof(uint64_t)) {
            for (auto& word : block) word = generator();
            std::fwrite(block.data(), sizeof(uint64_t), block.size(), file);
        }
        std::fclose(file);
        // Warm the page cache so that the first measured run is like the others.
        (void)QVXStreamingHashWithFilePathSync(path_, QVXStreamingHashTypeMD5);
    }
    const std::string& path() const { return path_; }

private:
    TemporaryFolder folder_{"streaming-hash"};
    std::string path_;
};

const HashFile& hashFile() {
    static const HashFile file;
    return file;
}

void StreamingHash(benchmark::State& state, QVXStreamingHashType type) {
    const std::string& path = hashFile().path();
    for (auto _ : state) {
        auto digest = QVXStreamingHashWithFilePathSync(path, type);
        if (!digest) state.SkipWithError("hash failed");
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

// The system tool on the same file, output discarded; its process start is part of its cost, as it is
// for anyone who would call it instead.
void SystemTool(benchmark::State& state, const char* tool) {
    const std::string& path = hashFile().path();
    std::string name = tool, file = path;
    char* const arguments[] = {name.data(), file.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    for (auto _ : state) {
        pid_t child = -1;
        int status = 0;
        if (posix_spawnp(&child, tool, &actions, nullptr, arguments, environ) != 0 || waitpid(child, &status, 0) != child ||
            !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            state.SkipWithError("tool failed");
    }
    posix_spawn_file_actions_destroy(&actions);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

BENCHMARK_CAPTURE(StreamingHash, MD5, QVXStreamingHashTypeMD5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(SystemTool, md5sum, "md5sum")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(StreamingHash, SHA1, QVXStreamingHashTypeSHA1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(SystemTool, sha1sum, "sha1sum")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
