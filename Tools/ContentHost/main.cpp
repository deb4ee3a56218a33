#include <cstdio>
#include <string>
#include <vector>

#include "ContentHost/ContentHostOptions.h"
#include "ContentHost/ContentHostServer.h"
#include "System/ProcessShutdown.h"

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

    LocalHTTPService::raiseOpenFileLimit();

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
    host->serveUntilTerminated();
    return 0;
}

int main(int argc, char** argv) {
    // Work the command leaves in the background (loads, workers, timers) ends before exit destroys
    // what it uses.
    return ProcessShutdown::endMain("content-host", contentHostMain(argc, argv));
}
