/*
 * Gives an app a Core Data stack whose attached store can change from a local or bring-up store to
 * one kept in a ubiquitous container. Asking for a context loads the model, the coordinator and
 * the local store in that order. The switch runs on a private queue: it waits until the baseline
 * archives can be read, copies objects into a scratch coordinator, then exchanges the stores on
 * the main queue. One recursive lock guards the store, its cached metadata and the retry timer,
 * and it is taken before the coordinator's own lock.
 */
#include "Storage/QVUbiquitousDataProvider.h"

#include <cstdlib>

#include "Foundation/NSException.h"
#include "Foundation/NSFileCoordinator.h"
#include "Foundation/NSFileManager.h"
#include "Foundation/NSNotificationCenter.h"
#include "Foundation/NSString.h"
#include "Foundation/NSThread.h"
#include "Foundation/NSUserDefaults.h"
#include "ObjC/ObjCClass.h"
#include "Storage/NSManagedObjectContext+QVUbiquitouDataProvider.h"
#include "System/FileCalls.h"
#include "Utilities/NSString+QVAdditions.h"
#include "Utilities/NSURL+QVAdditions.h"
#include "Utilities/QVDevicePredicates.h"
#include "Utilities/QVLogger.h"

OBJC_REGISTER_CLASS(QVUbiquitousDataProvider, NSObject);

namespace {

const int kUbiquityQueueKey = 0;

// A missing text becomes the literal "(null)". The result also goes into the identity file's name
// and the log folder's path, so another placeholder would make the provider look for other files.
std::string providerTextOrNull(const std::optional<std::string>& text) { return text ? *text : std::string("(null)"); }

}  // namespace

QVUbiquitousDataProvider::QVUbiquitousDataProvider(bool /*ubiquityEnabled*/)
    : localLoader_(std::make_shared<QVUbiquitousPersistentStoreLoader>(std::string("local"))) {
    ubiquityQueue();
}

QVUbiquitousDataProvider::QVUbiquitousDataProvider(std::shared_ptr<NSURL> persistentStoreURL)
    : localLoader_(std::make_shared<QVUbiquitousPersistentStoreLoader>(std::move(persistentStoreURL))) {
    ubiquityQueue();
}

QVUbiquitousDataProvider::QVUbiquitousDataProvider() {
    NSException::raise(NSGenericException, "Please use one of the designated initializers {initWithUbiquityEnabled:} or "
                                           "{initWithPersistentStoreURL:}");
}

QVUbiquitousDataProvider::~QVUbiquitousDataProvider() {
    // The import observer is a token of its own, so removing this alone would leave its block
    // registered.
    if (importObserver_) NSNotificationCenter::defaultCenter()->removeObserver(importObserver_.get());
    NSNotificationCenter::defaultCenter()->removeObserver(this);
    cancelRetryTimer();
}

// ---- Hooks ----

std::string QVUbiquitousDataProvider::managedObjectModelName() const {
    NSException::raise(NSGenericException,
                       NSString::stringWithFormat("%@ is an abstract class, %@ should be implemented by a concrete subclass",
                                                  className(), "managedObjectModelName"));
}

// Does nothing by default. swapToUbiquityStore relies on it to copy objects between coordinators,
// so without an override the switch brings none over.
void QVUbiquitousDataProvider::migrateFromPersistentStoreCoordinator_toPersistentStoreCoordinator(
    const NSPersistentStoreCoordinatorRef&, const NSPersistentStoreCoordinatorRef&) {}

// Loading comes first because the context needs the coordinator it creates. With this merge policy
// a conflict is settled property by property, and the context's unsaved change wins over the
// stored value.
NSManagedObjectContextRef QVUbiquitousDataProvider::newManagedObjectContext() {
    loadCoreData();
    auto context = std::make_shared<NSManagedObjectContext>();
    context->setPersistentStoreCoordinator(persistentStoreCoordinator());
    context->setMergePolicy(NSMergeByPropertyObjectTrumpMergePolicyType);
    return context;
}

// ---- Core Data ----

