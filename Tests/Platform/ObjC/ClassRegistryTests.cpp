/*
 * Tests the runtime class registry that gives C++ types names, superclasses and factories.
 * Registration macros at namespace scope run before the tests, while the last two tests register
 * classes themselves to control the order. Registered classes stay for the whole process and are
 * shared by all tests here, so names must not clash. Objects of unregistered types answer through
 * their nearest registered ancestor.
 */
#include <gtest/gtest.h>

#include "Foundation/NSObject.h"
#include "ObjC/ObjCClass.h"

namespace {

class RegistryAnimal : public NSObject {};
class RegistryDog : public RegistryAnimal {};
class RegistryPuppy : public RegistryDog {};  // not registered: answers as its nearest registered ancestor
// The pure virtual method means no instance can be created, which is why make() on this class is
// expected to return null.
class RegistryAbstract : public NSObject {
public:
    virtual int legs() const = 0;
};
struct SomeInterface {
    virtual ~SomeInterface() = default;
};
class RegistryMixed : public SomeInterface, public RegistryDog {};  // the registered base is not the first

// Registered by the test itself, in the order it chooses: a chain whose middle arrives last.
class RegistryLateBase : public NSObject {};
class RegistryLateMiddle : public RegistryLateBase {};
class RegistryLateLeaf : public RegistryLateMiddle {};
class RegistryLateSibling : public RegistryLateMiddle {};
class RegistryLateMixed : public SomeInterface, public RegistryLateMiddle {};

}  // namespace

// Registered out of order on purpose: the subclass before its superclass.
OBJC_REGISTER_CLASS(RegistryDog, RegistryAnimal);
OBJC_REGISTER_CLASS(RegistryAnimal, NSObject);
OBJC_REGISTER_CLASS(RegistryAbstract, NSObject);

TEST(ObjCClass, NamesAndSuperclassesFollowTheRegisteredChain) {
    auto dog = std::make_shared<RegistryDog>();
    auto puppy = std::make_shared<RegistryPuppy>();
    auto mixed = std::make_shared<RegistryMixed>();
    NSObject plain;

    EXPECT_EQ(plain.className(), "NSObject");
    EXPECT_EQ(dog->className(), "RegistryDog");
    EXPECT_EQ(puppy->className(), "RegistryDog");
    // RegistryMixed has two registered ancestors, RegistryDog and RegistryAnimal; the nearer one
    // wins even though an unregistered interface comes first in the base list.
    EXPECT_EQ(mixed->className(), "RegistryDog");
    EXPECT_EQ(NSStringFromClass(dog->superclass()), "RegistryAnimal");
    EXPECT_EQ(NSStringFromClass(OBJC_CLASS(RegistryAnimal)->superclass()), "NSObject");
    // NSObject is the root, so walks up the chain end here with null.
    EXPECT_EQ(OBJC_CLASS(NSObject)->superclass(), nullptr);
    EXPECT_EQ(NSStringFromClass(nullptr), "");
    EXPECT_NE(dog->description().find("<RegistryDog: 0x"), std::string::npos);
}

TEST(ObjCClass, LooksClassesUpByNameAndMakesInstances) {
    const ObjCClass* dogClass = NSClassFromString("RegistryDog");
    ASSERT_NE(dogClass, nullptr);
    EXPECT_EQ(dogClass, OBJC_CLASS(RegistryDog));
    EXPECT_EQ(NSClassFromString("NoSuchClass"), nullptr);
    EXPECT_EQ(NSClassFromString(""), nullptr);

    auto made = dogClass->make();
    ASSERT_NE(made, nullptr);
    // make() hands back a base pointer, so the cast proves that the object really is a
    // RegistryDog.
    EXPECT_NE(std::dynamic_pointer_cast<RegistryDog>(made), nullptr);
    EXPECT_EQ(NSClassFromString("RegistryAbstract")->make(), nullptr);
}

