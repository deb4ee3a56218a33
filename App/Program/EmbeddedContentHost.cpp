#include "EmbeddedContentHost.h"

#include <cstdlib>
#include <cstring>
#include <system_error>

#include "ContentHost/ContentHostServer.h"
#include "PJDownloadToken.h"
#include "Program/ProgramSettings.h"

namespace {

// The processor name GStreamer puts in its registry's file name.
constexpr const char* kRegistryCPU =
#if defined(__x86_64__)
    "x86_64";
#elif defined(__aarch64__)
    "aarch64";
#elif defined(__i386__)
    "i686";
#else
    "unknown";
#endif

}  // namespace

std::string EmbeddedContentHost::keepGStreamerRegistryIn(const std::string& userCaches) {
    if (const char* set = std::getenv("GST_REGISTRY_1_0"); set && *set) return set;
    if (const char* set = std::getenv("GST_REGISTRY"); set && *set) return set;
    const std::string registry = userCaches + "/gstreamer-1.0/registry." + kRegistryCPU + ".bin";
    ::setenv("GST_REGISTRY_1_0", registry.c_str(), 1);
    return registry;
}

EmbeddedContentHost::EmbeddedContentHost(std::unique_ptr<ContentHostServer> server,
                                         std::unique_ptr<TemporaryFolder> privateCaches)
    : server_(std::move(server)), privateCaches_(std::move(privateCaches)) {}

EmbeddedContentHost::~EmbeddedContentHost() {
    if (server_) server_->stop();
}

std::unique_ptr<EmbeddedContentHost> EmbeddedContentHost::start(std::string* error, ContentHostServer::Logger logger,
                                                                const std::function<void(ContentHostOptions&)>& adjust) {
    ContentHostOptions options;
    options.port = 0;
    options.root = ContentHostOptions::defaultRoot();
    options.cacheDir = ContentHostOptions::defaultCacheDir();
    options.builtClipsDir = ContentHostOptions::defaultBuiltClipsDir();
    // Signed paths are checked with the key the application signs with (the same setting, read from
    // the environment so the application's settings are not fixed before the host's address is in
    // them); without a key every signed request, the lists and the movie pages, would be refused.
    options.downloadKey = ProgramSettings::configured("MB_DOWNLOAD_KEY").value_or(std::string(kPJDownloadTokenKey));
    if (adjust) adjust(options);
    if (!logger) logger = [](const std::string&) {};
    auto server = ContentHostServer::create(options, error, std::move(logger));
    if (!server || !server->bind(error)) return nullptr;
    std::unique_ptr<TemporaryFolder> privateCaches;
    try {
        privateCaches = std::make_unique<TemporaryFolder>("movie-browser-caches");
    } catch (const std::system_error& failure) {
        *error = std::string("cannot make a caches folder: ") + failure.what();
        return nullptr;
    }
    keepGStreamerRegistryIn(ContentHostOptions::userCachesRoot());
    ::setenv("XDG_CACHE_HOME", privateCaches->path().c_str(), 1);
    if (!server->start(error)) return nullptr;
    return std::unique_ptr<EmbeddedContentHost>(new EmbeddedContentHost(std::move(server), std::move(privateCaches)));
}

std::string EmbeddedContentHost::baseURL() const { return server_->baseURL(); }

void EmbeddedContentHost::prepareClips() { server_->prepareClips(); }
