#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "Foundation/NSObject.h"
#include "ObjC/Methods.h"
#include "ObjC/ObjCClass.h"

// Safe categories: accessibility behaviour added to a class (the target) at run time, on request,
// without subclassing it. A category is a registered class named after its target with the suffix
// "Accessibility", derived from a holder named with the further suffix "_super", itself derived
// from QVAccessibilitySafeCategory. Installing copies the category's own methods onto the target;
// the target's previous implementations move into the holder, where the category's super calls
// (callSuper from the holder) find them. An absent category or target installs nothing, silently,
// so one list of categories serves every configuration (docs/accessibility.md).
class QVAccessibilitySafeCategory : public NSObject {
public:
    // The registered base class (registered on first use, so categories can be defined from any
    // file's static initialisation).
    static const ObjCClass* baseClass();

    // Copies `category`'s own instance methods onto the class named `target`, then its own class
    // methods except "load" onto the target's class methods. Nothing happens when there is no such
    // target.
    static void installCategoryOnClassNamed(const ObjCClass* category, std::string_view target);
    // Adds one method of `category` to `cls`, keeping what `cls` resolved before in the category's
    // holder (only for categories built on a holder, and only the first time).
    static void _addCategoryMethod_toClass_isClass(const ObjCClass* category, std::string_view selector,
                                                   const objc::IMP& method, const ObjCClass* cls, bool isClass);
};

// Installs the safe category of that name: sends it _initializeSafeCategory, which installs it on
// its target. Does nothing when no class has the name.
void QVAccessibilityInstallSafeCategory(std::string_view name);

// Builds one safe category: registers the holder and the category and gives it the class method
// _initializeSafeCategory, which installs it on `target`. Methods are declared with the signature
// of the member they replace (receiver first, objc::SignatureOf):
//
//   QVAX_SAFE_CATEGORY(PJUILabelAccessibility, "UILabel") {
//       category.method<&UIView::accessibilityLabel>("accessibilityLabel",
//           [holder = category.holder()](const UIView& view) {
//               return "x" + objc::callSuper<&UIView::accessibilityLabel>(holder, "accessibilityLabel", view);
//           });
//   }
class QVSafeCategoryBuilder {
public:
    QVSafeCategoryBuilder(const std::string& name, std::string target);

    const ObjCClass* cls() const { return category_; }
    // Where the target's previous implementations are kept: start super calls here.
    const ObjCClass* holder() const { return holder_; }
    const std::string& target() const { return target_; }

    // An instance method replacing `Member`.
    template <auto Member, class F>
    QVSafeCategoryBuilder& method(std::string_view selector, F function) {
        return add<objc::SignatureOf<Member>>(selector, std::move(function), objc::MethodKind::Instance);
    }
    // An instance method of a given signature (hooks, or methods no member declares).
    template <class Sig, class F>
    QVSafeCategoryBuilder& methodWithSignature(std::string_view selector, F function) {
        return add<Sig>(selector, std::move(function), objc::MethodKind::Instance);
    }
    // A class method replacing the static `Member` (the receiver is the ObjCClass).
    template <auto Member, class F>
    QVSafeCategoryBuilder& classMethod(std::string_view selector, F function) {
        return add<objc::SignatureOf<Member>>(selector, std::move(function), objc::MethodKind::Class);
    }
    template <class Sig, class F>
    QVSafeCategoryBuilder& classMethodWithSignature(std::string_view selector, F function) {
        return add<Sig>(selector, std::move(function), objc::MethodKind::Class);
    }
    // Runs after the target's construction ("init") or before its destruction ("dealloc"), for
    // targets that run lifecycle hooks (objc::runLifecycleHook); chain with objc::callSuperHook.
    QVSafeCategoryBuilder& hook(std::string_view selector, std::function<objc::LifecycleHook> function) {
        return add<objc::LifecycleHook>(selector, std::move(function), objc::MethodKind::Instance);
    }

private:
    template <class Sig, class F>
    QVSafeCategoryBuilder& add(std::string_view selector, F function, objc::MethodKind kind) {
        objc::installMethod(category_, selector, objc::IMP::make<Sig>(std::function<Sig>(std::move(function))), kind);
        return *this;
    }

    ObjCClass* holder_;
    ObjCClass* category_;
    std::string target_;
};

// Defines the safe category `Name` on the class named `Target`; the braces that follow fill
// `category` (a QVSafeCategoryBuilder). Also defines QVAXCategory_<Name>(), which answers the
// registered class: installers reference it so the linker keeps the category's file.
#define QVAX_SAFE_CATEGORY(Name, Target)                                                            \
    static void qvaxDefineCategory_##Name(QVSafeCategoryBuilder& category);                        \
    const ObjCClass* QVAXCategory_##Name() {                                                       \
        static const ObjCClass* const cls = [] {                                                   \
            QVSafeCategoryBuilder builder(#Name, Target);                                          \
            qvaxDefineCategory_##Name(builder);                                                    \
            return builder.cls();                                                                  \
        }();                                                                                       \
        return cls;                                                                                \
    }                                                                                              \
    [[maybe_unused]] static const ObjCClass* const qvaxRegisteredCategory_##Name = QVAXCategory_##Name(); \
    static void qvaxDefineCategory_##Name(QVSafeCategoryBuilder& category)

// Declares QVAXCategory_<Name>() for an installer's list.
#define QVAX_DECLARE_SAFE_CATEGORY(Name) const ObjCClass* QVAXCategory_##Name()

// One entry of an installer's list: the category's name and, when it is built, its anchor.
struct QVSafeCategoryEntry {
    const char* name;
    const ObjCClass* (*anchor)();
};
// Installs the entries in order (an entry without anchor is installed by name, when some other
// file registers it).
void QVAccessibilityInstallSafeCategories(const QVSafeCategoryEntry* entries, size_t count);
