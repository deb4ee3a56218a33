#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CoreData/NSManagedObjectContext.h"
#include "Foundation/NSPredicate.h"

// Shorter fetches, counts, copies and inserts on a context (batch deletions, the loading of updated
// objects and the checked merges have files of their own beside this one). Each builds one fetch
// request for an entity named by a string, runs it on the context, logs a failure with
// NSError_CoreDataExtras::logRecursively and answers what the context answered (nullopt for a
// failed fetch). They hold no state and run on the context's thread.
namespace NSManagedObjectContext_QVAdditions {

// The other one when either is missing; else both, joined by AND.
std::optional<NSPredicate> mergePredicate_andPredicate(const std::optional<NSPredicate>& a, const std::optional<NSPredicate>& b);
// NSNotFound when the count fails.
uint64_t countEntity_withPredicate(NSManagedObjectContext& context, const std::string& entity, const std::optional<NSPredicate>& predicate);
// Exactly {"objectID"}: the object IDs; otherwise dictionaries of those properties (distinct when asked).
// A sort key sorts by it; none leaves the store's order.
std::optional<Value::Array> copyEntityPropertiesArray(NSManagedObjectContext& context, const Value::Array& properties, const std::string& entity,
                                                      const std::optional<NSPredicate>& predicate, const std::optional<std::string>& sortKey,
                                                      bool ascending, bool distinct = false);
std::optional<Value::Array> copyEntityPropertyArray(NSManagedObjectContext& context, const std::string& property, const std::string& entity,
                                                    const std::optional<NSPredicate>& predicate, const std::optional<std::string>& sortKey,
                                                    bool ascending);
// The last of the unsorted one-property fetch (a dictionary), or null when none match.
Value copyEntityProperty(NSManagedObjectContext& context, const std::string& property, const std::string& entity,
                         const std::optional<NSPredicate>& predicate);
// A new object of the entity named after the class.
NSManagedObjectRef newByClass(NSManagedObjectContext& context, const std::string& className);
std::optional<Value::Array> objectIDsWithPredicate_forEntity(NSManagedObjectContext& context, const std::optional<NSPredicate>& predicate,
                                                             const std::string& entity);
std::optional<std::vector<NSManagedObjectRef>> unbatchedObjectsWithPredicate_forEntity(NSManagedObjectContext& context,
                                                                                      const std::optional<NSPredicate>& predicate,
                                                                                      const std::string& entity);
// A limit of 0 or less fetches everything in batches of 100; 1 to 10 fetches whole objects (no
// faults); above 10 only limits. Key paths are set for prefetching when there are any.
std::optional<std::vector<NSManagedObjectRef>> entity_withPredicate_sortDescriptors_fetchLimit_prefetchRelationships(
    NSManagedObjectContext& context, const std::string& entity, const std::optional<NSPredicate>& predicate,
    const std::vector<NSSortDescriptor>& sortDescriptors, int64_t fetchLimit, const std::vector<std::string>& prefetch);
std::optional<std::vector<NSManagedObjectRef>> entity_withPredicate_sortBy_ascending_fetchLimit_prefetchRelationships(
    NSManagedObjectContext& context, const std::string& entity, const std::optional<NSPredicate>& predicate,
    const std::optional<std::string>& sortKey, bool ascending, int64_t fetchLimit, const std::vector<std::string>& prefetch);
std::optional<std::vector<NSManagedObjectRef>> entity_withPredicate_sortBy_ascending_fetchLimit(NSManagedObjectContext& context,
                                                                                                const std::string& entity,
                                                                                                const std::optional<NSPredicate>& predicate,
                                                                                                const std::optional<std::string>& sortKey,
                                                                                                bool ascending, int64_t fetchLimit);
std::optional<std::vector<NSManagedObjectRef>> entity_withPredicate(NSManagedObjectContext& context, const std::string& entity,
                                                                    const std::optional<NSPredicate>& predicate);

}  // namespace NSManagedObjectContext_QVAdditions
