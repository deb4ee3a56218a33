#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CoreData/NSEntityDescription.h"
#include "CoreData/NSManagedObjectID.h"
#include "Foundation/NSObject.h"
#include "Foundation/Value.h"

class NSManagedObjectContext;

// One record of an entity: named values read and written by key-value coding (an unset attribute
// reads as its default, or null). Made by its context (insertNewObjectForEntityForName, or a
// fetch); a change tells the context, which reports it at the next processPendingChanges or save.
//
// An object fetched from a store may be a fault: its values are loaded on first access (any key,
// or willAccessValueForKey). A relationship reads as the related object (to one) or an array of
// them (to many); it is set the same way, with objects of the same context. Confined to its
// context's thread.
class NSManagedObject : public NSObject {
public:
    // An object of an entity of a model.
    NSManagedObject(NSEntityDescriptionRef entity, const std::shared_ptr<NSManagedObjectContext>& context);
    // An object of a store that names its entities only (NSInMemoryStore): any key holds any value.
    NSManagedObject(std::string entityName, const std::shared_ptr<NSManagedObjectContext>& context);

    const std::string& entityName() const { return entityName_; }
    const NSEntityDescriptionRef& entity() const { return entity_; }
    std::shared_ptr<NSManagedObjectContext> managedObjectContext() const { return context_.lock(); }
    const NSManagedObjectIDRef& objectID() const { return objectID_; }

    bool isFault() const { return fault_; }
    bool isInserted() const { return inserted_; }
    bool isDeleted() const { return deleted_; }
    bool isUpdated() const;
    bool hasChanges() const { return inserted_ || deleted_ || isUpdated(); }
    // The values changed since the last save, by key (relationships as their objects).
    Value changedValues() const;

    Value valueForKey(std::string_view key) const override;
    void setValue_forKey(const Value& value, std::string_view key) override;
    // The stored value without firing change notices (a relationship as stored: objects or IDs).
    Value primitiveValueForKey(std::string_view key) const;
    void setPrimitiveValue_forKey(const Value& value, std::string_view key);
    // Loads the values of a fault (the key itself does not matter).
    void willAccessValueForKey(std::optional<std::string_view> key) const;

    // Called once when the object is inserted, after the defaults are set.
    virtual void awakeFromInsert() {}
    // Called when a fault's values have been loaded.
    virtual void awakeFromFetch() {}

    // Equal to itself and to its object ID.
    bool isEqual(const Value& other) const override;
    size_t hash() const override;
    std::string description() const override;

    // The store's view: values by property index and whether each changed since the last save.
    size_t propertyCount() const { return slots_.size(); }
    const Value& storedValueAt(size_t index) const { return slots_[index]; }
    bool changedAt(size_t index) const { return changed_[index]; }

private:
    friend class NSManagedObjectContext;
    void fireFault() const;
    static Value storedRelationshipValue(const Value& value);
    void storeRelationshipsByID();
    Value resolved(size_t index) const;

    std::string entityName_;
    NSEntityDescriptionRef entity_;
    std::weak_ptr<NSManagedObjectContext> context_;
    NSManagedObjectIDRef objectID_;
    std::vector<Value> slots_;
    std::vector<bool> changed_;
    // Keys outside the entity (and every key of an object without one).
    std::map<std::string, Value, std::less<>> values_;
    bool fault_ = false, inserted_ = false, deleted_ = false, looseChanged_ = false;
    // Which of its context's lists hold the object (NSManagedObjectContext's flags).
    uint8_t listed_ = 0;
    // A fault whose values came with the fetch: firing it needs no trip to the store.
    bool rowCached_ = false;
};
using NSManagedObjectRef = std::shared_ptr<NSManagedObject>;
