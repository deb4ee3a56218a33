/*
 * Keeps the current position in a list whose items a subclass supplies, and mirrors what plays
 * into a user activity. Moving goes one way: next and previous compute an index, setCurrentIndex
 * checks and stores it and fetches the item, and setCurrentItem refreshes the activity and posts
 * the change. mutex_ guards the position, item, title and activity; subclass hooks and
 * notifications run after it is released. A separate registry, with its own mutex, maps activity
 * types to prototypes from which restoreActivity builds new manifests.
 */
#include "AV/NowPlaying/Models/QVPlayerManifest.h"

#include "AV/Engine/QVAVPlayer.h"
#include "AV/NowPlaying/Models/QVPlayerItem.h"
#include "Foundation/NSNotificationCenter.h"
#include "Utilities/QVLogger.h"

namespace {

struct ManifestRegistry {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<const QVPlayerManifest>> prototypes;
};

// Created on first use and deliberately not deleted, so it can still be used while other static
// objects are constructed or destroyed.
ManifestRegistry& manifestRegistry() {
    static auto* registry = new ManifestRegistry();
    return *registry;
}

}  // namespace

QVPlayerManifest::QVPlayerManifest() : queue_(dispatch_queue_create("QVPlayerManifest.worker_queue", DISPATCH_QUEUE_SERIAL)) {}

// The flag is tested and set under one lock, so of several simultaneous calls only one runs _load.
// It therefore tells that loading was requested, not that it has ended; a later call runs its
// completion at once on its own thread.
void QVPlayerManifest::load(std::function<void()> completion) {
    bool loadNow = false;
    {
        std::lock_guard lock(mutex_);
        if (!isLoaded_) {
            isLoaded_ = true;
            loadNow = true;
        }
    }
    if (!loadNow) {
        if (completion) completion();
        return;
    }
    // Holding a strong reference keeps the manifest alive until the queued load has run.
    auto self = std::static_pointer_cast<QVPlayerManifest>(shared_from_this());
    QVAVPlayer::perform([self, completion = std::move(completion)] {
        self->_load();
        if (completion) completion();
    });
}

// With this default the list counts as empty: hasNext is false and setCurrentIndex refuses every
// index except QVPlayerManifestNotFound.
size_t QVPlayerManifest::count() const {
    QVLogger::sharedLogger()->logFile_lineNumber_format(__FILE__, __LINE__, "Subclasses must implement count!");
    return 0;
}

std::shared_ptr<QVPlayerItem> QVPlayerManifest::objectAtIndex(size_t) const {
    QVLogger::sharedLogger()->logFile_lineNumber_format(__FILE__, __LINE__, "Subclasses must implement objectAtIndex!");
    return nullptr;
}

bool QVPlayerManifest::hasNext() const {
    const size_t index = currentIndex();
    // The not-found value must be ruled out first: it is the largest size_t, so adding 1 wraps to
    // 0 and would look like a valid index. Adding to the index instead of subtracting from the
    // count also keeps an empty list from wrapping.
    return index != QVPlayerManifestNotFound && index + 1 < count();
}

// Stepping past the end clears the position: with three items the index goes 0, 1, 2, then not
// found, and the current item becomes null. Calling it again from there changes nothing.
void QVPlayerManifest::next() { setCurrentIndex(hasNext() ? currentIndex() + 1 : QVPlayerManifestNotFound); }

bool QVPlayerManifest::hasPrevious() const {
    const size_t index = currentIndex();
    return index != QVPlayerManifestNotFound && index != 0;
}

// Going back from index 0 also clears the position rather than staying on the first item.
void QVPlayerManifest::previous() { setCurrentIndex(hasPrevious() ? currentIndex() - 1 : QVPlayerManifestNotFound); }

size_t QVPlayerManifest::currentIndex() const {
    std::lock_guard lock(mutex_);
    return currentIndex_;
}

void QVPlayerManifest::setCurrentIndex(size_t index) {
    // Counted before the lock is taken, so a subclass's count doesn't run under the mutex. With 3
    // items, 2 is accepted and 3 is refused; an empty list accepts only the not-found value.
    const size_t n = count();
    if (index != QVPlayerManifestNotFound && index >= n) {
        QVLogger::sharedLogger()->logFile_lineNumber_format(__FILE__, __LINE__, "Index %ld is out of range of %ld items!",
                                                            static_cast<long>(index), static_cast<long>(n));
        return;
    }
    {
        std::lock_guard lock(mutex_);
        currentIndex_ = index;
    }
    // The index is stored first, so observers told by setCurrentItem find the new index and the
    // new item together.
    setCurrentItem(index == QVPlayerManifestNotFound ? nullptr : objectAtIndex(index));
}

std::shared_ptr<QVPlayerItem> QVPlayerManifest::currentItem() const {
    std::lock_guard lock(mutex_);
    return currentItem_;
}

