/*
 * Keeps one process-wide set of hosts, byte limits and a download key, filled from environment
 * variables on first use and guarded by a single mutex. Getters copy a value out under that mutex.
 * Setters check or resolve the new value first and take the mutex just to store it, so a refused
 * value leaves the current one untouched. The command-line entry point looks an option up by name
 * and passes its value to the same setters. The mutex is not recursive, so code holding it must
 * read the stored fields directly instead of calling a public getter.
 */
#include "AppSettings.h"

#include <cstdlib>
#include <mutex>

#include "Foundation/NSLog.h"
#include "Foundation/NSString.h"
#include "Foundation/NSURL.h"
#include "PJDownloadToken.h"

namespace {

// An empty ticketingHost or makerHost means "follow contentHost"; the getters resolve that on each
// call, so a later change of the content host reaches both. Field order matters, because
// fromEnvironment() fills this struct by position.
struct Values {
    std::string contentHost;
    std::string probeHost;
    std::string bagHost;
    std::string downloadKey;
    // Empty: the content host.
    std::string ticketingHost;
    std::string makerHost;
    int64_t maximumFeedBytes = AppSettings::kDefaultMaximumFeedBytes;
    int64_t maximumImageBytes = AppSettings::kDefaultMaximumImageBytes;
};

// A function-local static is built on first call, so settings can be used even while other globals
// are still being initialised.
std::mutex& settingsMutex() {
    static std::mutex mutex;
    return mutex;
}

// A host setting from the environment, or the fallback when unset, empty or not a host.
std::string hostFromEnvironment(const char* name, std::string_view fallback = AppSettings::kDefaultHost) {
    const char* text = std::getenv(name);
    if (!text || !*text) return std::string(fallback);
    // The normalized form is returned rather than the raw text, so hosts from the environment and
    // from setters are stored alike.
    if (auto host = AppSettings::normalizedHost(text)) return *host;
    NSLog("Ignoring %@: \"%@\" is not an http or https host", name, text);
    return std::string(fallback);
}

std::string keyFromEnvironment() {
    const char* text = std::getenv("MB_DOWNLOAD_KEY");
    return text && *text ? std::string(text) : std::string(kPJDownloadTokenKey);
}

// A byte limit from the environment, or the fallback when unset, empty or not a count.
int64_t bytesFromEnvironment(const char* name, int64_t fallback) {
    const char* text = std::getenv(name);
    if (!text || !*text) return fallback;
    // "0" is refused here and gives the fallback, whereas 0 passed to a byte setter is a request
    // to reset.
    if (auto bytes = AppSettings::parsedByteLimit(text)) return *bytes;
    NSLog("Ignoring %@: \"%@\" is not a byte count from 1 to %@", name, text, AppSettings::kLargestByteLimit);
    return fallback;
}

Values fromEnvironment() {
    // Positional initialisation: the two neighbouring limits, like the hosts, share a type, so
    // swapping entries would compile and silently mix up settings. The {} fallbacks leave the
    // ticketing and maker hosts empty.
    return {hostFromEnvironment("MB_CONTENT_HOST"),
            hostFromEnvironment("MB_PROBE_HOST"),
            hostFromEnvironment("MB_BAG_HOST"),
            keyFromEnvironment(),
            hostFromEnvironment("MB_TICKETING_HOST", {}),
            hostFromEnvironment("MB_MAKER_HOST", {}),
            bytesFromEnvironment("MB_MAX_FEED_BYTES", AppSettings::kDefaultMaximumFeedBytes),
            bytesFromEnvironment("MB_MAX_IMAGE_BYTES", AppSettings::kDefaultMaximumImageBytes)};
}

// The settings, read from the environment on first use. Callers hold settingsMutex().
Values& values() {
    // Allocated once and never deleted, so the reference stays valid for code that runs during
    // program exit.
    static auto& current = *new Values(fromEnvironment());
    return current;
}

std::string read(std::string Values::*field) {
    std::lock_guard lock(settingsMutex());
    // The returned copy is made before the lock is released, so a concurrent setter cannot change
    // the string midway.
    return values().*field;
}

bool setBytes(int64_t Values::*field, const char* environmentName, int64_t fallback, int64_t bytes) {
    if (bytes < 0 || bytes > AppSettings::kLargestByteLimit) return false;
    // 0 means reset: with MB_MAX_IMAGE_BYTES unset, setMaximumImageBytes(0) stores 8 << 20 =
    // 8388608.
    const int64_t value = bytes == 0 ? bytesFromEnvironment(environmentName, fallback) : bytes;
    std::lock_guard lock(settingsMutex());
    values().*field = value;
    return true;
}

bool setHost(std::string Values::*field, const char* environmentName, std::string_view text,
             std::string_view fallback = AppSettings::kDefaultHost) {
    std::optional<std::string> host;
    if (text.empty()) {
        // Empty text resets the setting. For the ticketing and maker hosts the fallback is itself
        // empty, which makes them follow the content host again.
        host = hostFromEnvironment(environmentName, fallback);
    } else {
        host = AppSettings::normalizedHost(text);
        if (!host) return false;
    }
    std::lock_guard lock(settingsMutex());
    values().*field = std::move(*host);
    return true;
}

}  // namespace

std::optional<std::string> AppSettings::normalizedHost(std::string_view text) { return NSURL::normalizedHTTPHost(text); }

