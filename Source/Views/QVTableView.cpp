/*
 * Shows, places and removes a quick scroller over the table, and turns its value into a content
 * offset. Reloads and editing changes run the base behaviour first and then updateQuickScroller,
 * which adds or detaches the scroller. A detached scroller stays allocated, so the other methods
 * test its superview as well as the pointer. Layout pins it to the visible area, and hit testing
 * gives it touches ahead of the rows.
 */
#include "Views/QVTableView.h"

#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(QVTableView, UITableView);

// The qualified call runs this class's initCommon; a subclass override is not reached from this
// constructor.
QVTableView::QVTableView(CGRect frame, UITableViewStyle style) : UITableView(frame, style) { QVTableView::initCommon(); }

void QVTableView::initCommon() { quickScrollerMinimumDisplayRowCount_ = kNeverShowQuickScroller; }

const QVQuickScrollerRef& QVTableView::quickScroller() {
    if (!quickScroller_) {
        quickScroller_ = std::make_shared<QVQuickScroller>(CGRectZero);
        quickScroller_->setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleHeight);
        // The scroller lives inside the table, so it never outlives it.
        quickScroller_->addTarget_action_forControlEvents(
            this, "quickScroll:", [this](UIControl& sender, UIEvent*) { quickScroll(static_cast<QVQuickScroller&>(sender)); },
            UIControlEventValueChanged);
    }
    return quickScroller_;
}

int64_t QVTableView::totalRowCount() {
    int64_t total = 0;
    const int64_t sections = numberOfSections();
    for (int64_t s = 0; s < sections; ++s) total += numberOfRowsInSection(s);
    return total;
}

void QVTableView::updateQuickScroller() {
    const int64_t rows = totalRowCount();
    const int32_t minimum = quickScrollerMinimumDisplayRowCount_;
    // A section index that shows takes the right edge. (Its minimum row count alone decides nothing
    // here: a table without index titles has no index, whatever the count.)
    const bool indexShows = !sectionIndexTitles().empty() && sectionIndexMinimumDisplayRowCount() < rows;
    // With a minimum of 50, 49 rows remove the scroller and 50 pass this test. The sentinel has
    // its own test because a row count that reached it would pass the first one.
    if (rows < minimum || minimum == kNeverShowQuickScroller || isEditing() || indexShows) {
        if (quickScroller_) quickScroller_->removeFromSuperview();
        return;
    }
    if (!quickScroller_ || quickScroller_->superview() != this) addSubview(quickScroller());
}

void QVTableView::reloadData() {
    UITableView::reloadData();
    updateQuickScroller();
}

void QVTableView::setEditing_animated(bool editing, bool animated) {
    UITableView::setEditing_animated(editing, animated);
    updateQuickScroller();
}

void QVTableView::setContentOffset(CGPoint offset) {
    UITableView::setContentOffset(offset);
    if (quickScroller_ && quickScroller_->superview() == this) bringSubviewToFront(quickScroller_.get());
}

void QVTableView::layoutSubviews() {
    UITableView::layoutSubviews();
    if (!quickScroller_) return;
    const CGFloat header = tableHeaderView() ? tableHeaderView()->frame().size.height : 0;
    const CGFloat footer = tableFooterView() ? tableFooterView()->frame().size.height : 0;
    const CGFloat top = contentInset().top;
    const CGRect b = bounds();
    // Subviews sit in content coordinates, so adding the offset holds the scroller still on
    // screen. Bounds of 320 by 480, offset 100, header 40, footer 20 and no inset give x 288, y
    // 140, height 420.
    quickScroller_->setFrame(CGRectMake(b.size.width - kQuickScrollerWidth, contentOffset().y + header + top, kQuickScrollerWidth,
                                        b.size.height - (header + top) - footer));
    if (quickScroller_->superview() == this) bringSubviewToFront(quickScroller_.get());
}

UIView* QVTableView::hitTest_withEvent(CGPoint point, UIEvent* event) {
    // The point is converted to the scroller's own coordinates first. Content touches lose their
    // delay only for a hit on the scroller; any other hit test turns the delay back on, replacing
    // whatever a caller had set.
    if (quickScroller_ && quickScroller_->superview() == this &&
        quickScroller_->hitTest_withEvent(convertPoint_toView(point, quickScroller_.get()), event) == quickScroller_.get()) {
        setDelaysContentTouches(false);
        return quickScroller_.get();
    }
    setDelaysContentTouches(true);
    return UITableView::hitTest_withEvent(point, event);
}

bool QVTableView::gestureRecognizerShouldBegin(UIGestureRecognizer* recognizer) {
    if (quickScroller_ && quickScroller_->isUserScrolling()) return false;
    return UITableView::gestureRecognizerShouldBegin(recognizer);
}

void QVTableView::quickScroll(QVQuickScroller& scroller) {
    const CGFloat value = scroller.value();
    const CGFloat top = contentInset().top;
    const CGFloat footer = tableFooterView() ? tableFooterView()->frame().size.height : 0;
    // Without a footer, content 2000 high in bounds of 500 with a top inset of 20 gives a travel
    // of 1520: value 0 scrolls to -20 and value 1 to 1500, where the content ends.
    const CGFloat travel = contentSize().height - (bounds().size.height - top - footer);
    setContentOffset(CGPointMake(contentOffset().x, value * travel - top));
}
