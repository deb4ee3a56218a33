/*
 * Places an annotation popover above or below a passage, fades it in, and takes it away on an
 * outside touch or a notification. Presenting runs `willShow`, a fade and then `didShow`, which
 * installs the two hide triggers; `hide` runs `willHide`, starts the fade out and calls `didHide`
 * at once, before that fade ends. `keepAlive_` holds the controller from presentation until the
 * fade out finishes, and touches are ignored during both fades. Methods that begin with
 * `objc::lookup` hand over entirely to an implementation found under that selector, so their own
 * body is then skipped.
 */
#include "Annotations/AEAnnotationPopoverViewController.h"

#include <algorithm>

#include "Dispatch/Dispatch.h"
#include "Foundation/NSException.h"
#include "Foundation/NSNotificationCenter.h"
#include "Foundation/NSOperationQueue.h"
#include "ObjC/Methods.h"
#include "ObjC/ObjCClass.h"
#include "UIKit/UIApplication.h"

OBJC_REGISTER_CLASS(AEAnnotationPopoverViewController, UIViewController);

AEAnnotationPopoverViewController::AEAnnotationPopoverViewController() = default;

AEAnnotationPopoverViewController::~AEAnnotationPopoverViewController() {
    objc::runLifecycleHook(*this, "dealloc");
    annotation_.reset();
    theme_.reset();
    // The block holds only a weak reference, so it does not keep the controller alive, but its
    // registration would outlast it.
    if (hideObserver_) NSNotificationCenter::defaultCenter()->removeObserver(hideObserver_.get());
    // Touches blocked for a fade that will never end are given back.
    endIgnoringInteraction();
}

void AEAnnotationPopoverViewController::beginIgnoringInteraction() {
    // UIKit counts these calls, so the flag lets each controller hold at most one. Presenting asks
    // twice, here and again in `fade`, yet a single end releases the touches.
    if (ignoringInteraction_) return;
    ignoringInteraction_ = true;
    UIApplication::sharedApplication()->beginIgnoringInteractionEvents();
}

void AEAnnotationPopoverViewController::endIgnoringInteraction() {
    if (!ignoringInteraction_) return;
    ignoringInteraction_ = false;
    UIApplication::sharedApplication()->endIgnoringInteractionEvents();
}

void AEAnnotationPopoverViewController::viewDidLoad() {
    if (auto imp = objc::lookup<&AEAnnotationPopoverViewController::viewDidLoad>(this, "viewDidLoad")) return (*imp)(*this);
    UIViewController::viewDidLoad();
    view()->setUserInteractionEnabled(true);
}

void AEAnnotationPopoverViewController::viewDidUnload() {
    releaseOutlets();
}

bool AEAnnotationPopoverViewController::gestureRecognizerShouldBegin(UIGestureRecognizer* recognizer) {
    // Uses the view only if it is loaded, so a mere touch test does not create it. The point and
    // the bounds are both in the popover's coordinates, and only touches outside may begin.
    const UIViewRef& popover = viewIfLoaded();
    if (!recognizer || !popover) return true;
    return !CGRectContainsPoint(popover->bounds(), recognizer->locationInView(popover.get()));
}

CGRect AEAnnotationPopoverViewController::p_containerFrameForView(const UIView& view) {
    // Leaves 20 points at each side and 30 more at the top, with the bottom edge unmoved. A 320 by
    // 480 frame at the origin gives x 20, y 50, width 280, height 410, still ending at 460.
    CGRect k = CGRectInset(view.frame(), 20, 20);
    k.origin.y += 30;
    k.size.height -= 30;
    return k;
}

bool AEAnnotationPopoverViewController::willPresentInPosition_view(CGRect rect, const std::shared_ptr<UIView>& view) {
    if (!view) return false;
    const CGFloat h = this->view()->bounds().size.height;
    const CGRect k = p_containerFrameForView(*view);
    // True means below: the passage starts too high for the popover to fit above it. With a
    // container top of 50 and a height of 100, a passage at 140 is under the limit of 152 and goes
    // below, if position 1 is allowed; one at 300 goes above.
    return CGRectGetMinY(rect) < CGRectGetMinY(k) + h + 2 && canPresentInPosition(1);
}

