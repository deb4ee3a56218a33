#pragma once

#include <memory>
#include <string>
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
    NSBeginsWithPredicateOperatorType = 8,
    NSContainsPredicateOperatorType = 99,
};

// A condition on an object's key paths (a value): a constant truth, a comparison of a key path's
// value with a constant, or AND / OR / NOT of others. Two predicates are equal when they are built
// the same way from equal parts, as fetch requests compare them.
//
//   auto p = NSPredicate::andPredicateWithSubpredicates({
//       NSPredicate::comparison("genre", NSEqualToPredicateOperatorType, "Drama"),
//       NSPredicate::comparison("year", NSGreaterThanPredicateOperatorType, 1990)});
//   p.evaluateWithObject(movie);
class NSPredicate {
public:
    static NSPredicate predicateWithValue(bool value);
    static NSPredicate comparison(std::string keyPath, NSPredicateOperatorType op, Value constant);
    static NSPredicate andPredicateWithSubpredicates(std::vector<NSPredicate> subpredicates);
    static NSPredicate orPredicateWithSubpredicates(std::vector<NSPredicate> subpredicates);
    static NSPredicate notPredicateWithSubpredicate(NSPredicate subpredicate);

    bool evaluateWithObject(const NSObject& object) const;
    // A readable form, such as `genre == "Drama" AND year > 1990`.
    std::string predicateFormat() const;

    bool operator==(const NSPredicate& other) const;

private:
    struct Node;
    explicit NSPredicate(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
    std::shared_ptr<const Node> node_;
};
