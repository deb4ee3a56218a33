#pragma once

#include <memory>
#include <vector>

#include "Transitions/QVViewControllerTransition.h"
#include "Transitions/UIViewController+QVTransition.h"
#include "UIKit/UIViewController.h"
#include "ViewControllers/QVTransitionParent.h"

class QVTheme;

// The base of the framework's screens: construction and teardown hooks, visibility and rotation
// flags, a theme slot, and a queue that runs child transitions strictly one at a time.
//
// Make one with QVViewController::create<T>(args...): it constructs the controller and then sends it
// initCommon, where subclasses set their defaults (calling their superclass first). Subclasses
// release their view references in releaseViews (calling their superclass), which runs when the
// view is unloaded; at teardown their own destructors let go of what they hold.
//
// Transitions: transitionFromViewController_toViewController_transition_reverse queues a copy of the
// given transition (a swap without animation when none is given). While any is queued or running
// the view takes no touches; autorotation is refused unless the running transition allows it. When
// the queue drains, touches come back and the platform is asked to re-evaluate the orientation.
// The outgoing controller stays a child; the incoming one becomes a child (didMoveToParent when its
// transition completes).
class QVViewController : public UIViewController, public QVTransitionParent, public QVTransitionPreparing {
public:
    QVViewController();
    QVViewController(std::string nibName, std::shared_ptr<NSBundle> bundle);
    ~QVViewController() override;

    template <class T = QVViewController, class... Args>
    static std::shared_ptr<T> create(Args&&... args) {
        auto controller = std::make_shared<T>(std::forward<Args>(args)...);
        controller->initCommon();
        return controller;
    }

    // Hooks; empty in the base.
    virtual void initCommon() {}
    virtual void releaseViews() {}
    // The view was unloaded: releaseViews.
    virtual void viewDidUnload();

    static bool canHostChildViewControllers() { return true; }

    // --- Flags and slots ---
    // True from viewWillAppear to viewDidDisappear.
    bool isVisible() const { return visible_; }
    void setVisible(bool visible) { visible_ = visible; }
    // True from willRotate... to didRotate...
    bool isRotating() const { return rotating_; }
    const std::shared_ptr<QVTheme>& theme() const { return theme_; }
    void setTheme(std::shared_ptr<QVTheme> theme) { theme_ = std::move(theme); }
    const QVViewControllerTransitionRef& transitionItem() const { return transitionItem_; }
    void setTransitionItem(QVViewControllerTransitionRef item) { transitionItem_ = std::move(item); }
    // Stored only; the base answers false.
    virtual bool definesTransitionContext() const { return false; }
    void setDefinesTransitionContext(bool defines) { definesTransitionContext_ = defines; }

    // --- Platform calls ---
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    // True without a current transition; else the transition's shouldAllowInterfaceRotation.
    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation orientation) const override;
    // The same answer for the platform's newer question, which its rotation asks.
    bool shouldAutorotate() const override;
    void willRotateToInterfaceOrientation_duration(UIInterfaceOrientation orientation, double duration) override;
    void didRotateFromInterfaceOrientation(UIInterfaceOrientation from) override;

    // --- Transitions ---
    // Queues a copy of `transition` from `from` to `to` and answers it. `to` must be given and differ
    // from `from` (assertion failures otherwise).
    QVViewControllerTransitionRef transitionFromViewController_toViewController_transition_reverse(
        const std::shared_ptr<UIViewController>& from, const std::shared_ptr<UIViewController>& to,
        const QVTransitionRef& transition, bool reverse);
    // The same without those checks: the same controller on both sides answers the copy, unqueued.
    // May be replaced at run time (selector "_transitionFromViewController:toViewController:transition:reverse:").
    virtual QVViewControllerTransitionRef _transitionFromViewController_toViewController_transition_reverse(
        const std::shared_ptr<UIViewController>& from, const std::shared_ptr<UIViewController>& to,
        const QVTransitionRef& transition, bool reverse);
    void addTransition(const QVViewControllerTransitionRef& transition);
    void fireTransition(const QVViewControllerTransitionRef& transition);
    void processPendingTransitions();

    // --- QVTransitionParent ---
    bool shouldPerformChildTransition(QVTransition& transition) override;
    void childTransitionWillStart(QVTransition& transition) override;
    void childTransitionDidStart(QVTransition& transition) override;
    // Moves the queue on.
    void childTransitionDidComplete_finished(QVTransition& transition, bool finished) override;

    // Oldest first; the running transition stays in it until it completes.
    const std::vector<QVViewControllerTransitionRef>& pendingTransitions() const { return pendingTransitions_; }
    void setPendingTransitions(std::vector<QVViewControllerTransitionRef> transitions) { pendingTransitions_ = std::move(transitions); }
    const QVViewControllerTransitionRef& currentTransition() const { return currentTransition_; }
    void setCurrentTransition(QVViewControllerTransitionRef transition) { currentTransition_ = std::move(transition); }

private:
    bool visible_ = false;
    bool rotating_ = false;
    std::shared_ptr<QVTheme> theme_;
    QVViewControllerTransitionRef transitionItem_;
    bool definesTransitionContext_ = false;
    std::vector<QVViewControllerTransitionRef> pendingTransitions_;
    QVViewControllerTransitionRef currentTransition_;
};
using QVViewControllerRef = std::shared_ptr<QVViewController>;