NSManagedObjectModelRef QVUbiquitousDataProvider::managedObjectModel() const {
    std::lock_guard lock(mutex_);
    return model_;
}

void QVUbiquitousDataProvider::setManagedObjectModel(NSManagedObjectModelRef model) {
    std::lock_guard lock(mutex_);
    model_ = std::move(model);
}

NSPersistentStoreCoordinatorRef QVUbiquitousDataProvider::persistentStoreCoordinator() const {
    std::lock_guard lock(mutex_);
    return coordinator_;
}

void QVUbiquitousDataProvider::setPersistentStoreCoordinator(NSPersistentStoreCoordinatorRef coordinator) {
    std::lock_guard lock(mutex_);
    coordinator_ = std::move(coordinator);
}

NSPersistentStoreRef QVUbiquitousDataProvider::currentPersistentStore() const {
    std::lock_guard lock(mutex_);
    return currentStore_;
}

// The first caller does the work while others wait in call_once. If a step throws, the next call
// runs the steps again, and a model or coordinator that is already set is kept.
void QVUbiquitousDataProvider::loadCoreData() {
    std::call_once(loadOnce_, [this] {
        loadManagedObjectModel();
        loadPersistentStoreCoordinator();
        loadLocalPersistentStoreWithCompletionBlock(nullptr);
    });
}

void QVUbiquitousDataProvider::loadManagedObjectModel() {
    if (managedObjectModel()) return;
    const std::string name = managedObjectModelName();
    auto model = NSManagedObjectModel::modelNamed(name);
    NSAssert(model != nullptr, "[[NSBundle bundleForClass:%@] pathForResource:%@ ofType:%@] failed", className(), name, "momd");
    setManagedObjectModel(std::move(model));
}

void QVUbiquitousDataProvider::loadPersistentStoreCoordinator() {
    if (persistentStoreCoordinator()) return;
    auto model = managedObjectModel();
    NSAssert(model != nullptr, "-[%@ loadPersistentStoreCoordinator] Shouldn't be called before calling loadManagedObjectModel",
             className());
    setPersistentStoreCoordinator(std::make_shared<NSPersistentStoreCoordinator>(std::move(model)));
}

// The store is added without the provider's lock; then the store, its type and the emptied
// metadata cache change under one hold, so no locked reader sees the new store with the old
// store's metadata.
void QVUbiquitousDataProvider::loadLocalPersistentStoreWithCompletionBlock(const CompletionBlock& completion) {
    auto store = localLoader_->addPersistentStoreToPersistentStoreCoordinator_includeUbiquitousOptions(persistentStoreCoordinator(), true);
    {
        std::lock_guard lock(mutex_);
        currentStore_ = std::move(store);
        metadataDictionary_.reset();
        storeType_ = QVUbiquitousPersistentStoreTypeLocal;
    }
    if (completion) completion();
}

// Acts while no store type is set, so a local or ubiquitous store already loaded isn't displaced.
// The type is set last: if removing or adding throws, it stays at none and a later call can try
// again.
void QVUbiquitousDataProvider::loadBringUpPersistentStore() {
    if (storeType_ != QVUbiquitousPersistentStoreTypeNone) return;
    NSAssert(NSThread::isMainThread(), "This code must run on the mainThread");
    // The provider's lock before the coordinator's, as the metadata calls take them.
    std::lock_guard lock(mutex_);
    auto coordinator = persistentStoreCoordinator();
    coordinator->lock();
    try {
        removePersistentStores();
        auto store = bringUpLoader_->addPersistentStoreToPersistentStoreCoordinator_includeUbiquitousOptions(coordinator, false);
        currentStore_ = std::move(store);
        metadataDictionary_.reset();
        storeType_ = QVUbiquitousPersistentStoreTypeBringUp;
    } catch (...) {
        coordinator->unlock();
        throw;
    }
    coordinator->unlock();
}

