/*
 * Centres one view in another by giving the container an equality constraint per axis, vertical
 * first; a null view or container leaves both untouched.
 */
#include "AutoLayoutUtil.h"

#include "UIKit/NSLayoutConstraint.h"

void AutoLayoutUtil::centerView_inView(const std::shared_ptr<UIView>& view, const std::shared_ptr<UIView>& container) {
    if (!view || !container) return;
    for (NSLayoutAttribute attribute : {NSLayoutAttributeCenterY, NSLayoutAttributeCenterX}) {
        container->addConstraint(NSLayoutConstraint::constraintWithItem_attribute_relatedBy_toItem_attribute_multiplier_constant(
            view, attribute, NSLayoutRelationEqual, container, attribute, 1, 0));
    }
}
