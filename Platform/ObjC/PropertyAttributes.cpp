/*
 * Splits a property's attribute string into name and value pairs and answers lookups on them. The
 * string is parsed anew at each call, so the lists returned belong to the caller.
 */
#include "ObjC/PropertyAttributes.h"

namespace objc {

std::vector<objc_property_attribute_t> parsePropertyAttributes(std::string_view attributes) {
    std::vector<objc_property_attribute_t> list;
    size_t start = 0;
    while (start < attributes.size()) {
        size_t end = attributes.find(',', start);
        if (end == std::string_view::npos) end = attributes.size();
        const std::string_view item = attributes.substr(start, end - start);
        if (!item.empty()) list.push_back({std::string(item.substr(0, 1)), std::string(item.substr(1))});
        // Steps past the comma: for "T@,N" the first item ends at 2, start becomes 3, and N is
        // listed with an empty value.
        start = end + 1;
    }
    return list;
}

}  // namespace objc

const objc::Property* class_getProperty(const ObjCClass* cls, std::string_view name) {
    return cls ? cls->propertyNamed(name) : nullptr;
}

std::optional<std::vector<objc_property_attribute_t>> property_copyAttributeList(const objc::Property* property) {
    // A missing property and one without attributes give the same empty optional, which
    // property_copyAttributeValue passes on.
    if (!property || property->attributes.empty()) return std::nullopt;
    return objc::parsePropertyAttributes(property->attributes);
}

std::string property_getAttributes(const objc::Property* property) { return property ? property->attributes : ""; }

std::optional<std::string> property_copyAttributeValue(const objc::Property* property, std::string_view name) {
    if (auto list = property_copyAttributeList(property))
        for (auto& attribute : *list)
            if (attribute.name == name) return attribute.value;
    return std::nullopt;
}
