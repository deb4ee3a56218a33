#pragma once

#include <string>

// A relationship of an entity to another (or the same) entity: to one object, or to many. The
// inverse's name is recorded for callers; each side is stored as it is set.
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
