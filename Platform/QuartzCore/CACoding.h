#pragma once

#include <string>
#include <vector>

#include "Foundation/NSCoder.h"
#include "QuartzCore/CAValue.h"

// Keyed archiving of layer trees and their animations: CALayer, CAShapeLayer, CAGradientLayer,
// CAAnimation, CAPropertyAnimation, CABasicAnimation, CAKeyframeAnimation and CAAnimationGroup adopt
// NSCoding (their encodeWithCoder / initWithCoder). Values are plain property-list data: numbers,
// arrays of numbers for points, sizes, rectangles, transforms and colours, arrays of elements for
// paths, PNG data for contents. Animations are archived with their begin time in the layer's own
// time (0: when the layer's time starts), so a loaded tree starts with its layer's begin time.

// Registers the decoders of those classes with the keyed unarchiver (once; later calls do nothing).
void CARegisterArchiveClasses();
// Their names: the only classes an unarchiver of layer documents should build
// (NSKeyedUnarchiver::setAllowedClassNames).
const std::vector<std::string>& CAArchiveClassNames();

// An animatable value as archive data, and back (monostate for what is not one).
Value CAValueToArchive(const CAValue& value);
CAValue CAValueFromArchive(const Value& archived);
