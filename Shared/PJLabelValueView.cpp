/*
 * Stacks pairs of views into rows, with cursor_ carrying the bottom of the last row to the next
 * call. Adding rows leaves this view's own frame alone; sizeThatFits reports the height they need.
 */
#include "PJLabelValueView.h"

#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(PJLabelValueView, UIView);

PJLabelValueView::PJLabelValueView(CGPoint origin, CGFloat leftWidth, CGFloat rightWidth, CGSize spacing)
    : UIView(CGRectMake(origin.x, origin.y, leftWidth + rightWidth + spacing.width, 0)),
      leftWidth_(leftWidth),
      rightWidth_(rightWidth),
      spacing_(spacing) {}

void PJLabelValueView::addLeftView_rightView(const std::shared_ptr<UIView>& left, const std::shared_ptr<UIView>& right) {
    CGRect l = left ? left->frame() : CGRectZero;
    CGRect r = right ? right->frame() : CGRectZero;
    r.origin.x += leftWidth_ + spacing_.width;
    // Rows after the first keep the row gap from the one above.
    const CGFloat top = cursor_ + (cursor_ != 0 ? spacing_.height : 0);
    l.origin.y += top;
    r.origin.y += top;
    // The taller side sets the next row's start: heights 20 and 35 put the cursor at 35, and a row
    // gap of 5 starts the next row at 40.
    cursor_ = CGRectGetMaxY(CGRectUnion(l, r));
    if (left) {
        left->setFrame(l);
        addSubview(left);
    }
    if (right) {
        right->setFrame(r);
        addSubview(right);
    }
}

CGSize PJLabelValueView::sizeThatFits(CGSize) const { return {bounds().size.width, cursor_}; }
