/*
 * Maps an entity's property names to indexes and back with one numbering: attributes from 0,
 * relationships right after them. The constructor fills the name map once, and both typed look-ups
 * go through it.
 */
#include "CoreData/NSEntityDescription.h"

NSEntityDescription::NSEntityDescription(std::string name, std::vector<NSAttributeDescription> attributes,
                                         std::vector<NSRelationshipDescription> relationships)
    : name_(std::move(name)), className_(name_), attributes_(std::move(attributes)), relationships_(std::move(relationships)) {
    // emplace keeps the first entry for a repeated name, so an attribute hides a relationship of
    // the same name.
    for (size_t i = 0; i < propertyCount(); ++i) indexes_.emplace(propertyNameAt(i), i);
}

std::optional<size_t> NSEntityDescription::indexOfProperty(std::string_view name) const {
    auto it = indexes_.find(name);
    if (it == indexes_.end()) return std::nullopt;
    return it->second;
}

const NSAttributeDescription* NSEntityDescription::attributeNamed(std::string_view name) const {
    auto index = indexOfProperty(name);
    return index && *index < attributes_.size() ? &attributes_[*index] : nullptr;
}

const NSRelationshipDescription* NSEntityDescription::relationshipNamed(std::string_view name) const {
    auto index = indexOfProperty(name);
    // With 3 attributes, index 4 gives relationships_[1], while index 2 belongs to an attribute
    // and gives null.
    return index && *index >= attributes_.size() ? &relationships_[*index - attributes_.size()] : nullptr;
}

// The index must be below propertyCount(); it is not checked here.
const std::string& NSEntityDescription::propertyNameAt(size_t index) const {
    return index < attributes_.size() ? attributes_[index].name : relationships_[index - attributes_.size()].name;
}

bool NSEntityDescription::isValidName(std::string_view name) {
    if (name.empty() || name.size() > 64 || name.starts_with("Z_")) return false;
    // Without the cast, a byte above 127 could reach isalpha as a negative value, which is
    // undefined.
    if (!(std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_')) return false;
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
    return true;
}
