/*
 * Exercises values attached to objects under address keys: setting, replacing, removing, and how
 * long they live. Lifetime is observed through a flag that a destructor sets, so the tests can
 * tell a retaining association from one that only refers to its value. The last test re-enters the
 * association functions from a destructor.
 */
#include <gtest/gtest.h>

#include "Foundation/NSObject.h"
#include "ObjC/AssociatedObjects.h"

namespace {

// Reports its own destruction through a reference, so the flag must be declared before the object
// and outlive it.
struct Tracked : NSObject {
    explicit Tracked(bool& destroyed) : destroyed_(destroyed) {}
    ~Tracked() override { destroyed_ = true; }
    bool& destroyed_;
};

// Only the addresses of these variables matter: two distinct objects give two distinct keys, and
// their contents are unused.
char identificationKey;
char delegateKey;

}  // namespace

TEST(AssociatedObjects, SetGetReplaceAndRemove) {
    auto view = std::make_shared<NSObject>();
    EXPECT_TRUE(objc_getAssociatedObject(view.get(), &identificationKey).isNull());
    objc_setAssociatedObject(view.get(), &identificationKey, "DateContainer", OBJC_ASSOCIATION_RETAIN_NONATOMIC);
    EXPECT_EQ(objc_getAssociatedObject(view.get(), &identificationKey), Value("DateContainer"));
    objc_setAssociatedObject(view.get(), &identificationKey, "WhenLabel", OBJC_ASSOCIATION_RETAIN);
    EXPECT_EQ(objc_getAssociatedObject(view.get(), &identificationKey), Value("WhenLabel"));
    EXPECT_TRUE(objc_getAssociatedObject(view.get(), &delegateKey).isNull());  // other key
    EXPECT_TRUE(objc_getAssociatedObject(std::make_shared<NSObject>().get(), &identificationKey).isNull());

    objc_setAssociatedObject(view.get(), &identificationKey, Value());  // null removes
    EXPECT_TRUE(objc_getAssociatedObject(view.get(), &identificationKey).isNull());

    // Hash values used as keys, as keyed storage does.
    objc_setAssociatedObject(view.get(), reinterpret_cast<const void*>(uintptr_t{12345}), 7);
    EXPECT_EQ(objc_getAssociatedObject(view.get(), reinterpret_cast<const void*>(uintptr_t{12345})), Value(7));
    // Removes by object and takes no key, so the numeric key set just above goes too.
    objc_removeAssociatedObjects(view.get());
    EXPECT_TRUE(objc_getAssociatedObject(view.get(), reinterpret_cast<const void*>(uintptr_t{12345})).isNull());
}

TEST(AssociatedObjects, RetainedValuesAreReleasedWithTheirObject) {
    bool destroyed = false;
    auto value = std::make_shared<Tracked>(destroyed);
    {
        auto owner = std::make_shared<NSObject>();
        objc_setAssociatedObject(owner.get(), &identificationKey, Value(value));
        // Drops the test's own reference, leaving the association as the sole owner until the
        // scope ends.
        value.reset();
        EXPECT_FALSE(destroyed);  // the association retains it
    }
    EXPECT_TRUE(destroyed);
}

TEST(AssociatedObjects, AssignedObjectsAreNotRetained) {
    bool destroyed = false;
    auto owner = std::make_shared<NSObject>();
    auto delegate = std::make_shared<Tracked>(destroyed);
    objc_setAssociatedObject(owner.get(), &delegateKey, Value(delegate), OBJC_ASSOCIATION_ASSIGN);
    EXPECT_EQ(objc_getAssociatedObject(owner.get(), &delegateKey).asObject(), delegate);
    delegate.reset();
    EXPECT_TRUE(destroyed);
    // With the last strong reference gone, the getter answers null and not a dangling pointer.
    EXPECT_TRUE(objc_getAssociatedObject(owner.get(), &delegateKey).isNull());
}

TEST(AssociatedObjects, ReleasingAValueMayTouchTheTable) {
    // A released value whose destructor sets associations of its own must not deadlock.
    struct Chained : NSObject {
        ~Chained() override { objc_setAssociatedObject(this, &delegateKey, "bye"); }
    };
    auto owner = std::make_shared<NSObject>();
    // The association is the only owner of this object, so replacing it on the next line runs
    // ~Chained inside that call, which then sets an association itself.
    objc_setAssociatedObject(owner.get(), &identificationKey, Value(std::make_shared<Chained>()));
    objc_setAssociatedObject(owner.get(), &identificationKey, "replaced");
    owner.reset();
    // Reaching this line is the result being tested, since a deadlock would hang before it.
    SUCCEED();
}
