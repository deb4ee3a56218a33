/*
 * Makes spinners in a few standard set-ups. The two centring factories both start from
 * activityIndicatorView(), so their spinners already have a delayed start pending; one places the
 * spinner by frame, the other by constraints.
 */
#include "PJActivityIndicatorUtil.h"

#include <cmath>

#include "AutoLayoutUtil.h"
#include "UIKit/UIScreen.h"

namespace {
// To the nearest device pixel of the main screen.
CGFloat roundToScreenScale(CGFloat value) {
    const CGFloat scale = UIScreen::mainScreen()->scale();
    // At scale 2 a value of 40.3 becomes 81 / 2 = 40.5. A scale of zero or less falls back to
    // whole points, which avoids dividing by zero.
    return scale > 0 ? std::round(value * scale) / scale : std::round(value);
}
}  // namespace

std::shared_ptr<PJActivityIndicatorView> PJActivityIndicatorUtil::activityIndicatorView() {
    auto indicator = std::make_shared<PJActivityIndicatorView>(UIActivityIndicatorViewStyleWhite);
    indicator->setHidesWhenStopped(true);
    indicator->startAnimatingWithDelay();
    return indicator;
}

std::shared_ptr<PJActivityIndicatorView> PJActivityIndicatorUtil::smallActivityIndicatorView() {
    auto indicator = std::make_shared<PJActivityIndicatorView>(CGRectZero);
    indicator->setHidesWhenStopped(true);
    indicator->setActivityIndicatorViewStyle(UIActivityIndicatorViewStyleWhite);
    // Replaces the dark colour that the spinner's constructor applies.
    indicator->setColor(UIColor::whiteColor());
    return indicator;
}

CGRect PJActivityIndicatorUtil::computeCenteredFrameForLoadingIndicator_inSize(const UIView& indicator, CGSize size) {
    const CGSize own = indicator.frame().size;
    // Only the origin is rounded: a 20 by 20 spinner in 320 by 480 lands at (150, 230). A box
    // smaller than the spinner gives a negative origin, so it overhangs evenly.
    return CGRectMake(roundToScreenScale((size.width - own.width) / 2), roundToScreenScale((size.height - own.height) / 2),
                      own.width, own.height);
}

std::shared_ptr<PJActivityIndicatorView> PJActivityIndicatorUtil::centeredActivityIndicatorForSize(CGSize size) {
    auto indicator = activityIndicatorView();
    indicator->setFrame(computeCenteredFrameForLoadingIndicator_inSize(*indicator, size));
    return indicator;
}

std::shared_ptr<PJActivityIndicatorView> PJActivityIndicatorUtil::centeredActivityIndicatorInView(
    const std::shared_ptr<UIView>& view) {
    auto indicator = activityIndicatorView();
    // Otherwise the autoresizing mask would be turned into constraints that conflict with the
    // centring ones.
    indicator->setTranslatesAutoresizingMaskIntoConstraints(false);
    if (view) {
        // The spinner joins the view first, because constraints between the two need a common
        // ancestor. With a null view it is returned unplaced.
        view->addSubview(indicator);
        AutoLayoutUtil::centerView_inView(indicator, view);
    }
    return indicator;
}
