/*
 * Keeps values attached to objects in one process-wide table, keyed by the object's address and
 * then by the key pointer. Setting a value flags the object, and reading tests that flag first, so
 * objects without associations skip the lock. Since entries are found by address alone, they must
 * be removed before the object's memory is reused.
 */
#include "ObjC/AssociatedObjects.h"

#include <mutex>
#include <unordered_map>
#include <vector>

#include "Foundation/NSObject.h"
#include "ObjC/ObjCClassAccess.h"

namespace {

// isWeak tells which of the other two members holds the association.
struct Association {
    Value value;                  // retained values
    std::weak_ptr<NSObject> weak;  // assigned objects
    bool isWeak = false;
};

using Associations = std::unordered_map<const void*, Association>;

struct AssociationTable {
    std::mutex lock;
    std::unordered_map<const NSObject*, Associations> byObject;
};

AssociationTable& associationTable() {
    // Never destroyed, so objects that die during program exit can still reach it.
    static AssociationTable* instance = new AssociationTable;
    return *instance;
}

}  // namespace

void objc_setAssociatedObject(const NSObject* object, const void* key, Value value, objc_AssociationPolicy policy) {
    if (!object) return;
    Association entry;
    // Only objects can be held weakly; under the assign policy a number or string is stored as a
    // plain value.
    if (policy == OBJC_ASSOCIATION_ASSIGN && value.isObject()) {
        entry.weak = value.asObject();
        entry.isWeak = true;
    } else {
        entry.value = std::move(value);
    }
    const bool removing = !entry.isWeak && entry.value.isNull();
    Association released;  // destroyed after the lock is let go: releasing may run arbitrary code
    AssociationTable& t = associationTable();
    // Declared after released and so destroyed before it. In the other order, a destructor that
    // touches associations would lock this mutex again on the same thread.
    std::lock_guard lock(t.lock);
    if (removing) {
        auto it = t.byObject.find(object);
        if (it == t.byObject.end()) return;
        if (auto slot = it->second.find(key); slot != it->second.end()) {
            released = std::move(slot->second);
            it->second.erase(slot);
        }
        if (it->second.empty()) t.byObject.erase(it);
        return;
    }
    Association& slot = t.byObject[object][key];
    released = std::move(slot);
    slot = std::move(entry);
    // The flag stays set after a later removal; a read then simply finds no entry.
    objc::detail::ObjectAccess::set(*object, objc::detail::HasAssociations);
}

Value objc_getAssociatedObject(const NSObject* object, const void* key) {
    if (!object || !objc::detail::ObjectAccess::has(*object, objc::detail::HasAssociations)) return Value();
    AssociationTable& t = associationTable();
    std::lock_guard lock(t.lock);
    auto it = t.byObject.find(object);
    if (it == t.byObject.end()) return Value();
    auto slot = it->second.find(key);
    if (slot == it->second.end()) return Value();
    return slot->second.isWeak ? Value(slot->second.weak.lock()) : slot->second.value;
}

void objc_removeAssociatedObjects(const NSObject* object) {
    if (!object) return;
    Associations released;
    {
        AssociationTable& t = associationTable();
        std::lock_guard lock(t.lock);
        auto it = t.byObject.find(object);
        if (it == t.byObject.end()) return;
        // The whole map is moved out so that its values are destroyed after the inner block has
        // unlocked.
        released = std::move(it->second);
        t.byObject.erase(it);
    }
}

namespace objc::detail {
void releaseAssociations(const NSObject* object) { objc_removeAssociatedObjects(object); }
}  // namespace objc::detail
