#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ObjC/ObjCClass.h"

// The declared attributes of a property, as the platform's runtime lists them: one-letter names with
// an optional value, in the order of the attribute string "T@\"UIFont\",&,N,V_buttonTitleFont":
//   T  the type encoding ("@" and the class for objects)   R  read-only
//   &  retained (strong)     C  copied     W  weak          N  nonatomic
//   G  custom getter name    S  custom setter name          V  backing instance variable
// A registration declares them after the property:
//   OBJC_REGISTER_CLASS(QVTheme, NSObject)
//       .property("buttonTitleFont", ...)
//       .attributes("buttonTitleFont", "T@\"UIFont\",&,N,V_buttonTitleFont");
// Properties registered without an attribute string have none (property_copyAttributeList answers
// an empty optional), as a property added at run time without attributes does on the platform.
struct objc_property_attribute_t {
    std::string name;
    std::string value;
    bool operator==(const objc_property_attribute_t&) const = default;
};

namespace objc {

// Splits an attribute string at its commas; a quoted class name in the type may not hold commas.
std::vector<objc_property_attribute_t> parsePropertyAttributes(std::string_view attributes);

}  // namespace objc

// The property named `name` declared on the class or one of its superclasses; nullptr when none.
const objc::Property* class_getProperty(const ObjCClass* cls, std::string_view name);
// Its attributes; an empty optional when it was declared without any.
std::optional<std::vector<objc_property_attribute_t>> property_copyAttributeList(const objc::Property* property);
// The attribute string as declared (empty when none).
std::string property_getAttributes(const objc::Property* property);
// The value of one attribute (an empty optional when the property lacks it; "" for a flag).
std::optional<std::string> property_copyAttributeValue(const objc::Property* property, std::string_view name);
