/*
 * Keeps a remote property list available in memory, backed by a file on disk. Timer ticks run
 * updateBagIfNecessary on the bag's serial queue, and notifications and reads reach it there
 * through dispatchUpdateBagIfNecessary. It downloads, checks and merges the document, then records
 * the date, writes the file and swaps the values in. The mutex guards the values, dates and
 * settings, and is not held during network or file work. A bag must be owned by a shared_ptr
 * before start() runs, which the factories see to.
 */
#include "Bag/QVBag.h"

#include "Foundation/NSBundle.h"
#include "Foundation/NSData.h"
#include "Foundation/NSError.h"
#include "Foundation/NSFileManager.h"
#include "Foundation/NSNotificationCenter.h"
#include "Foundation/NSPropertyListSerialization.h"
#include "Foundation/NSString.h"
#include "Foundation/NSURLConnection.h"
#include "Foundation/NSURLRequest.h"
#include "Foundation/NSURLResponse.h"
#include "Networking/QVXReachability.h"
#include "ObjC/KeyValueCoding.h"
#include "ObjC/ObjCClass.h"
#include "UIKit/UIApplication.h"
#include "Utilities/NSData+QVAdditions.h"
#include "Utilities/QVLogger.h"
#include "Utilities/UIApplication+QVCompatibility.h"

OBJC_REGISTER_CLASS(QVBag, NSObject);

namespace {

// In seconds. The fetch is synchronous, so a slow server holds up the bag's queue and not a thread
// that reads values.
constexpr double kFetchTimeout = 30;

// "CFBundleShortVersionString" of the main bundle's Info.plist; empty when there is none.
std::string mainBundleShortVersion() {
    const auto path = NSBundle::mainBundle()->pathForResource_ofType("Info", "plist");
    if (!path) return {};
    const auto info = NSPropertyListSerialization::propertyListWithContentsOfFile(*path);
    if (!info) return {};
    const auto version = (*info)["CFBundleShortVersionString"].asString();
    return version ? std::string(*version) : std::string();
}

// The merged values of a bag document: "BASE" with the version's entries over it; null without a
// "BASE" dictionary. *error says why there are none.
Value mergedValues(const std::optional<Value::Data>& data, const std::string& appVersion, NSError* error) {
    // Leaves *error untouched; updateBagIfNecessary rules out a missing body before it calls.
    if (!data) return {};
    auto plist = NSPropertyListSerialization::propertyListWithData_options_format_error(
        *data, NSPropertyListSerialization::NSPropertyListImmutable, nullptr, error);
    if (!plist) return {};
    const Value& base = (*plist)["BASE"];
    if (!base.isDictionary()) {
        if (error)
            *error = NSError::errorWithDescription(NSCocoaErrorDomain, NSPropertyListSerialization::kReadCorruptError,
                                                   "The property list holds no \"BASE\" dictionary.");
        return {};
    }
    const Value& overlay = (*plist)[appVersion];
    if (!overlay.isDictionary()) return base;
    Value merged = base;
    Value::Dictionary& entries = merged.mutableDictionary();
    // The merge is one level deep. With "BASE" {a: 1, b: {x: 1, y: 2}} and version entries {b: {x:
    // 5}}, the result is {a: 1, b: {x: 5}}: the whole of b is replaced and y is gone.
    for (const auto& [key, value] : *overlay.asDictionary()) entries.set(key, value);
    return merged;
}

}  // namespace

std::shared_ptr<QVBag> QVBag::initWithBagURL(std::shared_ptr<const NSURL> bagURL) {
    return initWithBagURL_andRefreshInterval(std::move(bagURL), kDefaultRefreshInterval);
}

std::shared_ptr<QVBag> QVBag::initWithBagURL_andRefreshInterval(std::shared_ptr<const NSURL> bagURL,
                                                                double refreshInterval) {
    // The rest of the class dereferences the URL unchecked, so no bag is made without one.
    if (!bagURL) return nullptr;
    auto bag = std::make_shared<QVBag>(std::move(bagURL), refreshInterval);
    // Not part of the constructor, because shared_from_this() works only once a shared_ptr owns
    // the object.
    bag->start();
    return bag;
}

