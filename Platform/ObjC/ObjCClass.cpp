#include "ObjC/ObjCClass.h"

#include <cxxabi.h>

#include <cstdio>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "Foundation/NSObject.h"
#include "Foundation/StringHash.h"
#include "ObjC/ClassAvailability.h"
#include "ObjC/ObjCClassAccess.h"


namespace {

// The process's classes. Never destroyed: objects may be released during static destruction.
struct Registry {
    std::shared_mutex lock;
    std::vector<std::unique_ptr<ObjCClass>> classes;
    std::unordered_map<std::string, ObjCClass*, StringHash, std::equal_to<>> byName;
    std::unordered_map<std::type_index, ObjCClass*> byType;
    // Resolutions of C++ types to their nearest registered class; cleared at each registration.
    std::unordered_map<std::type_index, const ObjCClass*> resolved;
    // Typed classes whose C++ superclass was not registered yet when they were.
    std::vector<ObjCClass*> unlinked;
    // Classes that exist only from some system version on.
    std::unordered_map<std::string, std::function<bool()>, StringHash, std::equal_to<>> availability;
};

Registry& registry() {
    static Registry* instance = new Registry;
    return *instance;
}

// Bumped by every registration, so that per-thread caches of type resolutions notice new classes.
std::atomic<uint64_t> registryGeneration{1};

// A small per-thread cache in front of the registry: className() and kind tests on view trees ask
// for the same few types again and again.
struct CachedResolution {
    const std::type_info* type = nullptr;
    const ObjCClass* cls = nullptr;
    uint64_t generation = 0;
};
thread_local CachedResolution resolutionCache[16];

// The nearest registered class for a C++ type, following the type's base classes through the
// Itanium ABI's type information. Caller holds the registry lock.
const ObjCClass* nearestRegistered(Registry& r, const std::type_info& type) {
    if (auto it = r.byType.find(type); it != r.byType.end()) return it->second;
    if (auto single = dynamic_cast<const abi::__si_class_type_info*>(&type))
        return nearestRegistered(r, *single->__base_type);
    if (auto multiple = dynamic_cast<const abi::__vmi_class_type_info*>(&type)) {
        for (unsigned i = 0; i < multiple->__base_count; ++i) {
            const auto& base = multiple->__base_info[i];
            if (!base.__is_public_p()) continue;
            if (const ObjCClass* found = nearestRegistered(r, *base.__base_type)) return found;
        }
    }
    return nullptr;
}

void linkPending(Registry& r) {
    std::erase_if(r.unlinked, [&](ObjCClass* cls) {
        const std::type_info* superType = ObjCClassAccess::superType(*cls);
        const ObjCClass* super = nearestRegistered(r, *superType);
        ObjCClassAccess::superclass(*cls).store(super, std::memory_order_release);
        return super && super->type() && *super->type() == *superType;
    });
}

}  // namespace

ObjCClass::ObjCClass(std::string name, const ObjCClass* superclass, const std::type_info* type, Factory factory)
    : name_(std::move(name)), superclass_(superclass), type_(type), factory_(std::move(factory)) {}

bool ObjCClass::isSubclassOfClass(const ObjCClass* other) const {
    if (!other) return false;
    for (const ObjCClass* c = this; c; c = c->superclass())
        if (c == other) return true;
    return false;
}

const objc::Property* ObjCClass::propertyNamed(std::string_view key) const {
    std::shared_lock lock(registry().lock);
    for (const ObjCClass* c = this; c; c = c->superclass())
        for (const auto& property : c->properties_)
            if (property->name == key) return property.get();
    return nullptr;
}

std::vector<std::string> ObjCClass::propertyNames() const {
    std::shared_lock lock(registry().lock);
    std::vector<std::string> names;
    for (const auto& property : properties_) names.push_back(property->name);
    return names;
}

void ObjCClass::addProperty(objc::Property property) {
    std::unique_lock lock(registry().lock);
    for (auto& existing : properties_)
        if (existing->name == property.name) {
            *existing = std::move(property);
            return;
        }
    properties_.push_back(std::make_unique<objc::Property>(std::move(property)));
}

void ObjCClass::setPropertyAttributes(std::string_view name, std::string attributes) {
    std::unique_lock lock(registry().lock);
    for (auto& existing : properties_)
        if (existing->name == name) {
            existing->attributes = std::move(attributes);
            return;
        }
    properties_.push_back(std::make_unique<objc::Property>(
        objc::Property{std::string(name), [](const NSObject&) { return Value(); }, {}, std::move(attributes)}));
}

