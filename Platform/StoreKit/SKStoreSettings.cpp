#include "StoreKit/SKStoreSettings.h"

#include <cstdlib>
#include <mutex>
#include <optional>

#include "Foundation/NSLog.h"
#include "Foundation/NSString.h"
#include "Foundation/NSURL.h"

namespace {

std::optional<std::string> normalizedHost(std::string_view text) {
    std::string candidate(text);
    if (candidate.find("://") == std::string::npos) candidate = "http://" + candidate;
    auto parts = NSURL::parse(candidate);
    if (!parts || !parts->scheme || !parts->host || parts->host->empty()) return std::nullopt;
    const std::string scheme = NSString::lowercaseString(*parts->scheme);
    if (scheme != "http" && scheme != "https") return std::nullopt;
    if (parts->user || parts->password || parts->query || parts->fragment) return std::nullopt;
    if (!parts->path.empty() && parts->path != "/") return std::nullopt;
    std::string host = scheme + "://" + *parts->host;
    if (parts->port) {
        const long port = parts->port->empty() ? 0 : std::strtol(parts->port->c_str(), nullptr, 10);
        if (port <= 0 || port > 65535) return std::nullopt;
        host += ":" + *parts->port;
    }
    return host;
}

std::string fromEnvironment() {
    for (const char* name : {"MB_STORE_HOST", "MB_CONTENT_HOST"}) {
        const char* text = std::getenv(name);
        if (!text || !*text) continue;
        if (auto host = normalizedHost(text)) return *host;
        NSLog("Ignoring %@: \"%@\" is not an http or https host", name, text);
    }
    return SKStoreSettings::kDefaultStoreHost;
}

struct State {
    std::mutex mutex;
    std::optional<std::string> host;
};

State& state() {
    static auto* s = new State();
    return *s;
}

}  // namespace

namespace SKStoreSettings {

std::string storeHost() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (!s.host) s.host = fromEnvironment();
    return *s.host;
}

bool setStoreHost(std::string_view text) {
    std::optional<std::string> host = text.empty() ? std::optional<std::string>(kDefaultStoreHost) : normalizedHost(text);
    if (!host) return false;
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.host = std::move(host);
    return true;
}

void reloadFromEnvironment() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.host.reset();
}

}  // namespace SKStoreSettings
