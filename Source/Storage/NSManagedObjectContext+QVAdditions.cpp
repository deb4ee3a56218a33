/*
 * Builds a fetch request for a named entity and runs it on the caller's context. Object ID and
 * dictionary fetches go through one private runner, managed object fetches through another, and
 * both log a failure before passing it on. The shorter entity_ forms fill in defaults and call the
 * next longer one, ending at the form that takes sort descriptors, where limit, batching and
 * faulting are decided. In the results an empty optional means the fetch failed, while an empty
 * array means nothing matched.
 */
#include "Storage/NSManagedObjectContext+QVAdditions.h"

#include "Utilities/NSError+CoreDataExtras.h"

namespace NSManagedObjectContext_QVAdditions {

namespace {
// For requests whose results are values, meaning object IDs or dictionaries; runObjects is the
// counterpart for managed objects.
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

// Without a key the list is empty and `ascending` has no effect.
std::vector<NSSortDescriptor> sortBy(const std::optional<std::string>& key, bool ascending) {
    if (!key) return {};
    return {NSSortDescriptor::sortDescriptorWithKey_ascending(*key, ascending)};
}
}  // namespace

// A missing predicate means no filter, so with both missing the result is missing too and matches
// everything.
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
    // The failure value is returned as it is, so callers must compare with NSNotFound before using
    // the result as a quantity.
    if (count == NSNotFound) NSError_CoreDataExtras::logRecursively(error);
    return count;
}

std::optional<Value::Array> copyEntityPropertiesArray(NSManagedObjectContext& context, const Value::Array& properties, const std::string& entity,
                                                      const std::optional<NSPredicate>& predicate, const std::optional<std::string>& sortKey,
                                                      bool ascending, bool distinct) {
    NSFetchRequest request(entity);
    request.setPredicate(predicate);
    request.setSortDescriptors(sortBy(sortKey, ascending));
    // Only a single string equal to "objectID" takes this branch, and `distinct` is not consulted
    // in it. {"objectID", "name"} goes to the dictionary branch.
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
    // `distinct` keeps its default of false, so equal values appear once per matching row.
    return copyEntityPropertiesArray(context, {Value(property)}, entity, predicate, sortKey, ascending);
}

Value copyEntityProperty(NSManagedObjectContext& context, const std::string& property, const std::string& entity,
                         const std::optional<NSPredicate>& predicate) {
    // The false has no effect without a sort key. No limit is set, so all matches are fetched to
    // return one. When the property is "objectID" the result is an object ID rather than a
    // dictionary.
    auto results = copyEntityPropertyArray(context, property, entity, predicate, std::nullopt, false);
    // A failed fetch and an empty one both give the null value; only the failure leaves a log
    // entry.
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
    // Only the IDs are wanted, so the request leaves the property values out.
    request.setIncludesPropertyValues(false);
    return run(context, request);
}

std::optional<std::vector<NSManagedObjectRef>> unbatchedObjectsWithPredicate_forEntity(NSManagedObjectContext& context,
                                                                                      const std::optional<NSPredicate>& predicate,
                                                                                      const std::string& entity) {
    NSFetchRequest request(entity);
    request.setPredicate(predicate);
    request.setIncludesPropertyValues(true);
    // A batch size of 0 means no batching: the whole result is loaded at once, with property
    // values. Batch deletion relies on this form to have its full list before it starts deleting
    // and saving.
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
    // Tested while the limit is still signed. Converted first, -1 would become a huge unsigned
    // limit instead of meaning no limit.
    if (fetchLimit <= 0) {
        request.setFetchBatchSize(100);
    } else {
        request.setFetchLimit(uint64_t(fetchLimit));
        // A handful of objects is wanted whole; more come as faults.
        if (fetchLimit <= 10) request.setReturnsObjectsAsFaults(false);
    }
    return runObjects(context, request);
}

// Turns the optional key into a list of at most one sort descriptor.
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
    // No sort key and a limit of 0, so every match comes back in the store's order, in batches of
    // 100; the false is unused without a key.
    return entity_withPredicate_sortBy_ascending_fetchLimit(context, entity, predicate, std::nullopt, false, 0);
}

}  // namespace NSManagedObjectContext_QVAdditions
