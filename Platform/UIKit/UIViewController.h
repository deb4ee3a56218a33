#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "UIKit/UIApplicationTypes.h"
#include "UIKit/UIResponder.h"
#include "UIKit/UITraitCollection.h"
#include "UIKit/UIView.h"

class NSBundle;
class UIBarButtonItem;
class UINavigationController;
class UINavigationItem;
class UIPopoverPresentationController;
class UIPresentationController;
class UIViewControllerTransitioningDelegate;
class UISplitViewController;
class UITabBarController;
class UITabBarItem;
class UIWindow;

enum UIModalPresentationStyle : int64_t {
    UIModalPresentationFullScreen = 0,
    UIModalPresentationPageSheet = 1,
    UIModalPresentationFormSheet = 2,
    UIModalPresentationCurrentContext = 3,
    UIModalPresentationCustom = 4,
    UIModalPresentationOverFullScreen = 5,
    UIModalPresentationOverCurrentContext = 6,
    UIModalPresentationPopover = 7,
    UIModalPresentationNone = -1,
};

enum UIModalTransitionStyle : int64_t {
    UIModalTransitionStyleCoverVertical = 0,
    UIModalTransitionStyleFlipHorizontal = 1,
    UIModalTransitionStyleCrossDissolve = 2,
    UIModalTransitionStylePartialCurl = 3,
};

using UIRectEdge = unsigned;
inline constexpr UIRectEdge UIRectEdgeNone = 0;
inline constexpr UIRectEdge UIRectEdgeTop = 1 << 0;
inline constexpr UIRectEdge UIRectEdgeLeft = 1 << 1;
inline constexpr UIRectEdge UIRectEdgeBottom = 1 << 2;
inline constexpr UIRectEdge UIRectEdgeRight = 1 << 3;
inline constexpr UIRectEdge UIRectEdgeAll = 15;

// A view controller's top or bottom layout guide (the platform's UILayoutSupport): a layout guide of
// the controller's view, as wide as the view, along its top (bottom) edge and as tall as the bars
// over that edge: the status bar and a shown navigation bar at the top, a shown toolbar or tab bar
// at the bottom, as far as they overlap the view. Usable in constraints and visual formats.
class UILayoutSupport : public UILayoutGuide {
public:
    CGFloat length() const { return length_; }

private:
    friend class UIViewController;
    CGFloat length_ = 0;
    NSLayoutConstraintRef height_;
};

// Manages one view and its place among other view controllers. Make controllers with
// std::make_shared (containment and presentation hold them by shared pointer). Main thread only.
//
// The view is loaded on first use of view(): loadView (an interface file registered with UINib under
// nibName(), else a plain view of the screen's size), then viewDidLoad.
//
// Appearance: a controller is told viewWillAppear / viewDidAppear when its view joins a window and
// viewWillDisappear / viewDidDisappear when it leaves one, each exactly once per change (a controller
// that has appeared is not told again). Containers and presentation drive the calls themselves around
// their animations (beginAppearanceTransition_animated / endAppearanceTransition), in this order:
//   push, pop, tab switch:  old willDisappear, new willAppear, (animation), old didDisappear, new didAppear
//   present:                presenting willDisappear, presented willAppear, (animation),
//                           presented didAppear, presenting didDisappear
//   dismiss:                presented willDisappear, presenting willAppear, (animation),
//                           presenting didAppear, presented didDisappear
// A controller forwards its appearance calls to the children whose views are in its view tree
// (unless shouldAutomaticallyForwardAppearanceMethods answers false); a parent is told before its
// children. The presenting controller only disappears for full-screen presentations.
//
// Presentation: the topmost ancestor presents (a child asks its container; for the context styles the
// nearest controller that definesPresentationContext); the presentation controller places the
// presented view for its style (UIPresentationController.h) and, animated, it slides up from the
// bottom (fades for the cross-dissolve style and for popovers) in 0.4 s on the media clock; for a
// full-screen presentation the presenting view leaves the window until the dismissal. Presenting while
// a presentation is shown, or under way, logs and does nothing (the completion does not run). A
// controller not in a window presents without appearance calls.
class UIViewController : public UIResponder {
public:
    UIViewController();
    // The platform's initWithNibName:bundle:; an empty name loads no interface file.
    UIViewController(std::string nibName, std::shared_ptr<NSBundle> bundle);
    ~UIViewController() override;