TEST(ObjCClass, KindAndMemberTests) {
    auto puppy = std::make_shared<RegistryPuppy>();
    struct Case {
        const char* name;
        bool kind;
        bool member;
    };
    // The puppy's own type is unregistered, so it counts as a direct member of RegistryDog, while
    // the ancestors match by kind only.
    const Case cases[] = {
        {"RegistryDog", true, true},      {"RegistryAnimal", true, false}, {"NSObject", true, false},
        {"RegistryAbstract", false, false}, {"NoSuchClass", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(puppy->isKindOfClass(c.name), c.kind) << c.name;
        // For "NoSuchClass" the lookup gives nullptr, so this overload must answer false for a
        // null class.
        EXPECT_EQ(puppy->isKindOfClass(NSClassFromString(c.name)), c.kind) << c.name;
        EXPECT_EQ(puppy->isMemberOfClass(c.name), c.member) << c.name;
        EXPECT_EQ(puppy->isMemberOfClass(NSClassFromString(c.name)), c.member) << c.name;
    }
}

TEST(ObjCClass, ClassesRegisteredByNameAlone) {
    // Registered without a C++ type, so there is nothing to construct and make() returns null, but
    // lookup and superclass links work as usual.
    const ObjCClass* holder = objc::registerClass("RegistryHolder_super", OBJC_CLASS(NSObject));
    const ObjCClass* category = objc::registerClass("RegistryHolder", holder);
    EXPECT_EQ(NSClassFromString("RegistryHolder"), category);
    EXPECT_EQ(category->superclass(), holder);
    EXPECT_TRUE(category->isSubclassOfClass(OBJC_CLASS(NSObject)));
    EXPECT_FALSE(holder->isSubclassOfClass(category));
    EXPECT_EQ(category->make(), nullptr);
    // Registering a taken name answers the existing class.
    EXPECT_EQ(objc::registerClass("RegistryHolder", nullptr), category);
}

TEST(ObjCClass, AClassRegisteredBeforeItsSuperclassIsLinkedToTheNearestUntilItArrives) {
    // Registrations last as long as the process: a repeated run finds the chain complete.
    if (NSClassFromString("RegistryLateLeaf")) GTEST_SKIP() << "the chain was registered by an earlier run";
    // These pointers are kept and queried again after each later registration, so relinking must
    // change the existing class objects in place.
    ObjCClass* leaf = objc::registerClass<RegistryLateLeaf, RegistryLateMiddle>("RegistryLateLeaf").cls();
    ObjCClass* mixed = objc::registerClass<RegistryLateMixed, RegistryLateMiddle>("RegistryLateMixed").cls();
    // Nothing of the chain registered but NSObject: the nearest is NSObject.
    EXPECT_EQ(leaf->superclass(), OBJC_CLASS(NSObject));
    ObjCClass* base = objc::registerClass<RegistryLateBase, NSObject>("RegistryLateBase").cls();
    // RegistryLateMiddle is still absent, so both waiting classes move from NSObject to the base,
    // now their nearest registered ancestor.
    EXPECT_EQ(leaf->superclass(), base);
    EXPECT_EQ(mixed->superclass(), base);
    ObjCClass* middle = objc::registerClass<RegistryLateMiddle, RegistryLateBase>("RegistryLateMiddle").cls();
    // Registered after its superclass, so it links directly, unlike leaf and mixed, which have to
    // be moved from base to middle.
    ObjCClass* sibling = objc::registerClass<RegistryLateSibling, RegistryLateMiddle>("RegistryLateSibling").cls();
    for (const ObjCClass* cls : {leaf, mixed, sibling}) {
        EXPECT_EQ(cls->superclass(), middle) << cls->name();
        EXPECT_TRUE(cls->isSubclassOfClass(base)) << cls->name();
    }
    EXPECT_EQ(middle->superclass(), base);
    EXPECT_EQ(std::make_shared<RegistryLateMixed>()->className(), "RegistryLateMixed");
}
