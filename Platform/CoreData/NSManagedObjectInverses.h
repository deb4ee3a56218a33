#pragma once

#include <string_view>

#include "CoreData/NSManagedObject.h"

// Keeps both sides of a relationship that names its inverse in step: setting one side sets the
// other (and takes a related object away from its previous owner), and a deleted object leaves
// every inverse that held it. Used by NSManagedObject::setValue_forKey and the context's deleteObject.
namespace NSManagedObjectInverses {

// Sets the value and brings the inverse side of the relationship (when it names one) along.
void setValueKeepingInverses(NSManagedObject& object, const Value& value, std::string_view key);
// Takes the object out of the inverse side of each of its relationships.
void objectWillBeDeleted(NSManagedObject& object);
// True while an inverse side is being updated: setValue_forKey then sets the value alone.
bool isUpdatingInverse();

}  // namespace NSManagedObjectInverses
