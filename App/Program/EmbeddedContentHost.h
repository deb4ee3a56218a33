#pragma once

#include <functional>
#include <memory>
#include <string>

#include "ContentHost/ContentHostServer.h"
#include "System/TemporaryFolder.h"

// The sample content host started inside the program on a free loopback port, for a first run that
// shows movies with no set-up. Serves until destroyed.
//
// The feeds it serves name its own address, which lasts only as long as this process. Cached on disk
// where other runs look (each with a host on a port of its own), they would send those runs' players
// and image loads to a host that has gone or belongs to another program. So while it serves, the
// application's caches (XDG_CACHE_HOME) are a temporary folder of this run's own, removed with it;
// the host's encoded sample media stay in the shared cache, where every run may reuse them. So does
// GStreamer's plugin registry: made afresh in an empty caches folder, it cost every run's first
// trailer a scan of every plugin (seconds).
class EmbeddedContentHost {
public:
    // nullptr, with the reason, when the host cannot be made or bound. The host's request lines go to
    // `logger` (none by default: the program's own requests are not worth a line each on the terminal).
    // `adjust`, for tests, changes the options the host is made with (a small cache).
    static std::unique_ptr<EmbeddedContentHost> start(std::string* error, ContentHostServer::Logger logger = {},
                                                      const std::function<void(ContentHostOptions&)>& adjust = {});
    ~EmbeddedContentHost();

    // "http://127.0.0.1:<port>"
    std::string baseURL() const;
    // The host itself (tests).
    const ContentHostServer& host() const { return *server_; }

    // Starts making the sample trailers the shared cache lacks, in the background, so that the first
    // tap on one finds it made. Called once the program has set its environment (GStreamer reads it).
    void prepareClips();

    // Points GStreamer's registry (GST_REGISTRY_1_0) at its usual file in `userCaches`, unless the
    // environment already names one; answers the file GStreamer will use.
    static std::string keepGStreamerRegistryIn(const std::string& userCaches);

private:
    EmbeddedContentHost(std::unique_ptr<ContentHostServer> server, std::unique_ptr<TemporaryFolder> privateCaches);
    std::unique_ptr<ContentHostServer> server_;
    std::unique_ptr<TemporaryFolder> privateCaches_;
};
