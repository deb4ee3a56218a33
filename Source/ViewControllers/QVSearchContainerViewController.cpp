/*
 * Wraps a content controller and places a search bar above its scroll view that moves with the
 * scrolling. Two mechanisms work together: observing contentOffset moves the bar's frame, while
 * the scroll view's top inset decides whether the content comes to rest with room for the bar or
 * without it. The end of a drag switches between these two states, and layout passes recompute the
 * insets for the current one. The content must be a QVSearchContentController, since it supplies
 * the scroll view and the drag-end callback.
 */
#include "ViewControllers/QVSearchContainerViewController.h"

#include "Foundation/NSException.h"
#include "Foundation/NSString.h"
#include "ObjC/ObjCClass.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UITabBarItem.h"

OBJC_REGISTER_CLASS(QVSearchContainerViewController, UIViewController);

namespace {
constexpr CGFloat kInitialWidth = 320, kInitialHeight = 480;
}

std::shared_ptr<QVSearchContainerViewController> QVSearchContainerViewController::initWithContentViewController(
    const UIViewControllerRef& contentViewController) {
    // The cast result is stored as a raw pointer beside content_; it stays valid because content_
    // keeps the same object alive.
    auto* adopted = dynamic_cast<QVSearchContentController*>(contentViewController.get());
    // A content that does not adopt the protocol is as unusable as none.
    NSAssert(adopted != nullptr, "Invalid parameter not satisfying: contentViewController != nil");
    std::shared_ptr<QVSearchContainerViewController> container(new QVSearchContainerViewController());
    container->content_ = contentViewController;
    container->contentProtocol_ = adopted;
    // The container owns the content and the content keeps this block, so a strong capture would
    // tie the two in a cycle and neither would be freed.
    std::weak_ptr<UIViewController> weakContainer = container;
    adopted->setContentScrollViewWillEndBlock([weakContainer](UIScrollView* scrollView, CGPoint velocity, CGPoint* target) {
        if (auto c = std::static_pointer_cast<QVSearchContainerViewController>(weakContainer.lock()))
            c->_contentScrollViewWillEndDragging_withVelocity_targetContentOffset(scrollView, velocity, target);
    });
    // The insets are computed in setInsetsAdjusted_force, and UIKit's automatic adjustment would
    // compete with them.
    container->setAutomaticallyAdjustsScrollViewInsets(false);
    container->addChildViewController(contentViewController);
    container->setTabBarItem(contentViewController->tabBarItem());
    return container;
}

QVSearchContainerViewController::~QVSearchContainerViewController() {
    // The scroll view and the content can outlive the container, so the observer registration and
    // the block are withdrawn before the content is detached.
    stopObserving();
    if (contentProtocol_) contentProtocol_->setContentScrollViewWillEndBlock(nullptr);
    if (content_) {
        content_->willMoveToParentViewController(nullptr);
        content_->removeFromParentViewController();
    }
}

void QVSearchContainerViewController::loadView() {
    containerView_ = std::make_shared<UIView>(CGRectMake(0, 0, kInitialWidth, kInitialHeight));
    containerView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    const UIViewRef& contentView = content_->view();
    contentView->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    contentView->setFrame(CGRectMake(0, 0, kInitialWidth, kInitialHeight));
    containerView_->addSubview(contentView);
    // Completes the containment that addChildViewController began in the factory, now that the
    // content's view is in the hierarchy.
    content_->didMoveToParentViewController(this);

    searchBar_ = std::make_shared<UISearchBar>(CGRectZero);
    searchBar_->sizeToFit();
    const CGFloat height = searchBar_->frame().size.height;
    // Starts just above the top edge: a bar 44 high gets y -44, so its lower edge lies at 0.
    searchBar_->setFrame(CGRectMake(0, -height, kInitialWidth, height));
    searchBar_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleBottomMargin);
    containerView_->addSubview(searchBar_);
    searchBar_->setDelegate(std::static_pointer_cast<QVSearchContainerViewController>(sharedController()));
    setView(containerView_);
}

void QVSearchContainerViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    // This normally registers the observer already, and the next call then only records the flag.
    // The content is configured last, when the search bar and scroll view are both set up.
    contentScrollViewDidChange();
    setObservesContentOffset(true);
    content().configureSearchContainerViewController(this);
}

void QVSearchContainerViewController::startObserving() {
    // Registrations for key-value observing add up, so a second one would outlast a single
    // removal.
    if (observing_ || !scrollView_) return;
    scrollView_->addObserver_forKeyPath_options_context(this, "contentOffset", NSKeyValueObservingOptionNew, nullptr);
    observing_ = true;
}

void QVSearchContainerViewController::stopObserving() {
    if (!observing_) return;
    // scrollView_ is set whenever observing_ is true, because contentScrollViewDidChange stops
    // observing before it lets go of the old scroll view.
    scrollView_->removeObserver_forKeyPath(this, "contentOffset");
    observing_ = false;
}

void QVSearchContainerViewController::contentScrollViewDidChange() {
    if (scrollView_) {
        stopObserving();
        scrollView_.reset();
    }
    scrollView_ = content().contentScrollView();
    if (!scrollView_) return;
    // Content with a header view gets no guide lengths in its insets and rests at offset 0.
    usesLayoutGuide_ = !content().hasHeaderView();
    // One registration per scroll view, whichever of this and setObservesContentOffset comes first.
    startObserving();
    setInsetsAdjusted_force(false, true);
}

