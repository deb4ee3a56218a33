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
    // Typed classes whose C++ superclass was not registered yet when they were, each with the types
    // its link may resolve to (searchOrder), and for each of those types the classes waiting on it: a
    // registration relinks only the classes it concerns.
    std::unordered_map<ObjCClass*, std::vector<const std::type_info*>> waiting;
    std::unordered_multimap<std::type_index, ObjCClass*> waitingOn;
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

// The type and its public bases, in the order nearestRegistered looks at them, each once: the first
// registered type of the list is the nearest registered class.
void searchOrder(const std::type_info& type, std::vector<const std::type_info*>& order) {
    for (const std::type_info* seen : order)
        if (*seen == type) return;
    order.push_back(&type);
    if (auto single = dynamic_cast<const abi::__si_class_type_info*>(&type)) {
        searchOrder(*single->__base_type, order);
    } else if (auto multiple = dynamic_cast<const abi::__vmi_class_type_info*>(&type)) {
        for (unsigned i = 0; i < multiple->__base_count; ++i)
            if (multiple->__base_info[i].__is_public_p()) searchOrder(*multiple->__base_info[i].__base_type, order);
    }
}

// Links a class to the nearest registered class of its C++ superclass (`order`, from searchOrder);
// answers whether that is the superclass itself, so that the link is final.
bool link(Registry& r, ObjCClass& cls, const std::vector<const std::type_info*>& order) {
    const ObjCClass* super = nullptr;
    for (const std::type_info* type : order)
        if (auto it = r.byType.find(*type); it != r.byType.end()) {
            super = it->second;
            break;
        }
    ObjCClassAccess::superclass(cls).store(super, std::memory_order_release);
    return super && super->type() && *super->type() == *order.front();
}

// Relinks the classes waiting on a type that has just been registered; those now linked to their
// superclass wait no more.
void relinkWaitingOn(Registry& r, const std::type_info& type) {
    auto [first, last] = r.waitingOn.equal_range(type);
    if (first == last) return;
    std::vector<ObjCClass*> concerned;
    for (auto it = first; it != last; ++it) concerned.push_back(it->second);
    for (ObjCClass* cls : concerned) {
        auto waiting = r.waiting.find(cls);
        if (!link(r, *cls, waiting->second)) continue;
        for (const std::type_info* waitedOn : waiting->second) {
            auto [from, to] = r.waitingOn.equal_range(*waitedOn);
            for (auto it = from; it != to; ++it)
                if (it->second == cls) {
                    r.waitingOn.erase(it);
                    break;
                }
        }
        r.waiting.erase(waiting);
    }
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
        std::vector<const std::type_info*> order;
        searchOrder(*superType, order);
        if (!link(r, *raw, order)) {
            for (const std::type_info* waitedOn : order) r.waitingOn.emplace(*waitedOn, raw);
            r.waiting.emplace(raw, std::move(order));
        }
    }
    // Registrations run during static initialization in any order: link the classes whose
    // superclass, or a base of it, has just arrived.
    relinkWaitingOn(r, type);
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
