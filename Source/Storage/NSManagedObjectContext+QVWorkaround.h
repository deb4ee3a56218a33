#pragma once

#include <vector>

#include "CoreData/NSManagedObjectContext.h"

namespace NSManagedObjectContext_QVWorkaround {

// Loads the given objects' values in this context (typically a save notification's updated
// objects), so faults of them here show the saved values: one fetch per entity of the objects'
// permanent IDs, without faults. Objects with temporary IDs are skipped; fetch errors are ignored.
void workaroundForUpdatedSet(NSManagedObjectContext& context, const std::vector<NSManagedObjectRef>& objects);

}  // namespace NSManagedObjectContext_QVWorkaround
