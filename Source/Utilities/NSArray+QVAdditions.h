#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/NSString.h"
#include "Foundation/Value.h"

// Additions to the platform's arrays: std::vector in typed code, Value arrays for untyped elements
// (dictionaries of feeds, objects reached by key path).
namespace NSArray_QVAdditions {

// The element at index 0, or nullptr for an empty array.
template <class T>
const T* firstObject(const std::vector<T>& array) {
    return array.empty() ? nullptr : &array.front();
}

// A new array of the elements in reverse order.
template <class T>
std::vector<T> qvReversedArray(const std::vector<T>& array) {
    return std::vector<T>(array.rbegin(), array.rend());
}

// True when an element equals the string under a case-insensitive comparison.
bool containsStringCaseInsensitive(const std::vector<std::string>& array, std::string_view string);

// The order of compare: between two values: numbers by value, strings by NSString::compare, dates by
// time; values of different kinds order by kind (null first).
NSComparisonResult compareValues(const Value& a, const Value& b);

// In an array sorted ascending by the value at keyPath (objc::valueForKeyPath), the lowest index whose
// value there compares equal to value; NSNotFound when none does. A bisection: O(log n).
size_t indexOfObjectWithValue_forKeyPath(const Value::Array& array, const Value& value, std::string_view keyPath);

// Merge joins of dictionaries (by their string entry for key) or strings against a list of strings.
// Both lists are sorted once and walked together; results come out in sorted order, not in the
// receiver's. An element whose entry is empty or absent never matches.
//
// The dictionaries whose entry matches one of the strings; nullopt for an empty receiver, key or list.
std::optional<Value::Array> arrayOfObjectsContainingMatchingKey_matchingStrings(
    const Value::Array& array, std::string_view key, const std::vector<std::string>& strings);
// The dictionaries whose entry matches none of the strings; the receiver unchanged (unsorted) for an
// empty receiver, key or list.
Value::Array arrayRemovingObjectsByKey_matchingStrings(const Value::Array& array, std::string_view key,
                                                             const std::vector<std::string>& strings);
// The strings equal to none of the list's, sorted; every duplicate of a matched string is dropped.
std::vector<std::string> arrayRemovingMatchingStrings(const std::vector<std::string>& array,
                                                      const std::vector<std::string>& strings);

// A copy that shares nothing with the receiver: nested arrays and dictionaries are rebuilt.
Value deepCopy(const Value& value);
Value::Array deepCopy(const Value::Array& array);

}  // namespace NSArray_QVAdditions
