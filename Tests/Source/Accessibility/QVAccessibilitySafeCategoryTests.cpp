#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Accessibility/QVAccessibilitySafeCategory.h"

namespace {

// A small tree of targets: a base with replaceable members, a subclass that overrides one, another
// that only inherits, and one that runs lifecycle hooks.
class CategoryTargetBase : public NSObject {
public:
    virtual std::string name() const {
        if (auto imp = objc::lookup<&CategoryTargetBase::name>(this, "name")) return (*imp)(*this);
        return "base";
    }
    virtual int weight() const {
        if (auto imp = objc::lookup<&CategoryTargetBase::weight>(this, "weight")) return (*imp)(*this);
        return 1;
    }
    static std::string kind() {
        if (auto imp = objc::lookupClassMethod<objc::SignatureOf<&CategoryTargetBase::kind>>(
                OBJC_CLASS(CategoryTargetBase), "kind"))
            return (*imp)(*OBJC_CLASS(CategoryTargetBase));
        return "plain";
    }
};
OBJC_REGISTER_CLASS(CategoryTargetBase, NSObject);

class CategoryTargetOwn : public CategoryTargetBase {
public:
    std::string name() const override {
        if (auto imp = objc::lookup<&CategoryTargetBase::name>(this, "name")) return (*imp)(*this);
        return "own";
    }
};
OBJC_REGISTER_CLASS(CategoryTargetOwn, CategoryTargetBase);

class CategoryTargetInherits : public CategoryTargetBase {};
OBJC_REGISTER_CLASS(CategoryTargetInherits, CategoryTargetBase);
class CategoryTargetSibling : public CategoryTargetBase {};
OBJC_REGISTER_CLASS(CategoryTargetSibling, CategoryTargetBase);

std::vector<std::string>& lifecycleEvents() {
    static std::vector<std::string> events;
    return events;
}

class CategoryTargetWithHooks : public NSObject {
public:
    CategoryTargetWithHooks() { objc::runLifecycleHook(*this, "init"); }
    ~CategoryTargetWithHooks() override { objc::runLifecycleHook(*this, "dealloc"); }
};
OBJC_REGISTER_CLASS(CategoryTargetWithHooks, NSObject);

using NameMethod = objc::SignatureOf<&CategoryTargetBase::name>;

// Wraps the previous name in the given mark, through the category's holder.
QVSafeCategoryBuilder& wrapName(QVSafeCategoryBuilder& category, const std::string& mark) {
    return category.method<&CategoryTargetBase::name>("name", [holder = category.holder(), mark](const CategoryTargetBase& self) {
        return mark + "(" + objc::callSuper<&CategoryTargetBase::name>(holder, "name", self) + ")";
    });
}

}  // namespace

QVAX_SAFE_CATEGORY(CategoryTargetOwnAccessibility, "CategoryTargetOwn") { wrapName(category, "own-cat"); }
QVAX_SAFE_CATEGORY(CategoryTargetInheritsAccessibility, "CategoryTargetInherits") {
    wrapName(category, "inherits-cat");
    category.classMethod<&CategoryTargetBase::kind>("kind", [](const ObjCClass&) { return std::string("categorised"); });
    category.classMethodWithSignature<void(const ObjCClass&)>("load", [](const ObjCClass&) {});
}
QVAX_SAFE_CATEGORY(CategoryTargetBaseAccessibility, "CategoryTargetBase") { wrapName(category, "base-cat"); }
QVAX_SAFE_CATEGORY(CategoryTargetBaseSecondAccessibility, "CategoryTargetBase") { wrapName(category, "second"); }
QVAX_SAFE_CATEGORY(AbsentTargetAccessibility, "NoSuchTargetClass") { wrapName(category, "never"); }
QVAX_SAFE_CATEGORY(CategoryTargetWithHooksAccessibility, "CategoryTargetWithHooks") {
    category.hook("init", [holder = category.holder()](NSObject& self) {
        objc::callSuperHook(holder, "init", self);
        lifecycleEvents().push_back("init " + self.className());
    });
    category.hook("dealloc", [holder = category.holder()](NSObject& self) {
        lifecycleEvents().push_back("dealloc");
        objc::callSuperHook(holder, "dealloc", self);
    });
}

