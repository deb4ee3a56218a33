#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ObjC/ObjCClass.h"

class NSObject;

// Methods installed on classes at run time, keyed by selector name.
//
// Ordinary calls are C++ virtual calls. The few members that may be replaced at run time (the
// accessibility members, some drawing and layout hooks) first ask the receiver's class chain for an
// installed method and run it when there is one; otherwise they run their compiled body:
//
//   std::string UIView::accessibilityLabel() const {
//       if (auto imp = objc::lookup<&UIView::accessibilityLabel>(this, "accessibilityLabel")) return (*imp)(*this);
//       ...compiled body...
//   }
//
// Installed methods are found first along the chain, from the receiver's class up. The previous
// implementation of a replaced method stays callable: installMethod answers it, and callPrevious runs
// it, or the compiled body when the previous implementation was the compiled one.
namespace objc {

namespace detail {
extern std::atomic<size_t> installedMethodCount;
IMP resolveForObject(const NSObject* self, std::string_view selector);
IMP resolveForClass(const ObjCClass* cls, std::string_view selector, MethodKind kind, const void* receiver);
[[noreturn]] void signatureMismatch(std::string_view selector, const IMP& imp, const std::type_info& wanted);

template <class M>
struct MemberSignature;
#define OBJC_DETAIL_MEMBER_SIGNATURE(CV, NOEXCEPT)                     \
    template <class R, class C, class... A>                            \
    struct MemberSignature<R (C::*)(A...) CV NOEXCEPT> {               \
        using type = R(CV C&, A...);                                   \
    };
OBJC_DETAIL_MEMBER_SIGNATURE(, )
OBJC_DETAIL_MEMBER_SIGNATURE(const, )
OBJC_DETAIL_MEMBER_SIGNATURE(, noexcept)
OBJC_DETAIL_MEMBER_SIGNATURE(const, noexcept)
#undef OBJC_DETAIL_MEMBER_SIGNATURE
template <class R, class... A>
struct MemberSignature<R (*)(A...)> {
    using type = R(const ObjCClass&, A...);
};
template <class R, class... A>
struct MemberSignature<R (*)(A...) noexcept> {
    using type = R(const ObjCClass&, A...);
};

template <class Sig>
std::shared_ptr<const std::function<Sig>> typed(const IMP& imp, std::string_view selector) {
    if (!imp) return nullptr;
    auto function = imp.function<Sig>();
    if (!function) signatureMismatch(selector, imp, typeid(Sig));
    return function;
}
}  // namespace detail

// The signature of installed methods for a member: `R (C::*)(A...) const` gives `R(const C&, A...)`;
// a static member `R (*)(A...)` (a class method) gives `R(const ObjCClass&, A...)`.
template <auto Member>
using SignatureOf = typename detail::MemberSignature<decltype(Member)>::type;

// The installed instance method for `selector` on the receiver's class chain, or nullptr (run the
// compiled body). One atomic load when nothing is installed anywhere. An installed method of another
// signature is a programming error and raises NSInvalidArgumentException.
template <class Sig>
std::shared_ptr<const std::function<Sig>> lookup(const NSObject* self, std::string_view selector) {
    if (detail::installedMethodCount.load(std::memory_order_acquire) == 0) [[likely]]
        return nullptr;
    return detail::typed<Sig>(detail::resolveForObject(self, selector), selector);
}
template <auto Member, class Self>
std::shared_ptr<const std::function<SignatureOf<Member>>> lookup(const Self* self, std::string_view selector) {
    return lookup<SignatureOf<Member>>(static_cast<const NSObject*>(self), selector);
}

// The installed class method for `selector` on `cls` and its superclasses, or nullptr.
template <class Sig>
std::shared_ptr<const std::function<Sig>> lookupClassMethod(const ObjCClass* cls, std::string_view selector) {
    if (detail::installedMethodCount.load(std::memory_order_acquire) == 0) [[likely]]
        return nullptr;
    return detail::typed<Sig>(detail::resolveForClass(cls, selector, MethodKind::Class, cls), selector);
}

// Installs `imp` under `selector` on `cls`: replaces the class's own method, or adds an override of an
// inherited one (superclasses keep theirs). Answers the implementation `cls` resolved before: the
// previous installed method, own or inherited, or an empty IMP when the compiled body was in force.
IMP installMethod(const ObjCClass* cls, std::string_view selector, IMP imp, MethodKind kind = MethodKind::Instance);
template <class Sig>
IMP installMethod(const ObjCClass* cls, std::string_view selector, std::function<Sig> function,
                  MethodKind kind = MethodKind::Instance) {
    return installMethod(cls, selector, IMP::make<Sig>(std::move(function)), kind);
}

// Adds `imp` only when `cls` has no method of its own for `selector`; false otherwise.
bool addMethod(const ObjCClass* cls, std::string_view selector, IMP imp, MethodKind kind = MethodKind::Instance);
// The method `cls` resolves for `selector`, own or inherited; empty when only compiled code answers.
IMP getMethod(const ObjCClass* cls, std::string_view selector, MethodKind kind = MethodKind::Instance);
// The methods `cls` itself has, in the order they were installed.
std::vector<std::pair<std::string, IMP>> methodList(const ObjCClass* cls, MethodKind kind = MethodKind::Instance);

// While alive on this thread, lookups of `selector` for `receiver` answer nothing, so the member runs
// its compiled body (also through a compiled super call). The selector's text must outlive the scope.
class CompiledScope {
public:
    CompiledScope(const void* receiver, std::string_view selector);
    ~CompiledScope();
    CompiledScope(const CompiledScope&) = delete;
    CompiledScope& operator=(const CompiledScope&) = delete;
};

// Runs `previous` (an implementation answered by installMethod or getMethod) with the receiver, or the
// compiled `Member` when `previous` is empty:
//   objc::callPrevious<&UIView::accessibilityLabel>(previous, "accessibilityLabel", view)
template <auto Member, class Self, class... Args>
decltype(auto) callPrevious(const IMP& previous, std::string_view selector, Self& self, Args&&... args) {
    using Sig = SignatureOf<Member>;
    if (auto function = detail::typed<Sig>(previous, selector)) return (*function)(self, std::forward<Args>(args)...);
    CompiledScope scope(static_cast<const NSObject*>(std::addressof(self)), selector);
    return std::invoke(Member, self, std::forward<Args>(args)...);
}

// A super call from a method installed at run time: the implementation `startClass` resolves (for a
// category, its holder of previous implementations), else the compiled member.
template <auto Member, class Self, class... Args>
decltype(auto) callSuper(const ObjCClass* startClass, std::string_view selector, Self& self, Args&&... args) {
    return callPrevious<Member>(getMethod(startClass, selector), selector, self, std::forward<Args>(args)...);
}

// The same for class methods: `Member` is the static member, `cls` the class it is sent to.
template <auto Member, class... Args>
decltype(auto) callPreviousClassMethod(const IMP& previous, std::string_view selector, const ObjCClass* cls,
                                       Args&&... args) {
    using Sig = SignatureOf<Member>;
    if (auto function = detail::typed<Sig>(previous, selector)) return (*function)(*cls, std::forward<Args>(args)...);
    CompiledScope scope(cls, selector);
    return std::invoke(Member, std::forward<Args>(args)...);
}

// Hooks at the two ends of an object's life, for behaviour added at run time (the accessibility
// layer's categories add to construction and teardown this way). A class that allows them calls
// runLifecycleHook(*this, "init") once an object is fully made and runLifecycleHook(*this,
// "dealloc") first in its destructor; each runs the method installed under that selector on the
// object's class chain, if any, with the signature void(NSObject&). An installed hook chains to the
// one it replaced with callSuperHook from its category's holder.
using LifecycleHook = void(NSObject&);
void runLifecycleHook(NSObject& self, std::string_view selector);
void callSuperHook(const ObjCClass* startClass, std::string_view selector, NSObject& self);

}  // namespace objc
