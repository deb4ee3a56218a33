/*
 * Keeps the store's web host, one value for the whole process behind a mutex. It is worked out on
 * the first read, from the environment or the default, and then stays until it is set or
 * forgotten.
 */
#include "StoreKit/SKStoreSettings.h"

#include <cstdlib>
#include <mutex>
#include <optional>

#include "Foundation/NSLog.h"
#include "Foundation/NSString.h"
#include "Foundation/NSURL.h"

namespace {

std::string fromEnvironment() {
    for (const char* name : {"MB_STORE_HOST", "MB_CONTENT_HOST"}) {
        const char* text = std::getenv(name);
        // An empty variable counts as unset and is passed over without a console line.
        if (!text || !*text) continue;
        if (auto host = NSURL::normalizedHTTPHost(text)) return *host;
        NSLog("Ignoring %@: \"%@\" is not an http or https host", name, text);
    }
    return SKStoreSettings::kDefaultStoreHost;
}

struct StoreState {
    std::mutex mutex;
    std::optional<std::string> host;
};

StoreState& storeState() {
    static auto* s = new StoreState();
    return *s;
}

}  // namespace

namespace SKStoreSettings {

std::string storeHost() {
    StoreState& s = storeState();
    std::lock_guard lock(s.mutex);
    if (!s.host) s.host = fromEnvironment();
    return *s.host;
}

bool setStoreHost(std::string_view text) {
    // The text is checked before the lock is taken, so a refused one leaves the current host
    // alone.
    std::optional<std::string> host = text.empty() ? std::optional<std::string>(kDefaultStoreHost) : NSURL::normalizedHTTPHost(text);
    if (!host) return false;
    StoreState& s = storeState();
    std::lock_guard lock(s.mutex);
    s.host = std::move(host);
    return true;
}

void reloadFromEnvironment() {
    StoreState& s = storeState();
    std::lock_guard lock(s.mutex);
    // Only empties the value; the next storeHost() call does the reading.
    s.host.reset();
}

}  // namespace SKStoreSettings
