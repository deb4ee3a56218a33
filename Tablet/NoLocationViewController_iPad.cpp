/*
 * Places the no-location prompt, and adds or removes it, on each layout pass, so a change of place
 * shows at the next one.
 */
#include "NoLocationViewController_iPad.h"

#include "ObjC/ObjCClass.h"
#include "UIColor+PJTheme.h"

OBJC_REGISTER_CLASS(NoLocationViewController_iPad, UIViewController);

NoLocationViewController_iPad::NoLocationViewController_iPad() {
    setAutomaticallyAdjustsScrollViewInsets(false);
    noLocation_ = std::make_shared<NoLocationView>(CGRectZero);
}

void NoLocationViewController_iPad::viewDidLoad() {
    UIViewController::viewDidLoad();
    view()->setBackgroundColor(UIColor_PJTheme::backgroundColor());
}

void NoLocationViewController_iPad::viewWillLayoutSubviews() {
    UIViewController::viewWillLayoutSubviews();
    const CGFloat available = view()->bounds().size.width - 80;
    const CGSize size = noLocation_->sizeThatFits(CGSizeMake(available, 0));
    // In a view 600 wide, 520 is available; a prompt 300 wide gets x = 110 + 40 = 150, leaving 150
    // on either side.
    noLocation_->setFrame(CGRectMake((available - size.width) / 2 + 40, 106, size.width, size.height));
    if (NoLocationView::isVisible()) {
        if (noLocation_->superview() != view().get()) view()->addSubview(noLocation_);
    } else {
        noLocation_->removeFromSuperview();
    }
}
