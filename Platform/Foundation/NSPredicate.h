#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/NSObject.h"
#include "Foundation/Value.h"

enum NSPredicateOperatorType {
    NSLessThanPredicateOperatorType = 0,
    NSLessThanOrEqualToPredicateOperatorType = 1,
    NSGreaterThanPredicateOperatorType = 2,
    NSGreaterThanOrEqualToPredicateOperatorType = 3,
    NSEqualToPredicateOperatorType = 4,
    NSNotEqualToPredicateOperatorType = 5,
    NSMatchesPredicateOperatorType = 6,
    NSLikePredicateOperatorType = 7,
    NSBeginsWithPredicateOperatorType = 8,
    NSEndsWithPredicateOperatorType = 9,
    NSInPredicateOperatorType = 10,
    NSContainsPredicateOperatorType = 99,
    NSBetweenPredicateOperatorType = 100,
};

enum : unsigned {
    NSCaseInsensitivePredicateOption = 1,
    NSDiacriticInsensitivePredicateOption = 2,
};

// A condition on an object's key paths (a value): a constant truth, a comparison of a key path's
// value (or of the object itself, the key path "SELF") with a constant, or AND / OR / NOT of others.
// Two predicates are equal when they are built the same way from equal parts, as fetch requests
// compare them.
//
//   auto p = NSPredicate::predicateWithFormat("genre ==[c] %@ AND year > %d", {"drama", 1990});
//   p.evaluateWithObject(movie);
//
// Comparisons: == and != compare any values (numbers by value, nil equals only nil); the orderings
// need two numbers, two strings or two dates; BEGINSWITH, ENDSWITH, CONTAINS, LIKE (* and ?
// wildcards) and MATCHES (a regular expression over the whole string) need strings; IN needs an
// array (any element equal); BETWEEN an array of the two bounds, both included. The options [c] and
// [d] make string comparisons ignore case and diacritics (NSString::foldedString).
class NSPredicate {
public:
    enum class Kind { Constant, Comparison, And, Or, Not };

    static NSPredicate predicateWithValue(bool value);
    static NSPredicate comparison(std::string keyPath, NSPredicateOperatorType op, Value constant, unsigned options = 0);
    static NSPredicate andPredicateWithSubpredicates(std::vector<NSPredicate> subpredicates);
    static NSPredicate orPredicateWithSubpredicates(std::vector<NSPredicate> subpredicates);
    static NSPredicate notPredicateWithSubpredicate(NSPredicate subpredicate);

    // Parses the predicate language: comparisons `keyPath OP constant`, AND/&&, OR/||, NOT/!,
    // parentheses, TRUEPREDICATE and FALSEPREDICATE. Constants are quoted strings ('...' or "..."
    // with backslash escapes), numbers, nil/NULL, TRUE/YES/FALSE/NO, {a, b} arrays and the
    // arguments: %@ (any value), %K (a key path), %d/%i/%ld/%lld/%u (integers), %f/%lf (reals),
    // %s (a string), taken in order. Raises NSInvalidArgumentException on a malformed format.
    static NSPredicate predicateWithFormat(std::string_view format, const Value::Array& arguments = {});
    // The same, answering nullopt (and the reason) in place of raising.
    static std::optional<NSPredicate> parse(std::string_view format, const Value::Array& arguments, std::string* error);

    bool evaluateWithObject(const NSObject& object) const;
    // The comparison of one value with the constant, as evaluateWithObject makes it.
    static bool compareValues(const Value& value, NSPredicateOperatorType op, const Value& constant, unsigned options);
    // A readable form, such as `genre == "Drama" AND year > 1990`.
    std::string predicateFormat() const;

    // The parts, for stores that translate predicates.
    Kind kind() const;
    bool constantTruth() const;
    const std::string& keyPath() const;
    NSPredicateOperatorType predicateOperatorType() const;
    unsigned options() const;
    const Value& constantValue() const;
    const std::vector<NSPredicate>& subpredicates() const;

    bool operator==(const NSPredicate& other) const;

private:
    struct Node;
    explicit NSPredicate(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
    std::shared_ptr<const Node> node_;
};
