/*
 * Checks that a property's attribute string is kept as declared, split into name and value pairs,
 * and found through a subclass. Properties without attributes, unknown names and a null class must
 * each give an empty answer instead of failing.
 */
#include <gtest/gtest.h>

#include "Foundation/NSObject.h"
#include "ObjC/ObjCClass.h"
#include "ObjC/PropertyAttributes.h"

namespace {

class AttributedBase : public NSObject {
public:
    std::string title;
};
class AttributedChild : public AttributedBase {};

OBJC_REGISTER_CLASS(AttributedBase, NSObject)
    .property("title", [](const AttributedBase& b) { return b.title; })
    .attributes("title", "T@\"NSString\",C,N,GcurrentTitle,V_title")
    .property("plain", [](const AttributedBase&) { return 1; });
// Declares no properties of its own, so finding "title" on it proves that the lookup climbs to the
// superclass.
OBJC_REGISTER_CLASS(AttributedChild, AttributedBase);

TEST(PropertyAttributesTest, DeclaredAttributesAreListedInOrderAndInherited) {
    const objc::Property* property = class_getProperty(OBJC_CLASS(AttributedChild), "title");
    ASSERT_NE(property, nullptr);
    const auto list = property_copyAttributeList(property);
    ASSERT_TRUE(list.has_value());
    // The first character of each part is the name and the rest its value: GcurrentTitle gives "G"
    // and "currentTitle", while C and N have empty values.
    const std::vector<objc_property_attribute_t> expected{
        {"T", "@\"NSString\""}, {"C", ""}, {"N", ""}, {"G", "currentTitle"}, {"V", "_title"}};
    EXPECT_EQ(*list, expected);
    EXPECT_EQ(property_getAttributes(property), "T@\"NSString\",C,N,GcurrentTitle,V_title");
    EXPECT_EQ(property_copyAttributeValue(property, "V"), "_title");
    EXPECT_EQ(property_copyAttributeValue(property, "R"), std::nullopt);
}

TEST(PropertyAttributesTest, PropertiesWithoutAttributesAndUnknownNamesAnswerNothing) {
    EXPECT_EQ(property_copyAttributeList(class_getProperty(OBJC_CLASS(AttributedBase), "plain")), std::nullopt);
    EXPECT_EQ(class_getProperty(OBJC_CLASS(AttributedBase), "missing"), nullptr);
    EXPECT_EQ(class_getProperty(nullptr, "title"), nullptr);
    EXPECT_TRUE(objc::parsePropertyAttributes("").empty());
    // The empty part between the two commas is skipped, leaving R and W.
    EXPECT_EQ(objc::parsePropertyAttributes("R,,W").size(), 2u);
}

}  // namespace
