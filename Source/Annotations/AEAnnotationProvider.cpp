#include "Annotations/AEAnnotationProvider.h"

#include <cmath>

#include "CoreData/NSFetchRequest.h"
#include "CoreData/NSSQLiteStore.h"
#include "Foundation/NSFileManager.h"
#include "Foundation/NSPathUtilities.h"
#include "Foundation/NSString.h"
#include "Utilities/NSError+CoreDataExtras.h"
#include "Utilities/QVLogger.h"

namespace {

std::string folderOf(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

void failProvider(NSError* error, int64_t code, const std::string& description) {
    if (error) *error = NSError::errorWithDescription("AEAnnotationProviderErrorDomain", code, description);
}

}  // namespace

AEAnnotationProvider::AEAnnotationProvider(std::string storePath) : storePath_(std::move(storePath)) {
    AEAnnotation::registerManagedObjectModel();
}

std::shared_ptr<AEAnnotationProvider> AEAnnotationProvider::sharedInstance() {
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
    std::lock_guard lock(mutex_);
    if (store_) return true;
    NSError local;
    if (!NSFileManager::defaultManager()->createDirectoryAtPath_withIntermediateDirectories_attributes_error(folderOf(storePath_), true, Value(),
                                                                                                             &local)) {
        QV_LOG("Could not make the annotation store's folder: %@", local.localizedDescription());
        if (error) *error = local;
        return false;
    }
    auto coordinator = std::make_shared<NSPersistentStoreCoordinator>(AEAnnotation::managedObjectModel());
    auto store = coordinator->addPersistentStoreWithType_configuration_URL_options_error(
        NSSQLiteStoreType, "", storePath_, Value::dictionary({{NSMigratePersistentStoresAutomaticallyOption, true}}), &local);
    if (!store) {
        QV_LOG("Could not open the annotation store %@: %@", storePath_, local.localizedDescription());
        if (error) *error = local;
        return false;
    }
    coordinator_ = coordinator;
    store_ = store;
    const Value all = coordinator_->metadataForPersistentStore(store_);
    if (const auto* held = all[kAEAnnotationProviderMetadataKey].asDictionary()) metadata_ = *held;
    return true;
}

bool AEAnnotationProvider::isLoaded() const {
    std::lock_guard lock(mutex_);
    return store_ != nullptr;
}

NSPersistentStoreCoordinatorRef AEAnnotationProvider::persistentStoreCoordinator() const {
    std::lock_guard lock(mutex_);
    return coordinator_;
}

NSManagedObjectContextRef AEAnnotationProvider::newManagedObjectContext() {
    auto coordinator = persistentStoreCoordinator();
    if (!coordinator) return nullptr;
    auto context = std::make_shared<NSManagedObjectContext>();
    context->setPersistentStoreCoordinator(coordinator);
    return context;
}

bool AEAnnotationProvider::saveManagedObjectContext(const NSManagedObjectContextRef& context, NSError* error) {
    if (!context) return false;
    NSError local;
    {
        // The metadata rides with the save; a save without changes writes it on its own.
        std::lock_guard lock(mutex_);
        if (metadataDirty_ && store_) {
            Value all = coordinator_->metadataForPersistentStore(store_);
            all.set(kAEAnnotationProviderMetadataKey, Value(metadata_));
            coordinator_->setMetadata_forPersistentStore(all, store_);
        }
    }
    if (!context->save(&local)) {
        NSError_CoreDataExtras::logRecursively(local);
        if (error) *error = local;
        return false;
    }
    std::lock_guard lock(mutex_);
    if (metadataDirty_ && store_) {
        if (auto sqlite = std::dynamic_pointer_cast<NSSQLiteStore>(store_); sqlite && !sqlite->writeMetadata(&local)) {
            NSError_CoreDataExtras::logRecursively(local);
            if (error) *error = local;
            return false;
        }
        metadataDirty_ = false;
    }
    return true;
}

// ---- Metadata --------------------------------------------------------------------------------------

Value AEAnnotationProvider::metadataObjectForKey(const std::string& key) const {
    std::lock_guard lock(mutex_);
    const Value* v = metadata_.get(key);
    return v ? *v : Value();
}

void AEAnnotationProvider::setMetadataObject_forKey(const Value& value, const std::string& key) {
    std::lock_guard lock(mutex_);
    if (value.isNull()) metadata_.erase(key);
    else metadata_.set(key, value);
    metadataDirty_ = true;
}

uint64_t AEAnnotationProvider::generationValue(const std::string& key) const {
    Value v = metadataObjectForKey(key);
    return v.isNumber() ? v.unsignedValue() : 0;
}

void AEAnnotationProvider::setGenerationValue_forKey(uint64_t value, const std::string& key) { setMetadataObject_forKey(Value(value), key); }

uint64_t AEAnnotationProvider::incrementGeneration(const std::string& key) {
    std::lock_guard lock(mutex_);
    const Value* v = metadata_.get(key);
    const uint64_t next = (v && v->isNumber() ? v->unsignedValue() : 0) + 1;
    metadata_.set(key, Value(next));
    metadataDirty_ = true;
    return next;
}

// ---- Annotations -----------------------------------------------------------------------------------

void AEAnnotationProvider::deleteAnnotation(const AEAnnotationRef& annotation) {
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

std::string AEAnnotationProvider::cacheKeyForService(const std::optional<std::string>& service) {
    if (!service || service->empty()) return kMaxModificationTimeIntervalSince1970;
    if (*service == "DatabaseBackupFileService") return kBookmarkGenerationKey;
    return *service + "-" + kMaxModificationTimeIntervalSince1970;
}

uint64_t AEAnnotationProvider::cachedMaxModificationTimeIntervalSince1970ForService(const std::optional<std::string>& service) const {
    return generationValue(cacheKeyForService(service));
}

std::optional<NSDate> AEAnnotationProvider::cachedMaxModificationDateForService(const std::optional<std::string>& service) const {
    return NSDate::dateWithTimeIntervalSince1970(static_cast<double>(cachedMaxModificationTimeIntervalSince1970ForService(service)));
}

void AEAnnotationProvider::cacheMaxModificationDate_forService(const std::optional<NSDate>& date, const std::optional<std::string>& service) {
    const std::string key = cacheKeyForService(service);
    if (date) {
        const double s = std::trunc(date->timeIntervalSince1970());
        setGenerationValue_forKey(s > 0 ? static_cast<uint64_t>(s) : 0, key);
    } else {
        setMetadataObject_forKey(Value(), key);
    }
    if (auto context = newManagedObjectContext()) saveManagedObjectContext(context);
}

std::optional<NSDate> AEAnnotationProvider::currentMaxModificationDate() {
    auto context = newManagedObjectContext();
    auto date = currentMaxModificationDateInManagedObjectContext(context);
    if (context) context->reset();
    return date;
}

std::optional<NSDate> AEAnnotationProvider::currentMaxModificationDateInManagedObjectContext(const NSManagedObjectContextRef& context) {
    return AEAnnotation::maxModificationDateForAllAnnotationsInManagedObjectContext(context);
}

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
    if (!delegate->annotationProvider_acknowledgeMergingAnnotationsWithAssetVersionMismatch_assetID(*this, assetVersion, *assetID)) return false;
    std::lock_guard lock(acknowledgedMutex_);
    acknowledgedMismatchingAssetIDs_.insert(key);
    return true;
}

void AEAnnotationProvider::upgradeAnnotationsIfNeeded() {
    if (!metadataObjectForKey(kAEAnnotationsUpdateVersionKey).isNull()) return;
    auto context = newManagedObjectContext();
    if (!context) return;
    NSFetchRequest request(kAEAnnotationEntityName);
    request.setPredicate(NSPredicate::predicateWithFormat("futureProofing6 == %@", {Value()}));
    NSError error;
    auto objects = context->executeFetchRequest_error(request, &error);
    if (!objects) {
        NSError_CoreDataExtras::logRecursively(error);
        return;
    }
    for (const auto& o : *objects)
        if (auto a = std::dynamic_pointer_cast<AEAnnotation>(o)) a->setUserModificationDate(a->annotationModificationDate());
    setMetadataObject_forKey(Value(int64_t(0)), kAEAnnotationsUpdateVersionKey);
    saveManagedObjectContext(context);
}