void QVUbiquitousDataProvider::removePersistentStores() {
    auto coordinator = persistentStoreCoordinator();
    if (coordinator) {
        for (const auto& store : coordinator->persistentStores()) {
            NSError error;
            if (!coordinator->removePersistentStore_error(store, &error)) {
                NSException::raise(NSGenericException,
                                   NSString::stringWithFormat("%@ Could not remove local Persistent Store: %@\nError: %@", className(),
                                                              store->description(), error.localizedDescription()));
            }
        }
    }
    std::lock_guard lock(mutex_);
    currentStore_ = nullptr;
}

bool QVUbiquitousDataProvider::isReady() const {
    const int32_t type = storeType_;
    return type == QVUbiquitousPersistentStoreTypeLocal || type == QVUbiquitousPersistentStoreTypeUbiquity;
}

bool QVUbiquitousDataProvider::isUbiquityEnabled() const {
    return ubiquityEnabled_ && isWrenloOrLater() && ubiquityLoader_ && ubiquityLoader_->ubiquitousContainerURL();
}

// ---- Switch to the ubiquitous store ----

void QVUbiquitousDataProvider::loadUbiquityPersistentStoreWithCompletionBlock(CompletionBlock completion) {
    if (storeType_ == QVUbiquitousPersistentStoreTypeUbiquity) {
        if (completion) completion();
        return;
    }
    // The queue matters: swapToUbiquityStore waits for the main queue with dispatch_sync, which
    // would deadlock if the load ran there.
    NSAssert(isOnUbiquityQueue(), "This code must be run in the ubiquityQueue");
    auto coordinator = persistentStoreCoordinator();
    if (!importObserver_ && coordinator) {
        std::weak_ptr<NSObject> weak = weak_from_this();
        importObserver_ = NSNotificationCenter::defaultCenter()->addObserverForName_object_queue_usingBlock(
            NSPersistentStoreDidImportUbiquitousContentChangesNotification, coordinator.get(), nullptr,
            [weak](const NSNotification& notification) {
                if (auto self = std::static_pointer_cast<QVUbiquitousDataProvider>(weak.lock()))
                    self->notifyAnnotationsUpdated(notification);
            });
    }
    // Every report after the first YES (a second archive, a late retry) finds the flag set.
    auto done = std::make_shared<std::atomic<bool>>(false);
    {
        std::lock_guard lock(mutex_);
        ubiquityLoadDone_ = done;
    }
    std::weak_ptr<NSObject> weak = weak_from_this();
    prefligthUbiquityBaseline([weak, done, completion = std::move(completion)](bool ready) {
        // A NO leaves the flag unset, so a later YES from the timer still gets through. The first
        // YES sets it and goes on to the switch, and the completion runs after that is done.
        if (!ready || done->exchange(true)) return;
        auto self = std::static_pointer_cast<QVUbiquitousDataProvider>(weak.lock());
        if (!self) return;
        self->cancelRetryTimer();
        self->swapToUbiquityStore();
        if (completion) completion();
    });
}

