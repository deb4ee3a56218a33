#pragma once

// Private to the runtime's own files: access to the tables inside class records and objects.

#include <atomic>
#include <cstdint>

#include "Foundation/NSObject.h"
#include "ObjC/ObjCClass.h"

struct ObjCClassAccess {
    static std::atomic<const ObjCClass*>& superclass(ObjCClass& cls) { return cls.superclass_; }
    static auto& methods(const ObjCClass& cls, objc::MethodKind kind) {
        return const_cast<ObjCClass&>(cls).methods_[kind == objc::MethodKind::Class ? 1 : 0];
    }
};

namespace objc::detail {

// Bits of NSObject::runtimeFlags_: set once an object takes part in a runtime table, so that its
// destructor only visits the tables it has entries in.
enum RuntimeFlag : uint8_t { HasAssociations = 1, IsObserved = 2, IsObserver = 4 };

struct ObjectAccess {
    static std::atomic<uint8_t>& flags(const NSObject& object) { return object.runtimeFlags_; }
    static void set(const NSObject& object, RuntimeFlag flag) {
        object.runtimeFlags_.fetch_or(flag, std::memory_order_relaxed);
    }
    static bool has(const NSObject& object, RuntimeFlag flag) {
        return object.runtimeFlags_.load(std::memory_order_relaxed) & flag;
    }
};

// Called by NSObject's destructor when the matching flag is set.
void releaseAssociations(const NSObject* object);
void releaseObservationsOf(const NSObject* object);
void releaseObservationsBy(const NSObject* observer);

}  // namespace objc::detail
