#pragma once

#include <cstddef>
#include <optional>

#include "Foundation/NSIndexPath.h"

namespace NSIndexPath_QVAdditions {

// The index path's row; NSNotFound when there is none.
size_t indexForIndexPath(const std::optional<NSIndexPath>& indexPath);

}  // namespace NSIndexPath_QVAdditions