QVBag::QVBag(std::shared_ptr<const NSURL> bagURL, double refreshInterval)
    : bagURL_(std::move(bagURL)), appVersion_(mainBundleShortVersion()), refreshInterval_(refreshInterval) {
    // The address in the label tells the queues of several bags apart in a debugger.
    const std::string label =
        NSString::stringWithFormat("com.kestrum.BrivoMobile.QVBag.%p", static_cast<const void*>(this));
    // Serial, so refreshes never overlap: one that waited behind a successful download finds the
    // bag fresh and returns.
    dispatchQueue_ = dispatch_queue_create(label.c_str(), DISPATCH_QUEUE_SERIAL);
}

void QVBag::start() {
    // Observers, the timer and queued refreshes hold the bag weakly: it lives as long as its owner
    // (the application keeps it for the whole process) and stops them when it goes.
    const std::weak_ptr<QVBag> weakSelf = std::static_pointer_cast<QVBag>(shared_from_this());
    auto trigger = [weakSelf](const NSNotification&) {
        if (auto self = weakSelf.lock()) self->dispatchUpdateBagIfNecessary();
    };
    const auto center = NSNotificationCenter::defaultCenter();
    // Here `this` only identifies the observer for removal in the destructor; the callback itself
    // goes through the weak pointer.
    center->addObserver_selector_name_object(this, trigger, UIApplicationWillEnterForegroundNotification, nullptr);
    center->addObserver_selector_name_object(this, trigger, kReachabilityChangedNotification, nullptr);
    // On the creating thread, so that the values of an earlier run are readable at once.
    loadBagFromCache();
    // Follows the cache load because the first tick comes at once, and without the cached date it
    // would download a bag that is still fresh.
    scheduleBagUpdates();
}

QVBag::~QVBag() {
    NSNotificationCenter::defaultCenter()->removeObserver(this);
    // The last reference may be the one a queued block has locked, so this can run on the bag's
    // own queue. Cancelling does not wait for the queue, so it cannot deadlock there.
    if (timer_) dispatch_source_cancel(timer_);
}

// ---- Reading -----------------------------------------------------------------------------------

Value QVBag::valueForKey(std::string_view key) const {
    dispatchUpdateBagIfNecessary();
    // Indexes a copy taken under the lock, so a refresh finishing meanwhile cannot change the
    // dictionary being read.
    return values()[key];
}

Value QVBag::valueForKeyPath(std::string_view keyPath) const {
    dispatchUpdateBagIfNecessary();
    const Value current = values();
    if (current.isNull()) return {};
    return objc::valueForKeyPathIfPresent(current, keyPath).value_or(Value());
}

Value QVBag::valueForKey_withDefault(std::string_view key, const Value& defaultValue) const {
    // Goes through valueForKey, so a read that ends in the default still queues a refresh of a
    // stale bag.
    Value value = valueForKey(key);
    return value.isNull() ? defaultValue : value;
}

Value QVBag::valueForKeyPath_withDefault(std::string_view keyPath, const Value& defaultValue) const {
    Value value = valueForKeyPath(keyPath);
    return value.isNull() ? defaultValue : value;
}

// ---- Refreshing --------------------------------------------------------------------------------

bool QVBag::bagNeedsUpdating() const {
    std::lock_guard lock(mutex_);
    if (!lastFetchDate_) return true;
    const double interval = refreshInterval_;
    // The left side is the time remaining until the interval is over. With 21600 seconds the bag
    // turns stale when less than 2160 remain, that is, more than 19440 seconds after the download.
    return lastFetchDate_->timeIntervalSinceDate(NSDate::date()) + interval < interval / 10;
}

void QVBag::dispatchUpdateBagIfNecessary() const {
    if (!bagNeedsUpdating()) return;
    // Every read of a stale bag comes here; one queued refresh serves them all.
    if (updateQueued_.exchange(true)) return;
    // Reads are const but a refresh changes the bag, hence the cast.
    const std::weak_ptr<QVBag> weakSelf = std::const_pointer_cast<QVBag>(
        std::static_pointer_cast<const QVBag>(shared_from_this()));
    dispatch_async(dispatchQueue_, [weakSelf] {
        if (auto self = weakSelf.lock()) {
            // Cleared before the fetch, so a trigger that arrives while it runs can queue another
            // try instead of being dropped.
            self->updateQueued_.store(false);
            self->updateBagIfNecessary();
        }
    });
}