    // --- The view ---
    // Loads the view when needed.
    const UIViewRef& view();
    void setView(UIViewRef view);
    bool isViewLoaded() const { return view_ != nullptr; }
    const UIViewRef& viewIfLoaded() const { return view_; }
    void loadViewIfNeeded() { (void)view(); }
    // The interface file named by nibName() when there is one (its builder connects the view, or
    // the first top-level view becomes it); otherwise a plain view with the screen's bounds,
    // resizing with its superview. A name with no registered interface file raises
    // NSInternalInconsistencyException: the program ships every file it names.
    virtual void loadView();
    virtual void viewDidLoad() {}
    const std::string& nibName() const { return nibName_; }
    const std::shared_ptr<NSBundle>& nibBundle() const { return nibBundle_; }

    // --- Appearance ---
    virtual void viewWillAppear(bool /*animated*/) {}
    virtual void viewDidAppear(bool /*animated*/) {}
    virtual void viewWillDisappear(bool /*animated*/) {}
    virtual void viewDidDisappear(bool /*animated*/) {}
    // Around every layout pass of the view.
    virtual void viewWillLayoutSubviews() {}
    virtual void viewDidLayoutSubviews() {}
    // Starts an appearance change (the will-call) and ends it (the did-call). A begin that would not
    // change anything (appearing while appeared) is ignored, and so is its end.
    void beginAppearanceTransition_animated(bool isAppearing, bool animated);
    void endAppearanceTransition();
    // Undoes a begun change without its did-call: the controller is back where it was.
    void cancelBeginAppearanceTransition();
    virtual bool shouldAutomaticallyForwardAppearanceMethods() const { return true; }
    // The older name of the same question.
    virtual bool automaticallyForwardAppearanceAndRotationMethodsToChildViewControllers() const {
        return shouldAutomaticallyForwardAppearanceMethods();
    }
    // True while the controller's view is on screen, or on its way (between will- and did-appear).
    bool isAppearedOrAppearing() const { return appearance_ == Appearance::Appeared || appearance_ == Appearance::Appearing; }
    // These four hold only between the will- and the did-call of the change they describe.
    bool isBeingPresented() const { return beingPresented_; }
    bool isBeingDismissed() const { return beingDismissed_; }
    bool isMovingToParentViewController() const { return movingToParent_; }
    bool isMovingFromParentViewController() const { return movingFromParent_; }

    // --- Containment ---
    std::shared_ptr<UIViewController> parentViewController() const { return parent_.lock(); }
    const std::vector<std::shared_ptr<UIViewController>>& childViewControllers() const { return children_; }
    // Sends the child willMoveToParentViewController with this controller (after taking it from a
    // previous parent) and adds it; the caller adds its view and sends didMoveToParentViewController.
    virtual void addChildViewController(const std::shared_ptr<UIViewController>& child);
    // Takes this controller from its parent and sends didMoveToParentViewController(nullptr); the
    // caller sends willMoveToParentViewController(nullptr) first.
    virtual void removeFromParentViewController();
    virtual void willMoveToParentViewController(UIViewController* /*parent*/) {}
    virtual void didMoveToParentViewController(UIViewController* /*parent*/) {}

    // --- Presentation ---
    virtual void presentViewController_animated_completion(const std::shared_ptr<UIViewController>& controller,
                                                           bool animated, std::function<void()> completion = nullptr);
    // Dismisses the controller this one presents (with whatever that one presents), or, when it
    // presents nothing, this controller (or the presented container it is inside); a
    // UIPopoverController's content (or a controller inside it) closes that popover. The completion
    // runs once everything is gone; nothing to dismiss does nothing.
    virtual void dismissViewControllerAnimated_completion(bool animated, std::function<void()> completion = nullptr);
    std::shared_ptr<UIViewController> presentedViewController() const { return presented_; }
    std::shared_ptr<UIViewController> presentingViewController() const;
    UIModalPresentationStyle modalPresentationStyle() const { return presentationStyle_; }
    void setModalPresentationStyle(UIModalPresentationStyle style) { presentationStyle_ = style; }
    UIModalTransitionStyle modalTransitionStyle() const { return transitionStyle_; }
    void setModalTransitionStyle(UIModalTransitionStyle style) { transitionStyle_ = style; }
    // Made on first use for the style (a UIPopoverPresentationController for the popover style) and
    // kept; made again when the style has changed and nothing shows.
    const std::shared_ptr<UIPresentationController>& presentationController();
    // The presentation controller when the style is the popover style, else nullptr.
    std::shared_ptr<UIPopoverPresentationController> popoverPresentationController();
    // Held weakly; asked for the presentation controller of a custom-style presentation.
    std::shared_ptr<UIViewControllerTransitioningDelegate> transitioningDelegate() const { return transitioningDelegate_.lock(); }
    void setTransitioningDelegate(const std::shared_ptr<UIViewControllerTransitioningDelegate>& d) { transitioningDelegate_ = d; }
    bool definesPresentationContext() const { return definesPresentationContext_; }
    void setDefinesPresentationContext(bool d) { definesPresentationContext_ = d; }
    // The duration of animated presentations and dismissals.
    static constexpr double kPresentationDuration = 0.4;

