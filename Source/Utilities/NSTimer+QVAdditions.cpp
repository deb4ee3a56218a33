/*
 * Wraps a block without arguments in the one-argument callback the timer expects; the block is
 * tested before each call, because calling an empty std::function throws.
 */
#include "Utilities/NSTimer+QVAdditions.h"

namespace NSTimer_QVAdditions {

std::shared_ptr<NSTimer> scheduledTimerWithTimeInterval_repeats_block(NSTimeInterval interval, bool repeats,
                                                                      std::function<void()> block) {
    return NSTimer::scheduledTimerWithTimeInterval_repeats_block(interval, repeats, [block = std::move(block)](NSTimer&) {
        if (block) block();
    });
}

}  // namespace NSTimer_QVAdditions