void QVBag::updateBagIfNecessary() {
    // Checked again here, since an earlier task on the queue may have refreshed the bag after this
    // one was queued.
    if (!bagNeedsUpdating()) return;

    const auto reachability = QVXReachability::reachabilityWithHostName(bagURL_->host().value_or(std::string()));
    // Returns without logging and leaves the fetch date alone, so the bag stays stale and a later
    // trigger tries again.
    if (!reachability || reachability->currentReachabilityStatus() == QVXNotReachable) return;

    // Bypasses the URL loading system's local cache, which could otherwise hand back an old copy
    // that would be recorded as a new download.
    const auto request = NSURLRequest::requestWithURL_cachePolicy_timeoutInterval(
        bagURL_, NSURLRequestCachePolicy::ReloadIgnoringLocalCacheData, kFetchTimeout);
    std::shared_ptr<NSURLResponse> response;
    NSError error;
    const std::optional<Value::Data> body =
        NSURLConnection::sendSynchronousRequest_returningResponse_error(*request, &response, &error);
    if (!body) return logFailure(Value(error.localizedDescription()));
    if (body->empty()) return logFailure(Value());

    // An error page must not stand in for the bag, on disk or in memory.
    if (const auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(response)) {
        // Only HTTP responses carry a status; a response of another kind goes straight to parsing.
        const int status = http->statusCode();
        if (status < 200 || status > 299)
            return logFailure(NSString::stringWithFormat("HTTP status %d (%@)", status,
                                                         NSHTTPURLResponse::localizedStringForStatusCode(status)));
    }
    NSError parseError;
    // Parsed before anything is stored, so a bad document leaves the date, the file and the values
    // as they were.
    Value merged = mergedValues(body, appVersion(), &parseError);
    if (merged.isNull()) return logFailure(Value(parseError.localizedDescription()));

    // One instant serves both the fetch date and the file's modification time, so the next start
    // computes the same age.
    const NSDate now = NSDate::date();
    {
        std::lock_guard lock(mutex_);
        lastFetchDate_ = now;
    }
    if (const auto path = cacheFilePath()) {
        // A failed write only costs the next start its head start.
        if (NSData::writeToFile_atomically(*body, *path, true)) {
            NSFileManager::defaultManager()->setAttributes_ofItemAtPath_error(
                Value::dictionary({{NSFileModificationDate, Value(now)}}), *path);
        }
    }
    setValues(std::move(merged));
}

void QVBag::logFailure(const Value& error) const {
    // The line number logged is this one whichever check failed, so the error value has to tell
    // the cases apart. It is null for an empty body.
    QVLogger::sharedLogger()->logFile_lineNumber_format(__FILE__, __LINE__, "Failed to fetch bag at URL %@ with error %@",
                                                        bagURL_->absoluteString(), error);
}

void QVBag::scheduleBagUpdates() {
    const dispatch_source_t timer = dispatch_source_create(DISPATCH_SOURCE_TYPE_TIMER, 0, 0, dispatchQueue_);
    // A tenth of the refresh interval in nanoseconds: 21600 seconds give a tick every 2160
    // seconds, or 2.16e12. It is fixed when the timer is made.
    const uint64_t interval = static_cast<uint64_t>(refreshInterval() * double(NSEC_PER_SEC) / 10);
    dispatch_source_set_timer(timer, dispatch_time(DISPATCH_TIME_NOW, 0), interval, 0);
    const std::weak_ptr<QVBag> weakSelf = std::static_pointer_cast<QVBag>(shared_from_this());
    dispatch_source_set_event_handler(timer, [weakSelf] {
        if (auto self = weakSelf.lock()) self->updateBagIfNecessary();
    });
    dispatch_source_t previous;
    {
        std::lock_guard lock(mutex_);
        // Calling this again replaces the timer; the old one is cancelled after the lock is
        // released.
        previous = std::exchange(timer_, timer);
    }
    if (previous) dispatch_source_cancel(previous);
    // Dispatch sources are created suspended, and without this the timer would never tick.
    dispatch_resume(timer);
}