std::optional<int64_t> AppSettings::parsedByteLimit(std::string_view text) {
    if (text.empty()) return std::nullopt;
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        // Checking after every digit keeps value at or below 2^40 before the next multiplication,
        // so int64_t cannot overflow however long the text is. "1099511627776" passes; one more
        // digit is refused. Leading zeros are accepted: "0512" gives 512.
        if (value > kLargestByteLimit) return std::nullopt;
    }
    if (value == 0) return std::nullopt;
    return value;
}

int64_t AppSettings::maximumFeedBytes() {
    std::lock_guard lock(settingsMutex());
    return values().maximumFeedBytes;
}

int64_t AppSettings::maximumImageBytes() {
    std::lock_guard lock(settingsMutex());
    return values().maximumImageBytes;
}

bool AppSettings::setMaximumFeedBytes(int64_t bytes) {
    return setBytes(&Values::maximumFeedBytes, "MB_MAX_FEED_BYTES", kDefaultMaximumFeedBytes, bytes);
}

bool AppSettings::setMaximumImageBytes(int64_t bytes) {
    return setBytes(&Values::maximumImageBytes, "MB_MAX_IMAGE_BYTES", kDefaultMaximumImageBytes, bytes);
}

std::string AppSettings::contentHostRoot() { return read(&Values::contentHost); }

void AppSettings::copyContentHostRoot(std::string& out) {
    std::lock_guard lock(settingsMutex());
    out.assign(values().contentHost);
}
std::string AppSettings::probeHost() { return read(&Values::probeHost); }
std::string AppSettings::bagHost() { return read(&Values::bagHost); }
std::string AppSettings::downloadKey() { return read(&Values::downloadKey); }

std::string AppSettings::ticketingHost() {
    std::lock_guard lock(settingsMutex());
    // Both fields are read under one lock. Calling contentHostRoot() here would lock the same
    // mutex twice.
    return values().ticketingHost.empty() ? values().contentHost : values().ticketingHost;
}

std::string AppSettings::makerHost() {
    std::lock_guard lock(settingsMutex());
    return values().makerHost.empty() ? values().contentHost : values().makerHost;
}

// The path starts with a slash because stored hosts end without one.
std::string AppSettings::ticketRedirectURL() { return ticketingHost() + "/redirect.aspx"; }
std::string AppSettings::legalPageURL() { return makerHost() + "/legal/"; }
std::string AppSettings::privacyPageURL() { return makerHost() + "/privacy/"; }

std::string AppSettings::probeHostName() {
    auto url = NSURL::URLWithString(probeHost());
    return url && url->host() ? *url->host() : std::string();
}

std::string AppSettings::bagURL() { return bagHost() + std::string(kBagPath); }

bool AppSettings::setContentHostRoot(std::string_view root) {
    return setHost(&Values::contentHost, "MB_CONTENT_HOST", root);
}

bool AppSettings::setProbeHost(std::string_view host) { return setHost(&Values::probeHost, "MB_PROBE_HOST", host); }

bool AppSettings::setBagHost(std::string_view host) { return setHost(&Values::bagHost, "MB_BAG_HOST", host); }

bool AppSettings::setTicketingHost(std::string_view host) {
    return setHost(&Values::ticketingHost, "MB_TICKETING_HOST", host, {});
}

bool AppSettings::setMakerHost(std::string_view host) { return setHost(&Values::makerHost, "MB_MAKER_HOST", host, {}); }

void AppSettings::setDownloadKey(std::string_view key) {
    // Resolved and copied before locking, so the lock covers just the move.
    std::string value = key.empty() ? keyFromEnvironment() : std::string(key);
    std::lock_guard lock(settingsMutex());
    values().downloadKey = std::move(value);
}

// Unlike the setters, this refuses an empty value instead of resetting. *error is written only on
// failure.
bool AppSettings::setOption(std::string_view name, std::string_view value, std::string* error) {
    auto fail = [&](std::string why) {
        if (error) *error = std::move(why);
        return false;
    };
    if (name == "download-key") {
        if (value.empty()) return fail("the download key must not be empty");
        setDownloadKey(value);
        return true;
    }
    if (name == "max-feed-bytes" || name == "max-image-bytes") {
        const auto bytes = parsedByteLimit(value);
        if (!bytes) {
            return fail(std::string(name) + ": \"" + std::string(value) + "\" is not a byte count from 1 to " +
                        std::to_string(kLargestByteLimit));
        }
        return name == "max-feed-bytes" ? setMaximumFeedBytes(*bytes) : setMaximumImageBytes(*bytes);
    }
    // Stays null when no name matches, which is how an unknown option is recognised.
    bool (*setter)(std::string_view) = nullptr;
    if (name == "content-host") setter = &AppSettings::setContentHostRoot;
    if (name == "probe-host") setter = &AppSettings::setProbeHost;
    if (name == "bag-host") setter = &AppSettings::setBagHost;
    if (name == "ticketing-host") setter = &AppSettings::setTicketingHost;
    if (name == "maker-host") setter = &AppSettings::setMakerHost;
    if (!setter) return fail("unknown setting \"" + std::string(name) + "\"");
    // Emptiness is tested first because the setter would take an empty value as a reset and
    // succeed.
    if (value.empty() || !setter(value)) {
        return fail(std::string(name) + ": \"" + std::string(value) +
                    "\" is not an http or https host (scheme://host[:port])");
    }
    return true;
}

void AppSettings::reloadFromEnvironment() {
    // Built before locking and then stored whole, so readers see either all the old settings or
    // all the new ones.
    Values fresh = fromEnvironment();
    std::lock_guard lock(settingsMutex());
    values() = std::move(fresh);
}
