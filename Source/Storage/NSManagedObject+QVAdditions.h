#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CoreData/NSManagedObjectContext.h"
#include "Foundation/NSPredicate.h"
#include "ObjC/ObjCClass.h"

// Inserts and fetches of a managed object class: the entity is the class's registered name, so a
// model's entity and its class share the name. Each answers what the context additions answer
// (NSManagedObjectContext_QVAdditions), which log a failed fetch and answer nullopt.
namespace NSManagedObject_QVAdditions {

// A new object of the class's entity, inserted into the context.
NSManagedObjectRef newObjectFromMOC(const ObjCClass* cls, NSManagedObjectContext& context);
// The objects matching the predicate format; arguments fill its %@, %K, %d... and stay values of
// the predicate, bound when the store runs it. A format that cannot be read is logged and fetches
// nothing (nullopt).
std::optional<std::vector<NSManagedObjectRef>> fetchObjectsFromMOC_withPredicateFormat(const ObjCClass* cls, NSManagedObjectContext& context,
                                                                                       std::string_view format,
                                                                                       const Value::Array& arguments = {});
// The last object of that fetch, or nullptr when none match.
NSManagedObjectRef fetchObjectFromMOC_withPredicateFormat(const ObjCClass* cls, NSManagedObjectContext& context, std::string_view format,
                                                          const Value::Array& arguments = {});
std::optional<std::vector<NSManagedObjectRef>> fetchObjectsFromMOC_withPredicate_sortBy_ascending_fetchLimit_prefetchRelationships(
    const ObjCClass* cls, NSManagedObjectContext& context, const std::optional<NSPredicate>& predicate,
    const std::optional<std::string>& sortKey, bool ascending, int64_t fetchLimit, const std::vector<std::string>& prefetch);
std::optional<std::vector<NSManagedObjectRef>> fetchObjectsFromMOC_withPredicate_sortBy_ascending_fetchLimit(
    const ObjCClass* cls, NSManagedObjectContext& context, const std::optional<NSPredicate>& predicate,
    const std::optional<std::string>& sortKey, bool ascending, int64_t fetchLimit);

// The same, with the class named by its C++ type.
template <class T>
std::shared_ptr<T> newObjectFromMOC(NSManagedObjectContext& context) {
    return std::dynamic_pointer_cast<T>(newObjectFromMOC(objc::classOf<T>(), context));
}
template <class T>
std::shared_ptr<T> fetchObjectFromMOC_withPredicateFormat(NSManagedObjectContext& context, std::string_view format,
                                                          const Value::Array& arguments = {}) {
    return std::dynamic_pointer_cast<T>(fetchObjectFromMOC_withPredicateFormat(objc::classOf<T>(), context, format, arguments));
}

}  // namespace NSManagedObject_QVAdditions
