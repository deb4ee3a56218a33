/*
 * Searches, filters and copies arrays, with compareValues supplying the one ordering that the
 * bisection and the joins rest on. The filters hand mergeJoin their own copy of the receiver and a
 * function that reads the value to compare, then keep either the matched or the unmatched half.
 * The bisection sorts nothing, so its caller must already have the array in compareValues order.
 * deepCopy stands apart and rebuilds containers through two overloads that call each other.
 */
#include "Utilities/NSArray+QVAdditions.h"

#include "Foundation/NSException.h"
#include "ObjC/KeyValueCoding.h"

namespace NSArray_QVAdditions {

bool containsStringCaseInsensitive(const std::vector<std::string>& array, std::string_view string) {
    return std::any_of(array.begin(), array.end(), [&](const std::string& element) {
        return NSString::caseInsensitiveCompare(element, string) == NSOrderedSame;
    });
}

NSComparisonResult compareValues(const Value& a, const Value& b) {
    auto order = [](auto x, auto y) {
        return x < y ? NSOrderedAscending : (y < x ? NSOrderedDescending : NSOrderedSame);
    };
    if (a.isNumber() && b.isNumber()) {
        // Two integers are not turned into doubles, which would round large neighbours such as
        // 2^53 and 2^53 + 1 to the same value. An integer and a non-integer do meet as doubles.
        if (a.isInteger() && b.isInteger()) return order(a.integerValue(), b.integerValue());
        return order(a.doubleValue(), b.doubleValue());
    }
    if (a.isString() && b.isString()) return NSString::compare(*a.asString(), *b.asString());
    if (a.isDate() && b.isDate()) return order(*a.asDate(), *b.asDate());
    // Numbers share kind 1 whatever their type, so an integer and a double fall on the same side
    // of a string. Two values of one kind without a branch above, such as two arrays, count as
    // equal.
    auto kind = [](const Value& v) { return v.isNumber() ? 1 : static_cast<int>(v.type()); };
    return order(kind(a), kind(b));
}

size_t indexOfObjectWithValue_forKeyPath(const Value::Array& array, const Value& value, std::string_view keyPath) {
    size_t lo = 0, hi = array.size();
    while (lo < hi) {
        const size_t middle = lo + (hi - lo) / 2;
        // Only strictly smaller values move lo, so equal ones pull hi down to the first of a run.
        // For values 1, 3, 3, 5 and a search for 3, middle is 2, 1, then 0, and lo ends at 1.
        if (compareValues(objc::valueForKeyPath(array[middle], keyPath), value) == NSOrderedAscending) {
            lo = middle + 1;
        } else {
            hi = middle;
        }
    }
    if (lo < array.size() && compareValues(objc::valueForKeyPath(array[lo], keyPath), value) == NSOrderedSame) return lo;
    return NSNotFound;
}

namespace {

// The sorted elements split into those whose value matches one of the strings and the others.
template <class List, class ValueOf>
void mergeJoin(List elements, std::vector<std::string> strings, ValueOf valueOf, List* matched, List* unmatched) {
    using T = typename List::value_type;
    const size_t total = elements.size(), filterCount = strings.size();
    // compareValues hands two strings to NSString::compare, which also orders the strings below;
    // the single walk works only while both sorts agree. Stability keeps elements with equal
    // values in their incoming order.
    std::stable_sort(elements.begin(), elements.end(), [&](const T& a, const T& b) {
        return compareValues(valueOf(a), valueOf(b)) == NSOrderedAscending;
    });
    std::sort(strings.begin(), strings.end(),
              [](const std::string& a, const std::string& b) { return NSString::compare(a, b) == NSOrderedAscending; });

    size_t cursor = 0, resultCount = 0, filteredCount = 0;
    for (T& element : elements) {
        const Value v = valueOf(element);
        const auto text = v.asString();
        bool isMatch = false;
        // The cursor never moves back and stays put on a match, so repeated elements meet the same
        // string. With elements a, b, b, c and the string b, both b's match, and c then pushes the
        // cursor past the end.
        if (text && !text->empty()) {
            while (cursor < strings.size() && NSString::compare(strings[cursor], *text) == NSOrderedAscending) ++cursor;
            isMatch = cursor < strings.size() && strings[cursor] == *text;
        }
        List* destination = isMatch ? matched : unmatched;
        // A null destination marks the half the caller doesn't want; its elements are only
        // counted, for the assertion below.
        if (destination) {
            destination->push_back(std::move(element));
            ++resultCount;
        } else {
            ++filteredCount;
        }
    }
    NSAssert(resultCount + filteredCount == total,
             "Unexpected Counts: Unfiltered: %d; Filter: %d; Filtered: %d; Filter Hit: %d", total, filterCount,
             resultCount, filteredCount);
}

Value entry(const Value& element, std::string_view key) { return element[key]; }

}  // namespace

std::optional<Value::Array> arrayOfObjectsContainingMatchingKey_matchingStrings(
    const Value::Array& array, std::string_view key, const std::vector<std::string>& strings) {
    if (array.empty() || strings.empty() || key.empty()) return std::nullopt;
    Value::Array matched;
    mergeJoin<Value::Array>(array, strings, [&](const Value& v) { return entry(v, key); }, &matched, nullptr);
    return matched;
}

Value::Array arrayRemovingObjectsByKey_matchingStrings(const Value::Array& array, std::string_view key,
                                                             const std::vector<std::string>& strings) {
    if (array.empty() || strings.empty() || key.empty()) return array;
    Value::Array unmatched;
    mergeJoin<Value::Array>(array, strings, [&](const Value& v) { return entry(v, key); }, nullptr, &unmatched);
    return unmatched;
}

std::vector<std::string> arrayRemovingMatchingStrings(const std::vector<std::string>& array,
                                                      const std::vector<std::string>& strings) {
    if (array.empty() || strings.empty()) return array;
    std::vector<std::string> unmatched;
    mergeJoin<std::vector<std::string>>(array, strings, [](const std::string& s) { return Value(s); }, nullptr,
                                        &unmatched);
    return unmatched;
}

Value deepCopy(const Value& value) {
    // The recursion goes as deep as the value is nested.
    if (const Value::Array* array = value.asArray()) return Value(deepCopy(*array));
    if (const Value::Dictionary* dictionary = value.asDictionary()) {
        Value::Dictionary copy;
        copy.reserve(dictionary->size());
        for (const auto& [key, element] : *dictionary) copy.appendUnsorted(key, deepCopy(element));
        copy.finishUnsorted();
        return Value(std::move(copy));
    }
    if (const Value::Data* data = value.asData()) return Value(Value::Data(*data));
    return value;
}

Value::Array deepCopy(const Value::Array& array) {
    Value::Array copy;
    copy.reserve(array.size());
    for (const Value& element : array) copy.push_back(deepCopy(element));
    return copy;
}

}  // namespace NSArray_QVAdditions
