#pragma once

#include <functional>

#include "QuartzCore/CAAnimation.h"

// Groups layer changes. Implicit actions are always off in this stand-in (property changes take effect
// at once), so disableActions is kept only as a value. What a transaction does: its animation duration
// and timing function become those of animations added inside it that have none, and its completion
// block runs when every animation added inside it (nested transactions included) has stopped, or at
// commit when there were none. Main thread only.
class CATransaction {
public:
    static void begin();
    static void commit();
    // Nothing is deferred, so there is nothing to flush.
    static void flush() {}

    static bool disableActions();
    static void setDisableActions(bool disable);
    // 0.25 seconds unless set.
    static CFTimeInterval animationDuration();
    static void setAnimationDuration(CFTimeInterval duration);
    static CAMediaTimingFunctionRef animationTimingFunction();
    static void setAnimationTimingFunction(CAMediaTimingFunctionRef function);
    static std::function<void()> completionBlock();
    static void setCompletionBlock(std::function<void()> block);

    static bool isInTransaction();
    // Layers call this for every animation they add.
    static void noteAnimationAdded(const CAAnimationRef& animation);
};
