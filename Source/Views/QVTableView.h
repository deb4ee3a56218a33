#pragma once

#include <cstdint>
#include <memory>

#include "UIKit/UITableView.h"
#include "Views/QVQuickScroller.h"

// A table view that lays a quick scroller (QVQuickScroller) along its right edge once it holds at
// least quickScrollerMinimumDisplayRowCount rows, and jumps through its content as the user drags
// along it. The scroller stays beside the visible rows, below the table header and above the footer,
// and gives way to editing and to a section index that shows. A finger on the scroller drags it at
// once instead of starting the table's delayed touch.
//
//   auto table = std::make_shared<QVTableView>(frame, UITableViewStylePlain);
//   table->setQuickScrollerMinimumDisplayRowCount(50);   // the default, INT32_MAX, means never
//   table->reloadData();                                  // the threshold applies from here
class QVTableView : public UITableView {
public:
    static constexpr int32_t kNeverShowQuickScroller = 2147483647;
    static constexpr CGFloat kQuickScrollerWidth = 32;

    QVTableView() : QVTableView(CGRectZero) {}
    explicit QVTableView(CGRect frame, UITableViewStyle style = UITableViewStylePlain);

    // Made on first use (zero frame, flexible left margin and height, scrolling the table).
    const QVQuickScrollerRef& quickScroller();
    bool hasQuickScroller() const { return quickScroller_ != nullptr; }

    int32_t quickScrollerMinimumDisplayRowCount() const { return quickScrollerMinimumDisplayRowCount_; }
    // Takes effect at the next reload, change of editing or layout pass.
    void setQuickScrollerMinimumDisplayRowCount(int32_t count) { quickScrollerMinimumDisplayRowCount_ = count; }

    // The rows of all sections.
    int64_t totalRowCount();
    // Shows or removes the scroller for the current rows, editing state and section index.
    void updateQuickScroller();
    // The scroller's action: scrolls to its value (0: the top below the inset, 1: the end).
    void quickScroll(QVQuickScroller& scroller);

    void reloadData() override;
    void setEditing_animated(bool editing, bool animated) override;
    void setContentOffset(CGPoint offset) override;
    void layoutSubviews() override;
    UIView* hitTest_withEvent(CGPoint point, UIEvent* event) override;
    // The table does not start scrolling under a finger that drags the scroller.
    bool gestureRecognizerShouldBegin(UIGestureRecognizer* recognizer) override;

protected:
    virtual void initCommon();

private:
    QVQuickScrollerRef quickScroller_;
    int32_t quickScrollerMinimumDisplayRowCount_ = kNeverShowQuickScroller;
};
using QVTableViewRef = std::shared_ptr<QVTableView>;
