/*
 * Supplies the identity-based defaults for equality, hash and description, and answers class
 * questions by starting from objcClass() and following the registered superclasses. On
 * destruction, runtimeFlags_ tells which runtime tables still need clearing.
 */
#include "Foundation/NSObject.h"

#include <cstdint>
#include <cstdio>
#include <typeinfo>

#include "ObjC/ObjCClass.h"
#include "ObjC/ObjCClassAccess.h"

OBJC_REGISTER_CLASS(NSObject, void);

NSObject::~NSObject() {
    using namespace objc::detail;
    uint8_t flags = runtimeFlags_.load(std::memory_order_acquire);
    // An object with no flag set has no table entries to release and skips all three calls.
    if (flags == 0) [[likely]]
        return;
    if (flags & IsObserved) releaseObservationsOf(this);
    if (flags & IsObserver) releaseObservationsBy(this);
    if (flags & HasAssociations) releaseAssociations(this);
}

bool NSObject::isEqual(const Value& other) const { return other.asObject().get() == this; }

size_t NSObject::hash() const { return reinterpret_cast<uintptr_t>(this); }

std::string NSObject::description() const {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%p", static_cast<const void*>(this));
    return "<" + className() + ": " + buffer + ">";
}

// typeid of *this gives the dynamic type, so a method inherited from here still finds the
// subclass.
const ObjCClass* NSObject::objcClass() const { return objc::classForType(typeid(*this)); }

const std::string& NSObject::className() const { return objcClass()->name(); }

const ObjCClass* NSObject::superclass() const { return objcClass()->superclass(); }

bool NSObject::isKindOfClass(const ObjCClass* cls) const { return objcClass()->isSubclassOfClass(cls); }

bool NSObject::isKindOfClass(std::string_view name) const {
    // Starts at the object's own class, so its own name matches too; a name not on the chain gives
    // false.
    for (const ObjCClass* c = objcClass(); c; c = c->superclass())
        if (c->name() == name) return true;
    return false;
}

bool NSObject::isMemberOfClass(const ObjCClass* cls) const { return objcClass() == cls; }

bool NSObject::isMemberOfClass(std::string_view name) const { return objcClass()->name() == name; }