void AEAnnotationPopoverViewController::presentFromRect_view(CGRect p, const std::shared_ptr<UIView>& v) {
    if (auto imp = objc::lookup<&AEAnnotationPopoverViewController::presentFromRect_view>(this, "presentFromRect:view:"))
        return (*imp)(*this, p, v);
    if (!v) return;
    presentationView_ = v;
    const auto popover = view();
    // Transparent before it joins the window, so the fade starts from nothing.
    popover->setAlpha(0);
    const CGFloat w = popover->bounds().size.width, h = popover->bounds().size.height;
    const CGRect k = p_containerFrameForView(*v);
    position_ = willPresentInPosition_view(p, v) ? 1 : 0;
    const bool below = position_ == 1;
    const CGFloat y0 = below ? CGRectGetMaxY(p) : CGRectGetMinY(p);
    // `a` and `b` bound the edge that faces the passage, so the height is taken off the bottom
    // limit when below and added to the top limit when above. With the container at y 50 to 460
    // and a height of 100, the edge may lie from 52 to 358 below, or from 152 to 458 above.
    const CGFloat a = below ? CGRectGetMinY(k) + 2 : CGRectGetMinY(k) + h + 2;
    const CGFloat b = below ? CGRectGetMaxY(k) - h : CGRectGetMaxY(k);
    const CGFloat leftmost = CGRectGetMinX(k) + w / 2 + 2;
    // Keeps half the width plus 2 points clear of either side. For a container from 20 to 300 and
    // a width of 200, the middle stays between 122 and 198, so a passage centred at 130 keeps 130.
    const CGFloat x = CGRectGetMidX(p) < leftmost ? leftmost : std::min(CGRectGetMidX(p), CGRectGetMaxX(k) - w / 2 - 2);
    const CGFloat y = y0 < a ? a : std::min(y0, b - 2);
    presentationRect_ = CGRectMake(x - 1, y - 1, 2, 2);
    // The edge facing the passage sits on the point.
    popover->layer()->setAnchorPoint(below ? CGPointMake(0.5, 0) : CGPointMake(0.5, 1));
    // The centre is where the anchor point lies, so with the anchor on an edge this puts that
    // edge, not the middle, at `y`.
    popover->setCenter({x, y});
    // Done after anchor and centre, since the frame follows from both. Rounding goes outwards: a
    // span from 29.5 to 230.5 becomes 29 to 231.
    popover->setFrame(CGRectIntegral(popover->frame()));
    v->addSubview(popover);

    // Needs a controller owned by a shared_ptr. The cycle is deliberate and is broken in
    // `hideAnimation_finished_context`.
    keepAlive_ = shared_from_this();
    beginIgnoringInteraction();
    willShow();
    fade(kAEAnnotationPopoverFadeAnimationDuration, 1, "popIn", &AEAnnotationPopoverViewController::popInAnimation_finished_context);
}

void AEAnnotationPopoverViewController::fade(double duration, CGFloat alpha, const char* animationID, FadeEnd finished) {
    beginIgnoringInteraction();
    // Both the animation and the timer below call `finish`. The pending flag drops the second
    // report of one fade, and the number drops reports of an older fade, whose `finished` method
    // then never runs. `animationID` is kept as a bare pointer, so callers must pass text that
    // outlives the fade, such as a literal.
    const uint64_t generation = ++fadeGeneration_;
    fadePending_ = true;
    std::weak_ptr<NSObject> weak = weak_from_this();
    auto finish = [weak, generation, finished, animationID](bool ranToEnd) {
        auto self = std::static_pointer_cast<AEAnnotationPopoverViewController>(weak.lock());
        if (!self || !self->fadePending_ || self->fadeGeneration_ != generation) return;
        self->fadePending_ = false;
        (self.get()->*finished)(animationID, ranToEnd, nullptr);
    };
    const auto popover = view();
    UIView::animateWithDuration_animations_completion(duration, [popover, alpha] { popover->setAlpha(alpha); }, finish);
    // An animation whose view left the window may never report; the touches must come back anyway.
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, static_cast<int64_t>((duration + 0.5) * NSEC_PER_SEC)), dispatch_get_main_queue(),
                   [finish] { finish(false); });
}

