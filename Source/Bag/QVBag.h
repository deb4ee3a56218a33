#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "Dispatch/Dispatch.h"
#include "Foundation/NSDate.h"
#include "Foundation/NSObject.h"
#include "Foundation/NSURL.h"
#include "Foundation/Value.h"

// A small remote configuration store: a property list fetched over HTTP from one URL, kept on disk
// as downloaded, refreshed in the background and read by key.
//
// The document's root is a dictionary: "BASE" holds the configuration, and a key equal to an
// application version (appVersion()) holds entries that replace or add to those of "BASE" for that
// version. Reads answer from the merged dictionary; a document without "BASE" gives no values.
//
// Refreshing: the bag is stale once its last good download is more than 0.9 of the refresh interval
// old (or when there was none). A stale bag is fetched again from its private serial queue
// ("com.kestrum.BrivoMobile.QVBag.<address>") at every tick of its timer (every tenth of the
// interval, the first at once), on return to the foreground, on a reachability change and before
// every read; a read never waits for the fetch and answers from the values it finds.
//
// Only a good download is kept: a transport error, an empty body, an HTTP status outside 200..299, or
// a body that is not a property-list dictionary with "BASE" never replaces the cached file or the
// values. The failure is logged and the next trigger tries again.
//
// Cache: <caches>/QVBag/<MD5 of the URL, 32 upper-case hex digits>/bag.plist, the bytes exactly as
// downloaded; its modification time is the time of that download. Bags for the same URL share it.
// A cache directory that cannot be made is logged and the bag works from memory only.
//
// Thread-safe: reads run on the caller's thread and see the whole old or the whole new dictionary.
class QVBag : public NSObject {
public:
    static constexpr double kDefaultRefreshInterval = 21600;  // six hours

    static std::shared_ptr<QVBag> initWithBagURL(std::shared_ptr<const NSURL> bagURL);
    // Loads the cache file at once (so values of an earlier run are readable), then starts the
    // timer. The application version is read from the main bundle's Info.plist
    // ("CFBundleShortVersionString"), empty when there is none.
    static std::shared_ptr<QVBag> initWithBagURL_andRefreshInterval(std::shared_ptr<const NSURL> bagURL,
                                                                    double refreshInterval);

    // Use the factories; public only for std::make_shared.
    QVBag(std::shared_ptr<const NSURL> bagURL, double refreshInterval);
    // Stops the timer and the observers.
    ~QVBag() override;

    // The merged value for the key (a key path: dotted keys into nested dictionaries), null when
    // there is none. Each read first queues a refresh when the bag is stale.
    Value valueForKey(std::string_view key) const override;
    Value valueForKeyPath(std::string_view keyPath) const override;
    // The value as above, or defaultValue when it is null (a present false is answered as false).
    Value valueForKey_withDefault(std::string_view key, const Value& defaultValue) const;
    Value valueForKeyPath_withDefault(std::string_view keyPath, const Value& defaultValue) const;

    // Queues updateBagIfNecessary on the bag's queue when the bag is stale (once: a refresh already
    // queued is not queued again).
    void dispatchUpdateBagIfNecessary() const;
    // Fetches and installs the bag when it is stale and its host is reachable. Runs on the caller's
    // thread; the bag calls it on its own queue.
    void updateBagIfNecessary();
    bool bagNeedsUpdating() const;
    // Reads the cache file, when there is one, into the values and the last fetch date.
    void loadBagFromCache();
    // The merged values of a bag document for appVersion(); null when it is not a property-list
    // dictionary holding a "BASE" dictionary.
    Value parseBagValuesFromData(const std::optional<Value::Data>& data) const;
    // The cache file's path, its directory made on first use; nullopt when it cannot be made.
    std::optional<std::string> cacheFilePath() const;
    // Starts the refresh timer (first tick at once, then every refreshInterval() / 10 seconds).
    void scheduleBagUpdates();

    const std::shared_ptr<const NSURL>& bagURL() const { return bagURL_; }
    std::optional<NSDate> lastFetchDate() const;
    double refreshInterval() const;
    void setRefreshInterval(double seconds);
    // A dictionary, or null before any bag was loaded.
    Value values() const;
    void setValues(Value values);
    std::string appVersion() const;
    void setAppVersion(std::string appVersion);
    const dispatch_queue_t& dispatchQueue() const { return dispatchQueue_; }

private:
    void start();
    void logFailure(const Value& error) const;

    const std::shared_ptr<const NSURL> bagURL_;
    dispatch_queue_t dispatchQueue_;
    dispatch_source_t timer_;

    mutable std::mutex mutex_;
    Value values_;
    std::optional<NSDate> lastFetchDate_;
    std::string appVersion_;
    double refreshInterval_;
    mutable std::optional<std::string> cacheFilePath_;

    mutable std::atomic<bool> updateQueued_{false};
};
