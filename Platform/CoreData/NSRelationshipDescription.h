#pragma once

#include <string>

// A relationship of an entity to another (or the same) entity: to one object, or to many. With an
// inverse named, setting either side sets the other and a deleted object leaves the inverse side
// (NSManagedObjectInverses); each side is stored as it stands.
struct NSRelationshipDescription {
    std::string name;
    std::string destinationEntityName;
    bool toMany = false;
    std::string inverseName;  // empty: none

    static NSRelationshipDescription toOne(std::string name, std::string destination, std::string inverse = {}) {
        return NSRelationshipDescription{std::move(name), std::move(destination), false, std::move(inverse)};
    }
    static NSRelationshipDescription toManyRelationship(std::string name, std::string destination, std::string inverse = {}) {
        return NSRelationshipDescription{std::move(name), std::move(destination), true, std::move(inverse)};
    }
};
