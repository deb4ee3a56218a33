#include "Storage/NSManagedObjectContext+QVAdditions.h"

#include <algorithm>
#include <map>

#include "Foundation/NSLog.h"
#include "Foundation/NSString.h"
#include "Utilities/NSError+CoreDataExtras.h"

namespace NSManagedObjectContext_QVAdditions {

namespace {
std::optional<Value::Array> run(NSManagedObjectContext& context, const NSFetchRequest& request) {
    NSError error;
    auto results = context.executeFetchRequestResults_error(request, &error);
    if (!results) NSError_CoreDataExtras::logRecursively(error);
    return results;
}

std::optional<std::vector<NSManagedObjectRef>> runObjects(NSManagedObjectContext& context, const NSFetchRequest& request) {
    NSError error;
    auto results = context.executeFetchRequest_error(request, &error);
    if (!results) NSError_CoreDataExtras::logRecursively(error);
    return results;
}

std::vector<NSSortDescriptor> sortBy(const std::optional<std::string>& key, bool ascending) {
    if (!key) return {};
    return {NSSortDescriptor::sortDescriptorWithKey_ascending(*key, ascending)};
}
}  // namespace

std::optional<NSPredicate> mergePredicate_andPredicate(const std::optional<NSPredicate>& a, const std::optional<NSPredicate>& b) {
    if (!a) return b;
    if (!b) return a;
    return NSPredicate::andPredicateWithSubpredicates({*a, *b});
}

uint64_t countEntity_withPredicate(NSManagedObjectContext& context, const std::string& entity, const std::optional<NSPredicate>& predicate) {
    NSFetchRequest request(entity);
    request.setPredicate(predicate);
    NSError error;
    const uint64_t count = context.countForFetchRequest_error(request, &error);
    if (count == NSNotFound) NSError_CoreDataExtras::logRecursively(error);
    return count;
}

std::optional<Value::Array> copyEntityPropertiesArray(NSManagedObjectContext& context, const Value::Array& properties, const std::string& entity,
                                                      const std::optional<NSPredicate>& predicate, const std::optional<std::string>& sortKey,
                                                      bool ascending, bool distinct) {
    NSFetchRequest request(entity);
    request.setPredicate(predicate);
    request.setSortDescriptors(sortBy(sortKey, ascending));
    if (properties.size() == 1 && properties[0] == Value("objectID")) {
        request.setResultType(NSManagedObjectIDResultType);
    } else {
        request.setResultType(NSDictionaryResultType);
        request.setPropertiesToFetch(properties);
        request.setReturnsDistinctResults(distinct);
    }
    return run(context, request);
}

std::optional<Value::Array> copyEntityPropertyArray(NSManagedObjectContext& context, const std::string& property, const std::string& entity,
                                                    const std::optional<NSPredicate>& predicate, const std::optional<std::string>& sortKey,
                                                    bool ascending) {
    return copyEntityPropertiesArray(context, {Value(property)}, entity, predicate, sortKey, ascending);
}

Value copyEntityProperty(NSManagedObjectContext& context, const std::string& property, const std::string& entity,
                         const std::optional<NSPredicate>& predicate) {
    auto results = copyEntityPropertyArray(context, property, entity, predicate, std::nullopt, false);
    return results && !results->empty() ? results->back() : Value();
}

NSManagedObjectRef newByClass(NSManagedObjectContext& context, const std::string& className) {
    return context.insertNewObjectForEntityForName(className);
}

std::optional<Value::Array> objectIDsWithPredicate_forEntity(NSManagedObjectContext& context, const std::optional<NSPredicate>& predicate,
                                                             const std::string& entity) {
    NSFetchRequest request(entity);
    request.setPredicate(predicate);
    request.setResultType(NSManagedObjectIDResultType);
    request.setIncludesPropertyValues(false);
    return run(context, request);
}

std::optional<std::vector<NSManagedObjectRef>> unbatchedObjectsWithPredicate_forEntity(NSManagedObjectContext& context,
                                                                                      const std::optional<NSPredicate>& predicate,
                                                                                      const std::string& entity) {
    NSFetchRequest request(entity);
    request.setPredicate(predicate);
    request.setIncludesPropertyValues(true);
    request.setFetchBatchSize(0);
    return runObjects(context, request);
}

std::optional<std::vector<NSManagedObjectRef>> entity_withPredicate_sortDescriptors_fetchLimit_prefetchRelationships(
    NSManagedObjectContext& context, const std::string& entity, const std::optional<NSPredicate>& predicate,
    const std::vector<NSSortDescriptor>& sortDescriptors, int64_t fetchLimit, const std::vector<std::string>& prefetch) {
    NSFetchRequest request(entity);
    request.setPredicate(predicate);
    request.setSortDescriptors(sortDescriptors);
    if (!prefetch.empty()) request.setRelationshipKeyPathsForPrefetching(prefetch);
    if (fetchLimit <= 0) {
        request.setFetchBatchSize(100);
    } else {
        request.setFetchLimit(uint64_t(fetchLimit));
        // A handful of objects is wanted whole; more come as faults.
        if (fetchLimit <= 10) request.setReturnsObjectsAsFaults(false);
    }
    return runObjects(context, request);
}

std::optional<std::vector<NSManagedObjectRef>> entity_withPredicate_sortBy_ascending_fetchLimit_prefetchRelationships(
    NSManagedObjectContext& context, const std::string& entity, const std::optional<NSPredicate>& predicate,
    const std::optional<std::string>& sortKey, bool ascending, int64_t fetchLimit, const std::vector<std::string>& prefetch) {
    return entity_withPredicate_sortDescriptors_fetchLimit_prefetchRelationships(context, entity, predicate, sortBy(sortKey, ascending),
                                                                                fetchLimit, prefetch);
}

std::optional<std::vector<NSManagedObjectRef>> entity_withPredicate_sortBy_ascending_fetchLimit(NSManagedObjectContext& context,
                                                                                                const std::string& entity,
                                                                                                const std::optional<NSPredicate>& predicate,
                                                                                                const std::optional<std::string>& sortKey,
                                                                                                bool ascending, int64_t fetchLimit) {
    return entity_withPredicate_sortBy_ascending_fetchLimit_prefetchRelationships(context, entity, predicate, sortKey, ascending, fetchLimit, {});
}

std::optional<std::vector<NSManagedObjectRef>> entity_withPredicate(NSManagedObjectContext& context, const std::string& entity,
                                                                    const std::optional<NSPredicate>& predicate) {
    return entity_withPredicate_sortBy_ascending_fetchLimit(context, entity, predicate, std::nullopt, false, 0);
}

void batchDeleteEntity_matching(NSManagedObjectContext& context, const std::string& entity, const std::optional<NSPredicate>& predicate) {
    auto objects = unbatchedObjectsWithPredicate_forEntity(context, predicate, entity);
    if (!objects) return;
    size_t sinceSave = 0;
    for (const auto& object : *objects) {
        context.deleteObject(object);
        if (++sinceSave == 100) {
            context.save(nullptr);
            sinceSave = 0;
        }
    }
    if (sinceSave > 0) context.save(nullptr);
}

void workaroundForUpdatedSet(NSManagedObjectContext& context, const std::vector<NSManagedObjectRef>& objects) {
    std::map<std::string, Value::Array> idsByEntity;
    for (const auto& object : objects) {
        if (!object || !object->objectID() || object->objectID()->isTemporaryID()) continue;
        auto& ids = idsByEntity[object->entityName()];
        const Value id(object->objectID());
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    }
    for (const auto& [entity, ids] : idsByEntity) {
        NSFetchRequest request(entity);
        request.setReturnsObjectsAsFaults(false);
        request.setPredicate(NSPredicate::comparison("SELF", NSInPredicateOperatorType, Value(ids)));
        if (auto fetched = context.executeFetchRequest_error(request, nullptr))
            for (const auto& object : *fetched) object->willAccessValueForKey(std::nullopt);
    }
}

void mergeChangesFromUbiquitousDataProviderDidUpdateNotification(NSManagedObjectContext& context, const NSNotification& notification) {
    if (notification.name() != kQVUbiquitousDataProviderDidUpdateDataNotification) return;
    context.mergeChangesFromContextDidSaveNotification(
        NSNotification(NSManagedObjectContextDidSaveNotification, nullptr, notification.userInfo()[kAECoreDataNotificationKey]));
}

bool mergeChangesFromContextDidSaveNotificationTakingIntoAccountManagedObjectIDsPersistentStore(NSManagedObjectContext& context,
                                                                                                const NSNotification& notification) {
    if (notification.name() != NSManagedObjectContextDidSaveNotification) return false;
    if (const auto* entries = notification.userInfo().asDictionary()) {
        for (const auto& [key, value] : *entries) {
            if (value.count() == 0 || !value.isArray()) continue;
            auto object = value.at(0).asObject<NSManagedObject>();
            if (!object || !object->objectID()) continue;
            auto store = object->objectID()->persistentStore();
            if (!store) continue;
            auto theirs = store->persistentStoreCoordinator();
            if (theirs != context.persistentStoreCoordinator()) {
                auto describe = [](const NSPersistentStoreCoordinatorRef& c) { return c ? c->description() : std::string("(null)"); };
                NSLogv("ObjectID persistentStoreCoordinator: " + describe(theirs) +
                       " != moc.persistentStoreCoordinator: " + describe(context.persistentStoreCoordinator()));
                NSLogv("Dropped MOC merge because the persistentStores didn't match");
                return false;
            }
        }
    }
    context.mergeChangesFromContextDidSaveNotification(notification);
    return true;
}

}  // namespace NSManagedObjectContext_QVAdditions