// Every case installs into classes of this file only; the order inside the test is the order the
// rules depend on.
TEST(QVAccessibilitySafeCategory, InstallsOnTargetsKeepingPreviousImplementations) {
    auto own = std::make_shared<CategoryTargetOwn>();
    auto inherits = std::make_shared<CategoryTargetInherits>();
    auto sibling = std::make_shared<CategoryTargetSibling>();

    // Absent category names and absent targets are skipped without a word.
    QVAccessibilityInstallSafeCategory("NoSuchCategoryAccessibility");
    QVAccessibilityInstallSafeCategory("AbsentTargetAccessibility");
    EXPECT_TRUE(objc::methodList(NSClassFromString("AbsentTargetAccessibility_super")).empty());

    // The target's own (compiled) implementation is what a super call reaches; nothing is kept in
    // the holder for a method the table did not have.
    QVAccessibilityInstallSafeCategory("CategoryTargetOwnAccessibility");
    EXPECT_EQ(own->name(), "own-cat(own)");
    EXPECT_TRUE(objc::methodList(NSClassFromString("CategoryTargetOwnAccessibility_super")).empty());

    // A method a class only inherits is overridden on that class alone; class methods are copied,
    // "load" is not, _initializeSafeCategory is.
    QVAccessibilityInstallSafeCategory("CategoryTargetInheritsAccessibility");
    EXPECT_EQ(inherits->name(), "inherits-cat(base)");
    EXPECT_EQ(sibling->name(), "base");
    EXPECT_EQ(objc::lookupClassMethod<objc::SignatureOf<&CategoryTargetBase::kind>>(OBJC_CLASS(CategoryTargetInherits),
                                                                                   "kind") != nullptr,
              true);
    EXPECT_EQ(CategoryTargetBase::kind(), "plain");
    std::vector<std::string> classMethods;
    for (const auto& [selector, imp] : objc::methodList(OBJC_CLASS(CategoryTargetInherits), objc::MethodKind::Class))
        classMethods.push_back(selector);
    EXPECT_EQ(classMethods, (std::vector<std::string>{"_initializeSafeCategory", "kind"}));

    // A category on the superclass installed afterwards reaches classes that inherit its method;
    // the subclass category installed before keeps calling what it replaced.
    QVAccessibilityInstallSafeCategory("CategoryTargetBaseAccessibility");
    EXPECT_EQ(sibling->name(), "base-cat(base)");
    EXPECT_EQ(inherits->name(), "inherits-cat(base)");

    // A second category on one target stacks on the first, whose method waits in its holder.
    QVAccessibilityInstallSafeCategory("CategoryTargetBaseSecondAccessibility");
    EXPECT_EQ(sibling->name(), "second(base-cat(base))");
    ASSERT_EQ(objc::methodList(NSClassFromString("CategoryTargetBaseSecondAccessibility_super")).size(), 1u);

    // Installing again changes nothing (and a super call never reaches the category itself).
    for (auto name : {"CategoryTargetOwnAccessibility", "CategoryTargetInheritsAccessibility",
                      "CategoryTargetBaseAccessibility", "CategoryTargetBaseSecondAccessibility"})
        QVAccessibilityInstallSafeCategory(name);
    EXPECT_EQ(own->name(), "own-cat(own)");
    EXPECT_EQ(inherits->name(), "inherits-cat(base)");
    EXPECT_EQ(sibling->name(), "second(base-cat(base))");
    EXPECT_EQ(own->weight(), 1);
    // Even out of order: the first category on the base goes back on top of the second, which its
    // super call no longer reaches (it would call the first again, without end).
    QVAccessibilityInstallSafeCategory("CategoryTargetBaseAccessibility");
    EXPECT_EQ(sibling->name(), "base-cat(base)");
}

TEST(QVAccessibilitySafeCategory, ListsInstallInOrderAndHooksRunAtBothEnds) {
    lifecycleEvents().clear();
    static const QVSafeCategoryEntry entries[] = {
        {"MissingCategoryAccessibility", nullptr},
        {"CategoryTargetWithHooksAccessibility", &QVAXCategory_CategoryTargetWithHooksAccessibility},
    };
    std::make_shared<CategoryTargetWithHooks>().reset();
    EXPECT_TRUE(lifecycleEvents().empty());
    QVAccessibilityInstallSafeCategories(entries, std::size(entries));
    std::make_shared<CategoryTargetWithHooks>().reset();
    EXPECT_EQ(lifecycleEvents(), (std::vector<std::string>{"init CategoryTargetWithHooks", "dealloc"}));
}
