#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "CoreData/NSManagedObjectContext.h"
#include "CoreData/NSManagedObjectModel.h"
#include "CoreData/NSPersistentStoreCoordinator.h"
#include "Dispatch/Dispatch.h"
#include "Foundation/NSNotification.h"
#include "Foundation/NSObject.h"
#include "Foundation/NSURL.h"
#include "Foundation/Value.h"
#include "Storage/QVUbiquitousPersistentStoreLoader.h"

inline constexpr char kQVUbiquitousDataProviderDidChangePersistentStoreNotification[] =
    "kQVUbiquitousDataProviderDidChangePersistentStoreNotification";
// kQVUbiquitousDataProviderDidUpdateDataNotification and kAECoreDataNotificationKey are declared with
// the context additions that merge it (NSManagedObjectContext_QVUbiquitouDataProvider).

// Posted by the coordinator of a store synchronized through a ubiquity container when it imported
// other devices' changes; the user info is that of a save notification.
inline constexpr char NSPersistentStoreDidImportUbiquitousContentChangesNotification[] =
    "NSPersistentStoreDidImportUbiquitousContentChangesNotification";

// Which store a provider has attached.
enum QVUbiquitousPersistentStoreType : int32_t {
    QVUbiquitousPersistentStoreTypeNone = 0,
    QVUbiquitousPersistentStoreTypeLocal = 1,
    QVUbiquitousPersistentStoreTypeBringUp = 2,
    QVUbiquitousPersistentStoreTypeUbiquity = 3,
};

// The base of a Core Data stack whose data live in one of three stores: the local SQLite store, a
// bring-up store used while no cloud store is usable, and the ubiquitous store synchronized through
// the cloud container. It owns the model (registered under managedObjectModelName), one coordinator
// and the attached store, hands out contexts, keeps a dictionary of its own in the store's metadata
// (under "BKDatabase-Metadata", written with the next save of one of its contexts) with 64-bit
// generation counters, and switches a running program from the local store to the ubiquitous one.
//
// A subclass names its model (managedObjectModelName), sets its loaders' store names, and copies its
// objects between coordinators (migrateFromPersistentStoreCoordinator...). The cloud identity is a
// UUID kept twice: in the container ("ApplicationData/<peer>_<model>.uuid") and in the user defaults
// ("<model>_UUID").
//
// Threads: contexts belong to their callers' threads; the metadata calls lock the provider, then the
// coordinator, and may come from any thread; the ubiquity load, its baseline preflight and the retry
// timer run on ubiquityQueue(); the store swap runs on the main thread, reached synchronously from there.
class QVUbiquitousDataProvider : public NSObject {
public:
    using CompletionBlock = std::function<void()>;
    using PreflightCompletionBlock = std::function<void(bool ready)>;
    static constexpr char kMetadataKey[] = "BKDatabase-Metadata";
    static constexpr double kDefaultRetryInterval = 30;

    // initWithUbiquityEnabled: the argument is not recorded (setUbiquityEnabled does that). The local
    // loader has the identifier "local".
    explicit QVUbiquitousDataProvider(bool ubiquityEnabled);
    // initWithPersistentStoreURL: a provider over one store file (an export or scratch store).
    explicit QVUbiquitousDataProvider(std::shared_ptr<NSURL> persistentStoreURL);
    // A provider needs one of the two above: this raises NSGenericException.
    QVUbiquitousDataProvider();
    ~QVUbiquitousDataProvider() override;

    // ---- Hooks of a subclass ----
    // The name the model is registered under; the base raises NSGenericException.
    virtual std::string managedObjectModelName() const;
    // Copies the objects of the source's stores into the destination's; the base does nothing.
    virtual void migrateFromPersistentStoreCoordinator_toPersistentStoreCoordinator(const NSPersistentStoreCoordinatorRef& source,
                                                                                   const NSPersistentStoreCoordinatorRef& destination);
    // Refreshes after the program became active; the base does nothing.
    virtual void updateCurrentPersistentStore() {}
    virtual bool isEnabled() const { return true; }
    // A new context the caller owns, on the provider's coordinator (loads the stack first), without
    // undo and with the property-object-trump merge policy. An override calls this one.
    virtual NSManagedObjectContextRef newManagedObjectContext();

    // ---- Core Data ----
    NSManagedObjectModelRef managedObjectModel() const;
    void setManagedObjectModel(NSManagedObjectModelRef model);
    NSPersistentStoreCoordinatorRef persistentStoreCoordinator() const;
    void setPersistentStoreCoordinator(NSPersistentStoreCoordinatorRef coordinator);
    NSPersistentStoreRef currentPersistentStore() const;
    int32_t currentPersistentStoreType() const { return storeType_.load(); }
    const QVUbiquitousPersistentStoreLoaderRef& bringUpPersistentStoreLoader() const { return bringUpLoader_; }
    void setBringUpPersistentStoreLoader(QVUbiquitousPersistentStoreLoaderRef loader) { bringUpLoader_ = std::move(loader); }
    const QVUbiquitousPersistentStoreLoaderRef& localPersistentStoreLoader() const { return localLoader_; }
    void setLocalPersistentStoreLoader(QVUbiquitousPersistentStoreLoaderRef loader) { localLoader_ = std::move(loader); }
    const QVUbiquitousPersistentStoreLoaderRef& ubiquityPersistentStoreLoader() const { return ubiquityLoader_; }
    void setUbiquityPersistentStoreLoader(QVUbiquitousPersistentStoreLoaderRef loader) { ubiquityLoader_ = std::move(loader); }

