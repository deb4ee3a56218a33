/*
 * Finds entities by name, checks a model for faults and keeps a process-wide table of model
 * builders. registerModel fills the table, and modelNamed takes a builder from it and runs it on
 * each call. Both lock the same mutex, but the builder itself runs outside it.
 */
#include "CoreData/NSManagedObjectModel.h"

#include <map>
#include <mutex>
#include <set>

#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(NSManagedObjectModel, NSObject);

namespace {
struct ModelRegistry {
    std::mutex mutex;
    // The transparent comparison lets find take a string_view without building a string.
    std::map<std::string, NSManagedObjectModel::Builder, std::less<>> builders;
};
ModelRegistry& modelRegistry() {
    // Created on first use, so static initialisers in other files can register models in whatever
    // order they run; never freed, so it also outlasts static destruction.
    static auto* r = new ModelRegistry;
    return *r;
}
}  // namespace

NSManagedObjectModel::NSManagedObjectModel(std::vector<NSEntityDescriptionRef> entities) : entities_(std::move(entities)) {}

NSEntityDescriptionRef NSManagedObjectModel::entityNamed(std::string_view name) const {
    for (const auto& e : entities_)
        if (e->name() == name) return e;
    return nullptr;
}

// Stops at the first fault, going through the entities in order and, within each, the name, then
// the properties, then the relationships.
std::string NSManagedObjectModel::validationError() const {
    std::set<std::string> names;
    for (const auto& e : entities_) {
        if (!NSEntityDescription::isValidName(e->name())) return "The entity name \"" + e->name() + "\" is not valid.";
        if (!names.insert(e->name()).second) return "The entity \"" + e->name() + "\" is defined twice.";
        // Fresh for each entity: two entities may both have a "title", one entity may not have it
        // twice.
        std::set<std::string> properties;
        for (size_t i = 0; i < e->propertyCount(); ++i) {
            const std::string& p = e->propertyNameAt(i);
            if (!NSEntityDescription::isValidName(p) || p == "objectID" || p == "self")
                return "The property name \"" + p + "\" of \"" + e->name() + "\" is not valid.";
            if (!properties.insert(p).second) return "The property \"" + p + "\" of \"" + e->name() + "\" is defined twice.";
        }
        // The lookup covers the whole model, so a relationship may lead to a later entity or back
        // to its own.
        for (const auto& r : e->relationships())
            if (!entityNamed(r.destinationEntityName))
                return "The relationship \"" + r.name + "\" of \"" + e->name() + "\" leads to no entity of the model.";
    }
    return {};
}

void NSManagedObjectModel::registerModel(std::string name, Builder builder) {
    std::lock_guard lock(modelRegistry().mutex);
    modelRegistry().builders.insert_or_assign(std::move(name), std::move(builder));
}

std::shared_ptr<NSManagedObjectModel> NSManagedObjectModel::modelNamed(std::string_view name) {
    Builder builder;
    {
        std::lock_guard lock(modelRegistry().mutex);
        auto it = modelRegistry().builders.find(name);
        if (it == modelRegistry().builders.end()) return nullptr;
        // Copied so the lock can go before the builder runs; a builder that itself registers or
        // loads a model would otherwise lock the mutex twice on one thread.
        builder = it->second;
    }
    return builder();
}
