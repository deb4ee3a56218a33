#pragma once

#include <memory>
#include <string>
#include <vector>

#include "QuartzCore/CALayer.h"

namespace CALayer_QVAdditions {
bool isPaused(const CALayer& layer);
// Freezes the layer's time where it is now (once: a second pause keeps the first time).
void pause(CALayer& layer);
// Lets the layer's time run on from where it was paused; nothing for a running layer.
void resume(CALayer& layer);
// The first animation, in key order, that animates exactly this key path.
std::shared_ptr<CAPropertyAnimation> animationForKeyPath(const CALayer& layer, const std::string& keyPath);
// Every sublayer and every sublayer's mask, depth first; the layer itself not included.
std::vector<std::shared_ptr<CALayer>> allSublayers(const CALayer& layer);
void addSublayersToArray(const CALayer& layer, std::vector<std::shared_ptr<CALayer>>& array);
// Kept for callers; writes nothing.
inline void encodeTreeToFile(const CALayer&, const std::string&) {}
} // namespace CALayer_QVAdditions
