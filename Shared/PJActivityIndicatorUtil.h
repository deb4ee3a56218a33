#pragma once

#include <memory>

#include "CoreGraphics/CGGeometry.h"
#include "PJActivityIndicatorView.h"

// Factories of the application's spinners. Main thread only.
class PJActivityIndicatorUtil {
public:
    // A white-style spinner, hidden while stopped, already given startAnimatingWithDelay.
    static std::shared_ptr<PJActivityIndicatorView> activityIndicatorView();
    // A small white spinner with an empty frame, hidden while stopped, not started.
    static std::shared_ptr<PJActivityIndicatorView> smallActivityIndicatorView();
    // A rectangle of the indicator's current size centred in a box of `size`, its origin on the
    // screen's pixel grid.
    static CGRect computeCenteredFrameForLoadingIndicator_inSize(const UIView& indicator, CGSize size);
    // activityIndicatorView placed by frame in the middle of a box of `size` (for views laid out by frames).
    static std::shared_ptr<PJActivityIndicatorView> centeredActivityIndicatorForSize(CGSize size);
    // activityIndicatorView added to the view and held in its middle by constraints.
    static std::shared_ptr<PJActivityIndicatorView> centeredActivityIndicatorInView(const std::shared_ptr<UIView>& view);
};
