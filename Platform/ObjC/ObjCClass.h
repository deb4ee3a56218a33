#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

#include "Foundation/Value.h"
#include "ObjC/KeyValueConversion.h"

class NSObject;

namespace objc {

// One named property of a class for key-value coding and observing. The getter is always present;
// a property without a setter is read-only.
struct Property {
    std::string name;
    std::function<Value(const NSObject&)> getter;
    std::function<void(NSObject&, const Value&)> setter;
    // The declared attributes ("T@\"UIFont\",&,N,V_font"; see ObjC/PropertyAttributes.h), or empty.
    std::string attributes;
};

// An instance variable readable by name (the accessibility layer reads a few of its targets' fields
// this way): its type and where it lives in an object.
struct Ivar {
    std::string name;
    const std::type_info* type;
    std::function<void*(const NSObject&)> address;
};

// A method implementation installed at run time: a std::function of a fixed signature, kept type-erased
// so that one table holds them all. Members that allow replacement ask for their own signature, with the
// receiver first: `std::string(const UIView&)`. Copies share the function.
class IMP {
public:
    IMP() = default;
    template <class Sig>
    static IMP make(std::function<Sig> function) {
        IMP imp;
        if (function) {
            imp.function_ = std::make_shared<const std::function<Sig>>(std::move(function));
            imp.signature_ = &typeid(Sig);
        }
        return imp;
    }

    explicit operator bool() const { return function_ != nullptr; }
    bool operator==(const IMP& other) const { return function_ == other.function_; }

    // The function when it has this signature; nullptr when empty or of another signature.
    template <class Sig>
    std::shared_ptr<const std::function<Sig>> function() const {
        if (!function_ || *signature_ != typeid(Sig)) return nullptr;
        return std::static_pointer_cast<const std::function<Sig>>(function_);
    }
    const std::type_info* signature() const { return signature_; }

private:
    std::shared_ptr<const void> function_;
    const std::type_info* signature_ = nullptr;
};

enum class MethodKind { Instance, Class };

}  // namespace objc

// A class of the run-time registry: its name, its superclass, an optional factory for classes made
// by name, its key-value properties and the methods installed on it at run time. Records live as long
// as the process, so pointers to them stay valid.
class ObjCClass {
public:
    using Factory = std::function<std::shared_ptr<NSObject>()>;

    const std::string& name() const { return name_; }
    const ObjCClass* superclass() const { return superclass_.load(std::memory_order_acquire); }
    // True when this is `other` or one of its subclasses.
    bool isSubclassOfClass(const ObjCClass* other) const;

    // A new instance for classes registered with a factory (default-constructible ones); nullptr otherwise.
    std::shared_ptr<NSObject> make() const { return factory_ ? factory_() : nullptr; }
    // The C++ type registered for this class; nullptr for classes registered by name only.
    const std::type_info* type() const { return type_; }

    // The property named `key`, declared on this class or inherited; nullptr when none.
    const objc::Property* propertyNamed(std::string_view key) const;
    // Names of the properties this class declares itself, in registration order.
    std::vector<std::string> propertyNames() const;

    void addProperty(objc::Property property);
    // Declares the attributes of a property (adding a read-only property without a getter's value
    // when the class has none of that name yet).
    void setPropertyAttributes(std::string_view name, std::string attributes);

    // The instance variable named `name`, declared on this class or inherited; nullptr when none.
    const objc::Ivar* ivarNamed(std::string_view name) const;
    void addIvar(objc::Ivar ivar);

    ObjCClass(std::string name, const ObjCClass* superclass, const std::type_info* type, Factory factory);
    ObjCClass(const ObjCClass&) = delete;
    ObjCClass& operator=(const ObjCClass&) = delete;

private:
    friend struct ObjCClassAccess;

    std::string name_;
    std::atomic<const ObjCClass*> superclass_;
    const std::type_info* type_;
    Factory factory_;
    std::vector<std::unique_ptr<objc::Property>> properties_;               // guarded by the registry lock
    std::vector<std::unique_ptr<objc::Ivar>> ivars_;                        // guarded by the registry lock
    std::vector<std::pair<std::string, objc::IMP>> methods_[2];             // guarded by the method lock
};

// The name of a class, or the empty string for nullptr.
std::string NSStringFromClass(const ObjCClass* cls);
// The registered class of that name, or nullptr.
const ObjCClass* NSClassFromString(std::string_view name);