// Setting the item directly doesn't move currentIndex_; use setCurrentIndex to change both.
void QVPlayerManifest::setCurrentItem(std::shared_ptr<QVPlayerItem> item) {
    {
        std::lock_guard lock(mutex_);
        // An equal item counts as no change: the object already held stays and nothing is posted,
        // even if the new object carries other texts.
        if (item == currentItem_ || (item && currentItem_ && item->isEqualToItem(*currentItem_))) return;
        currentItem_ = item;
    }
    // Runs after the item is stored and the lock released, because activity() takes the lock
    // itself and reads currentItem_.
    if (item) item->updateActivity(activity());
    NSNotificationCenter::defaultCenter()->postNotificationName_object(QVPlayerManifestCurrentItemDidChange, shared_from_this());
}

bool QVPlayerManifest::isLoaded() const {
    std::lock_guard lock(mutex_);
    return isLoaded_;
}

std::string QVPlayerManifest::title() const {
    std::lock_guard lock(mutex_);
    return title_;
}

void QVPlayerManifest::setTitle(std::string title) {
    std::lock_guard lock(mutex_);
    title_ = std::move(title);
}

// A suffix of "queue" in an app identified as "com.example.app" gives
// "com.example.app.playback.queue". This string is also the key in the restoration registry.
std::string QVPlayerManifest::activityType() const {
    const std::string suffix = activityTypeSuffix();
    if (suffix.empty()) return {};
    return NSUserActivity::applicationBundleIdentifier() + ".playback." + suffix;
}

// The activity is created on the first call and the same object is refreshed on later ones, so
// each caller gets it with the current title and item values written in.
std::shared_ptr<NSUserActivity> QVPlayerManifest::activity() {
    const std::string type = activityType();
    if (type.empty()) return nullptr;
    std::shared_ptr<NSUserActivity> activity;
    std::shared_ptr<QVPlayerItem> item;
    std::string title;
    {
        std::lock_guard lock(mutex_);
        if (!activity_) {
            activity_ = std::make_shared<NSUserActivity>(
                type, 1, Value::dictionary({{UserActivityBackgroundEligibleKey, Value(true)}}));
            activity_->setContentUserAction(NSUserActivityContentUserActionPlay);
        }
        // Copied out so that the calls below, which go into the activity and the item's own lock,
        // run without this mutex held.
        activity = activity_;
        item = currentItem_;
        title = title_;
    }
    // An empty title is not written, so one set earlier stays in the activity.
    if (!title.empty()) activity->setValue_forKey(Value(title), QVPlayerManifestTitleKey);
    if (item) item->updateActivity(activity);
    return activity;
}

void QVPlayerManifest::postManifestDidChangeNotification() {
    NSNotificationCenter::defaultCenter()->postNotificationName_object(QVPlayerManifestDidChange, shared_from_this());
}

std::string QVPlayerManifest::description() const {
    const size_t index = currentIndex();
    // The not-found index is spelled out, since it would otherwise print as the largest size_t.
    return NSObject::description() + "\n{\n    count = " + std::to_string(count()) + ";\n    index = " +
           (index == QVPlayerManifestNotFound ? std::string("NotFound") : std::to_string(index)) + ";\n}";
}

void QVPlayerManifest::registerManifestForRestoration(std::shared_ptr<const QVPlayerManifest> prototype) {
    if (!prototype) return;
    // Asked before the registry is locked, so the prototype's virtual suffix method doesn't run
    // under that mutex.
    const std::string type = prototype->activityType();
    if (type.empty()) return;
    auto& registry = manifestRegistry();
    std::lock_guard lock(registry.mutex);
    registry.prototypes[type] = std::move(prototype);
}

std::vector<std::string> QVPlayerManifest::supportedActivityTypes() {
    auto& registry = manifestRegistry();
    std::lock_guard lock(registry.mutex);
    std::vector<std::string> types;
    // The registry is an ordered map, so the types come out sorted.
    for (auto& [type, prototype] : registry.prototypes) types.push_back(type);
    return types;
}

std::shared_ptr<QVPlayerManifest> QVPlayerManifest::createManifestForActivity(const std::shared_ptr<NSUserActivity>&) const {
    return nullptr;
}

std::shared_ptr<QVPlayerManifest> QVPlayerManifest::restoreActivity(const std::shared_ptr<NSUserActivity>& activity) {
    if (!activity) return nullptr;
    std::shared_ptr<const QVPlayerManifest> prototype;
    {
        auto& registry = manifestRegistry();
        std::lock_guard lock(registry.mutex);
        auto it = registry.prototypes.find(activity->activityType());
        if (it == registry.prototypes.end()) return nullptr;
        // Copying the shared pointer lets the virtual call below run unlocked. The registry's
        // mutex is not recursive, so a createManifestForActivity that registers a manifest would
        // otherwise deadlock; the copy also survives a replacement in the registry.
        prototype = it->second;
    }
    auto manifest = prototype->createManifestForActivity(activity);
    if (!manifest) return nullptr;
    // Restored activities come from outside: only a string is taken as the title.
    const Value title = activity->valueForKey(QVPlayerManifestTitleKey);
    if (title.isString()) manifest->setTitle(std::string(*title.asString()));
    return manifest;
}