    // Once per provider: the model, the coordinator, the local store.
    void loadCoreData();
    // Writes pending metadata into the store's (for a context of this coordinator) and saves; logs and
    // answers false when the save fails.
    // false when the save failed, with its error in `failure` when given.
    bool saveManagedObjectContext(NSManagedObjectContext& context, NSError* failure = nullptr);
    void loadManagedObjectModel();
    void loadPersistentStoreCoordinator();
    void loadLocalPersistentStoreWithCompletionBlock(const CompletionBlock& completion);
    // Main thread only; only before any store is attached.
    void loadBringUpPersistentStore();
    // Ubiquity queue only: waits for the cloud baseline, copies the objects over and swaps stores on
    // the main thread; the completion runs once the ubiquitous store is attached (at once when it is).
    void loadUbiquityPersistentStoreWithCompletionBlock(CompletionBlock completion);
    // Removes every store from the coordinator; raises NSGenericException when one cannot be removed.
    void removePersistentStores();

    bool isReady() const;
    bool isUbiquityEnabled() const;
    void setUbiquityEnabled(bool enabled) { ubiquityEnabled_ = enabled; }

    // ---- Metadata ----
    // Nothing without a current store; a null value removes the key.
    void setMetadataObject_forKey(const Value& object, const std::string& key);
    // Null without a current store or for a missing key.
    Value metadataObjectForKey(const std::string& key);
    void cacheMetadataDictionary();
    bool isMetadataDictionaryDirty() const;
    void setGenerationValue_forKey(uint64_t value, const std::string& key);
    // 0 for a missing key.
    uint64_t generationValue(const std::string& key);
    // Adds one (unsigned 64-bit) as one step: two threads incrementing never lose a count.
    void incrementGeneration(const std::string& key);

    // ---- Identity ----
    std::optional<std::string> localUbiquityUUID() const;
    void setLocalUbiquityUUID(const std::optional<std::string>& uuid);
    // Nothing when the container holds no identity, or when it could not be read (an I/O error, the
    // file could not be locked): `unreadable` tells the second, which is never a missing identity.
    std::optional<std::string> remoteUbiquityUUID(bool* unreadable = nullptr) const;
    // No identity removes the file (a removal that fails is logged).
    void setRemoteUbiquityUUID(const std::optional<std::string>& uuid);
    // Takes the container's identity, or makes one for both places when there is none; an identity
    // that could not be read leaves both as they are.
    void generateUbiquityUUID();
    // Both missing, or equal; false when the container's identity could not be read.
    bool isUbiquityUUIDValid() const;
    // Null without a ubiquity loader or container; creates "ApplicationData" in the container.
    std::shared_ptr<NSURL> ubiquityUUIDFileURL() const;
    std::string ubiquityUUIDFileName() const;
    std::string ubiquityUUIDUserDefaultsKey() const;
    // Forgets both identities (remote first).
    void reset();

    // ---- Other ----
    static dispatch_queue_t ubiquityQueue();
    static bool isOnUbiquityQueue();
    // "kQVUbiquitousDataProviderDebug" = "YES" in the environment or the user defaults; read once.
    static bool ubiquityDebug();
    bool isUploadingUbiquitousLogs() const;
    // Passes an import of other devices' changes on, on the main thread, coalescing a burst into one post.
    void notifyAnnotationsUpdated(const NSNotification& notification);
    void applicationDidBecomeActive(const NSNotification& notification);
    void scheduleRetryTimerWithCompletionBlock(PreflightCompletionBlock completion);
    // Answers true when the ubiquitous store can be attached (no container, a store file on this
    // machine already, or every baseline archive readable), false when the baseline folder does not
    // exist yet. An unreadable archive answers nothing now and retries on the timer until it reads.
    void prefligthUbiquityBaseline(PreflightCompletionBlock completion);
    // Seconds between baseline retries (30).
    double ubiquitousStoreRetryInterval() const { return retryInterval_; }
    void setUbiquitousStoreRetryInterval(double seconds) { retryInterval_ = seconds; }
    bool hasUbiquitousStoreRetryTimer() const;

private:
    void cancelRetryTimer();
    void swapToUbiquityStore();

    mutable std::recursive_mutex mutex_;  // the provider's lock, taken before the coordinator's
    NSManagedObjectModelRef model_;
    NSPersistentStoreCoordinatorRef coordinator_;
    NSPersistentStoreRef currentStore_;
    std::atomic<int32_t> storeType_{QVUbiquitousPersistentStoreTypeNone};
    QVUbiquitousPersistentStoreLoaderRef bringUpLoader_, localLoader_, ubiquityLoader_;
    std::once_flag loadOnce_;
    std::atomic<bool> ubiquityEnabled_{false};
    bool metadataDictionaryDirty_ = false;
    std::optional<Value> metadataDictionary_;
    dispatch_source_t retryTimer_;
    double retryInterval_ = kDefaultRetryInterval;
    std::shared_ptr<NSObject> importObserver_;
    // The ubiquity load under way: its completion runs once however many reports reach it.
    std::shared_ptr<std::atomic<bool>> ubiquityLoadDone_;
    std::shared_ptr<std::atomic<bool>> updatePending_ = std::make_shared<std::atomic<bool>>(false);
};
using QVUbiquitousDataProviderRef = std::shared_ptr<QVUbiquitousDataProvider>;
