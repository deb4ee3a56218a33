#include <cstdio>
#include <string>
#include <vector>

#include "SyncServer/SyncServer.h"
#include "System/ProcessShutdown.h"

// The sync server. `--add-account NAME` adds an account and prints its secret once; otherwise it
// prints "listening on http://127.0.0.1:<port>", logs a line per request to standard error and stops
// cleanly on SIGINT or SIGTERM.
static int syncServerMain(int argc, char** argv) {
    std::string error;
    auto options = SyncServerOptions::parse(std::vector<std::string>(argv + 1, argv + argc), &error);
    if (!options) {
        std::fprintf(stderr, "sync-server: %s\n%s", error.c_str(), SyncServerOptions::usage());
        return 2;
    }
    if (options->help) {
        std::fputs(SyncServerOptions::usage(), stdout);
        return 0;
    }
    if (!options->addAccount.empty()) {
        auto store = SyncStore::open(options->dataFolder, &error);
        auto secret = store ? store->addAccount(options->addAccount, &error) : std::nullopt;
        if (!secret) {
            std::fprintf(stderr, "sync-server: %s\n", error.c_str());
            return 1;
        }
        std::printf("%s\n", secret->c_str());
        return 0;
    }

    LocalHTTPService::raiseOpenFileLimit();
    LocalHTTPService::blockTerminationSignals();
    auto server = SyncServer::create(*options, &error, [](const std::string& line) {
        std::fprintf(stderr, "sync-server: %s\n", line.c_str());
    });
    if (!server || !server->bind(&error)) {
        std::fprintf(stderr, "sync-server: %s\n", error.c_str());
        return 1;
    }
    return server->serveUntilTerminated() ? 0 : 1;
}

int main(int argc, char** argv) {
    // Work the command leaves in the background (loads, workers, timers) ends before exit destroys
    // what it uses.
    return ProcessShutdown::runMain("sync-server", [&] { return syncServerMain(argc, argv); });
}
