/*
 * Converts between C++ property types and Value. toValue and fromValue each choose one branch at
 * compile time from the static type, and optionals and containers recurse into the type they hold.
 * The traits in detail recognise the standard templates that need a branch of their own. A type
 * that fits no branch fails to compile.
 */
#pragma once

#include <concepts>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "Foundation/NSDate.h"
#include "Foundation/Value.h"

// Conversions between typed property values and the Value of key-value coding, as the platform boxes
// them: numbers and booleans as numbers, strings, dates, objects, collections element by element;
// an empty optional or a null object as null.
namespace objc {

template <class T>
Value toValue(const T& v);

namespace detail {
// Each trait pairs a primary template that answers no with a specialization that answers yes.
// Const and references are not stripped, so T must be the plain type.
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T>
struct IsSharedPtr : std::false_type {};
template <class T>
struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {};
template <class T>
struct IsWeakPtr : std::false_type {};
template <class T>
struct IsWeakPtr<std::weak_ptr<T>> : std::true_type {};
template <class T>
struct IsStringMap : std::false_type {};
// Only std::map with std::string keys matches; other key types and std::unordered_map end at the
// static_assert.
template <class T, class C, class A>
struct IsStringMap<std::map<std::string, T, C, A>> : std::true_type {};
// Depends on the template parameter, so the assertion fires only when its branch is instantiated.
// A plain false could reject the template even if that branch were never chosen.
template <class>
inline constexpr bool alwaysFalse = false;
}  // namespace detail

template <class T>
Value toValue(const T& v) {
    if constexpr (std::is_same_v<T, Value>) {
        return v;
    } else if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::string> ||
                         std::is_same_v<T, std::string_view> || std::is_same_v<T, NSDate> ||
                         std::is_floating_point_v<T>) {
        // bool has to be taken here: it also counts as an integral type and would otherwise be
        // stored as the integer 1 or 0.
        return Value(v);
    } else if constexpr (std::is_integral_v<T>) {
        // Every integer is widened to int64_t. An unsigned 64-bit value above the signed maximum
        // wraps, so the largest one becomes -1.
        return Value(static_cast<int64_t>(v));
    } else if constexpr (std::is_enum_v<T>) {
        return Value(static_cast<int64_t>(v));
    } else if constexpr (std::is_convertible_v<T, const char*>) {
        // Takes C string pointers and string literals. A null pointer gives a null Value and is
        // not read as text.
        return v ? Value(static_cast<const char*>(v)) : Value();
    } else if constexpr (detail::IsSharedPtr<T>::value) {
        return Value(v);
    } else if constexpr (detail::IsWeakPtr<T>::value) {
        // Takes a strong reference for the new Value, so the object stays alive as long as that
        // Value does.
        return Value(v.lock());
    } else if constexpr (detail::IsOptional<T>::value) {
        return v ? toValue(*v) : Value();
    } else if constexpr (detail::IsVector<T>::value) {
        Value::Array array;
        array.reserve(v.size());
        for (const auto& element : v) array.push_back(toValue(element));
        return Value(std::move(array));
    } else if constexpr (detail::IsStringMap<T>::value) {
        ValueDictionary dictionary;
        dictionary.reserve(v.size());
        // Entries are appended in the map's order, and finishUnsorted must follow the last of them
        // before the dictionary is handed on.
        for (const auto& [key, element] : v) dictionary.appendUnsorted(key, toValue(element));
        dictionary.finishUnsorted();
        return Value(std::move(dictionary));
    } else {
        static_assert(detail::alwaysFalse<T>, "no Value conversion for this type: register the property with a lambda");
    }
}

// The typed value of a Value set through key-value coding. Null sets the type's empty value.
template <class T>
T fromValue(const Value& v) {
    if constexpr (std::is_same_v<T, Value>) {
        return v;
    } else if constexpr (std::is_same_v<T, bool>) {
        // Comes before the integral branch, which would also accept bool.
        return v.boolValue();
    } else if constexpr (std::is_integral_v<T>) {
        // Narrows without a range check: 300 set on an unsigned 8-bit property becomes 44.
        return static_cast<T>(v.integerValue());
    } else if constexpr (std::is_enum_v<T>) {
        // The number is not checked against the enumerators, so code that switches on the result
        // must expect others.
        return static_cast<T>(v.integerValue());
    } else if constexpr (std::is_floating_point_v<T>) {
        return static_cast<T>(v.doubleValue());
    } else if constexpr (std::is_same_v<T, std::string>) {
        return v.stringValue();
    } else if constexpr (std::is_same_v<T, NSDate>) {
        const NSDate* date = v.asDate();
        // A Value that holds no date gives a default-constructed NSDate.
        return date ? *date : NSDate();
    } else if constexpr (detail::IsSharedPtr<T>::value) {
        return v.template asObject<typename T::element_type>();
    } else if constexpr (detail::IsWeakPtr<T>::value) {
        // The pointer is turned into a weak one on return, so the property does not keep the
        // object alive.
        return v.template asObject<typename T::element_type>();
    } else if constexpr (detail::IsOptional<T>::value) {
        // Without this test a null would be converted as the inner type and give a filled
        // optional.
        if (v.isNull()) return std::nullopt;
        return fromValue<typename T::value_type>(v);
    } else if constexpr (detail::IsVector<T>::value) {
        T out;
        // A Value that is not an array gives an empty vector and does not raise.
        if (const Value::Array* array = v.asArray()) {
            out.reserve(array->size());
            for (const Value& element : *array) out.push_back(fromValue<typename T::value_type>(element));
        }
        return out;
    } else if constexpr (detail::IsStringMap<T>::value) {
        T out;
        if (const ValueDictionary* dictionary = v.asDictionary())
            for (const auto& [key, element] : *dictionary) out.emplace(key, fromValue<typename T::mapped_type>(element));
        return out;
    } else {
        static_assert(detail::alwaysFalse<T>, "no Value conversion for this type: register the setter with a lambda");
    }
}

}  // namespace objc
