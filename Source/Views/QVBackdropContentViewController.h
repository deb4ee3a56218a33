#pragma once

#include <cstdint>
#include <memory>

#include "UIKit/UIViewController.h"
#include "UIKit/_UIBackdropView.h"

// A container whose view is the blurred backdrop, sized to the main screen, holding one content
// controller whose view fills the backdrop's content view: presenting the container instead of the
// content puts the content on a live blur of what lies behind.
class QVBackdropContentViewController : public UIViewController {
public:
    static constexpr int64_t kDefaultBackdropStyle = 2010;
    // The private presentation style the container starts with (full-window, the presenter stays).
    static constexpr int64_t kBackdropPresentationStyle = 17;

    // A container around `content` (initWithContentViewController:).
    static std::shared_ptr<QVBackdropContentViewController> initWithContentViewController(const UIViewControllerRef& content);
    QVBackdropContentViewController();

    int64_t backdropViewPrivateStyle() const { return backdropViewPrivateStyle_; }
    // Before the view loads only stored (the backdrop is made with it); afterwards the backdrop
    // transitions to it. An unchanged value is ignored.
    void setBackdropViewPrivateStyle(int64_t style);

    const UIViewControllerRef& contentViewController() const { return contentViewController_; }
    // Installs a child whose view fills the backdrop's content view (loading the view); the controller
    // it replaces leaves, with its view. nullptr leaves the backdrop empty.
    void setContentViewController(const UIViewControllerRef& controller);

    bool metricsEnabled() const { return false; }
    // The view, once loaded.
    _UIBackdropView* backdropView() const;

    void loadView() override;

private:
    static void detach(UIViewController& child);

    int64_t backdropViewPrivateStyle_ = kDefaultBackdropStyle;
    UIViewControllerRef contentViewController_;
};
