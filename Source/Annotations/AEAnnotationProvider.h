#pragma once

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

inline constexpr char AEAnnotationProviderDatabaseVersion[] = "revision-two";
inline constexpr char kAEAnnotationProviderPeerFilePathSeparator[] = ".";
inline constexpr char kAEAnnotationProviderUbiquityPeerIDOverrideKey[] = "NSUbiquityPeerIDOverrideKey";
inline constexpr char kBookmarkGenerationKey[] = "FXBookmark-Generation";
inline constexpr char kMaxModificationTimeIntervalSince1970[] = "MaxModification-TimeIntervalSince1970";
inline constexpr char kAEAnnotationProviderMetadataKey[] = "FXDatabase-Metadata";
inline constexpr char kAEAnnotationsUpdateVersionKey[] = "Annotations-Update-Version";

class AEAnnotationProvider;

// Asked before annotations made on another version of an asset are merged.
class AEAnnotationProviderDelegate {
public:
    virtual ~AEAnnotationProviderDelegate() = default;
    virtual bool annotationProvider_acknowledgeMergingAnnotationsWithAssetVersionMismatch_assetID(
        AEAnnotationProvider& provider, const std::optional<std::string>& assetVersion, const std::string& assetID) = 0;
};

// The annotation store: one SQLite file "AEAnnotation_v10312011_1727.sqlite" in a folder, holding
// the "AEAnnotation" entity, with counters kept in the store's metadata (under
// "FXDatabase-Metadata": the annotation generation, cached max-modification times per service,
// the one-time upgrade marker). Contexts come from newManagedObjectContext and belong to the
// caller's thread; saves go through saveManagedObjectContext, which also writes changed metadata.
class AEAnnotationProvider : public NSObject {
public:
    // A provider over the store file at `storePath` (its folder is made when missing); loadCoreData
    // opens it.
    explicit AEAnnotationProvider(std::string storePath);
    // The store file's path in a folder.
    static std::string storePathInDirectory(const std::string& directory) { return directory + "/" + storeName() + ".sqlite"; }
    // The process's store, in the application's data folder.
    static std::shared_ptr<AEAnnotationProvider> sharedInstance();
    // A provider over a given store file.
    static std::shared_ptr<AEAnnotationProvider> initWithPersistentStoreURL(const std::string& path);

    static std::string managedObjectModelName() { return kAEAnnotationEntityName; }
    static std::string storeName() { return "AEAnnotation_v10312011_1727"; }
    const std::string& storePath() const { return storePath_; }

    // Opens (creating) the store; false with the error when it cannot be opened. Idempotent.
    bool loadCoreData(NSError* error = nullptr);
    bool isLoaded() const;
    NSPersistentStoreCoordinatorRef persistentStoreCoordinator() const;
    // A new context on the store (owned by the caller); nullptr when the store is not loaded.
    NSManagedObjectContextRef newManagedObjectContext();
    // Saves the context and any metadata change; false (logged, error filled) on failure.
    bool saveManagedObjectContext(const NSManagedObjectContextRef& context, NSError* error = nullptr);

    // --- Metadata ---
    Value metadataObjectForKey(const std::string& key) const;
    void setMetadataObject_forKey(const Value& value, const std::string& key);
    uint64_t generationValue(const std::string& key) const;
    void setGenerationValue_forKey(uint64_t value, const std::string& key);
    uint64_t incrementGeneration(const std::string& key);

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
    bool migrateFromPersistentStoreCoordinator_toPersistentStoreCoordinator(const NSPersistentStoreCoordinatorRef& from,
                                                                            const NSPersistentStoreCoordinatorRef& to) {
        return migrateFromPersistentStoreCoordinator_toPersistentStoreCoordinator_withPredicate(from, to, std::nullopt);
    }

    uint64_t annotationGeneration() const { return generationValue(kBookmarkGenerationKey); }
    void setAnnotationGeneration(uint64_t generation) { setGenerationValue_forKey(generation, kBookmarkGenerationKey); }
    bool annotationsDirty() const { return annotationsDirty_; }
    void setAnnotationDirty();

    static std::string cacheKeyForService(const std::optional<std::string>& service);
    uint64_t cachedMaxModificationTimeIntervalSince1970ForService(const std::optional<std::string>& service) const;
    std::optional<NSDate> cachedMaxModificationDateForService(const std::optional<std::string>& service) const;
    void cacheMaxModificationDate_forService(const std::optional<NSDate>& date, const std::optional<std::string>& service);
    std::optional<NSDate> cachedMaxModificationDate() const { return cachedMaxModificationDateForService(std::nullopt); }
    void cacheMaxModificationDate(const std::optional<NSDate>& date) { cacheMaxModificationDate_forService(date, std::nullopt); }
    std::optional<NSDate> currentMaxModificationDate();
    std::optional<NSDate> currentMaxModificationDateInManagedObjectContext(const NSManagedObjectContextRef& context);

    // YES without an asset ID or a delegate; otherwise the delegate's answer, remembered when YES
    // (per asset ID and version). Thread-safe.
    bool acknowledgeMergingAnnotationsWithAssetVersionMismatch_assetID(const std::optional<std::string>& assetVersion,
                                                                       const std::optional<std::string>& assetID);
    // Gives annotations without a user modification date their modification date, once.
    void upgradeAnnotationsIfNeeded();

    void setDelegate(std::weak_ptr<AEAnnotationProviderDelegate> delegate) { delegate_ = std::move(delegate); }

private:
    std::string storePath_;
    mutable std::mutex mutex_;
    NSPersistentStoreCoordinatorRef coordinator_;
    NSPersistentStoreRef store_;
    Value::Dictionary metadata_;
    bool metadataDirty_ = false;
    bool annotationsDirty_ = false;
    std::mutex acknowledgedMutex_;
    std::set<std::string> acknowledgedMismatchingAssetIDs_;
    std::weak_ptr<AEAnnotationProviderDelegate> delegate_;
};
using AEAnnotationProviderRef = std::shared_ptr<AEAnnotationProvider>;
