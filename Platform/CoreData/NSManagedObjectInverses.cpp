/*
 * Carries a change on one side of a relationship over to the other. setValueKeepingInverses
 * compares the related objects before and after the set, unlinks the ones dropped and links the
 * ones gained; objectWillBeDeleted only unlinks. Writes go through setWithoutInverse, which raises
 * a per-thread depth for the length of the set. isUpdatingInverse reports that depth, and this is
 * what keeps the two sides from updating each other without end.
 */
#include "CoreData/NSManagedObjectInverses.h"

#include <algorithm>
#include <vector>

#include "CoreData/NSEntityDescription.h"

namespace NSManagedObjectInverses {

namespace {

// A depth and not a flag: when one set runs inside another, it stays above zero until the
// outermost ends. Being per thread, it leaves sets on other threads alone.
thread_local int inverseUpdateDepth = 0;

// Sets a value through key-value coding (so observers and the context hear of it) without
// bringing the inverse along again.
void setWithoutInverse(NSManagedObject& object, const Value& value, std::string_view key) {
    ++inverseUpdateDepth;
    try {
        object.setValue_forKey(value, key);
    } catch (...) {
        // Without this a throwing set would leave isUpdatingInverse true on this thread, and later
        // sets would skip their inverses.
        --inverseUpdateDepth;
        throw;
    }
    --inverseUpdateDepth;
}

// Treats a to-one value as a list of one and leaves out anything that is not a managed object, so
// an empty value gives an empty list. The pointers own nothing: the caller must keep the Value
// while it uses them.
std::vector<NSManagedObject*> inverseRelatedObjects(const Value& value) {
    std::vector<NSManagedObject*> out;
    auto add = [&out](const Value& item) {
        if (auto object = item.asObject<NSManagedObject>()) out.push_back(object.get());
    };
    if (const auto* items = value.asArray()) {
        for (const auto& item : *items) add(item);
    } else {
        add(value);
    }
    return out;
}

bool holdsInverseObject(const std::vector<NSManagedObject*>& list, const NSManagedObject* object) {
    return std::find(list.begin(), list.end(), object) != list.end();
}

// An empty name gives nullptr, which covers a relationship that names no inverse.
const NSRelationshipDescription* inverseRelationshipOf(const NSManagedObject& object, std::string_view name) {
    return object.entity() && !name.empty() ? object.entity()->relationshipNamed(name) : nullptr;
}

// Takes `target` out of `object`'s relationship `name`.
void unlinkInverse(NSManagedObject& object, std::string_view name, const NSManagedObject& target) {
    const NSRelationshipDescription* relationship = inverseRelationshipOf(object, name);
    if (!relationship || object.isDeleted()) return;
    const Value current = object.valueForKey(name);
    if (relationship->toMany) {
        const auto* items = current.asArray();
        if (!items) return;
        Value::Array kept;
        for (const auto& item : *items)
            if (item.asObject<NSManagedObject>().get() != &target) kept.push_back(item);
        // Writes only when something was taken out, so observers hear of no empty change: removing
        // B from {A, B} keeps 1 of 2 items and sets {A}, while removing B from {A} sets nothing.
        if (kept.size() != items->size()) setWithoutInverse(object, Value(std::move(kept)), name);
    } else if (current.asObject<NSManagedObject>().get() == &target) {
        // Reached only while the to-one side still points at the target; one that has moved on
        // keeps its new value.
        setWithoutInverse(object, Value(), name);
    }
}

// Puts `target` into `object`'s relationship `name`; a to-one side that held another object first
// takes `object` away from that object's side.
void linkInverse(NSManagedObject& object, std::string_view name, NSManagedObject& target) {
    const NSRelationshipDescription* relationship = inverseRelationshipOf(object, name);
    if (!relationship || object.isDeleted()) return;
    const Value current = object.valueForKey(name);
    if (relationship->toMany) {
        Value::Array items = current.asArray() ? *current.asArray() : Value::Array{};
        // A target already in the list is not added again.
        for (const auto& item : items)
            if (item.asObject<NSManagedObject>().get() == &target) return;
        items.emplace_back(std::static_pointer_cast<NSManagedObject>(target.shared_from_this()));
        setWithoutInverse(object, Value(std::move(items)), name);
        return;
    }
    auto previous = current.asObject<NSManagedObject>();
    if (previous.get() == &target) return;
    // Example: book b belongs to author A1 and is put into A2's books. Here object is b, target is
    // A2 and previous is A1, so b first leaves A1's books and then gets A2 as its author. Without
    // this step both authors would list b.
    if (previous) unlinkInverse(*previous, relationship->inverseName, object);
    setWithoutInverse(object, Value(std::static_pointer_cast<NSManagedObject>(target.shared_from_this())), name);
}

}  // namespace

bool isUpdatingInverse() { return inverseUpdateDepth > 0; }

void setValueKeepingInverses(NSManagedObject& object, const Value& value, std::string_view key) {
    const NSRelationshipDescription* relationship = inverseRelationshipOf(object, key);
    if (!relationship || relationship->inverseName.empty()) {
        setWithoutInverse(object, value, key);
        return;
    }
    // Must be read before the set, and stays in a local because the raw pointers in the before
    // list rely on it.
    const Value beforeValue = object.valueForKey(key);
    const auto before = inverseRelatedObjects(beforeValue);
    setWithoutInverse(object, value, key);
    // Reads the value back instead of using the argument, so the inverses follow what the object
    // now holds.
    const Value afterValue = object.valueForKey(key);
    const auto after = inverseRelatedObjects(afterValue);
    // Going from {A, B} to {B, C} unlinks A, links C and leaves B untouched.
    for (NSManagedObject* related : before)
        if (!holdsInverseObject(after, related)) unlinkInverse(*related, relationship->inverseName, object);
    for (NSManagedObject* related : after)
        if (!holdsInverseObject(before, related)) linkInverse(*related, relationship->inverseName, object);
}

// Writes to the related objects and does not clear the deleted object's own values.
void objectWillBeDeleted(NSManagedObject& object) {
    if (!object.entity()) return;
    for (const auto& relationship : object.entity()->relationships()) {
        if (relationship.inverseName.empty()) continue;
        const Value value = object.valueForKey(relationship.name);
        for (NSManagedObject* related : inverseRelatedObjects(value)) unlinkInverse(*related, relationship.inverseName, object);
    }
}

}  // namespace NSManagedObjectInverses
