/*
 * Fits the shared container of the theater and movie lists for the tablet by supplying the tablet
 * list classes through the two create methods and adding a hairline. The line is made in the
 * constructor, added when the view loads and placed at every layout pass.
 */
#include "InTheatersContainerViewController_iPad.h"

#include <algorithm>

#include "ObjC/ObjCClass.h"
#include "UIColor+PJTheme.h"
#include "Utilities/QVGeometry.h"

OBJC_REGISTER_CLASS(InTheatersContainerViewController_iPad, InTheatersContainerViewController);

InTheatersContainerViewController_iPad::InTheatersContainerViewController_iPad() {
    separator_ = std::make_shared<UIView>(CGRectZero);
    separator_->setBackgroundColor(UIColor_PJTheme::colorForSeparator());
}

std::shared_ptr<InTheatersBaseTheaterListViewController> InTheatersContainerViewController_iPad::createTheaterViewController() {
    return std::make_shared<InTheatersTheaterListViewController_iPad>();
}

std::shared_ptr<InTheatersBaseMovieListViewController> InTheatersContainerViewController_iPad::createMovieViewController() {
    return std::make_shared<InTheatersMovieListViewController_iPad>();
}

// The cast is unchecked and relies on createMovieViewController: a subclass that builds another
// type there must not use this method.
std::shared_ptr<InTheatersMovieListViewController_iPad> InTheatersContainerViewController_iPad::movieViewControlleriPad() {
    return std::static_pointer_cast<InTheatersMovieListViewController_iPad>(movieViewController());
}

void InTheatersContainerViewController_iPad::viewDidLoad() {
    InTheatersContainerViewController::viewDidLoad();
    view()->addSubview(separator_);
}

void InTheatersContainerViewController_iPad::viewDidLayoutSubviews() {
    InTheatersContainerViewController::viewDidLayoutSubviews();
    const CGSize size = view()->bounds().size;
    // The height stops at the tab bar and never goes below zero: a view 768 high with a guide of
    // 49 gives 719.
    const CGFloat hairline = QVRoundToPixel(0.5);
    // Down to the tab bar's top edge: the bar spans both panes under its own line.
    const CGFloat height = std::max<CGFloat>(size.height - bottomLayoutGuide()->length(), 0);
    separator_->setFrame(CGRectMake(size.width - hairline, 0, hairline, height));
    // Keeps the line above list views that were added or raised after it.
    view()->bringSubviewToFront(separator_.get());
}
