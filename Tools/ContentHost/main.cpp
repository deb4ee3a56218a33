#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "ContentHost/ContentHostOptions.h"
#include "ContentHost/ContentHostServer.h"
#include "ContentHost/TrailerClipPreparer.h"
#include "ContentHost/TrailerClips.h"
#include "System/ProcessMemory.h"
#include "System/ProcessShutdown.h"

namespace {

// Makes every quality's sample trailer in `folder` (those already whole there are only read).
int makeClips(const std::string& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    TrailerClips clips(folder);
    for (auto quality : TrailerClipPreparer::likelyOrder()) {
        const auto made = clips.clip(quality);
        if (!made.file) {
            std::fprintf(stderr, "content-host: cannot make %s: %s\n", clips.pathFor(quality).c_str(), made.reason.c_str());
            return 1;
        }
    }
    return 0;
}

}  // namespace

// The sample content host. Prints "listening on http://127.0.0.1:<port>" once it accepts
// connections, logs one line per request to standard error, and stops cleanly on SIGINT or SIGTERM.
static int contentHostMain(int argc, char** argv) {
    std::string error;
    auto options = ContentHostOptions::parse(std::vector<std::string>(argv + 1, argv + argc), &error);
    if (!options) {
        std::fprintf(stderr, "content-host: %s\n%s", error.c_str(), ContentHostOptions::usage());
        return 2;
    }
    if (options->help) {
        std::fputs(ContentHostOptions::usage(), stdout);
        return 0;
    }
    if (!options->makeClipsDir.empty()) return makeClips(options->makeClipsDir);

    LocalHTTPService::raiseOpenFileLimit();
    // Buffers of 128 KB and more (the pages of theaters, feeds and images its workers build, a few
    // megabytes each) are mapped on their own and given back to the system when freed. The
    // allocator would otherwise raise that bound to the largest buffer freed so far and keep such
    // buffers in each worker's arena, which no trim gives back: 64 workers held 425 MB after a client
    // had asked for one page of theaters 100 times, 61 MB with this.
    ProcessMemory::giveLargeBlocksTheirOwnPages(128 * 1024);

    LocalHTTPService::blockTerminationSignals();
    auto host = ContentHostServer::create(*options, &error);
    if (!host) {
        std::fprintf(stderr, "content-host: %s\n", error.c_str());
        return 2;
    }
    if (!host->bind(&error)) {
        std::fprintf(stderr, "content-host: %s\n", error.c_str());
        return 1;
    }
    host->prepareClips();
    return host->serveUntilTerminated() ? 0 : 1;
}

int main(int argc, char** argv) {
    // Work the command leaves in the background (loads, workers, timers) ends before exit destroys
    // what it uses.
    return ProcessShutdown::runMain("content-host", [&] { return contentHostMain(argc, argv); });
}