// Fills the ubiquitous store through a scratch coordinator while the provider's own one stays in
// use. With a bring-up store attached, a valid identity and a local store file, the local objects
// are copied first and the bring-up objects second; with the local store attached, just the second
// copy runs.
void QVUbiquitousDataProvider::swapToUbiquityStore() {
    auto model = managedObjectModel();
    auto target = std::make_shared<NSPersistentStoreCoordinator>(model);
    ubiquityLoader_->addPersistentStoreToPersistentStoreCoordinator_includeUbiquitousOptions(target, true);

    // The local store's objects come over once: when the local store is the one attached, the copy
    // from the provider's own coordinator below brings them.
    auto current = currentPersistentStore();
    const bool localAttached = current && current->URLPath() == localLoader_->storeURL()->path();
    if (!localAttached && isUbiquityUUIDValid() && localLoader_->storeFileExists()) {
        auto localSource = std::make_shared<NSPersistentStoreCoordinator>(model);
        localLoader_->addPersistentStoreToPersistentStoreCoordinator_includeUbiquitousOptions(localSource, false);
        migrateFromPersistentStoreCoordinator_toPersistentStoreCoordinator(localSource, target);
        for (const auto& store : localSource->persistentStores()) localSource->removePersistentStore_error(store, nullptr);
        generateUbiquityUUID();
    }
    migrateFromPersistentStoreCoordinator_toPersistentStoreCoordinator(persistentStoreCoordinator(), target);

    // Must be reached without the provider's lock: the block takes it on the main thread, and a
    // recursive mutex helps just the thread that owns it.
    dispatch_sync(dispatch_get_main_queue(), [this] {
        {
        std::lock_guard lock(mutex_);
        auto coordinator = persistentStoreCoordinator();
        coordinator->lock();
        try {
            removePersistentStores();
            auto store = ubiquityLoader_->addPersistentStoreToPersistentStoreCoordinator_includeUbiquitousOptions(coordinator, true);
            currentStore_ = std::move(store);
            metadataDictionary_.reset();
            // Metadata changes that weren't saved belonged to the store just removed, so the cache
            // and its dirty mark go together.
            metadataDictionaryDirty_ = false;
            storeType_ = QVUbiquitousPersistentStoreTypeUbiquity;
        } catch (...) {
            coordinator->unlock();
            throw;
        }
        coordinator->unlock();
        }
        // Posted after both locks are released, so an observer may wait for another thread that
        // needs them.
        NSNotificationCenter::defaultCenter()->postNotificationName_object(kQVUbiquitousDataProviderDidChangePersistentStoreNotification,
                                                                           shared_from_this());
    });
    for (const auto& store : target->persistentStores()) target->removePersistentStore_error(store, nullptr);
}

// Answers yes at once when there is no container, no content name, or a store file that already
// exists. The answer may come during this call or from a later timer tick, so callers must not
// count on either.
void QVUbiquitousDataProvider::prefligthUbiquityBaseline(PreflightCompletionBlock completion) {
    const auto container = ubiquityLoader_ ? ubiquityLoader_->ubiquitousContainerFileURL() : nullptr;
    const auto contentName = ubiquityLoader_ ? ubiquityLoader_->ubiquitousContentName() : std::nullopt;
    if (!container || !contentName || ubiquityLoader_->storeFileExists()) {
        completion(true);
        return;
    }
    const auto manager = NSFileManager::defaultManager();
    std::string folder = NSString::stringByAppendingPathComponent(
        NSString::stringByAppendingPathComponent(container->path(), ".baseline"), *contentName);
    bool isDirectory = false;
    if (!manager->fileExistsAtPath_isDirectory(folder, &isDirectory) || !isDirectory) {
        // Nothing to wait for yet: the caller hears it, and no store is switched.
        completion(false);
        return;
    }
    // Subpaths are relative to the folder, so a separator is needed: ".baseline/Notes" and
    // "a/b.zip" give ".baseline/Notes/a/b.zip".
    if (folder.back() != '/') folder += '/';
    std::vector<std::string> archives;
    for (const auto& subpath : manager->subpathsOfDirectoryAtPath_error(folder).value_or(std::vector<std::string>{}))
        if (subpath.find(".zip") != std::string::npos) archives.push_back(folder + subpath);

    bool allRead = !archives.empty();
    for (const auto& path : archives) {
        bool didRead = false;
        NSError error;
        const auto url = NSURL::fileURLWithPath(path);
        // A coordinated read makes the system fetch a cloud item that isn't on the machine yet.
        // The accessor reads nothing itself; that it was called at all shows that the archive can
        // be read. A failure doesn't end the loop, so the remaining archives are still requested.
        NSFileCoordinator().coordinateReadingItemAtURL_options_error_byAccessor(url, 0, &error,
                                                                                [&didRead](const auto&) { didRead = true; });
        if (!didRead) {
            QV_LOG("Failed to read baseline at URL: %@\nError: %@", url->absoluteString(), error.localizedDescription());
            allRead = false;
        }
    }
    // One answer for the whole baseline: yes once every archive reads, else a retry (also while the
    // folder holds no archive yet).
    if (allRead) {
        completion(true);
    } else {
        scheduleRetryTimerWithCompletionBlock(std::move(completion));
    }
}

