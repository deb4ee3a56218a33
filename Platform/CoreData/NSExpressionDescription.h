#pragma once

#include <memory>
#include <string>

#include "CoreData/NSAttributeDescription.h"
#include "Foundation/NSExpression.h"
#include "Foundation/NSObject.h"

// A computed column of a fetch of dictionaries: each result dictionary holds the expression's
// value under the name, read as the result type (NSObjectIDAttributeType: the row's object ID).
class NSExpressionDescription : public NSObject {
public:
    NSExpressionDescription() = default;
    NSExpressionDescription(std::string name, NSExpression expression, NSAttributeType resultType)
        : name_(std::move(name)), expression_(std::move(expression)), resultType_(resultType) {}

    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    const NSExpression& expression() const { return expression_; }
    void setExpression(NSExpression expression) { expression_ = std::move(expression); }
    NSAttributeType expressionResultType() const { return resultType_; }
    void setExpressionResultType(NSAttributeType type) { resultType_ = type; }

private:
    std::string name_;
    NSExpression expression_ = NSExpression::expressionForEvaluatedObject();
    NSAttributeType resultType_ = NSUndefinedAttributeType;
};
using NSExpressionDescriptionRef = std::shared_ptr<NSExpressionDescription>;
