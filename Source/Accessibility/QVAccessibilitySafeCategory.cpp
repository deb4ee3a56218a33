#include "Accessibility/QVAccessibilitySafeCategory.h"

#include <map>
#include <mutex>
#include <set>

namespace {

constexpr std::string_view kSafeCategoryInitializer = "_initializeSafeCategory";
using SafeCategoryInitializer = void(const ObjCClass&);

// The selectors each holder took over while only compiled code answered them: the holder keeps
// nothing for them (a super call runs the compiled member), but they count as kept, so a later
// install of the same category does not keep another category's method in their place.
struct SafeCategoryCompiledSelectors {
    std::mutex lock;
    std::map<std::pair<const ObjCClass*, objc::MethodKind>, std::set<std::string, std::less<>>> byHolder;
};

SafeCategoryCompiledSelectors& safeCategoryCompiledSelectors() {
    static auto* selectors = new SafeCategoryCompiledSelectors;
    return *selectors;
}

}  // namespace

const ObjCClass* QVAccessibilitySafeCategory::baseClass() {
    static const ObjCClass* const base =
        objc::registerClass<QVAccessibilitySafeCategory, NSObject>("QVAccessibilitySafeCategory").cls();
    return base;
}

void QVAccessibilitySafeCategory::installCategoryOnClassNamed(const ObjCClass* category, std::string_view target) {
    const ObjCClass* cls = NSClassFromString(target);
    if (!category || !cls) return;
    for (const auto& [selector, imp] : objc::methodList(category, objc::MethodKind::Instance))
        _addCategoryMethod_toClass_isClass(category, selector, imp, cls, false);
    for (const auto& [selector, imp] : objc::methodList(category, objc::MethodKind::Class))
        if (selector != "load") _addCategoryMethod_toClass_isClass(category, selector, imp, cls, true);
}

void QVAccessibilitySafeCategory::_addCategoryMethod_toClass_isClass(const ObjCClass* category,
                                                                     std::string_view selector,
                                                                     const objc::IMP& method, const ObjCClass* cls,
                                                                     bool isClass) {
    const objc::MethodKind kind = isClass ? objc::MethodKind::Class : objc::MethodKind::Instance;
    const objc::IMP previous = objc::installMethod(cls, selector, method, kind);
    const ObjCClass* holder = category->superclass();
    if (!holder || holder->superclass() != baseClass()) return;
    auto& compiled = safeCategoryCompiledSelectors();
    std::lock_guard guard(compiled.lock);
    auto& taken = compiled.byHolder[{holder, kind}];
    if (taken.count(selector)) return;
    // Only compiled code answered before: the holder keeps nothing, and a super call runs it.
    if (!previous) {
        taken.emplace(selector);
        return;
    }
    // A second install finds the category's own method; keeping it would make its super call call
    // itself.
    if (previous == method) return;
    objc::addMethod(holder, selector, previous, kind);
}

void QVAccessibilityInstallSafeCategory(std::string_view name) {
    const ObjCClass* cls = NSClassFromString(name);
    if (!cls) return;
    if (auto initialize = objc::lookupClassMethod<SafeCategoryInitializer>(cls, kSafeCategoryInitializer))
        (*initialize)(*cls);
}

void QVAccessibilityInstallSafeCategories(const QVSafeCategoryEntry* entries, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (entries[i].anchor) entries[i].anchor();
        QVAccessibilityInstallSafeCategory(entries[i].name);
    }
}

QVSafeCategoryBuilder::QVSafeCategoryBuilder(const std::string& name, std::string target)
    : holder_(objc::registerClass(name + "_super", QVAccessibilitySafeCategory::baseClass())),
      category_(objc::registerClass(name, holder_)),
      target_(std::move(target)) {
    classMethodWithSignature<SafeCategoryInitializer>(kSafeCategoryInitializer,
                                                      [target = target_](const ObjCClass& self) {
                                                          QVAccessibilitySafeCategory::installCategoryOnClassNamed(
                                                              &self, target);
                                                      });
}

[[maybe_unused]] static const ObjCClass* const qvaxSafeCategoryBase = QVAccessibilitySafeCategory::baseClass();
