#pragma once

#include <functional>
#include <memory>

#include "UIKit/UIScrollView.h"
#include "UIKit/UISearchBar.h"
#include "UIKit/UIViewController.h"

class QVSearchContainerViewController;

// What a content controller of a search container provides (adopted by a UIViewController).
class QVSearchContentController {
public:
    // Called with the scroll view, the drag's velocity and the resting offset it will take.
    using ScrollViewWillEndBlock = std::function<void(UIScrollView*, CGPoint velocity, CGPoint* targetContentOffset)>;

    virtual ~QVSearchContentController() = default;
    // The scroll view showing the content, or nullptr.
    virtual std::shared_ptr<UIScrollView> contentScrollView() = 0;
    // The content calls the block whenever the user ends a drag of its scroll view (nullptr: none).
    virtual void setContentScrollViewWillEndBlock(ScrollViewWillEndBlock block) = 0;
    // Called once after the container's view has loaded (to configure the search bar and the like).
    virtual void configureSearchContainerViewController(QVSearchContainerViewController* container) = 0;
    // True when the content has a header of its own: the insets then ignore the layout guides.
    virtual bool hasHeaderView() const { return false; }
};

// A search bar riding just above a content controller's scroll view, as a pull-down search field:
// the bar scrolls with the content, and when the user ends a drag the container reveals it (its
// height added to the scroll view's top inset) or hides it again. While the bar is edited the
// navigation bar hides and the bar shows its cancel button. The content controller is a child of the
// container and adopts QVSearchContentController. Every appearance starts with the bar hidden.
// Main thread only.
class QVSearchContainerViewController : public UIViewController, public UISearchBarDelegate {
public:
    static constexpr double kRevealDuration = 0.2;

    // The content must be a controller adopting QVSearchContentController (an assertion failure
    // otherwise).
    static std::shared_ptr<QVSearchContainerViewController> initWithContentViewController(const UIViewControllerRef& content);
    ~QVSearchContainerViewController() override;

    const UIViewControllerRef& contentViewController() const { return content_; }
    const std::shared_ptr<UISearchBar>& searchBar() const { return searchBar_; }
    const std::shared_ptr<UIScrollView>& contentScrollView() const { return scrollView_; }
    bool usesLayoutGuide() const { return usesLayoutGuide_; }

    // (Re)reads the content's scroll view; the content calls it when its scroll view changes.
    void contentScrollViewDidChange();
    bool insetsAdjusted() const { return insetsAdjusted_; }
    // True: the bar is revealed (its height is part of the scroll view's top inset).
    void setInsetsAdjusted(bool adjusted) { setInsetsAdjusted_force(adjusted, false); }
    void setInsetsAdjusted_force(bool adjusted, bool force);
    bool observesContentOffset() const { return observesContentOffset_; }
    void setObservesContentOffset(bool observes);

    // The reveal-or-hide decision at the end of a drag (the velocity and target are not used).
    void _contentScrollViewWillEndDragging_withVelocity_targetContentOffset(UIScrollView* scrollView, CGPoint velocity,
                                                                           CGPoint* target);

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidLayoutSubviews() override;
    void observeValueForKeyPath_ofObject_change_context(const std::string& keyPath, NSObject* object, const Value& change,
                                                        void* context) override;

    bool searchBarShouldBeginEditing(UISearchBar* searchBar) override;
    bool searchBarShouldEndEditing(UISearchBar* searchBar) override;
    void searchBarCancelButtonClicked(UISearchBar* searchBar) override;

protected:
    QVSearchContainerViewController() = default;

private:
    QVSearchContentController& content() const { return *contentProtocol_; }
    void startObserving();
    void stopObserving();
    CGFloat topGuideLength();
    CGFloat bottomGuideLength();

    UIViewRef containerView_;
    std::shared_ptr<UISearchBar> searchBar_;
    std::shared_ptr<UIScrollView> scrollView_;
    bool observing_ = false;  // registered with scrollView_ for its content offset
    bool usesLayoutGuide_ = true;
    bool insetsAdjusted_ = false;
    bool observesContentOffset_ = false;
    UIViewControllerRef content_;
    QVSearchContentController* contentProtocol_ = nullptr;
};
using QVSearchContainerViewControllerRef = std::shared_ptr<QVSearchContainerViewController>;
