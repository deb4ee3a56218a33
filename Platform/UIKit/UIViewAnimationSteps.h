#pragma once

#include <cstdint>
#include <vector>

#include "UIKit/UIView.h"

// One view's part in an animated list update: where it shows when the animation starts and where
// (and how opaque) it ends. Its model takes the end values at once; only what shows moves.
struct UIViewAnimationStep {
    UIView* view = nullptr;
    CGRect from{}, to{};
    CGFloat fromAlpha = 1, toAlpha = 1;
};

// Puts every view at its start without animation, then moves them all to their ends together in one
// ease-in-out animation of `duration` on the media clock. Tables and collection views animate their
// batch updates with it, so that their cells move alike.
void UIViewRunAnimationSteps(const std::vector<UIViewAnimationStep>& steps, double duration,
                             UIView::Completion completion = nullptr);

// Takes out of `leaving` the views (entries with a `batch` field) whose batch animation is over:
// those of `batch`, or all of them when `batch` is 0. Their order is kept.
template <class Leaving>
std::vector<Leaving> UITakeLeavingViewsOfBatch(std::vector<Leaving>& leaving, uint64_t batch) {
    std::vector<Leaving> done;
    for (auto it = leaving.begin(); it != leaving.end();) {
        if (batch == 0 || it->batch == batch) {
            done.push_back(std::move(*it));
            it = leaving.erase(it);
        } else {
            ++it;
        }
    }
    return done;
}
