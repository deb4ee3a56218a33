/*
 * Keeps a list of child controllers and shows the view of the selected one in contentView_.
 * Selection calls end in setSelectedIndex_withTransition_force, which checks the choice, moves the
 * table observation, stores the index and then swaps the views. The list and the index outlive the
 * view, so loadView can put a selection on screen that was made before loading or kept across
 * releaseViews. The content offset of the observed table comes back through key-value observing
 * and moves the header.
 */
#include "ViewControllers/QVSegmentedViewController.h"

#include <algorithm>

#include "ObjC/ObjCClass.h"
#include "ViewControllers/ViewControllerContaining/UIViewController+QVViewControllerContaining.h"

OBJC_REGISTER_CLASS(QVSegmentedViewController, QVViewController);

using namespace UIViewController_QVViewControllerContaining;

// The table was given a plain pointer to this controller as its observer and may live on, so the
// registration has to end here.
QVSegmentedViewController::~QVSegmentedViewController() {
    delegate_.reset();
    stopObservingTable();
}

// The table is held weakly: if it is already gone there is nothing to unregister. Clearing the
// pointer makes a second call harmless.
void QVSegmentedViewController::stopObservingTable() {
    if (auto table = contentTableView_.lock()) table->removeObserver_forKeyPath(this, "contentOffset");
    contentTableView_.reset();
}

// Compares the two lists, so a controller in both keeps its parent untouched. Going from {A, B} to
// {B, C} adds C, then removes A, and B sees nothing. Null entries are skipped.
void QVSegmentedViewController::reconcileChildViewControllersWithOldViewControllers_newViewControllers(
    const std::vector<UIViewControllerRef>& oldControllers, const std::vector<UIViewControllerRef>& newControllers) {
    auto contains = [](const std::vector<UIViewControllerRef>& list, const UIViewControllerRef& c) {
        return std::find(list.begin(), list.end(), c) != list.end();
    };
    for (const auto& c : newControllers)
        if (c && !contains(oldControllers, c)) qv_addChildViewController(*this, c);
    for (const auto& c : oldControllers)
        if (c && !contains(newControllers, c)) qv_removeFromParentViewController(*c);
}

void QVSegmentedViewController::setViewControllers(std::vector<UIViewControllerRef> controllers) {
    // The flag lets the first call through even with an empty list, which would otherwise equal
    // the initial empty viewControllers_.
    if (viewControllersSet_ && controllers == viewControllers_) return;
    // The shown view leaves with the old selection: nothing else would take it out of the content.
    if (auto shown = selectedViewController(); shown && shown->isViewLoaded() && contentView_ &&
                                               shown->view()->superview() == contentView_.get())
        shown->view()->removeFromSuperview();
    // Must be cleared before the default selection: with 0 still stored, selecting index 0 of the
    // new list would return early as no change. It also leaves no outgoing controller, so the new
    // first view appears without a transition.
    selectedIndex_ = kNoSelection;
    reconcileChildViewControllersWithOldViewControllers_newViewControllers(viewControllers_, controllers);
    viewControllers_ = std::move(controllers);
    viewControllersSet_ = true;
    selectDefaultIndex();
}

// Forced, so the delegate cannot refuse the default. An empty list leaves nothing selected.
void QVSegmentedViewController::selectDefaultIndex() {
    if (!viewControllers_.empty()) setSelectedIndex_withTransition_force(0, nullptr, true);
}

void QVSegmentedViewController::setSelectedIndex_animated(int32_t index, bool animated) {
    setSelectedIndex_withTransition(index, animated ? defaultTransition_ : nullptr);
}

void QVSegmentedViewController::setSelectedIndex_withTransition(int32_t index, const QVViewControllerTransitionRef& transition) {
    setSelectedIndex_withTransition_force(index, transition, false);
}

// kNoSelection lies beyond the end of the list, so selectedViewController() gives nullptr through
// this same check.
UIViewControllerRef QVSegmentedViewController::viewControllerAtIndex(int64_t index) const {
    if (index < 0 || index >= int64_t(viewControllers_.size())) return nullptr;
    return viewControllers_[size_t(index)];
}

// A null controller is refused even by force, so an index outside the list leaves the current
// selection as it is. The delegate is asked last, and without one the answer is yes.
bool QVSegmentedViewController::shouldSelectViewController_force(UIViewController* controller, bool force) {
    if (!controller) return false;
    if (force) return true;
    if (auto d = delegate_.lock()) return d->segmentedViewController_shouldSelectViewController(this, controller);
    return true;
}

void QVSegmentedViewController::didSelectViewController(UIViewController* controller) {
    if (auto d = delegate_.lock()) d->segmentedViewController_didSelectViewController(this, controller);
}

