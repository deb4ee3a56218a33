/*
 * Fetches every match up front, then deletes in groups with a save after each: 250 matches are
 * saved after 100, after 200, and once more for the last 50.
 */
#include "Storage/NSManagedObjectContext+BatchDelete.h"

#include "Storage/NSManagedObjectContext+QVAdditions.h"

namespace NSManagedObjectContext_BatchDelete {

void batchDeleteEntity_matching_prefetchRelationships(NSManagedObjectContext& context, const std::string& entity,
                                                      const std::optional<NSPredicate>& predicate, const std::vector<std::string>&) {
    auto objects = NSManagedObjectContext_QVAdditions::unbatchedObjectsWithPredicate_forEntity(context, predicate, entity);
    if (!objects) return;
    constexpr size_t kDeletionsPerSave = 100;
    size_t sinceSave = 0;
    for (const auto& object : *objects) {
        context.deleteObject(object);
        if (++sinceSave == kDeletionsPerSave) {
            context.save(nullptr);
            sinceSave = 0;
        }
    }
    // Skipped when the count is an exact multiple of 100, or when nothing matched, as no deletion
    // is then waiting.
    if (sinceSave > 0) context.save(nullptr);
}

}  // namespace NSManagedObjectContext_BatchDelete