    // --- Titles, bar items and containers ---
    const std::string& title() const { return title_; }
    // Also the navigation item's title, and the tab bar item's.
    virtual void setTitle(std::string title);
    // Made on first use with the controller's title.
    const std::shared_ptr<UINavigationItem>& navigationItem();
    // Made on first use with the controller's title. A navigation controller without an item of its
    // own answers its root controller's.
    virtual const std::shared_ptr<UITabBarItem>& tabBarItem();
    void setTabBarItem(std::shared_ptr<UITabBarItem> item);
    const std::vector<std::shared_ptr<UIBarButtonItem>>& toolbarItems() const { return toolbarItems_; }
    // The navigation controller's toolbar shows the top controller's items.
    void setToolbarItems(std::vector<std::shared_ptr<UIBarButtonItem>> items) { setToolbarItems_animated(std::move(items), false); }
    void setToolbarItems_animated(std::vector<std::shared_ptr<UIBarButtonItem>> items, bool animated);
    // The nearest ancestor (this controller excluded) of that class; a presented controller without
    // one answers its presenting controller's.
    std::shared_ptr<UINavigationController> navigationController() const;
    std::shared_ptr<UITabBarController> tabBarController() const;
    std::shared_ptr<UISplitViewController> splitViewController() const;

    // --- Editing ---
    bool isEditing() const { return editing_; }
    void setEditing(bool editing) { setEditing_animated(editing, false); }
    virtual void setEditing_animated(bool editing, bool animated);

    // --- Layout settings (stored; screens read them) ---
    bool automaticallyAdjustsScrollViewInsets() const { return adjustsInsets_; }
    void setAutomaticallyAdjustsScrollViewInsets(bool a) { adjustsInsets_ = a; }
    UIRectEdge edgesForExtendedLayout() const { return extendedEdges_; }
    void setEdgesForExtendedLayout(UIRectEdge edges) { extendedEdges_ = edges; }
    CGSize preferredContentSize() const { return preferredContentSize_; }
    void setPreferredContentSize(CGSize size) { preferredContentSize_ = size; }

    // --- Layout guides ---
    // Made (and added to the view, with their constraints) on first use; their lengths are brought
    // up to date before every layout pass of the view.
    const std::shared_ptr<UILayoutSupport>& topLayoutGuide();
    const std::shared_ptr<UILayoutSupport>& bottomLayoutGuide();
    // Called by the view before each layout pass.
    void updateLayoutGuides();

