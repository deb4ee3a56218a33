#pragma once

#include "CoreData/NSExpressionDescription.h"

namespace NSExpressionDescription_QVAdditions {

// A new column named "objectID" holding each row's object ID, for fetches of dictionaries that
// need to name the objects they came from.
NSExpressionDescriptionRef QVCoreDataObjectIDExpression();

}  // namespace NSExpressionDescription_QVAdditions
