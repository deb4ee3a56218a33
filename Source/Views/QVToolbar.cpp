/*
 * Flattens two item groups and an optional title view into the platform toolbar's single item
 * list, and rebuilds that list whenever one of the three changes. Layout runs the platform's pass
 * first, measures the gap the items leave, sets the title item's width from it and runs the
 * platform's pass again. Drawing picks one of four stored background images by position and
 * compactness. The shadow strip is a subview placed outside the bounds, so clipping is switched
 * along with it.
 */
#include "Views/QVToolbar.h"

#include "ObjC/ObjCClass.h"
#include "UIKit/UIGraphics.h"
#include "Utilities/QVDevicePredicates.h"

OBJC_REGISTER_CLASS(QVToolbar, UIToolbar);

void QVToolbarUpdateForMiniBarState(UIView* view, bool mini) {
    if (auto* observer = dynamic_cast<QVToolbarMiniBarStateObserver*>(view)) observer->QVToolbarUpdateForMiniBarState(mini);
}

QVToolbar::~QVToolbar() = default;

void QVToolbar::setLeftItems(std::vector<UIBarButtonItemRef> items) {
    // Items are compared as references, so changing an item already in the group does not rebuild
    // the list.
    if (items == leftItems_) return;
    leftItems_ = std::move(items);
    updateItems();
}

void QVToolbar::setRightItems(std::vector<UIBarButtonItemRef> items) {
    if (items == rightItems_) return;
    rightItems_ = std::move(items);
    updateItems();
}

void QVToolbar::setLeftItems_rightItems(std::vector<UIBarButtonItemRef> leftItems,
                                        std::vector<UIBarButtonItemRef> rightItems) {
    bool changed = false;
    if (leftItems != leftItems_) leftItems_ = std::move(leftItems), changed = true;
    if (rightItems != rightItems_) rightItems_ = std::move(rightItems), changed = true;
    if (changed) updateItems();
}

void QVToolbar::setTitleView(UIViewRef view) {
    if (view == titleView_) return;
    titleView_ = std::move(view);
    // The old item wraps the previous view. Dropping it makes updateItems wrap the new one.
    titleViewBarButtonItem_ = nullptr;
    updateItems();
}

void QVToolbar::setBottom(bool bottom) {
    bottom_ = bottom;
    // The new layout pass moves the shadow strip to the other edge.
    setNeedsLayout();
}

void QVToolbar::setBackgroundImage_forToolbarPosition_barMetrics(UIImageRef image, UIToolbarPosition position,
                                                                 UIBarMetrics metrics) {
    const bool atBottom = position == UIToolbarPositionBottom;
    if (metrics != UIBarMetricsDefault)
        (atBottom ? miniBackgroundImageBottom_ : miniBackgroundImage_) = std::move(image);
    else
        (atBottom ? backgroundImageBottom_ : backgroundImage_) = std::move(image);
    setNeedsDisplay();
}

UIImageRef QVToolbar::backgroundImageForToolbarPosition_barMetrics(UIToolbarPosition position,
                                                                   UIBarMetrics metrics) const {
    const bool atBottom = position == UIToolbarPositionBottom;
    if (metrics != UIBarMetricsDefault) return atBottom ? miniBackgroundImageBottom_ : miniBackgroundImage_;
    return atBottom ? backgroundImageBottom_ : backgroundImage_;
}

bool QVToolbar::isMini() const { return !isPortrait() && !isPad(); }

void QVToolbar::updateItems() {
    std::vector<UIBarButtonItemRef> items = leftItems_;
    auto flexible = std::make_shared<UIBarButtonItem>(UIBarButtonSystemItemFlexibleSpace, nullptr, nullptr);
    // Without a title this one space pushes the right group to the far edge; with a title, a space
    // on both sides centres it.
    items.push_back(flexible);
    if (titleView_) {
        // The wrapper is reused across rebuilds, so the width that layoutSubviews gave it survives
        // a change of items.
        if (!titleViewBarButtonItem_) titleViewBarButtonItem_ = std::make_shared<UIBarButtonItem>(titleView_);
        items.push_back(titleViewBarButtonItem_);
        items.push_back(flexible);
    }
    items.insert(items.end(), rightItems_.begin(), rightItems_.end());
    setItems_animated(std::move(items), false);
}

std::vector<UIView*> QVToolbar::toolbarItemSubviews() const {
    std::vector<UIView*> views;
    // The title is left out because it would otherwise narrow its own room in centerFrame. The
    // pointers are borrowed and last only as long as the subviews do.
    for (const auto& view : subviews())
        if (view != shadow_ && view != titleView_) views.push_back(view.get());
    return views;
}

