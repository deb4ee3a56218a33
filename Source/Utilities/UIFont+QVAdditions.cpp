/*
 * Measures the space above a font's capitals: 15 less 11 gives 4.
 */
#include "UIFont+QVAdditions.h"

namespace UIFont_QVAdditions {

CGFloat qv_distanceFromCapHeightToAscent(const UIFont& font) { return font.ascender() - font.capHeight(); }

}  // namespace UIFont_QVAdditions
