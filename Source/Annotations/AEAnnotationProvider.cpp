/*
 * Keeps annotations in one SQLite store and copies them between stores. Loading makes the folder,
 * lets the base class open the file and turns a raised exception into an NSError. Counters and
 * markers, such as the annotation generation and the cached modification times, live in the
 * store's metadata and reach the disk through saveManagedObjectContext. Accepted version
 * mismatches are remembered in memory only, behind a mutex.
 */
#include "Annotations/AEAnnotationProvider.h"

#include <cmath>

#include "CoreData/NSFetchRequest.h"
#include "CoreData/NSSQLiteStore.h"
#include "Foundation/NSException.h"
#include "Foundation/NSFileManager.h"
#include "Foundation/NSURL.h"
#include "Foundation/NSPathUtilities.h"
#include "Foundation/NSString.h"
#include "Utilities/NSError+CoreDataExtras.h"
#include "Utilities/QVLogger.h"

namespace {

// The part before the last slash: "/a/b.sqlite" gives "/a", and a bare "b.sqlite" gives ".", the
// current folder.
std::string folderOf(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

void failProvider(NSError* error, int64_t code, const std::string& description) {
    if (error) *error = NSError::errorWithDescription("AEAnnotationProviderErrorDomain", code, description);
}

}  // namespace

// The base class is built before storePath_, so it reads storePath before the move empties it. The
// loader gets its names here, ahead of loadCoreData.
AEAnnotationProvider::AEAnnotationProvider(std::string storePath)
    : QVUbiquitousDataProvider(NSURL::fileURLWithPath(storePath)), storePath_(std::move(storePath)) {
    AEAnnotation::registerManagedObjectModel();
    if (localPersistentStoreLoader()) {
        localPersistentStoreLoader()->setStoreName(storeName());
        localPersistentStoreLoader()->setManagedObjectModelName(kAEAnnotationEntityName);
    }
}

std::shared_ptr<AEAnnotationProvider> AEAnnotationProvider::sharedInstance() {
    // Allocated once and never freed, so the store outlives static destruction at exit. A failed
    // load is not reported from here; isLoaded tells, and loadCoreData may be called again.
    static const auto& shared = *new std::shared_ptr<AEAnnotationProvider>([] {
        auto p = std::make_shared<AEAnnotationProvider>(storePathInDirectory(NSApplicationDirectories::documents()));
        p->loadCoreData();
        return p;
    }());
    return shared;
}

std::shared_ptr<AEAnnotationProvider> AEAnnotationProvider::initWithPersistentStoreURL(const std::string& path) {
    return std::make_shared<AEAnnotationProvider>(path);
}

bool AEAnnotationProvider::loadCoreData(NSError* error) {
    if (isLoaded()) return true;
    NSError local;
    // SQLite creates a missing database file but not its folder, so the folder comes first.
    if (!NSFileManager::defaultManager()->createDirectoryAtPath_withIntermediateDirectories_attributes_error(folderOf(storePath_), true, Value(),
                                                                                                             &local)) {
        QV_LOG("Could not make the annotation store's folder: %@", local.localizedDescription());
        if (error) *error = local;
        return false;
    }
    try {
        QVUbiquitousDataProvider::loadCoreData();
    } catch (const NSException& e) {
        // The store loader raises when the store cannot be added (busy, disk full, or even a fresh file
        // fails): an error for the caller here, with the store's own error (and SQLite's code) kept.
        Value info = e.userInfo().isDictionary() ? e.userInfo() : Value::dictionary({});
        // Prefers the underlying error's text and falls back on the exception's reason. Only the
        // description is replaced below, so the other entries of info reach the caller.
        const auto cause = info[NSError::NSUnderlyingErrorKey][NSError::NSLocalizedDescriptionKey].asString();
        std::string description = cause ? std::string(*cause) : e.reason();
        QV_LOG("Could not open the annotation store %@: %@ (%@)", storePath_, e.reason(), description);
        if (error) {
            info.set(NSError::NSLocalizedDescriptionKey, std::move(description));
            *error = NSError::errorWithDomain("AEAnnotationProviderErrorDomain", 3, std::move(info));
        }
        return false;
    }
    if (!isLoaded()) {
        failProvider(error, 3, "The annotation store could not be opened.");
        return false;
    }
    return true;
}

bool AEAnnotationProvider::saveManagedObjectContext(const NSManagedObjectContextRef& context, NSError* error) {
    if (!context) return false;
    // Read before the base save, so the choice below rests on the state from before it, whatever
    // the save does to the flag.
    const bool metadataChanged = isMetadataDictionaryDirty();
    if (NSError failure; !QVUbiquitousDataProvider::saveManagedObjectContext(*context, &failure)) {
        failProvider(error, 4, "The annotation store could not save its changes: " + failure.localizedDescription());
        return false;
    }
    // A save with nothing else to write still writes the counters.
    if (metadataChanged && context->persistentStoreCoordinator() == persistentStoreCoordinator()) {
        // Reached only for a context on this provider's own coordinator. The context's changes are
        // already saved by now, so a failure here concerns just the metadata. A store that is not
        // SQLite skips the step.
        NSError local;
        if (auto sqlite = std::dynamic_pointer_cast<NSSQLiteStore>(currentPersistentStore()); sqlite && !sqlite->writeMetadata(&local)) {
            NSError_CoreDataExtras::logRecursively(local);
            if (error) *error = local;
            return false;
        }
    }
    return true;
}

// ---- Annotations -----------------------------------------------------------------------------------

void AEAnnotationProvider::deleteAnnotation(const AEAnnotationRef& annotation) {
    // Marks the object in its context; the caller still has to save that context.
    if (annotation) annotation->setAnnotationDeleted(true);
}

void AEAnnotationProvider::setAnnotationDirty() {
    annotationsDirty_ = true;
    incrementGeneration(kBookmarkGenerationKey);
}

bool AEAnnotationProvider::migrateFromPersistentStoreCoordinator_toPersistentStoreCoordinator_withPredicate(
    const NSPersistentStoreCoordinatorRef& from, const NSPersistentStoreCoordinatorRef& to, const std::optional<NSPredicate>& predicate,
    NSError* error) {
    if (!from || !to) {
        failProvider(error, 1, "No store to copy between.");
        return false;
    }
    auto source = std::make_shared<NSManagedObjectContext>();
    source->setPersistentStoreCoordinator(from);
    NSFetchRequest request(kAEAnnotationEntityName);
    request.setPredicate(predicate);
    // Plain dictionaries are not tied to the source context, so their values can go straight into
    // objects of the other store.
    request.setResultType(NSDictionaryResultType);
    NSError local;
    auto rows = source->executeFetchRequestResults_error(request, &local);
    if (!rows) {
        QV_LOG("Could not fetch local objects: %@", local.localizedDescription());
        if (error) *error = local;
        return false;
    }
    auto destination = std::make_shared<NSManagedObjectContext>();
    destination->setPersistentStoreCoordinator(to);
    for (const auto& row : *rows) {
        auto object = destination->insertNewObjectForEntityForName(kAEAnnotationEntityName);
        // Primitive setters bypass the accessors, so dates and flags arrive as they were read,
        // without side effects such as a fresh modification date.
        if (const auto* d = row.asDictionary())
            for (const auto& [key, value] : *d) object->setPrimitiveValue_forKey(value, key);
    }
    if (!destination->save(&local)) {
        NSError_CoreDataExtras::logRecursively(local);
        if (error) *error = local;
        return false;
    }
    return true;
}

bool AEAnnotationProvider::exportAnnotationsMatchingPredicate_toURL_withType_error(const std::optional<NSPredicate>& predicate,
                                                                                   const std::string& path, int64_t type, NSError* error) {
    if (type != 0) {
        failProvider(error, 2, "Only the store type 0 can be exported.");
        return false;
    }
    auto other = initWithPersistentStoreURL(path);
    if (!other->loadCoreData(error)) return false;
    return migrateFromPersistentStoreCoordinator_toPersistentStoreCoordinator_withPredicate(persistentStoreCoordinator(),
                                                                                            other->persistentStoreCoordinator(), predicate, error);
}

// No service, or an empty name, shares one general key; a service "Foo" gets
// "Foo-MaxModification-TimeIntervalSince1970". The backup service maps to the counter that
// setAnnotationDirty increments, so its cached value is a generation number and not a time.
std::string AEAnnotationProvider::cacheKeyForService(const std::optional<std::string>& service) {
    if (!service || service->empty()) return kMaxModificationTimeIntervalSince1970;
    if (*service == "DatabaseBackupFileService") return kBookmarkGenerationKey;
    return *service + "-" + kMaxModificationTimeIntervalSince1970;
}

uint64_t AEAnnotationProvider::cachedMaxModificationTimeIntervalSince1970ForService(const std::optional<std::string>& service) {
    return generationValue(cacheKeyForService(service));
}

// Never answers nullopt: a value of 0 comes back as the start of 1970.
std::optional<NSDate> AEAnnotationProvider::cachedMaxModificationDateForService(const std::optional<std::string>& service) {
    return NSDate::dateWithTimeIntervalSince1970(static_cast<double>(cachedMaxModificationTimeIntervalSince1970ForService(service)));
}

void AEAnnotationProvider::cacheMaxModificationDate_forService(const std::optional<NSDate>& date, const std::optional<std::string>& service) {
    const std::string key = cacheKeyForService(service);
    if (date) {
        // Whole seconds, rounded toward zero: 1700000000.9 is stored as 1700000000. Dates before
        // 1970 become 0, because converting a negative double to an unsigned integer is undefined.
        const double s = std::trunc(date->timeIntervalSince1970());
        setGenerationValue_forKey(s > 0 ? static_cast<uint64_t>(s) : 0, key);
    } else {
        setMetadataObject_forKey(Value(), key);
    }
    // A fresh context has nothing to save, but passing it through saveManagedObjectContext writes
    // the changed metadata.
    if (auto context = newManagedObjectContext()) saveManagedObjectContext(context);
}

std::optional<NSDate> AEAnnotationProvider::currentMaxModificationDate(std::string* readError) {
    auto context = newManagedObjectContext();
    auto date = currentMaxModificationDateInManagedObjectContext(context, readError);
    if (context) context->reset();
    return date;
}

std::optional<NSDate> AEAnnotationProvider::currentMaxModificationDateInManagedObjectContext(const NSManagedObjectContextRef& context,
                                                                                            std::string* readError) {
    return AEAnnotation::maxModificationDateForAllAnnotationsInManagedObjectContext(context, readError);
}

// Without a delegate the answer is yes but is not remembered, so a delegate set later is still
// asked. A refusal is not remembered either. Asset "A" with version "2" gives the key "A:2",
// without a version just "A".
bool AEAnnotationProvider::acknowledgeMergingAnnotationsWithAssetVersionMismatch_assetID(const std::optional<std::string>& assetVersion,
                                                                                        const std::optional<std::string>& assetID) {
    if (!assetID) return true;
    auto delegate = delegate_.lock();
    if (!delegate) return true;
    std::string key = *assetID;
    if (assetVersion) key += ":" + *assetVersion;
    {
        std::lock_guard lock(acknowledgedMutex_);
        if (acknowledgedMismatchingAssetIDs_.count(key)) return true;
    }
    // The lock is not held during the call, so the delegate may take its time or call back into
    // this provider. Two threads can therefore ask about the same key at once; the set absorbs the
    // second insert.
    if (!delegate->annotationProvider_acknowledgeMergingAnnotationsWithAssetVersionMismatch_assetID(*this, assetVersion, *assetID)) return false;
    std::lock_guard lock(acknowledgedMutex_);
    acknowledgedMismatchingAssetIDs_.insert(key);
    return true;
}

void AEAnnotationProvider::upgradeAnnotationsIfNeeded() {
    // A non-null marker means the upgrade has run; its value, 0, does not matter here.
    if (!metadataObjectForKey(kAEAnnotationsUpdateVersionKey).isNull()) return;
    auto context = newManagedObjectContext();
    if (!context) return;
    NSFetchRequest request(kAEAnnotationEntityName);
    request.setPredicate(NSPredicate::predicateWithFormat("futureProofing6 == %@", {Value()}));
    NSError error;
    auto objects = context->executeFetchRequest_error(request, &error);
    if (!objects) {
        NSError_CoreDataExtras::logRecursively(error);
        // Leaves the marker unset, so the next call tries again.
        return;
    }
    for (const auto& o : *objects)
        if (auto a = std::dynamic_pointer_cast<AEAnnotation>(o)) a->setUserModificationDate(a->annotationModificationDate());
    // Set before the save, so that the marker is written along with the new dates.
    setMetadataObject_forKey(Value(int64_t(0)), kAEAnnotationsUpdateVersionKey);
    saveManagedObjectContext(context);
}
