/*
 * Keeps a stack of open transactions: begin() pushes a frame, commit() pops it, and settings are
 * read from and written to the top one. With none open, setters do nothing and getters answer
 * defaults. An added animation counts against every open frame, whose completion block waits for
 * both the commit and the end of those animations.
 */
#include "QuartzCore/CATransaction.h"

#include <memory>
#include <vector>

namespace {
struct Completion {
    int pending = 0;
    bool committed = false;
    std::function<void()> block;
    void runIfDone() {
        if (committed && pending == 0 && block) {
            // Emptied before the call, so a block that leads back here can't run twice.
            auto b = std::move(block);
            block = nullptr;
            b();
        }
    }
};

struct Frame {
    bool disableActions = false;
    bool hasDuration = false;
    CFTimeInterval duration = 0.25;
    CAMediaTimingFunctionRef timing;
    // Shared with the stop observers, which may still count down after commit() has destroyed the
    // frame. Nested frames get their own.
    std::shared_ptr<Completion> completion = std::make_shared<Completion>();
};

std::vector<Frame>& frames() {
    static auto& f = *new std::vector<Frame>();
    return f;
}
} // namespace

void CATransaction::begin() {
    Frame f;
    if (!frames().empty()) {
        // Nested transactions inherit their settings.
        f.disableActions = frames().back().disableActions;
        f.duration = frames().back().duration;
        f.hasDuration = frames().back().hasDuration;
        f.timing = frames().back().timing;
    }
    frames().push_back(std::move(f));
}

void CATransaction::commit() {
    if (frames().empty()) return;
    // Held here because the pop destroys the frame. Popping first also means the block runs
    // outside this transaction.
    auto completion = frames().back().completion;
    frames().pop_back();
    completion->committed = true;
    // Runs the block at once if no animation is pending.
    completion->runIfDone();
}

bool CATransaction::disableActions() { return !frames().empty() && frames().back().disableActions; }
void CATransaction::setDisableActions(bool disable) {
    if (!frames().empty()) frames().back().disableActions = disable;
}
CFTimeInterval CATransaction::animationDuration() { return frames().empty() ? 0.25 : frames().back().duration; }
void CATransaction::setAnimationDuration(CFTimeInterval duration) {
    if (frames().empty()) return;
    frames().back().duration = duration;
    frames().back().hasDuration = true;
}
CAMediaTimingFunctionRef CATransaction::animationTimingFunction() {
    return frames().empty() ? nullptr : frames().back().timing;
}
void CATransaction::setAnimationTimingFunction(CAMediaTimingFunctionRef function) {
    if (!frames().empty()) frames().back().timing = std::move(function);
}
std::function<void()> CATransaction::completionBlock() {
    return frames().empty() ? nullptr : frames().back().completion->block;
}
void CATransaction::setCompletionBlock(std::function<void()> block) {
    if (!frames().empty()) frames().back().completion->block = std::move(block);
}

bool CATransaction::isInTransaction() { return !frames().empty(); }

void CATransaction::noteAnimationAdded(const CAAnimationRef& animation) {
    // With two nested frames, one animation raises both counts to 1; committing the inner frame
    // runs nothing until the animation stops, and the outer block also needs its own commit.
    for (Frame& f : frames()) {
        auto completion = f.completion;
        ++completion->pending;
        animation->addStopObserver([completion](bool) {
            --completion->pending;
            completion->runIfDone();
        });
    }
}
