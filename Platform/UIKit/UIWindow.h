#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "CoreGraphics/CGContext.h"
#include "UIKit/UIApplicationTypes.h"
#include "UIKit/UITouch.h"
#include "UIKit/UIView.h"

class UIImage;
class UIViewController;

using UIWindowLevel = CGFloat;
inline constexpr UIWindowLevel UIWindowLevelNormal = 0;
inline constexpr UIWindowLevel UIWindowLevelAlert = 2000;
inline constexpr UIWindowLevel UIWindowLevelStatusBar = 1000;

// The root of a view tree on the screen. It renders its layer tree into a bitmap at the screen's scale
// when something in the tree changed since the last render (or an animation runs), and delivers touches
// by hit-testing, to gesture recognizers first, then to the touched view and up its responder chain.
// Make windows with std::make_shared; the key window is the one that got makeKeyAndVisible last.
class UIWindow : public UIView {
public:
    UIWindow();
    explicit UIWindow(CGRect frame);
    ~UIWindow() override;

    static UIWindow* keyWindow();
    // Every window, in order of creation.
    static std::vector<UIWindow*> windows();
    void makeKeyAndVisible();
    void makeKeyWindow();
    bool isKeyWindow() const { return keyWindow() == this; }
    virtual void becomeKeyWindow() {}
    virtual void resignKeyWindow() {}
    UIWindowLevel windowLevel() const { return level_; }
    void setWindowLevel(UIWindowLevel level) { level_ = level; }

    // The controller whose view fills the window (put behind everything else in it); the previous
    // root's view leaves. Its view joining the window makes it appear.
    const std::shared_ptr<UIViewController>& rootViewController() const { return rootViewController_; }
    void setRootViewController(std::shared_ptr<UIViewController> controller);

    // Turns the interface to the orientation (the platform's private rotatable-view call): the
    // root and presented controllers (and their children) get viewWillTransitionToSize and
    // willRotateToInterfaceOrientation, the status bar takes the orientation, the window swaps its
    // width and height when it turns between portrait and landscape, then willAnimateRotation and
    // didRotateFromInterfaceOrientation follow. The same orientation again does nothing.
    void rotateToInterfaceOrientation_duration(UIInterfaceOrientation orientation, double duration);

    // --- Rendering ---
    // True when something changed since the last render.
    bool needsRender() const { return dirty_ || !bitmap_; }
    // Renders when needed and answers the bitmap (bounds x screen scale, 32-bit premultiplied ARGB,
    // little-endian). The same context is reused between renders.
    const CGContextRef& renderIfNeeded();
    // The window's contents as an image at the screen's scale (rendering first when needed).
    std::shared_ptr<UIImage> renderToImage();
    // Called once each time the window goes from clean to dirty (a host schedules a redraw).
    void setNeedsRenderHandler(std::function<void()> handler) { needsRenderHandler_ = std::move(handler); }
    // How many renders have run (tests check that clean windows are not redrawn), and how many of them
    // drew the whole bitmap: when all that changed since the last render is the drawing of a few
    // views (a spinner's next spoke), only their pixels are drawn again (CALayerRenderer::changedPixels).
    size_t renderCount() const { return renderCount_; }
    size_t wholeRenderCount() const { return wholeRenderCount_; }
    // The bitmap's pixels the last render drew (all of them for a whole render).
    CGRect lastRenderedPixels() const { return lastRenderedPixels_; }
    // The pixels drawn since the last call (empty when none): a host copies only those to the screen.
    CGRect takeRedrawnPixels();
    void layerTreeDidChange(CALayer*) override;

    // --- Events ---
    virtual void sendEvent(UIEvent* event);
    // A touch at a point in window coordinates: begins, moves, ends or cancels one synthetic touch,
    // stamped with the media clock, its event carrying the keyboard's modifiers held. Answers the touch
    // (nullptr for a move or end with no such touch).
    std::shared_ptr<UITouch> injectTouch(UITouchPhase phase, CGPoint point, const std::shared_ptr<UITouch>& touch = nullptr,
                                         UIKeyModifierFlags modifiers = 0);

    UIResponder* nextResponder() const override;
    static void setApplicationResponder(UIResponder* responder);

protected:
    bool isWindow() const override { return true; }

private:
    void deliverToViews(UITouchPhase phase, const UITouchSet& touches, UIEvent* event);

    UIWindowLevel level_ = UIWindowLevelNormal;
    std::shared_ptr<UIViewController> rootViewController_;
    CGContextRef bitmap_;
    bool dirty_ = true;
    // While a render moves the root layer to draw a window placed off the origin, and back.
    bool placing_ = false;
    size_t renderCount_ = 0;
    size_t wholeRenderCount_ = 0;
    CGRect lastRenderedPixels_ = CGRectZero;
    CGRect redrawnPixels_ = CGRectZero;
    std::function<void()> needsRenderHandler_;
    UITouchSet activeTouches_;
    CGPoint lastTapPoint_{};
    CFTimeInterval lastTapTime_ = -1e9;
    unsigned lastTapCount_ = 0;
};
using UIWindowRef = std::shared_ptr<UIWindow>;