namespace objc {

// Registers a class by name alone (a class that has no C++ type of its own). Answers the existing
// record when the name is taken.
ObjCClass* registerClass(std::string name, const ObjCClass* superclass, ObjCClass::Factory factory = {});

// The registered class of a C++ type: the type's own record, or that of its nearest registered base.
const ObjCClass* classForType(const std::type_info& type);
template <class T>
const ObjCClass* classOf() {
    return classForType(typeid(T));
}

ObjCClass* registerTypedClass(std::string name, const std::type_info& type, const std::type_info* superType,
                              ObjCClass::Factory factory);

template <class T>
class ClassBuilder;

// Registers the C++ class T under `name` with the registered superclass `Super` (nullptr for roots).
template <class T, class Super>
ClassBuilder<T> registerClass(std::string name) {
    static_assert(std::is_base_of_v<NSObject, T>, "registered classes derive from NSObject");
    const std::type_info* superType = nullptr;
    if constexpr (!std::is_void_v<Super>) {
        static_assert(std::is_base_of_v<Super, T> && !std::is_same_v<Super, T>, "Super must be a base of the class");
        superType = &typeid(Super);
    }
    ObjCClass::Factory factory;
    if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>) {
        factory = [] { return std::shared_ptr<NSObject>(std::make_shared<T>()); };
    }
    return ClassBuilder<T>(registerTypedClass(std::move(name), typeid(T), superType, std::move(factory)));
}

namespace detail {
template <class T, class Getter>
std::function<Value(const NSObject&)> makeGetter(Getter getter) {
    return [getter](const NSObject& object) -> Value {
        return toValue(std::invoke(getter, static_cast<const T&>(object)));
    };
}

template <class M>
struct SetterArgument;
template <class C, class A>
struct SetterArgument<void (C::*)(A)> {
    using type = std::decay_t<A>;
};
template <class C, class A>
struct SetterArgument<void (C::*)(A) noexcept> {
    using type = std::decay_t<A>;
};

template <class T, class Setter>
std::function<void(NSObject&, const Value&)> makeSetter(Setter setter) {
    if constexpr (std::is_invocable_v<Setter, T&, const Value&> && !std::is_member_function_pointer_v<Setter>) {
        return [setter](NSObject& object, const Value& value) { std::invoke(setter, static_cast<T&>(object), value); };
    } else {
        using Argument = typename SetterArgument<Setter>::type;
        return [setter](NSObject& object, const Value& value) {
            std::invoke(setter, static_cast<T&>(object), fromValue<Argument>(value));
        };
    }
}
}  // namespace detail

// Chained after a registration to declare the class's key-value properties:
//   OBJC_REGISTER_CLASS(Movie, DataObject)
//       .property("title", &Movie::title, &Movie::setTitle)
//       .property("isFavorite", [](const Movie& m) { return m.isFavorite(); });
// Getters answer anything `objc::toValue` converts; setters take a Value or a type `objc::fromValue` makes.
template <class T>
class ClassBuilder {
public:
    explicit ClassBuilder(ObjCClass* cls) : cls_(cls) {}

    template <class Getter>
    ClassBuilder& property(std::string name, Getter getter) {
        cls_->addProperty({std::move(name), detail::makeGetter<T>(std::move(getter)), {}, {}});
        return *this;
    }
    template <class Getter, class Setter>
    ClassBuilder& property(std::string name, Getter getter, Setter setter) {
        cls_->addProperty(
            {std::move(name), detail::makeGetter<T>(std::move(getter)), detail::makeSetter<T>(std::move(setter)), {}});
        return *this;
    }

    // The declared attributes of a property registered above (ObjC/PropertyAttributes.h).
    ClassBuilder& attributes(std::string_view name, std::string attributes) {
        cls_->setPropertyAttributes(name, std::move(attributes));
        return *this;
    }

    // An instance variable readable by name: .ivar("_timeInterval", &Clock::timeInterval_)
    template <class Field>
    ClassBuilder& ivar(std::string name, Field T::*member) {
        cls_->addIvar({std::move(name), &typeid(Field), [member](const NSObject& object) -> void* {
                           return std::addressof(const_cast<T&>(static_cast<const T&>(object)).*member);
                       }});
        return *this;
    }

    ObjCClass* cls() const { return cls_; }

private:
    ObjCClass* cls_;
};

}  // namespace objc

namespace objc {

const Ivar* ivarInfo(const NSObject* object, std::string_view name);
// The address of the receiver's instance variable named `name`, or nullptr when its class has none.
void* ivarAddress(const NSObject* object, std::string_view name);
// The same, typed: nullptr also when the variable is of another type.
template <class T>
T* ivar(const NSObject* object, std::string_view name) {
    void* address = ivarAddress(object, name);
    const Ivar* found = address ? ivarInfo(object, name) : nullptr;
    return found && *found->type == typeid(T) ? static_cast<T*>(address) : nullptr;
}

}  // namespace objc

#define OBJC_DETAIL_CONCAT2(a, b) a##b
#define OBJC_DETAIL_CONCAT(a, b) OBJC_DETAIL_CONCAT2(a, b)

// One line in a class's .cpp file registers it: OBJC_REGISTER_CLASS(Foo, NSObject);
// (optionally followed by .property(...) declarations).
#define OBJC_REGISTER_CLASS(Cls, Super)                                                                \
    [[maybe_unused]] static const ::objc::ClassBuilder<Cls> OBJC_DETAIL_CONCAT(objcRegistration_, __COUNTER__) = \
        ::objc::registerClass<Cls, Super>(#Cls)

// The registered class of a C++ type, for isKindOfClass and friends: OBJC_CLASS(UIView).
#define OBJC_CLASS(Cls) (::objc::classOf<Cls>())
