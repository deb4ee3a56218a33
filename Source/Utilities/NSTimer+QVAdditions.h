#pragma once

#include <functional>
#include <memory>

#include "Foundation/NSDate.h"
#include "Foundation/NSTimer.h"

namespace NSTimer_QVAdditions {

// A timer on the current thread's run loop that calls a block taking no argument, repeating or
// not. The timer holds the block until it is invalidated.
std::shared_ptr<NSTimer> scheduledTimerWithTimeInterval_repeats_block(NSTimeInterval interval, bool repeats,
                                                                      std::function<void()> block);

}  // namespace NSTimer_QVAdditions