void AEAnnotationPopoverViewController::popInAnimation_finished_context(const std::string&, bool, void*) {
    // The second argument is ignored: a fade ended by the timer counts as shown too.
    endIgnoringInteraction();
    didShow();
}

void AEAnnotationPopoverViewController::willShow() {
    if (delegate_) delegate_->willShowAnnotationEditor(this);
}

void AEAnnotationPopoverViewController::didShow() {
    if (auto imp = objc::lookup<&AEAnnotationPopoverViewController::didShow>(this, "didShow")) return (*imp)(*this);
    NSAssert(!hideRecognizer_, "Adding gesture to popover that already has a hide gesture");
    std::weak_ptr<NSObject> weak = weak_from_this();
    // Its presence also marks the popover as shown, which `hide` checks. The handler holds the
    // controller weakly, because the controller owns the recognizer and a strong reference would
    // form a cycle.
    hideRecognizer_ = std::make_shared<AETouchOutsideViewGestureRecognizer>(
        this, "hide",
        [weak](UIGestureRecognizer&) {
            if (auto self = std::static_pointer_cast<AEAnnotationPopoverViewController>(weak.lock())) self->hide();
        },
        view().get());
    // Attached to the superview, as touches outside the popover do not reach the popover's own
    // view.
    if (UIView* superview = view()->superview()) superview->addGestureRecognizer(hideRecognizer_);
    hideObserver_ = NSNotificationCenter::defaultCenter()->addObserverForName_object_queue_usingBlock(
        AEAnnotationPopoverShouldHideNotification, nullptr, NSOperationQueue::mainQueue(), [weak](const NSNotification&) {
            if (auto self = std::static_pointer_cast<AEAnnotationPopoverViewController>(weak.lock())) self->hide();
        });
    // Told last, so that a delegate calling `hide` from here finds the recognizer in place and is
    // obeyed.
    if (delegate_) delegate_->didShowAnnotationEditor(this);
}

void AEAnnotationPopoverViewController::hide() {
    if (auto imp = objc::lookup<&AEAnnotationPopoverViewController::hide>(this, "hide")) return (*imp)(*this);
    // Hidden, or still fading in (the hide recognizer comes once shown): nothing to do.
    if (!hideRecognizer_) return;
    // Drops the recognizer before the fade starts, so a second `hide` during the fade returns at
    // the check above.
    willHide();
    fade(kHideAnimationDuration, 0, "hide", &AEAnnotationPopoverViewController::hideAnimation_finished_context);
    didHide();
}

void AEAnnotationPopoverViewController::hideAnimation_finished_context(const std::string&, bool, void*) {
    endIgnoringInteraction();
    if (isViewLoaded()) view()->removeFromSuperview();
    // Last, as this may release the final lasting reference; `finish` holds its own until it
    // returns.
    keepAlive_.reset();
}

void AEAnnotationPopoverViewController::willHide() {
    if (auto imp = objc::lookup<&AEAnnotationPopoverViewController::willHide>(this, "willHide")) return (*imp)(*this);
    if (hideRecognizer_) {
        if (UIView* owner = hideRecognizer_->view()) owner->removeGestureRecognizer(hideRecognizer_.get());
        hideRecognizer_.reset();
    }
    if (hideObserver_) {
        NSNotificationCenter::defaultCenter()->removeObserver(hideObserver_.get());
        hideObserver_.reset();
    }
    if (delegate_) delegate_->willHideAnnotationEditor(this);
}

void AEAnnotationPopoverViewController::didHide() {
    if (auto imp = objc::lookup<&AEAnnotationPopoverViewController::didHide>(this, "didHide")) return (*imp)(*this);
    // The delegate is called before the rectangle and view are cleared, so it can still use them.
    if (delegate_) delegate_->didHideAnnotationEditor(this);
    presentationRect_ = CGRectNull;
    presentationView_.reset();
}

void AEAnnotationPopoverViewController::releaseOutlets() {
    // Does nothing unless an implementation is found under this selector; `viewDidUnload` calls it
    // for that purpose.
    if (auto imp = objc::lookup<&AEAnnotationPopoverViewController::releaseOutlets>(this, "releaseOutlets")) return (*imp)(*this);
}
