/*
 * Looks up run-time methods by walking a class's superclass chain, with one process-wide
 * reader/writer lock over the method tables. Resolvers hand out a copy of the IMP and release the
 * lock before the caller runs it, so an installed method may itself look up or install others. A
 * global count of table entries lets the header's lookups return early, and a per-thread stack of
 * bypasses makes resolution answer empty while a compiled body runs.
 */
#include "ObjC/Methods.h"

#include <mutex>
#include <shared_mutex>

#include "Foundation/NSException.h"
#include "Foundation/NSObject.h"
#include "ObjC/ObjCClassAccess.h"
#include "System/PerThread.h"


namespace objc {

namespace {

std::shared_mutex& methodLock() {
    // Allocated once and never freed, so hooks run by objects destroyed during static destruction
    // can still lock it.
    static auto* lock = new std::shared_mutex;
    return *lock;
}

// The selector is the caller's: a scope lives only as long as the call that made it, so a view
// of it does (and a compiled super call allocates nothing).
struct Bypass {
    const void* receiver;
    std::string_view selector;
};
MB_PER_THREAD(thread_local std::vector<Bypass> bypasses;)

bool bypassed(const void* receiver, std::string_view selector) {
    for (const Bypass& b : bypasses)
        if (b.receiver == receiver && b.selector == selector) return true;
    return false;
}

// Caller holds the method lock.
const IMP* ownMethod(const ObjCClass* cls, std::string_view selector, MethodKind kind) {
    // The pointer returned leads into the class's table: it is valid only under the lock, since a
    // later insertion may move the entries.
    for (const auto& [name, imp] : ObjCClassAccess::methods(*cls, kind))
        if (name == selector) return &imp;
    return nullptr;
}

IMP resolveLocked(const ObjCClass* cls, std::string_view selector, MethodKind kind) {
    for (const ObjCClass* c = cls; c; c = c->superclass())
        if (const IMP* imp = ownMethod(c, selector, kind)) return *imp;
    return {};
}

}  // namespace

namespace detail {

std::atomic<size_t> installedMethodCount{0};

IMP resolveForClass(const ObjCClass* cls, std::string_view selector, MethodKind kind, const void* receiver) {
    if (!cls) return {};
    // A bypass hides the whole chain, inherited methods included. The stack belongs to this
    // thread, so it is read without the lock.
    if (!bypasses.empty() && bypassed(receiver, selector)) return {};
    std::shared_lock lock(methodLock());
    return resolveLocked(cls, selector, kind);
}

IMP resolveForObject(const NSObject* self, std::string_view selector) {
    if (!self) return {};
    return resolveForClass(self->objcClass(), selector, MethodKind::Instance, self);
}

void signatureMismatch(std::string_view selector, const IMP& imp, const std::type_info& wanted) {
    NSException::raise(NSInvalidArgumentException, "method " + std::string(selector) + " was installed as " +
                                                       imp.signature()->name() + " but is called as " + wanted.name());
}

}  // namespace detail

IMP installMethod(const ObjCClass* cls, std::string_view selector, IMP imp, MethodKind kind) {
    if (!cls) return {};
    std::unique_lock lock(methodLock());
    // Resolved before the table changes, because the assignment below overwrites the old entry.
    IMP previous = resolveLocked(cls, selector, kind);
    auto& table = ObjCClassAccess::methods(*cls, kind);
    for (auto& [name, existing] : table)
        if (name == selector) {
            // Tested before the move empties `imp`. Replacing an entry leaves the count alone;
            // removing the only one takes it from 1 to 0.
            if (!imp) detail::installedMethodCount.fetch_sub(1, std::memory_order_acq_rel);
            existing = std::move(imp);
            // No empty IMP stays in a table. Erasing invalidates the loop's iterators, hence the
            // immediate return.
            if (!existing) std::erase_if(table, [&](const auto& entry) { return entry.first == selector; });
            return previous;
        }
    if (imp) {
        table.emplace_back(std::string(selector), std::move(imp));
        detail::installedMethodCount.fetch_add(1, std::memory_order_acq_rel);
    }
    return previous;
}

bool addMethod(const ObjCClass* cls, std::string_view selector, IMP imp, MethodKind kind) {
    if (!cls || !imp) return false;
    std::unique_lock lock(methodLock());
    // Only the class's own table counts: an inherited method does not prevent the addition.
    if (ownMethod(cls, selector, kind)) return false;
    ObjCClassAccess::methods(*cls, kind).emplace_back(std::string(selector), std::move(imp));
    detail::installedMethodCount.fetch_add(1, std::memory_order_acq_rel);
    return true;
}

IMP getMethod(const ObjCClass* cls, std::string_view selector, MethodKind kind) {
    std::shared_lock lock(methodLock());
    // Ignores bypasses, unlike resolveForClass; a null `cls` gives an empty IMP.
    return resolveLocked(cls, selector, kind);
}

std::vector<std::pair<std::string, IMP>> methodList(const ObjCClass* cls, MethodKind kind) {
    if (!cls) return {};
    std::shared_lock lock(methodLock());
    return ObjCClassAccess::methods(*cls, kind);
}

CompiledScope::CompiledScope(const void* receiver, std::string_view selector) {
    bypasses.push_back({receiver, selector});
}

// Removes the newest entry, so scopes must end in reverse order on the thread that made them.
CompiledScope::~CompiledScope() { bypasses.pop_back(); }

void runLifecycleHook(NSObject& self, std::string_view selector) {
    if (auto hook = lookup<LifecycleHook>(&self, selector)) (*hook)(self);
}

void callSuperHook(const ObjCClass* startClass, std::string_view selector, NSObject& self) {
    // With no hook up the chain nothing runs: there is no compiled body to fall back on.
    if (auto hook = detail::typed<LifecycleHook>(getMethod(startClass, selector), selector)) (*hook)(self);
}

}  // namespace objc