// ---- The cache file ----------------------------------------------------------------------------

void QVBag::loadBagFromCache() {
    const auto path = cacheFilePath();
    if (!path) return;
    const auto data = NSData::dataWithContentsOfFile(*path);
    if (!data) return;  // first start
    // Merged anew from the downloaded bytes, so after an application update the new version's
    // entries apply without a download.
    Value merged = mergedValues(data, appVersion(), nullptr);
    // A file that holds no bag (left by an older version) is not a download to wait on: fetch soon.
    if (merged.isNull()) return;
    const auto attributes = NSFileManager::defaultManager()->attributesOfItemAtPath_error(*path);
    const NSDate* modified = attributes ? (*attributes)[NSFileModificationDate].asDate() : nullptr;
    // Must come before the lock below: setValues takes the same mutex, which is not recursive.
    setValues(std::move(merged));
    std::lock_guard lock(mutex_);
    // Without a modification date the values are still used, but the bag counts as stale.
    lastFetchDate_ = modified ? std::optional(*modified) : std::nullopt;
}

Value QVBag::parseBagValuesFromData(const std::optional<Value::Data>& data) const {
    return mergedValues(data, appVersion(), nullptr);
}

namespace {
// One folder per bag URL, named by the MD5 of the URL.
std::string bagFolderName(const std::string& url) {
    // The hash gives a name of fixed length without the slashes a URL contains.
    return NSData_QVAdditions::md5(Value::Data(url.begin(), url.end())).value_or("");
}
}  // namespace

std::optional<std::string> QVBag::cacheFilePath() const {
    std::string directory;
    {
        std::lock_guard lock(mutex_);
        // Once the directory has been made, later calls return the stored path without touching
        // the disk.
        if (cacheFilePath_) return cacheFilePath_;
        directory = NSString::stringByAppendingPathComponent(
            NSString::stringByAppendingPathComponent(UIApplication_QVCompatibility::applicationCacheDirectory(), "QVBag"),
            bagFolderName(bagURL_->absoluteString()));
    }
    NSError error;
    // Runs outside the lock. Two threads may both get here, which does no harm: the path is the
    // same, and with intermediate directories asked for, an existing directory is not an error.
    if (!NSFileManager::defaultManager()->createDirectoryAtPath_withIntermediateDirectories_attributes_error(
            directory, true, Value(), &error)) {
        QVLogger::sharedLogger()->logFile_lineNumber_format(__FILE__, __LINE__, "Could not create cache [path: %@] %@",
                                                            directory, error.localizedDescription());
        // Nothing is stored on failure, so the next call tries to make the directory again.
        return std::nullopt;
    }
    std::lock_guard lock(mutex_);
    cacheFilePath_ = NSString::stringByAppendingPathComponent(directory, "bag.plist");
    return cacheFilePath_;
}

// ---- Accessors ---------------------------------------------------------------------------------

std::optional<NSDate> QVBag::lastFetchDate() const {
    std::lock_guard lock(mutex_);
    return lastFetchDate_;
}

double QVBag::refreshInterval() const {
    std::lock_guard lock(mutex_);
    return refreshInterval_;
}

void QVBag::setRefreshInterval(double seconds) {
    std::lock_guard lock(mutex_);
    // Changes the staleness test at once, while a running timer keeps its period until
    // scheduleBagUpdates is called again.
    refreshInterval_ = seconds;
}

Value QVBag::values() const {
    std::lock_guard lock(mutex_);
    return values_;
}

void QVBag::setValues(Value values) {
    std::lock_guard lock(mutex_);
    values_ = std::move(values);
}

std::string QVBag::appVersion() const {
    std::lock_guard lock(mutex_);
    return appVersion_;
}

void QVBag::setAppVersion(std::string appVersion) {
    std::lock_guard lock(mutex_);
    // Affects only documents parsed from now on; values already merged keep the earlier version's
    // entries.
    appVersion_ = std::move(appVersion);
}
