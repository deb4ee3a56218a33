#pragma once

#include <optional>
#include <string>
#include <vector>

#include "CoreData/NSManagedObjectContext.h"
#include "Foundation/NSPredicate.h"

namespace NSManagedObjectContext_BatchDelete {

// Deletes the matching objects of the entity one by one, saving after every 100th deletion and once
// at the end when deletions remain, so a large deletion never holds every change in one save. Save
// errors are ignored; a failed fetch (logged) deletes nothing. The key paths are accepted for
// callers that name them and not used: the objects are only deleted.
void batchDeleteEntity_matching_prefetchRelationships(NSManagedObjectContext& context, const std::string& entity,
                                                      const std::optional<NSPredicate>& predicate,
                                                      const std::vector<std::string>& prefetchRelationships = {});

}  // namespace NSManagedObjectContext_BatchDelete
