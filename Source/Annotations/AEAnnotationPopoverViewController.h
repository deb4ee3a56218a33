#pragma once

#include <memory>

#include "Annotations/AEAnnotation.h"
#include "Annotations/AEAnnotationTheme.h"
#include "Annotations/AETouchOutsideViewGestureRecognizer.h"
#include "UIKit/UIViewController.h"

class AEAnnotationPopoverViewController;

// Posted by anyone to hide every annotation popover (the note window's escape gesture does).
inline constexpr const char* AEAnnotationPopoverShouldHideNotification = "AEAnnotationPopoverShouldHideNotification";
inline constexpr double kAEAnnotationPopoverFadeAnimationDuration = 0.15;
inline constexpr CGFloat kAEAnnotationPopoverShadowRadius = 2.0;

class AEAnnotationPopoverViewControllerDelegate {
public:
    virtual ~AEAnnotationPopoverViewControllerDelegate() = default;
    virtual void willShowAnnotationEditor(AEAnnotationPopoverViewController*) {}
    virtual void didShowAnnotationEditor(AEAnnotationPopoverViewController*) {}
    virtual void willHideAnnotationEditor(AEAnnotationPopoverViewController*) {}
    virtual void didHideAnnotationEditor(AEAnnotationPopoverViewController*) {}
};

// A small view shown next to an annotated passage: above it, or below when there is no room above
// and the subclass allows it, inside the presenting view's margins. It fades in, and hides when the
// user touches anywhere outside it or anyone posts AEAnnotationPopoverShouldHideNotification.
// Touches are ignored while it fades; they are accepted again when the fade ends, or when the
// popover goes away before it does. Main thread.
class AEAnnotationPopoverViewController : public UIViewController, public UIGestureRecognizerDelegate {
public:
    // The platform's default duration of a view animation, for the fade-out.
    static constexpr double kHideAnimationDuration = 0.2;

    AEAnnotationPopoverViewController();
    ~AEAnnotationPopoverViewController() override;

    virtual void presentFromRect_view(CGRect rect, const std::shared_ptr<UIView>& view);
    // Whether presenting now would place the popover below the passage.
    bool willPresentInPosition_view(CGRect rect, const std::shared_ptr<UIView>& view);
    // 0 above, 1 below: this class only shows above.
    virtual bool canPresentInPosition(int position) const { return position == 0; }
    virtual void hide();
    virtual void willShow();
    virtual void didShow();
    virtual void willHide();
    virtual void didHide();
    // The ends of the fades (the animation's name, whether it ran to its end, no context): touches
    // come back, then the popover is shown, or taken off the screen.
    void popInAnimation_finished_context(const std::string& animationID, bool finished, void* context);
    void hideAnimation_finished_context(const std::string& animationID, bool finished, void* context);
    virtual void releaseOutlets();
    void viewDidLoad() override;
    // Drops the outlets along with the view.
    virtual void viewDidUnload();
    // Only a touch outside the popover's view begins a gesture the popover is the delegate of.
    bool gestureRecognizerShouldBegin(UIGestureRecognizer* recognizer) override;

    bool isShown() const { return hideRecognizer_ != nullptr; }
    AEAnnotationPopoverViewControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(AEAnnotationPopoverViewControllerDelegate* delegate) { delegate_ = delegate; }
    const AEAnnotationRef& annotation() const { return annotation_; }
    void setAnnotation(AEAnnotationRef annotation) { annotation_ = std::move(annotation); }
    const AEAnnotationThemeRef& theme() const { return theme_; }
    void setTheme(AEAnnotationThemeRef theme) { theme_ = std::move(theme); }
    int position() const { return position_; }
    const std::shared_ptr<UIView>& presentationView() const { return presentationView_; }
    CGRect presentationRect() const { return presentationRect_; }
    const std::shared_ptr<AETouchOutsideViewGestureRecognizer>& hideRecognizer() const { return hideRecognizer_; }
    // The presenting view's frame inset by 20, its top 30 further down: where the popover may go.
    static CGRect p_containerFrameForView(const UIView& view);

protected:
    void beginIgnoringInteraction();
    void endIgnoringInteraction();
    // Fades the view to `alpha` with touches ignored; `finished` runs once, when the animation ends,
    // or a little after its time when it never reports (its view left the window first).
    using FadeEnd = void (AEAnnotationPopoverViewController::*)(const std::string&, bool, void*);
    void fade(double duration, CGFloat alpha, const char* animationID, FadeEnd finished);

private:
    std::shared_ptr<AETouchOutsideViewGestureRecognizer> hideRecognizer_;
    AEAnnotationPopoverViewControllerDelegate* delegate_ = nullptr;
    AEAnnotationRef annotation_;
    AEAnnotationThemeRef theme_;
    int position_ = 0;
    std::shared_ptr<NSObject> hideObserver_;
    std::shared_ptr<UIView> presentationView_;
    CGRect presentationRect_ = CGRectNull;
    // Held while shown, so a popover nobody else keeps stays until it has hidden.
    std::shared_ptr<NSObject> keepAlive_;
    bool ignoringInteraction_ = false;
    uint64_t fadeGeneration_ = 0;
    bool fadePending_ = false;
};
using AEAnnotationPopoverViewControllerRef = std::shared_ptr<AEAnnotationPopoverViewController>;