const objc::Ivar* ObjCClass::ivarNamed(std::string_view name) const {
    std::shared_lock lock(registry().lock);
    for (const ObjCClass* c = this; c; c = c->superclass())
        for (const auto& ivar : c->ivars_)
            if (ivar->name == name) return ivar.get();
    return nullptr;
}

void ObjCClass::addIvar(objc::Ivar ivar) {
    std::unique_lock lock(registry().lock);
    for (auto& existing : ivars_)
        if (existing->name == ivar.name) {
            *existing = std::move(ivar);
            return;
        }
    ivars_.push_back(std::make_unique<objc::Ivar>(std::move(ivar)));
}

std::string NSStringFromClass(const ObjCClass* cls) { return cls ? cls->name() : std::string(); }

const ObjCClass* NSClassFromString(std::string_view name) {
    Registry& r = registry();
    const ObjCClass* found = nullptr;
    std::function<bool()> available;
    {
        std::shared_lock lock(r.lock);
        auto it = r.byName.find(name);
        if (it == r.byName.end()) return nullptr;
        found = it->second;
        if (auto a = r.availability.find(name); a != r.availability.end()) available = a->second;
    }
    // Asked outside the registry's lock: the answer may read settings that take locks of their own.
    return !available || available() ? found : nullptr;
}

namespace objc {

void setClassAvailability(std::string name, std::function<bool()> available) {
    Registry& r = registry();
    std::unique_lock lock(r.lock);
    if (available) {
        r.availability.insert_or_assign(std::move(name), std::move(available));
    } else {
        r.availability.erase(name);
    }
}

ObjCClass* registerClass(std::string name, const ObjCClass* superclass, ObjCClass::Factory factory) {
    Registry& r = registry();
    std::unique_lock lock(r.lock);
    if (auto it = r.byName.find(name); it != r.byName.end()) return it->second;
    auto cls = std::make_unique<ObjCClass>(name, superclass, nullptr, std::move(factory));
    ObjCClass* raw = cls.get();
    r.classes.push_back(std::move(cls));
    r.byName.emplace(std::move(name), raw);
    return raw;
}

ObjCClass* registerTypedClass(std::string name, const std::type_info& type, const std::type_info* superType,
                              ObjCClass::Factory factory) {
    Registry& r = registry();
    std::unique_lock lock(r.lock);
    if (auto it = r.byType.find(type); it != r.byType.end()) return it->second;
    if (auto it = r.byName.find(name); it != r.byName.end()) {
        // Two C++ classes under one name would make NSClassFromString ambiguous: keep the first.
        std::fprintf(stderr, "objc: class name %s registered twice; keeping the first\n", name.c_str());
        return it->second;
    }
    auto cls = std::make_unique<ObjCClass>(name, nullptr, &type, std::move(factory));
    ObjCClass* raw = cls.get();
    r.classes.push_back(std::move(cls));
    r.byName.emplace(std::move(name), raw);
    r.byType.emplace(type, raw);
    r.resolved.clear();
    registryGeneration.fetch_add(1, std::memory_order_acq_rel);
    if (superType) {
        ObjCClassAccess::superType(*raw) = superType;
        r.unlinked.push_back(raw);
    }
    // Registrations run during static initialization in any order: link every class whose
    // superclass may have just arrived.
    linkPending(r);
    return raw;
}

const ObjCClass* classForType(const std::type_info& type) {
    const uint64_t generation = registryGeneration.load(std::memory_order_acquire);
    CachedResolution& cached = resolutionCache[(reinterpret_cast<uintptr_t>(&type) >> 4) % std::size(resolutionCache)];
    if (cached.type == &type && cached.generation == generation) return cached.cls;

    Registry& r = registry();
    const ObjCClass* cls = nullptr;
    bool found = false;
    {
        std::shared_lock lock(r.lock);
        if (auto it = r.resolved.find(type); it != r.resolved.end()) {
            cls = it->second;
            found = true;
        }
    }
    if (!found) {
        std::unique_lock lock(r.lock);
        cls = nearestRegistered(r, type);
        r.resolved.emplace(type, cls);
    }
    cached = {&type, cls, generation};
    return cls;
}

const Ivar* ivarInfo(const NSObject* object, std::string_view name) {
    return object ? object->objcClass()->ivarNamed(name) : nullptr;
}

void* ivarAddress(const NSObject* object, std::string_view name) {
    const Ivar* ivar = ivarInfo(object, name);
    return ivar ? ivar->address(*object) : nullptr;
}

}  // namespace objc
