/*
 * Builds a fetch column whose expression is the evaluated object itself, typed as an object ID.
 */
#include "Storage/NSExpressionDescription+QVAdditions.h"

namespace NSExpressionDescription_QVAdditions {

NSExpressionDescriptionRef QVCoreDataObjectIDExpression() {
    return std::make_shared<NSExpressionDescription>("objectID", NSExpression::expressionForEvaluatedObject(), NSObjectIDAttributeType);
}

}  // namespace NSExpressionDescription_QVAdditions
