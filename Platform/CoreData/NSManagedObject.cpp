/*
 * Holds the values of one record and loads them when first needed. Properties of the entity live
 * in slots_, attributes first and relationships after them, each with a mark in changed_; other
 * keys go to values_ under the single mark looseChanged_. Access to a property first fires a
 * pending fault through the context. Relationships to saved objects are stored as IDs and turned
 * back into objects on reading. A plain set ends by telling the context, which lists the object
 * for the next save and the next notice.
 */
#include "CoreData/NSManagedObject.h"

#include <algorithm>

#include "CoreData/NSManagedObjectContext.h"
#include "CoreData/NSManagedObjectInverses.h"
#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(NSManagedObject, NSObject);

// entityName_ is declared before entity_, so the name is read before the pointer is moved from.
// Swapping the two members would read through an emptied pointer.
NSManagedObject::NSManagedObject(NSEntityDescriptionRef entity, const std::shared_ptr<NSManagedObjectContext>& context)
    : entityName_(entity->name()), entity_(std::move(entity)), context_(context) {
    slots_.resize(entity_->propertyCount());
    changed_.resize(entity_->propertyCount());
}

NSManagedObject::NSManagedObject(std::string entityName, const std::shared_ptr<NSManagedObjectContext>& context)
    : entityName_(std::move(entityName)), context_(context) {}

bool NSManagedObject::isUpdated() const {
    // A new object of an entity starts with all its marks set, so without this test it would count
    // as updated too.
    if (inserted_ || deleted_) return false;
    return looseChanged_ || std::find(changed_.begin(), changed_.end(), true) != changed_.end();
}

void NSManagedObject::fireFault() const {
    if (!fault_) return;
    // Without a living context nothing can be loaded and the object stays a fault.
    if (auto context = context_.lock()) context->fulfillFault(const_cast<NSManagedObject&>(*this));
}

void NSManagedObject::willAccessValueForKey(std::optional<std::string_view>) const { fireFault(); }

Value NSManagedObject::resolved(size_t index) const {
    const Value& stored = slots_[index];
    // Attributes come first: with 3 attributes, indexes 0 to 2 are returned as stored and index 3
    // is the first relationship.
    if (index < entity_->attributes().size() || stored.isNull()) return stored;
    auto context = context_.lock();
    auto toObject = [&](const Value& v) -> Value {
        if (auto id = v.asObject<NSManagedObjectID>()) return context ? Value(context->objectWithID(id)) : Value();
        return v;
    };
    if (const auto* items = stored.asArray()) {
        Value::Array objects;
        objects.reserve(items->size());
        // An ID that resolves to null is left out, so the array read can be shorter than the one
        // stored.
        for (const auto& item : *items)
            if (Value object = toObject(item); !object.isNull()) objects.push_back(std::move(object));
        return Value(std::move(objects));
    }
    return toObject(stored);
}

Value NSManagedObject::valueForKey(std::string_view key) const {
    if (entity_) {
        if (auto index = entity_->indexOfProperty(key)) {
            fireFault();
            return resolved(*index);
        }
        // Tested after the properties, so an entity's own property of this name wins.
        if (key == "objectID") return Value(objectID_);
    }
    auto it = values_.find(key);
    return it == values_.end() ? Value() : it->second;
}

Value NSManagedObject::primitiveValueForKey(std::string_view key) const {
    if (entity_)
        if (auto index = entity_->indexOfProperty(key)) {
            fireFault();
            return slots_[*index];
        }
    auto it = values_.find(key);
    return it == values_.end() ? Value() : it->second;
}

Value NSManagedObject::storedRelationshipValue(const Value& value) {
    // Saved objects are kept by ID, so that two related objects never hold each other.
    auto stored = [](const Value& v) -> Value {
        // A target with a temporary ID stays a strong reference, because save gives it another ID.
        // storeRelationshipsByID converts the reference afterwards.
        if (auto object = v.asObject<NSManagedObject>())
            if (object->objectID_ && !object->objectID_->isTemporaryID()) return Value(object->objectID_);
        return v;
    };
    if (const auto* items = value.asArray()) {
        Value::Array out;
        out.reserve(items->size());
        for (const auto& item : *items) out.push_back(stored(item));
        return Value(std::move(out));
    }
    return stored(value);
}

void NSManagedObject::storeRelationshipsByID() {
    if (!entity_) return;
    for (size_t i = entity_->attributes().size(); i < slots_.size(); ++i) slots_[i] = storedRelationshipValue(slots_[i]);
}

void NSManagedObject::setPrimitiveValue_forKey(const Value& value, std::string_view key) {
    if (entity_)
        if (auto index = entity_->indexOfProperty(key)) {
            // The fault is fired first, since loading the row later would overwrite the value set
            // here.
            fireFault();
            slots_[*index] = *index < entity_->attributes().size() ? value : storedRelationshipValue(value);
            changed_[*index] = true;
            return;
        }
    values_.insert_or_assign(std::string(key), value);
    looseChanged_ = true;
}

// A relationship set goes to the inverse helper, which keeps both sides in step. While that helper
// is updating an inverse, sets take the plain path below, so one side does not set off the other
// again.
void NSManagedObject::setValue_forKey(const Value& value, std::string_view key) {
    // Attributes of entities without relationships (the common bulk case) pay nothing here.
    if (entity_ && !entity_->relationships().empty() && !NSManagedObjectInverses::isUpdatingInverse() &&
        entity_->relationshipNamed(key)) {
        NSManagedObjectInverses::setValueKeepingInverses(*this, value, key);
        return;
    }
    {
        // The caller's key lives through the change: observers are told without copying it (a
        // bulk insert sets thousands of values, most of them on objects nobody observes).
        struct Change {
            const NSManagedObject& object;
            std::string_view key;
            Change(const NSManagedObject& o, std::string_view k) : object(o), key(k) { object.willChangeValueForKey(key); }
            // Runs when the block ends, also if the set throws, and before the context hears of
            // the change.
            ~Change() { object.didChangeValueForKey(key); }
        } change(*this, key);
        setPrimitiveValue_forKey(value, key);
    }
    if (auto context = context_.lock()) context->objectDidChange(*this);
}

Value NSManagedObject::changedValues() const {
    Value out = Value::dictionary({});
    for (size_t i = 0; i < changed_.size(); ++i)
        if (changed_[i]) out.set(entity_->propertyNameAt(i), resolved(i));
    // One mark covers all loose keys, so changing one of them reports every one.
    if (looseChanged_)
        for (const auto& [key, value] : values_) out.set(key, value);
    return out;
}

bool NSManagedObject::isEqual(const Value& other) const {
    auto object = other.asObject();
    if (!object) return false;
    if (object.get() == this) return true;
    // An ID is compared with the object's own. Any other managed object is unequal, even one for
    // the same record in another context.
    if (auto id = std::dynamic_pointer_cast<NSManagedObjectID>(object)) return objectID_ && objectID_->isEqual(other);
    return false;
}

size_t NSManagedObject::hash() const { return std::hash<const void*>{}(this); }

std::string NSManagedObject::description() const {
    std::string out = "<" + entityName_ + (objectID_ ? " " + objectID_->URIRepresentation() : std::string()) + ":";
    // Returning here keeps printing from firing the fault.
    if (fault_) return out + " fault>";
    if (entity_)
        for (size_t i = 0; i < entity_->attributes().size(); ++i) out += " " + entity_->propertyNameAt(i) + "=" + slots_[i].stringValue();
    for (const auto& [key, value] : values_) out += " " + key + "=" + value.stringValue();
    return out + ">";
}
