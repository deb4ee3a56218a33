#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Foundation/NSObject.h"
#include "Foundation/Value.h"

// A value computed from an object: a constant, a key path's value, the object itself, or a
// function of other expressions. Aggregate functions ("max:", "min:", "sum:", "average:",
// "count:") take the values of a key path over many objects: a fetch of dictionaries computes them
// in its store; arithmetic ("add:to:", "from:subtract:", "multiply:by:", "divide:by:",
// "modulus:by:", "abs:") works on one object too.
class NSExpression {
public:
    enum class Type { Constant, KeyPath, EvaluatedObject, Function };

    static NSExpression expressionForConstantValue(Value value);
    static NSExpression expressionForKeyPath(std::string keyPath);
    static NSExpression expressionForEvaluatedObject();
    static NSExpression expressionForFunction_arguments(std::string function, std::vector<NSExpression> arguments);

    Type expressionType() const { return type_; }
    const Value& constantValue() const { return constant_; }
    const std::string& keyPath() const { return name_; }
    const std::string& function() const { return name_; }
    const std::vector<NSExpression>& arguments() const { return arguments_; }
    bool isAggregate() const;

    // The value for one object (an aggregate over an array key path's values); null when the
    // function is unknown or the arguments are not numbers.
    Value expressionValueWithObject(const std::shared_ptr<NSObject>& object) const;

    bool operator==(const NSExpression& other) const;

private:
    Type type_ = Type::Constant;
    Value constant_;
    std::string name_;
    std::vector<NSExpression> arguments_;
};