void QVUbiquitousDataProvider::scheduleRetryTimerWithCompletionBlock(PreflightCompletionBlock completion) {
    // A tick that fails again comes back here and finds its own timer, which goes on with the
    // block it was made with.
    std::lock_guard lock(mutex_);
    if (retryTimer_) return;
    auto timer = dispatch_source_create(DISPATCH_SOURCE_TYPE_TIMER, 0, 0, ubiquityQueue());
    // Seconds to nanoseconds: 2.5 gives 2,500,000,000. The first tick comes one interval from now,
    // not at once, and the timer is given a leeway of one second.
    const auto interval = static_cast<uint64_t>(retryInterval_ * static_cast<double>(NSEC_PER_SEC));
    // Repeats until the store comes up (the load's completion cancels it) or the provider goes.
    dispatch_source_set_timer(timer, dispatch_walltime(nullptr, static_cast<int64_t>(interval)), interval, NSEC_PER_SEC);
    std::weak_ptr<NSObject> weak = weak_from_this();
    // The timer runs on the ubiquity queue because a yes leads straight into the switch, which
    // mustn't run on the main queue. The weak reference keeps the timer from holding the provider
    // alive.
    dispatch_source_set_event_handler(timer, [weak, completion = std::move(completion)] {
        if (auto self = std::static_pointer_cast<QVUbiquitousDataProvider>(weak.lock())) self->prefligthUbiquityBaseline(completion);
    });
    retryTimer_ = timer;
    dispatch_resume(timer);
}

bool QVUbiquitousDataProvider::hasUbiquitousStoreRetryTimer() const {
    std::lock_guard lock(mutex_);
    return retryTimer_ != nullptr;
}

// Takes the timer out under the lock, so a second call finds none. Cancelling doesn't interrupt a
// tick already running, so this may be called from within one, as the load's completion does.
void QVUbiquitousDataProvider::cancelRetryTimer() {
    dispatch_source_t timer;
    {
        std::lock_guard lock(mutex_);
        timer = std::move(retryTimer_);
        retryTimer_ = nullptr;
    }
    if (timer) dispatch_source_cancel(timer);
}

// ---- Metadata ----

void QVUbiquitousDataProvider::cacheMetadataDictionary() {
    std::lock_guard lock(mutex_);
    if (metadataDictionary_ || !currentStore_ || !coordinator_) return;
    const Value entry = coordinator_->metadataForPersistentStore(currentStore_)[kMetadataKey];
    metadataDictionary_ = entry.isDictionary() ? entry : Value(Value::Dictionary{});
    metadataDictionaryDirty_ = false;
}

bool QVUbiquitousDataProvider::isMetadataDictionaryDirty() const {
    std::lock_guard lock(mutex_);
    return metadataDictionaryDirty_;
}

// Changes the cached dictionary and marks it; the store's metadata gets it in
// saveManagedObjectContext. A null object removes the key. With no store attached the call does
// nothing.
void QVUbiquitousDataProvider::setMetadataObject_forKey(const Value& object, const std::string& key) {
    std::lock_guard lock(mutex_);
    if (!currentStore_ || !coordinator_) return;
    auto coordinator = coordinator_;
    coordinator->lock();
    cacheMetadataDictionary();
    if (object.isNull()) {
        metadataDictionary_->mutableDictionary().erase(key);
    } else {
        metadataDictionary_->set(key, object);
    }
    // Set after the cache call, which clears the mark when it loads.
    metadataDictionaryDirty_ = true;
    coordinator->unlock();
}

Value QVUbiquitousDataProvider::metadataObjectForKey(const std::string& key) {
    std::lock_guard lock(mutex_);
    if (!currentStore_ || !coordinator_) return Value();
    auto coordinator = coordinator_;
    coordinator->lock();
    cacheMetadataDictionary();
    Value value = (*metadataDictionary_)[key];
    coordinator->unlock();
    return value;
}

