#pragma once

#include "UIKit/UIFont.h"

namespace UIFont_QVAdditions {

// How far the font's ascender reaches above its capital letters (ascender less cap height), in
// points: what to add to a text's top so that its capitals line up with something beside it.
CGFloat qv_distanceFromCapHeightToAscent(const UIFont& font);

}  // namespace UIFont_QVAdditions
