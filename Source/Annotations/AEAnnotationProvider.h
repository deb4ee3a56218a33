#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "Annotations/AEAnnotation.h"
#include "CoreData/NSManagedObjectContext.h"
#include "CoreData/NSPersistentStoreCoordinator.h"
#include "Foundation/NSError.h"
#include "Foundation/NSObject.h"
#include "Foundation/Value.h"
#include "Storage/QVUbiquitousDataProvider.h"

inline constexpr char AEAnnotationProviderDatabaseVersion[] = "revision-two";
inline constexpr char kAEAnnotationProviderPeerFilePathSeparator[] = ".";
inline constexpr char kAEAnnotationProviderUbiquityPeerIDOverrideKey[] = "NSUbiquityPeerIDOverrideKey";
inline constexpr char kBookmarkGenerationKey[] = "FXBookmark-Generation";
inline constexpr char kMaxModificationTimeIntervalSince1970[] = "MaxModification-TimeIntervalSince1970";
inline constexpr char kAEAnnotationsUpdateVersionKey[] = "Annotations-Update-Version";

class AEAnnotationProvider;

// Asked before annotations made on another version of an asset are merged.
class AEAnnotationProviderDelegate {
public:
    virtual ~AEAnnotationProviderDelegate() = default;
    virtual bool annotationProvider_acknowledgeMergingAnnotationsWithAssetVersionMismatch_assetID(
        AEAnnotationProvider& provider, const std::optional<std::string>& assetVersion, const std::string& assetID) = 0;
};

// The annotation store: a ubiquitous data provider over one SQLite file
// "AEAnnotation_v10312011_1727.sqlite" in a folder, holding the "AEAnnotation" entity, with counters
// kept in the store's metadata (the annotation generation, cached max-modification times per
// service, the one-time upgrade marker). Contexts come from newManagedObjectContext and belong to the
// caller's thread; saves go through saveManagedObjectContext, which also writes changed metadata
// (also when the context itself has nothing to save).
class AEAnnotationProvider : public QVUbiquitousDataProvider {
public:
    // A provider over the store file at `storePath` (its folder is made when missing); loadCoreData
    // opens it.
    explicit AEAnnotationProvider(std::string storePath);
    // The store file's path in a folder.
    static std::string storePathInDirectory(const std::string& directory) { return directory + "/" + storeName() + ".sqlite"; }
    // The process's store, in the application's documents folder.
    static std::shared_ptr<AEAnnotationProvider> sharedInstance();
    // A provider over a given store file.
    static std::shared_ptr<AEAnnotationProvider> initWithPersistentStoreURL(const std::string& path);

    std::string managedObjectModelName() const override { return kAEAnnotationEntityName; }
    // Answers to the ubiquitous store's questions: annotations may sync through the cloud, under no
    // peer identifier of their own; there is nothing to refresh after a store change (answers null).
    bool iCloudEnabledInUserDefaults() const { return true; }
    std::optional<std::string> ubiquityPeerIDOverride() const { return std::nullopt; }
    std::shared_ptr<NSObject> refreshAnnotations_inManagedObjectContext(const AEAnnotation::List&, const NSManagedObjectContextRef&) {
        return nullptr;
    }
    static std::string storeName() { return "AEAnnotation_v10312011_1727"; }
    const std::string& storePath() const { return storePath_; }

    // Opens (creating) the store; false with the error when it cannot be opened. Idempotent.
    bool loadCoreData(NSError* error = nullptr);
    bool isLoaded() const { return currentPersistentStore() != nullptr; }
    // Saves the context and any metadata change; false (logged, error filled) on failure.
    bool saveManagedObjectContext(const NSManagedObjectContextRef& context, NSError* error = nullptr);

    // --- Annotations ---
    // Soft delete: the record stays, marked deleted, with fresh modification dates.
    void deleteAnnotation(const AEAnnotationRef& annotation);
    // Copies the matching annotations into a new store file at `path`. Only type 0 is supported;
    // false with the error filled in when the type is another, or the copy or save fails.
    bool exportAnnotationsMatchingPredicate_toURL_withType_error(const std::optional<NSPredicate>& predicate, const std::string& path,
                                                                 int64_t type, NSError* error);
    bool migrateFromPersistentStoreCoordinator_toPersistentStoreCoordinator_withPredicate(const NSPersistentStoreCoordinatorRef& from,
                                                                                          const NSPersistentStoreCoordinatorRef& to,
                                                                                          const std::optional<NSPredicate>& predicate,
                                                                                          NSError* error = nullptr);
    void migrateFromPersistentStoreCoordinator_toPersistentStoreCoordinator(const NSPersistentStoreCoordinatorRef& from,
                                                                           const NSPersistentStoreCoordinatorRef& to) override {
        migrateFromPersistentStoreCoordinator_toPersistentStoreCoordinator_withPredicate(from, to, std::nullopt);
    }

    uint64_t annotationGeneration() { return generationValue(kBookmarkGenerationKey); }
    void setAnnotationGeneration(uint64_t generation) { setGenerationValue_forKey(generation, kBookmarkGenerationKey); }
    bool annotationsDirty() const { return annotationsDirty_; }
    void setAnnotationDirty();

    static std::string cacheKeyForService(const std::optional<std::string>& service);
    uint64_t cachedMaxModificationTimeIntervalSince1970ForService(const std::optional<std::string>& service);
    std::optional<NSDate> cachedMaxModificationDateForService(const std::optional<std::string>& service);
    void cacheMaxModificationDate_forService(const std::optional<NSDate>& date, const std::optional<std::string>& service);
    std::optional<NSDate> cachedMaxModificationDate() { return cachedMaxModificationDateForService(std::nullopt); }
    void cacheMaxModificationDate(const std::optional<NSDate>& date) { cacheMaxModificationDate_forService(date, std::nullopt); }
    // The latest modification date of any annotation in the store; nullopt when there is none or when
    // the store could not be read, which `readError` (when given) tells apart by the reason it receives.
    std::optional<NSDate> currentMaxModificationDate(std::string* readError = nullptr);
    std::optional<NSDate> currentMaxModificationDateInManagedObjectContext(const NSManagedObjectContextRef& context,
                                                                          std::string* readError = nullptr);

    // YES without an asset ID or a delegate; otherwise the delegate's answer, remembered when YES
    // (per asset ID and version). Thread-safe.
    bool acknowledgeMergingAnnotationsWithAssetVersionMismatch_assetID(const std::optional<std::string>& assetVersion,
                                                                       const std::optional<std::string>& assetID);
    // Gives annotations without a user modification date their modification date, once.
    void upgradeAnnotationsIfNeeded();

    void setDelegate(std::weak_ptr<AEAnnotationProviderDelegate> delegate) { delegate_ = std::move(delegate); }
    // The mismatch keys ("<asset ID>[:<version>]") the delegate has accepted.
    std::set<std::string> acknowledgedMismatchingAssetIDs() {
        std::lock_guard lock(acknowledgedMutex_);
        return acknowledgedMismatchingAssetIDs_;
    }

private:
    std::string storePath_;
    std::atomic<bool> annotationsDirty_ = false;
    std::mutex acknowledgedMutex_;
    std::set<std::string> acknowledgedMismatchingAssetIDs_;
    std::weak_ptr<AEAnnotationProviderDelegate> delegate_;
};
using AEAnnotationProviderRef = std::shared_ptr<AEAnnotationProvider>;
