/*
 * Turns a class into its registered name and passes it as the entity name to the context
 * additions, which do the fetching and inserting. Predicate formats are parsed here first, and an
 * unreadable one never reaches the context. The single-object fetch runs the array fetch and picks
 * from its result.
 */
#include "Storage/NSManagedObject+QVAdditions.h"

#include "Foundation/NSLog.h"
#include "Storage/NSManagedObjectContext+QVAdditions.h"

namespace NSManagedObject_QVAdditions {

NSManagedObjectRef newObjectFromMOC(const ObjCClass* cls, NSManagedObjectContext& context) {
    return NSManagedObjectContext_QVAdditions::newByClass(context, NSStringFromClass(cls));
}

std::optional<std::vector<NSManagedObjectRef>> fetchObjectsFromMOC_withPredicateFormat(const ObjCClass* cls, NSManagedObjectContext& context,
                                                                                       std::string_view format, const Value::Array& arguments) {
    std::string reason;
    auto predicate = NSPredicate::parse(format, arguments, &reason);
    // Stopping here matters: an empty predicate passed on would mean no filter and fetch every
    // object of the entity.
    if (!predicate) {
        NSLogv("The predicate \"" + std::string(format) + "\" cannot be read: " + reason);
        return std::nullopt;
    }
    return NSManagedObjectContext_QVAdditions::entity_withPredicate(context, NSStringFromClass(cls), predicate);
}

NSManagedObjectRef fetchObjectFromMOC_withPredicateFormat(const ObjCClass* cls, NSManagedObjectContext& context, std::string_view format,
                                                          const Value::Array& arguments) {
    // The fetch has no limit and no sort key, so all matches are fetched and the store's order
    // decides which is last: of three matches, the third is returned. A failed fetch and an empty
    // one both become nullptr.
    auto objects = fetchObjectsFromMOC_withPredicateFormat(cls, context, format, arguments);
    return objects && !objects->empty() ? objects->back() : nullptr;
}

// Here an empty predicate is valid and means no filter, unlike a format that fails to parse.
std::optional<std::vector<NSManagedObjectRef>> fetchObjectsFromMOC_withPredicate_sortBy_ascending_fetchLimit_prefetchRelationships(
    const ObjCClass* cls, NSManagedObjectContext& context, const std::optional<NSPredicate>& predicate,
    const std::optional<std::string>& sortKey, bool ascending, int64_t fetchLimit, const std::vector<std::string>& prefetch) {
    return NSManagedObjectContext_QVAdditions::entity_withPredicate_sortBy_ascending_fetchLimit_prefetchRelationships(
        context, NSStringFromClass(cls), predicate, sortKey, ascending, fetchLimit, prefetch);
}

std::optional<std::vector<NSManagedObjectRef>> fetchObjectsFromMOC_withPredicate_sortBy_ascending_fetchLimit(
    const ObjCClass* cls, NSManagedObjectContext& context, const std::optional<NSPredicate>& predicate,
    const std::optional<std::string>& sortKey, bool ascending, int64_t fetchLimit) {
    return NSManagedObjectContext_QVAdditions::entity_withPredicate_sortBy_ascending_fetchLimit(context, NSStringFromClass(cls), predicate,
                                                                                              sortKey, ascending, fetchLimit);
}

}  // namespace NSManagedObject_QVAdditions
