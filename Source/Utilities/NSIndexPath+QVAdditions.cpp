/*
 * Gives the row of an optional index path, with NSNotFound standing for no path.
 */
#include "Utilities/NSIndexPath+QVAdditions.h"

#include "Foundation/NSString.h"

namespace NSIndexPath_QVAdditions {

size_t indexForIndexPath(const std::optional<NSIndexPath>& indexPath) {
    return indexPath ? static_cast<size_t>(indexPath->row) : NSNotFound;
}

}  // namespace NSIndexPath_QVAdditions
