#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "CoreData/NSAttributeDescription.h"
#include "CoreData/NSRelationshipDescription.h"
#include "Foundation/StringHash.h"

class NSManagedObject;
class NSManagedObjectContext;

// An entity of a model: its name, the class of its objects and its properties (attributes, then
// relationships). A property's index is its place in that order; objects keep their values by it.
class NSEntityDescription {
public:
    using Factory = std::function<std::shared_ptr<NSManagedObject>(const std::shared_ptr<const NSEntityDescription>&,
                                                                   const std::shared_ptr<NSManagedObjectContext>&)>;

    NSEntityDescription(std::string name, std::vector<NSAttributeDescription> attributes,
                        std::vector<NSRelationshipDescription> relationships = {});

    const std::string& name() const { return name_; }
    // The class name of the entity's objects: the entity's name unless set.
    const std::string& managedObjectClassName() const { return className_; }
    void setManagedObjectClassName(std::string name) { className_ = std::move(name); }
    // Makes the entity's objects (a subclass of NSManagedObject); plain NSManagedObject without one.
    const Factory& factory() const { return factory_; }
    void setFactory(Factory factory) { factory_ = std::move(factory); }

    const std::vector<NSAttributeDescription>& attributes() const { return attributes_; }
    const std::vector<NSRelationshipDescription>& relationships() const { return relationships_; }
    size_t propertyCount() const { return attributes_.size() + relationships_.size(); }
    // The index of a property (attributes first), nullopt for another name.
    std::optional<size_t> indexOfProperty(std::string_view name) const;
    const NSAttributeDescription* attributeNamed(std::string_view name) const;
    const NSRelationshipDescription* relationshipNamed(std::string_view name) const;
    // The name of the property at an index.
    const std::string& propertyNameAt(size_t index) const;

    // A name fit for a table or column: a letter or "_", then letters, digits and "_", not
    // starting with "Z_" (the store's own columns), at most 64 characters.
    static bool isValidName(std::string_view name);

private:
    std::string name_, className_;
    std::vector<NSAttributeDescription> attributes_;
    std::vector<NSRelationshipDescription> relationships_;
    // Searched with the caller's view (every value an object reads or writes is looked up here), so
    // no key string is made for a look-up.
    std::unordered_map<std::string, size_t, StringHash, std::equal_to<>> indexes_;
    Factory factory_;
};
using NSEntityDescriptionRef = std::shared_ptr<const NSEntityDescription>;