void QVUbiquitousDataProvider::setGenerationValue_forKey(uint64_t value, const std::string& key) {
    setMetadataObject_forKey(Value(value), key);
}

uint64_t QVUbiquitousDataProvider::generationValue(const std::string& key) {
    const Value value = metadataObjectForKey(key);
    // A key without a value counts as generation 0, so its first increment stores 1; a key at 4
    // goes to 5.
    return value.isNull() ? 0 : value.unsignedValue();
}

void QVUbiquitousDataProvider::incrementGeneration(const std::string& key) {
    // The provider's lock is recursive: the read and the write happen under one hold of it.
    std::lock_guard lock(mutex_);
    setGenerationValue_forKey(generationValue(key) + 1, key);
}

// Puts changed metadata on the store before the context saves, because Core Data writes a store's
// metadata along with a save. A context of another coordinator leaves the metadata marked, as its
// save wouldn't reach this store. The save itself runs without the provider's lock.
bool QVUbiquitousDataProvider::saveManagedObjectContext(NSManagedObjectContext& context, NSError* failure) {
    {
        std::lock_guard lock(mutex_);
        if (metadataDictionaryDirty_ && metadataDictionary_ && currentStore_ && coordinator_ &&
            context.persistentStoreCoordinator() == coordinator_) {
            // The store's own metadata is read, one entry replaced and the whole set back, so the
            // other entries stay.
            Value metadata = coordinator_->metadataForPersistentStore(currentStore_);
            metadata.set(kMetadataKey, *metadataDictionary_);
            coordinator_->setMetadata_forPersistentStore(std::move(metadata), currentStore_);
            metadataDictionaryDirty_ = false;
        }
    }
    NSError error;
    if (!context.save(&error)) {
        QV_LOG("Failed to save syncMOC with error: %@", error.localizedDescription());
        if (failure) *failure = error;
        return false;
    }
    return true;
}

// ---- Identity ----

std::string QVUbiquitousDataProvider::ubiquityUUIDUserDefaultsKey() const {
    return NSString::stringWithFormat("%@_UUID", managedObjectModelName());
}

std::string QVUbiquitousDataProvider::ubiquityUUIDFileName() const {
    const auto peer = ubiquityLoader_ ? ubiquityLoader_->ubiquitousPeerIDOverride() : std::nullopt;
    return NSString::stringWithFormat("%@_%@", providerTextOrNull(peer), managedObjectModelName());
}

// Creates the folder on the way, even when the caller just wants to read, so a write finds it in
// place. Without a container there is no URL, and callers must handle null.
std::shared_ptr<NSURL> QVUbiquitousDataProvider::ubiquityUUIDFileURL() const {
    const auto container = ubiquityLoader_ ? ubiquityLoader_->ubiquitousContainerFileURL() : nullptr;
    if (!container) return nullptr;
    const std::string folder = NSString::stringByAppendingPathComponent(container->path(), "ApplicationData");
    NSFileManager::defaultManager()->createDirectoryAtPath_withIntermediateDirectories_attributes_error(folder, true, Value());
    return NSURL::fileURLWithPath(
        NSString::stringByAppendingPathExtension(NSString::stringByAppendingPathComponent(folder, ubiquityUUIDFileName()), "uuid"));
}

std::optional<std::string> QVUbiquitousDataProvider::localUbiquityUUID() const {
    return NSUserDefaults::standardUserDefaults()->stringForKey(ubiquityUUIDUserDefaultsKey());
}

void QVUbiquitousDataProvider::setLocalUbiquityUUID(const std::optional<std::string>& uuid) {
    const auto defaults = NSUserDefaults::standardUserDefaults();
    if (uuid) {
        defaults->setObject_forKey(*uuid, ubiquityUUIDUserDefaultsKey());
    } else {
        defaults->removeObjectForKey(ubiquityUUIDUserDefaultsKey());
    }
}

