#include "Foundation/NSPredicate.h"

#include "Foundation/NSSortDescriptor.h"

struct NSPredicate::Node {
    enum class Kind { Constant, Comparison, And, Or, Not } kind = Kind::Constant;
    bool value = true;
    std::string keyPath;
    NSPredicateOperatorType op = NSEqualToPredicateOperatorType;
    Value constant;
    std::vector<NSPredicate> children;
};

NSPredicate NSPredicate::predicateWithValue(bool value) {
    auto n = std::make_shared<Node>();
    n->value = value;
    return NSPredicate(std::move(n));
}

NSPredicate NSPredicate::comparison(std::string keyPath, NSPredicateOperatorType op, Value constant) {
    auto n = std::make_shared<Node>();
    n->kind = Node::Kind::Comparison;
    n->keyPath = std::move(keyPath);
    n->op = op;
    n->constant = std::move(constant);
    return NSPredicate(std::move(n));
}

namespace {
template <class Node, class Kind>
std::shared_ptr<Node> compound(Kind kind, std::vector<NSPredicate> children) {
    auto n = std::make_shared<Node>();
    n->kind = kind;
    n->children = std::move(children);
    return n;
}
}  // namespace

NSPredicate NSPredicate::andPredicateWithSubpredicates(std::vector<NSPredicate> subpredicates) {
    return NSPredicate(compound<Node>(Node::Kind::And, std::move(subpredicates)));
}
NSPredicate NSPredicate::orPredicateWithSubpredicates(std::vector<NSPredicate> subpredicates) {
    return NSPredicate(compound<Node>(Node::Kind::Or, std::move(subpredicates)));
}
NSPredicate NSPredicate::notPredicateWithSubpredicate(NSPredicate subpredicate) {
    return NSPredicate(compound<Node>(Node::Kind::Not, std::vector<NSPredicate>{std::move(subpredicate)}));
}

bool NSPredicate::evaluateWithObject(const NSObject& object) const {
    const Node& n = *node_;
    switch (n.kind) {
    case Node::Kind::Constant: return n.value;
    case Node::Kind::And:
        for (const auto& c : n.children)
            if (!c.evaluateWithObject(object)) return false;
        return true;
    case Node::Kind::Or:
        for (const auto& c : n.children)
            if (c.evaluateWithObject(object)) return true;
        return false;
    case Node::Kind::Not: return !n.children.front().evaluateWithObject(object);
    case Node::Kind::Comparison: break;
    }
    const Value value = object.valueForKeyPathIfPresent(n.keyPath).value_or(Value());
    switch (n.op) {
    case NSEqualToPredicateOperatorType: return value == n.constant;
    case NSNotEqualToPredicateOperatorType: return !(value == n.constant);
    case NSBeginsWithPredicateOperatorType:
        return value.isString() && n.constant.isString() && value.stringValue().starts_with(n.constant.stringValue());
    case NSContainsPredicateOperatorType:
        return value.isString() && n.constant.isString() && value.stringValue().find(n.constant.stringValue()) != std::string::npos;
    default: break;
    }
    // Ordering needs two values of one comparable kind.
    if (value.isNull() || n.constant.isNull() || value.isNumber() != n.constant.isNumber() ||
        value.isString() != n.constant.isString() || value.isDate() != n.constant.isDate())
        return false;
    const NSComparisonResult r = NSSortDescriptor::compareValues(value, n.constant);
    switch (n.op) {
    case NSLessThanPredicateOperatorType: return r == NSOrderedAscending;
    case NSLessThanOrEqualToPredicateOperatorType: return r != NSOrderedDescending;
    case NSGreaterThanPredicateOperatorType: return r == NSOrderedDescending;
    case NSGreaterThanOrEqualToPredicateOperatorType: return r != NSOrderedAscending;
    default: return false;
    }
}

std::string NSPredicate::predicateFormat() const {
    const Node& n = *node_;
    auto join = [&](const char* glue) {
        std::string out;
        for (const auto& c : n.children) {
            if (!out.empty()) out += glue;
            out += "(" + c.predicateFormat() + ")";
        }
        return out;
    };
    switch (n.kind) {
    case Node::Kind::Constant: return n.value ? "TRUEPREDICATE" : "FALSEPREDICATE";
    case Node::Kind::And: return join(" AND ");
    case Node::Kind::Or: return join(" OR ");
    case Node::Kind::Not: return "NOT " + join("");
    case Node::Kind::Comparison: break;
    }
    const char* op = "==";
    switch (n.op) {
    case NSLessThanPredicateOperatorType: op = "<"; break;
    case NSLessThanOrEqualToPredicateOperatorType: op = "<="; break;
    case NSGreaterThanPredicateOperatorType: op = ">"; break;
    case NSGreaterThanOrEqualToPredicateOperatorType: op = ">="; break;
    case NSEqualToPredicateOperatorType: op = "=="; break;
    case NSNotEqualToPredicateOperatorType: op = "!="; break;
    case NSBeginsWithPredicateOperatorType: op = "BEGINSWITH"; break;
    case NSContainsPredicateOperatorType: op = "CONTAINS"; break;
    }
    const std::string constant = n.constant.isString() ? "\"" + n.constant.stringValue() + "\"" : n.constant.description();
    return n.keyPath + " " + op + " " + constant;
}

bool NSPredicate::operator==(const NSPredicate& other) const {
    if (node_ == other.node_) return true;
    const Node& a = *node_;
    const Node& b = *other.node_;
    return a.kind == b.kind && a.value == b.value && a.keyPath == b.keyPath && a.op == b.op && a.constant == b.constant &&
           a.children == b.children;
}
