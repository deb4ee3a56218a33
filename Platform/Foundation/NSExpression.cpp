/*
 * Builds expression trees and evaluates them against one object. Evaluation recurses: a function's
 * arguments are computed first, then its name selects an aggregate over one array or arithmetic on
 * numbers. Input that does not fit mostly yields null rather than an error.
 */
#include "Foundation/NSExpression.h"

#include <cmath>

NSExpression NSExpression::expressionForConstantValue(Value value) {
    NSExpression e;
    e.constant_ = std::move(value);
    return e;
}

NSExpression NSExpression::expressionForKeyPath(std::string keyPath) {
    NSExpression e;
    e.type_ = Type::KeyPath;
    e.name_ = std::move(keyPath);
    return e;
}

NSExpression NSExpression::expressionForEvaluatedObject() {
    NSExpression e;
    e.type_ = Type::EvaluatedObject;
    return e;
}

NSExpression NSExpression::expressionForFunction_arguments(std::string function, std::vector<NSExpression> arguments) {
    NSExpression e;
    e.type_ = Type::Function;
    e.name_ = std::move(function);
    e.arguments_ = std::move(arguments);
    return e;
}

// Looks through nested arguments too, so "add:to:" with a "max:" argument counts as an aggregate.
bool NSExpression::isAggregate() const {
    if (type_ != Type::Function) return false;
    if (name_ == "max:" || name_ == "min:" || name_ == "sum:" || name_ == "average:" || name_ == "count:") return true;
    for (const auto& a : arguments_)
        if (a.isAggregate()) return true;
    return false;
}

Value NSExpression::expressionValueWithObject(const std::shared_ptr<NSObject>& object) const {
    switch (type_) {
    case Type::Constant: return constant_;
    case Type::EvaluatedObject: return Value(object);
    case Type::KeyPath: return object ? object->valueForKeyPathIfPresent(name_).value_or(Value()) : Value();
    case Type::Function: break;
    }
    std::vector<Value> values;
    for (const auto& a : arguments_) values.push_back(a.expressionValueWithObject(object));
    // Counts elements of every kind, not just numbers; an argument that is not an array gives 0,
    // not null.
    if (name_ == "count:") return Value(int64_t(values.size() == 1 && values[0].isArray() ? values[0].count() : 0));
    if (name_ == "max:" || name_ == "min:" || name_ == "sum:" || name_ == "average:") {
        if (values.size() != 1 || !values[0].isArray()) return Value();
        double total = 0;
        std::optional<double> best;
        size_t n = 0;
        for (const auto& v : *values[0].asArray()) {
            // Skipped elements stay out of n as well, so the average of 2, "x" and 4 is 6 / 2 = 3.
            if (!v.isNumber()) continue;
            const double d = v.doubleValue();
            total += d;
            ++n;
            if (!best || (name_ == "max:" ? d > *best : (name_ == "min:" ? d < *best : false))) best = d;
        }
        // Comes before the empty check: a sum over no numbers is 0, while the other three give
        // null.
        if (name_ == "sum:") return Value(total);
        if (n == 0) return Value();
        if (name_ == "average:") return Value(total / double(n));
        return Value(*best);
    }
    for (const auto& v : values)
        if (!v.isNumber()) return Value();
    const bool integers = std::all_of(values.begin(), values.end(), [](const Value& v) { return v.isInteger() || v.isBool(); });
    auto num = [&](size_t i) { return values[i].doubleValue(); };
    // Whole results stay integers when every input was one, as 2 + 3 gives 5. The limit keeps to
    // the range where a double holds each integer exactly.
    auto out = [&](double d) { return integers && std::floor(d) == d && std::abs(d) < 9e15 ? Value(int64_t(d)) : Value(d); };
    if (name_ == "abs:" && values.size() == 1) return out(std::abs(num(0)));
    if (values.size() != 2) return Value();
    if (name_ == "add:to:") return out(num(0) + num(1));
    if (name_ == "from:subtract:") return out(num(0) - num(1));
    if (name_ == "multiply:by:") return out(num(0) * num(1));
    // Bypasses the integer conversion, so 6 by 3 gives the double 2.0; a zero divisor gives null.
    if (name_ == "divide:by:") return num(1) == 0 ? Value() : Value(num(0) / num(1));
    // The remainder takes the sign of the dividend: -7 by 3 gives -1.
    if (name_ == "modulus:by:") return num(1) == 0 ? Value() : out(std::fmod(num(0), num(1)));
    return Value();
}

// The type must match too, since key paths and function names share one field.
bool NSExpression::operator==(const NSExpression& other) const {
    return type_ == other.type_ && constant_ == other.constant_ && name_ == other.name_ && arguments_ == other.arguments_;
}