// Tells apart what an empty result alone would blur: a file that isn't there means no identity,
// while one that can't be read, or a failed coordination, sets unreadable. Without a container the
// answer is no identity, with unreadable false.
std::optional<std::string> QVUbiquitousDataProvider::remoteUbiquityUUID(bool* unreadable) const {
    if (unreadable) *unreadable = false;
    const auto url = ubiquityUUIDFileURL();
    if (!url) return std::nullopt;
    std::optional<std::string> result;
    bool read = false;
    const bool coordinated = NSFileCoordinator().coordinateReadingItemAtURL_options_error_byAccessor(
        url, NSFileCoordinator::NSFileCoordinatorReadingWithoutChanges, nullptr, [&](const std::shared_ptr<NSURL>& granted) {
        const auto there = FileCalls::exists(granted->path());
        if (there && !*there) {
            read = true;  // no identity yet
            return;
        }
        const auto data = there ? NSFileManager::defaultManager()->contentsAtPath(granted->path()) : std::nullopt;
        if (!data) {
            QV_LOG("Failed to read fileUUID at URL: %@", granted->absoluteString());
            return;
        }
        read = true;
        result = std::string(data->begin(), data->end());
    });
    if (!coordinated) QV_LOG("Failed to read fileUUID at URL: %@", url->absoluteString());
    if (unreadable) *unreadable = !read;
    return result;
}

void QVUbiquitousDataProvider::setRemoteUbiquityUUID(const std::optional<std::string>& uuid) {
    const auto url = ubiquityUUIDFileURL();
    if (!url) {
        QV_LOG("Failed to write UUID: %@ at URL: %@", providerTextOrNull(uuid), std::string("(null)"));
        return;
    }
    NSFileCoordinator().coordinateWritingItemAtURL_options_error_byAccessor(
        url, NSFileCoordinator::NSFileCoordinatorWritingForReplacing, nullptr, [&uuid](const std::shared_ptr<NSURL>& granted) {
        const auto manager = NSFileManager::defaultManager();
        // No identity is no file: a reset really forgets the cloud identity, and says when it could not.
        NSError removal;
        const bool written = uuid ? manager->createFileAtPath_contents_attributes(granted->path(), Value::Data(uuid->begin(), uuid->end()))
                                  : (manager->removeItemAtPath_error(granted->path(), &removal) || removal.code == NSFileNoSuchFileError);
        if (!written) QV_LOG("Failed to write UUID: %@ at URL: %@", providerTextOrNull(uuid), granted->absoluteString());
    });
}

// Compares the identity in the container with this machine's. Both missing is valid; "A" with "A"
// is valid; "A" with "B", or one side missing, is not.
bool QVUbiquitousDataProvider::isUbiquityUUIDValid() const {
    bool unreadable = false;
    const auto remote = remoteUbiquityUUID(&unreadable);
    if (unreadable) return false;  // an identity that could not be read matches none
    const auto local = localUbiquityUUID();
    if (!remote && !local) return true;
    return remote && remote == local;
}

// The container's identity wins: when it has "A" and the defaults hold "B" or nothing, "A" is
// taken over. A new one is made when the container has none, and it replaces a local one too.
void QVUbiquitousDataProvider::generateUbiquityUUID() {
    bool unreadable = false;
    const auto remote = remoteUbiquityUUID(&unreadable);
    // An identity that could not be read is no missing one: a new one in its place would part this
    // machine from the account's others. Both are kept as they are.
    if (unreadable) return;
    if (remote) {
        if (remote != localUbiquityUUID()) setLocalUbiquityUUID(remote);
        return;
    }
    const std::string uuid = NSString_QVAdditions::UUID();
    setLocalUbiquityUUID(uuid);
    setRemoteUbiquityUUID(uuid);
}

// If the remote file can't be removed, the local identity is cleared all the same, and the two
// then don't match.
void QVUbiquitousDataProvider::reset() {
    setRemoteUbiquityUUID(std::nullopt);
    setLocalUbiquityUUID(std::nullopt);
}

// ---- Other ----