void QVSearchContainerViewController::setObservesContentOffset(bool observes) {
    if (observes == observesContentOffset_) return;
    observesContentOffset_ = observes;
    if (observes)
        startObserving();
    else
        stopObserving();
}

// The loaded test keeps a mere query from creating the view.
CGFloat QVSearchContainerViewController::topGuideLength() { return isViewLoaded() ? topLayoutGuide()->length() : 0; }
CGFloat QVSearchContainerViewController::bottomGuideLength() { return isViewLoaded() ? bottomLayoutGuide()->length() : 0; }

// With a top guide of 64 and a bar 44 high, the top inset is 108 when adjusted and 64 when not;
// left and right stay as they were. force skips the comparison for callers whose state is
// unchanged but whose guide lengths may not be.
void QVSearchContainerViewController::setInsetsAdjusted_force(bool adjusted, bool force) {
    if (!force && adjusted == insetsAdjusted_) return;
    insetsAdjusted_ = adjusted;
    if (!scrollView_) return;
    const CGFloat barHeight = searchBar_ ? searchBar_->frame().size.height : 0;
    const UIEdgeInsets current = scrollView_->contentInset();
    CGFloat top = usesLayoutGuide_ ? topGuideLength() : 0;
    const CGFloat bottom = usesLayoutGuide_ ? bottomGuideLength() : 0;
    if (adjusted) top += barHeight;
    const UIEdgeInsets inset{top, current.left, bottom, current.right};
    scrollView_->setContentInset(inset);
    scrollView_->setScrollIndicatorInsets(inset);
}

void QVSearchContainerViewController::_contentScrollViewWillEndDragging_withVelocity_targetContentOffset(UIScrollView*, CGPoint,
                                                                                                       CGPoint*) {
    if (!scrollView_) return;
    // rest is the offset at which the content sits right under the top guide. With a guide of 64
    // and a bar of 44, rest is -64 and margin 39: ending a drag from -103 to -25 hides the bar,
    // and ending it below -103 reveals it. Above -25 the state stays as it is. A revealed bar
    // rests at -108, outside the hiding range, so the 5 points of slack keep it from closing on a
    // drag that ends there.
    const CGFloat rest = usesLayoutGuide_ ? -topGuideLength() : 0;
    const CGFloat y = scrollView_->contentOffset().y;
    const CGFloat margin = (searchBar_ ? searchBar_->frame().size.height : 0) - 5;
    if (rest - margin <= y && y <= rest + margin) {
        if (insetsAdjusted_) UIView::animateWithDuration_animations(kRevealDuration, [this] { setInsetsAdjusted(false); });
    } else if (y < rest - margin) {
        if (!insetsAdjusted_) UIView::animateWithDuration_animations(kRevealDuration, [this] { setInsetsAdjusted(true); });
    }
}

void QVSearchContainerViewController::observeValueForKeyPath_ofObject_change_context(const std::string& keyPath, NSObject* object,
                                                                                    const Value&, void*) {
    if (keyPath != "contentOffset" || !searchBar_) return;
    auto* scrollView = dynamic_cast<UIScrollView*>(object);
    if (!scrollView) return;
    CGRect frame = searchBar_->frame();
    // Keeps the bar's lower edge on the content's top edge. For a bar 44 high, offset -64 gives y
    // 20, with the bar behind the guide area; offset -108 gives y 64, just below it; offset 0
    // gives -44, out of sight.
    frame.origin.y = -scrollView->contentOffset().y - frame.size.height;
    searchBar_->setFrame(frame);
}

void QVSearchContainerViewController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    // Each appearance starts with the bar hidden, and forcing it picks up the current guide
    // lengths even if it was hidden before.
    setInsetsAdjusted_force(false, true);
}

void QVSearchContainerViewController::viewDidLayoutSubviews() {
    UIViewController::viewDidLayoutSubviews();
    // Layout may change the guide lengths, so the insets are rebuilt while the bar stays revealed
    // or hidden as it was.
    setInsetsAdjusted_force(insetsAdjusted_, true);
}

bool QVSearchContainerViewController::searchBarShouldBeginEditing(UISearchBar* searchBar) {
    // The navigation bar makes way for the search while editing; searchBarShouldEndEditing undoes
    // both changes.
    if (auto nav = navigationController()) nav->setNavigationBarHidden_animated(true, true);
    searchBar->setShowsCancelButton_animated(true, true);
    return true;
}

bool QVSearchContainerViewController::searchBarShouldEndEditing(UISearchBar* searchBar) {
    if (auto nav = navigationController()) nav->setNavigationBarHidden_animated(false, true);
    searchBar->setShowsCancelButton_animated(false, true);
    return true;
}

// Giving up first responder ends the editing, which leads to searchBarShouldEndEditing, where the
// navigation bar returns and the cancel button goes.
void QVSearchContainerViewController::searchBarCancelButtonClicked(UISearchBar* searchBar) { searchBar->resignFirstResponder(); }