    // --- Orientation and status bar ---
    virtual bool shouldAutorotate() const { return true; }
    // Phones: all but upside down; other devices: all.
    virtual UIInterfaceOrientationMask supportedInterfaceOrientations() const;
    virtual UIInterfaceOrientation preferredInterfaceOrientationForPresentation() const;
    // The older question: whether the orientation is in supportedInterfaceOrientations.
    virtual bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation orientation) const;
    // The status bar's orientation.
    UIInterfaceOrientation interfaceOrientation() const;
    // Rotation callbacks, sent by UIWindow::rotateToInterfaceOrientation to the root and presented
    // controllers, which forward them to their children.
    virtual void willRotateToInterfaceOrientation_duration(UIInterfaceOrientation orientation, double duration);
    virtual void willAnimateRotationToInterfaceOrientation_duration(UIInterfaceOrientation orientation, double duration);
    virtual void didRotateFromInterfaceOrientation(UIInterfaceOrientation from);
    // Sent with the new size before the rotation callbacks (no coordinator here: the duration is given).
    virtual void viewWillTransitionToSize_duration(CGSize size, double duration);
    // Turns the key window to the device's orientation when the application and the front-most
    // controller allow it (and the controller autorotates).
    static void attemptRotationToDeviceOrientation();
    virtual UIStatusBarStyle preferredStatusBarStyle() const { return UIStatusBarStyleDefault; }
    virtual bool prefersStatusBarHidden() const { return false; }
    // Applies the status-bar preferences of the window's front-most controller to the application.
    void setNeedsStatusBarAppearanceUpdate();

    // --- Traits ---
    // The view's traits (the screen's before the view is in a window).
    UITraitCollectionRef traitCollection() const;
    // Called when the view's traits change (the view forwards its own change here).
    virtual void traitCollectionDidChange(const UITraitCollectionRef& /*previous*/) {}

    // The view's superview, else the presenting controller, else the parent.
    UIResponder* nextResponder() const override;
    std::shared_ptr<UIViewController> sharedController() {
        return std::static_pointer_cast<UIViewController>(shared_from_this());
    }
    std::string description() const override;

    // --- Hooks for the view system (UIView and UIWindow call these) ---
    void viewWillMoveToWindow(UIWindow* from, UIWindow* to);
    void viewDidMoveToWindow();
    // The window shows this controller as its root (nullptr: no longer).
    static void installAsRoot(UIWindow& window, const std::shared_ptr<UIViewController>& oldRoot,
                              const std::shared_ptr<UIViewController>& newRoot);

protected:
    // For containers: marks the moving flags for the duration of an appearance change.
    void setMovingToParent(bool m) { movingToParent_ = m; }
    void setMovingFromParent(bool m) { movingFromParent_ = m; }
    // Containers that show a child's navigation items override these to refresh their bars.
    virtual void childNavigationItemsDidChange(UIViewController*) {}
    // Containers given children in their constructors adopt them here, once shared pointers to
    // themselves exist (when they join a parent, a window or a presentation, or load their view).
    virtual void adoptPendingChildren() {}
    friend class UINavigationController;
    friend class UISplitViewController;
    friend class UITabBarController;

private:
    enum class Appearance { Disappeared, Appearing, Appeared, Disappearing };
    void forwardAppearanceBegin(bool isAppearing, bool animated);
    void presentNow(const std::shared_ptr<UIViewController>& controller, bool animated, std::function<void()> completion);
    void dismissPresented(bool animated, std::function<void()> completion);
    std::shared_ptr<UIViewController> presentationRoot();
    void forwardRotation(const std::function<void(UIViewController&)>& call);

    std::shared_ptr<UILayoutSupport> makeLayoutGuide(bool top);
    CGFloat layoutGuideLength(bool top) const;

    UIViewRef view_;
    std::shared_ptr<UILayoutSupport> topGuide_, bottomGuide_;
    std::string nibName_;
    std::shared_ptr<NSBundle> nibBundle_;
    std::string title_;
    std::shared_ptr<UINavigationItem> navigationItem_;
    std::shared_ptr<UITabBarItem> tabBarItem_;
    bool tabBarItemSet_ = false;
    std::vector<std::shared_ptr<UIBarButtonItem>> toolbarItems_;

    std::weak_ptr<UIViewController> parent_;
    std::vector<std::shared_ptr<UIViewController>> children_;

    std::shared_ptr<UIViewController> presented_;
    std::weak_ptr<UIViewController> presenting_;
    bool presentationInProgress_ = false;
    // Where the presenting view was before a full-screen presentation took it off the window.
    std::weak_ptr<UIView> coveredSuperview_;
    bool covering_ = false;
    size_t coveredIndex_ = 0;
    UIModalPresentationStyle presentationStyle_ = UIModalPresentationFullScreen;
    std::shared_ptr<UIPresentationController> presentationController_;
    std::weak_ptr<UIViewControllerTransitioningDelegate> transitioningDelegate_;
    UIModalTransitionStyle transitionStyle_ = UIModalTransitionStyleCoverVertical;
    bool definesPresentationContext_ = false;

    Appearance appearance_ = Appearance::Disappeared;
    bool appearanceAnimated_ = false;
    bool automaticAppearance_ = false;
    bool beingPresented_ = false, beingDismissed_ = false;
    bool movingToParent_ = false, movingFromParent_ = false;

    bool editing_ = false;
    bool adjustsInsets_ = true;
    UIRectEdge extendedEdges_ = UIRectEdgeAll;
    CGSize preferredContentSize_{};
};
using UIViewControllerRef = std::shared_ptr<UIViewController>;
