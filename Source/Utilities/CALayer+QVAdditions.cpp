/*
 * Stops and restarts a layer's clock through its speed, time offset and begin time, and searches
 * its animations and sublayer tree. Zero speed is the only mark of a pause, so pausing and
 * resuming both test it first, and the time offset carries the frozen time between them.
 */
#include "Utilities/CALayer+QVAdditions.h"

#include "QuartzCore/CAMediaClock.h"

namespace CALayer_QVAdditions {

bool isPaused(const CALayer& layer) { return layer.speed() == 0; }

void pause(CALayer& layer) {
    if (isPaused(layer)) return;
    // Converted before the speed drops to zero, because the conversion depends on the speed.
    const CFTimeInterval t = layer.convertTime_fromLayer(CACurrentMediaTime(), nullptr);
    layer.setSpeed(0);
    layer.setTimeOffset(t);
}

void resume(CALayer& layer) {
    if (!isPaused(layer)) return;
    const CFTimeInterval paused = layer.timeOffset();
    layer.setSpeed(1);
    layer.setTimeOffset(0);
    // Begin time is cleared so the conversion below carries no old shift. Paused at 10 and resumed
    // at 25, the layer gets begin time 15 and runs on from 10.
    layer.setBeginTime(0);
    layer.setBeginTime(layer.convertTime_fromLayer(CACurrentMediaTime(), nullptr) - paused);
}

std::shared_ptr<CAPropertyAnimation> animationForKeyPath(const CALayer& layer, const std::string& keyPath) {
    for (const auto& key : layer.animationKeys()) {
        auto property = std::dynamic_pointer_cast<CAPropertyAnimation>(layer.animationForKey(key));
        if (property && property->keyPath() == keyPath) return property;
    }
    return nullptr;
}

std::vector<std::shared_ptr<CALayer>> allSublayers(const CALayer& layer) {
    std::vector<std::shared_ptr<CALayer>> array;
    array.reserve(100);
    addSublayersToArray(layer, array);
    return array;
}

void addSublayersToArray(const CALayer& layer, std::vector<std::shared_ptr<CALayer>>& array) {
    for (const auto& sub : layer.sublayers()) {
        array.push_back(sub);
        addSublayersToArray(*sub, array);
        if (const auto& mask = sub->mask()) {
            array.push_back(mask);
            addSublayersToArray(*mask, array);
        }
    }
}

} // namespace CALayer_QVAdditions