// Starts from the whole bounds and cuts them at each item view. With a width of 320 the middle is
// 160: an item from 10 to 60 moves the left edge to 60, one from 270 to 310 leaves a width of 210,
// and the phone inset of 6 makes that 198.
CGRect QVToolbar::centerFrame() const {
    CGRect r = bounds();
    const CGFloat middle = CGRectGetMidX(r);
    for (UIView* view : toolbarItemSubviews()) {
        const CGRect f = view->frame();
        // An item wholly outside the room left so far is skipped; otherwise it would widen the
        // room again.
        if (!CGRectIntersectsRect(f, r)) continue;
        if (middle > CGRectGetMaxX(f)) {
            r.size.width -= CGRectGetMaxX(f) - r.origin.x;
            r.origin.x = CGRectGetMaxX(f);
        } else {
            r.size.width = f.origin.x - r.origin.x;
        }
    }
    // Fixed spaces have a width but no view of their own, so the loop above cannot see them and
    // their width is taken off here.
    for (const auto& item : items())
        if (!item->customView() && item->width() > 0 && !item->target() && !item->isFlexibleSpace())
            r.size.width -= item->width();
    const CGFloat inset = isPad() ? 7 : 6;
    r = CGRectInset(r, inset, 0);
    if (r.size.width <= 0 || CGRectIsNull(r)) return CGRectNull;
    return r;
}

void QVToolbar::updateControlMiniState() {
    if (isPad()) return;
    const bool mini = isMini();
    QVToolbarUpdateForMiniBarState(titleView_.get(), mini);
    // The loop runs over a copy because an observer may add or remove subviews while it is being
    // told.
    for (const auto& view : std::vector<UIViewRef>(subviews())) QVToolbarUpdateForMiniBarState(view.get(), mini);
}

void QVToolbar::layoutSubviews() {
    updateControlMiniState();
    // This pass must come before centerFrame, which reads the frames it gives the items.
    UIToolbar::layoutSubviews();
    if (titleView_ && titleViewBarButtonItem_) {
        titleView_->sizeToFit();
        const CGRect title = titleView_->frame();
        const CGRect center = centerFrame();
        if (!CGRectIsNull(center)) {
            // A title wider than the gap is cut to it: with a gap of 198, a title of 250 gets 198
            // and one of 120 keeps 120.
            const CGFloat width = std::min(center.size.width, title.size.width);
            // An earlier pass without room may have taken the view off the item, so it is put back
            // here.
            if (titleViewBarButtonItem_->customView() != titleView_) titleViewBarButtonItem_->setCustomView(titleView_);
            titleViewBarButtonItem_->setWidth(width);
            UIToolbar::layoutSubviews();
        } else {
            // The emptied item stays in the list, so a later pass with more room can show the
            // title again.
            titleViewBarButtonItem_->setCustomView(nullptr);
            titleViewBarButtonItem_->setWidth(0);
            UIToolbar::layoutSubviews();
        }
    }
    layoutShadow();
}

void QVToolbar::drawRect(CGRect dirty) {
    const UIImageRef image = backgroundImageForToolbarPosition_barMetrics(
        bottom_ ? UIToolbarPositionBottom : UIToolbarPositionAny, isMini() ? UIBarMetricsCompact : UIBarMetricsDefault);
    if (!image) {
        // A translucent bar without an image draws nothing, except in the black translucent style.
        if (isTranslucent() && barStyle() != UIBarStyleBlackTranslucent) return;
        UIToolbar::drawRect(dirty);
        return;
    }
    const CGSize size = image->size();
    CGRect target = dirty;
    // The image keeps its own height and is lined up with the lower edge. For a dirty height of 32
    // and an image of 40, a bottom bar draws from -8 to 32, a compact top bar from -10 to 32. Any
    // other bar stretches the image to the dirty height.
    if (dirty.size.height != size.height) {
        if (bottom_) {
            target.origin.y -= size.height - dirty.size.height;
            target.size.height = size.height;
        } else if (isMini()) {
            target.origin.y -= size.height - dirty.size.height + 2;
            target.size.height = size.height + 2;
        }
    }
    if (size.width > target.size.width) target.size.width = size.width;
    image->drawInRect_blendMode_alpha(target, kCGBlendModeNormal, 1);
}

void QVToolbar::setShadowImage(UIImageRef image) {
    if (image == shadowImage_) return;
    shadowImage_ = std::move(image);
    if (shadowImage_) {
        if (!shadow_) {
            shadow_ = std::make_shared<UIImageView>(shadowImage_);
            shadow_->setContentMode(UIViewContentModeScaleToFill);
            shadow_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
            addSubview(shadow_);
            layoutShadow();
            // The strip lies outside the bounds and would be cut off if the bar clipped its
            // subviews.
            setClipsToBounds(false);
        } else {
            shadow_->setImage(shadowImage_);
        }
    } else {
        setClipsToBounds(true);
        if (shadow_) shadow_->removeFromSuperview();
        shadow_ = nullptr;
    }
    setNeedsLayout();
}

void QVToolbar::layoutShadow() {
    if (!shadow_) return;
    const CGRect b = bounds();
    const CGFloat h = shadowImage_ ? shadowImage_->size().height : 0;
    // For a strip 3 high on a bar 44 high, y is 44 on a top bar and -3 on a bottom bar.
    shadow_->setFrame(CGRectMake(0, bottom_ ? b.origin.y - h : CGRectGetMaxY(b), b.size.width, h));
}
