/*
 * Collects the permanent IDs of the given objects by entity, without duplicates, then runs one
 * SELF IN fetch per entity and touches each fetched object.
 */
#include "Storage/NSManagedObjectContext+QVWorkaround.h"

#include <algorithm>
#include <map>
#include <string>

#include "Foundation/NSPredicate.h"

namespace NSManagedObjectContext_QVWorkaround {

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
        // A null key names no property: the call serves to fire the fault of an object that still
        // is one. A failed fetch yields nothing, and the next entity goes on.
        if (auto fetched = context.executeFetchRequest_error(request, nullptr))
            for (const auto& object : *fetched) object->willAccessValueForKey(std::nullopt);
    }
}

}  // namespace NSManagedObjectContext_QVWorkaround