void QVSegmentedViewController::setSelectedIndex_withTransition_force(int32_t index, const QVViewControllerTransitionRef& transition,
                                                                       bool force) {
    // Force overrides the delegate, not this check: selecting the current index again does nothing
    // and sends no didSelect.
    if (index == selectedIndex_) return;
    UIViewControllerRef incoming = viewControllerAtIndex(index);
    // Read before selectedIndex_ changes, since selectedViewController() looks the controller up
    // by that index.
    UIViewControllerRef outgoing = selectedViewController();

    const int32_t oldIndex = selectedIndex_;
    if (!shouldSelectViewController_force(incoming.get(), force)) return;

    // The header follows the selected controller's table (a refused controller's table is not
    // followed: the header stays with the view that shows).
    if (auto content = std::dynamic_pointer_cast<QVSegmentedViewContentController>(incoming)) {
        stopObservingTable();
        if (auto table = content->tableView()) {
            // Stored before the observer is added: the Initial option delivers the current offset
            // during the registration itself, and the callback ignores a table that is not
            // contentTableView_.
            contentTableView_ = table;
            table->addObserver_forKeyPath_options_context(this, "contentOffset",
                                                          NSKeyValueObservingOptionNew | NSKeyValueObservingOptionInitial, nullptr);
        }
    }
    selectedIndex_ = index;
    if (outgoing && !headerView_) {
        // Moving from index 2 to 0 runs the transition reversed, from 0 to 2 forwards.
        transitionFromViewController_toViewController_transition_reverse(outgoing, incoming, transition, oldIndex > index);
    } else {
        // Reached for a first selection or when there is a header. If the view is not loaded yet,
        // storing the index is enough, as loadView shows the selected controller.
        if (isViewLoaded()) showViewController_sendAppearaneMessages(incoming, false);
        if (outgoing && outgoing->isViewLoaded()) outgoing->view()->removeFromSuperview();
    }
    // Sent after selectedIndex_ has changed, so a delegate that asks for the selection gets the
    // new one.
    didSelectViewController(incoming.get());
}

void QVSegmentedViewController::showViewController_sendAppearaneMessages(const UIViewControllerRef& controller, bool) {
    if (!controller || !contentView_) return;
    CGRect frame = contentView_->bounds();
    // With a content view of 320 by 480 and a header height of 44, the controller's view starts at
    // y 44 and is 436 high.
    if (headerView_) {
        frame.origin.y += headerHeight_;
        frame.size.height -= headerHeight_;
    }
    controller->view()->setFrame(frame);
    contentView_->addSubview(controller->view());
    // The view just added lies on top of its siblings, so the header is raised again; otherwise
    // the view could cover it once it is pulled down.
    if (headerView_) contentView_->bringSubviewToFront(headerView_.get());
}

void QVSegmentedViewController::setHeaderView(UIViewRef header) {
    if (header == headerView_) return;
    if (headerView_) headerView_->removeFromSuperview();
    headerView_ = std::move(header);
    if (!headerView_) return;
    // The height stays when the header is replaced or removed, so a second header takes the first
    // one's height unless headerHeight was set to 0 in between.
    if (headerHeight_ == 0) headerHeight_ = headerView_->frame().size.height;
    _addHeaderView();
}

void QVSegmentedViewController::setHeaderHeight(CGFloat height) {
    if (height == headerHeight_) return;
    headerHeight_ = height;
    _addHeaderView();
}

// Does nothing until both views exist, so a header may be set before the view loads; loadView
// calls this again.
void QVSegmentedViewController::_addHeaderView() {
    if (!contentView_ || !headerView_) return;
    headerView_->setFrame(CGRectMake(0, 0, contentView_->bounds().size.width, headerHeight_));
    contentView_->addSubview(headerView_);
}

// One refusing child is enough to block the orientation, shown or not. Null entries are passed
// over, and an empty list allows everything.
bool QVSegmentedViewController::shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation orientation) const {
    return std::all_of(viewControllers_.begin(), viewControllers_.end(),
                       [&](const UIViewControllerRef& c) { return !c || c->shouldAutorotateToInterfaceOrientation(orientation); });
}

void QVSegmentedViewController::setEditing_animated(bool editing, bool animated) {
    if (auto selected = selectedViewController()) selected->setEditing_animated(editing, animated);
}

// The children, the selected index, headerHeight_ and the table observation stay. The observer
// callback therefore has to cope with missing views.
void QVSegmentedViewController::releaseViews() {
    QVViewController::releaseViews();
    contentView_.reset();
    if (headerView_) headerView_->removeFromSuperview();
    headerView_.reset();
}

void QVSegmentedViewController::loadView() {
    auto root = std::make_shared<UIView>(CGRectMake(0, 0, 320, 480));
    root->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    // Created before the two calls below, which both return without doing anything while there is
    // no content view.
    contentView_ = std::make_shared<UIView>(root->bounds());
    contentView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    root->addSubview(contentView_);
    _addHeaderView();
    showViewController_sendAppearaneMessages(selectedViewController(), false);
    setView(root);
}

void QVSegmentedViewController::observeValueForKeyPath_ofObject_change_context(const std::string& keyPath, NSObject* object,
                                                                              const Value&, void*) {
    auto table = contentTableView_.lock();
    if (keyPath != "contentOffset" || !table || object != table.get() || !contentView_ || !headerView_) return;
    const CGFloat y = table->contentOffset().y;
    CGRect frame = headerView_->frame();
    // Pulled down by 30 points the table reports y = -30 and the header moves to 30, staying
    // against the content. Scrolled up to y = 50, the header stays at 0.
    frame.origin.y = y < 0 ? -y : 0;
    headerView_->setFrame(frame);
}