dispatch_queue_t QVUbiquitousDataProvider::ubiquityQueue() {
    static const auto* queue = [] {
        auto* q = new dispatch_queue_t(dispatch_queue_create("com.kestrum.brivomobile.ubiquity", nullptr));
        dispatch_queue_set_specific(*q, &kUbiquityQueueKey, const_cast<int*>(&kUbiquityQueueKey));
        return q;
    }();
    return *queue;
}

bool QVUbiquitousDataProvider::isOnUbiquityQueue() {
    ubiquityQueue();
    return dispatch_get_specific(&kUbiquityQueueKey) == &kUbiquityQueueKey;
}

bool QVUbiquitousDataProvider::ubiquityDebug() {
    static const bool debug = [] {
        const char* environment = std::getenv("kQVUbiquitousDataProviderDebug");
        if (environment && std::string_view(environment) == "YES") return true;
        return NSUserDefaults::standardUserDefaults()->stringForKey("kQVUbiquitousDataProviderDebug") == std::optional<std::string>("YES");
    }();
    return debug;
}

// Walks the peer's folder and stops at the first file that is in the cloud but not uploaded. A
// folder that can't be listed gives an empty list and so the answer no.
bool QVUbiquitousDataProvider::isUploadingUbiquitousLogs() const {
    const auto container = ubiquityLoader_ ? ubiquityLoader_->ubiquitousContainerFileURL() : nullptr;
    if (!container) return false;
    const std::string root =
        NSString::stringByAppendingPathComponent(container->path(), providerTextOrNull(ubiquityLoader_->ubiquitousPeerIDOverride()));
    const auto manager = NSFileManager::defaultManager();
    std::string skipped;  // a "nosync" folder: everything below it is skipped too
    for (const auto& subpath : manager->subpathsOfDirectoryAtPath_error(root).value_or(std::vector<std::string>{})) {
        // Relies on a folder being listed before its contents. The slash keeps a neighbour apart:
        // with "a.nosync" skipped, "a.nosync/x" is passed over and "a.nosync2/x" is not.
        if (!skipped.empty() && subpath.rfind(skipped + "/", 0) == 0) continue;
        const std::string path = NSString::stringByAppendingPathComponent(root, subpath);
        bool isDirectory = false;
        manager->fileExistsAtPath_isDirectory(path, &isDirectory);
        if (isDirectory) {
            if (NSString::pathExtension(subpath) == "nosync") skipped = subpath;
            continue;
        }
        // Only an item kept in the cloud has an upload state.
        const auto url = NSURL::fileURLWithPath(path);
        if (NSURL_QVUbiquity::isUbiquitous(*url) && !NSURL_QVUbiquity::isUploaded(*url)) return true;
    }
    return false;
}

// Wraps the import's user info under the key that
// mergeChangesFromUbiquitousDataProviderDidUpdateNotification unwraps, and posts it on the main
// queue, whichever thread the import was reported on.
void QVUbiquitousDataProvider::notifyAnnotationsUpdated(const NSNotification& notification) {
    // A burst of imports reaches observers once: later ones find a post pending.
    if (updatePending_->exchange(true)) return;
    std::weak_ptr<NSObject> weak = weak_from_this();
    auto pending = updatePending_;
    const Value userInfo = Value::dictionary({{NSManagedObjectContext_QVUbiquitouDataProvider::kAECoreDataNotificationKey, notification.userInfo()}});
    dispatch_async(dispatch_get_main_queue(), [weak, pending, userInfo] {
        // Cleared before the post, so an import that arrives while observers run gets a post of
        // its own. The flag is shared with the block and can be reset even when the provider is
        // gone.
        pending->store(false);
        if (auto self = weak.lock())
            NSNotificationCenter::defaultCenter()->postNotificationName_object_userInfo(
                NSManagedObjectContext_QVUbiquitouDataProvider::kQVUbiquitousDataProviderDidUpdateDataNotification,
                                                                                        self, userInfo);
    });
}

void QVUbiquitousDataProvider::applicationDidBecomeActive(const NSNotification&) {
    // With no store or just the bring-up store attached, becoming active changes nothing.
    if (isReady()) updateCurrentPersistentStore();
}
