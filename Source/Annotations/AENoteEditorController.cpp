/*
 * Shows a card in which the note of one annotation is edited over ruled lines that scroll with the
 * text. The views are built on loading, then filled with the theme's images, the masks and the
 * note each time the card is presented. Once it is shown, keyboard notifications push it up out of
 * the keyboard's way; on hiding, that stops and the text goes to the editor delegate. Scrolling
 * and typing both lead to the same step, which realigns the ruled lines and their mask with the
 * text view's content.
 */
#include "Annotations/AEAnnotationArtwork.h"
#include "Annotations/AENoteEditorController.h"

#include <algorithm>
#include <cmath>

#include "Foundation/NSBundle.h"
#include "Foundation/NSLocale.h"
#include "Foundation/NSNotificationCenter.h"
#include "Foundation/NSNumberFormatter.h"
#include "Foundation/NSOperationQueue.h"
#include "ObjC/Methods.h"
#include "ObjC/ObjCClass.h"
#include "QuartzCore/CAAnimation.h"
#include "QuartzCore/CAMediaTimingFunction.h"
#include "QuartzCore/CATransaction.h"
#include "UIKit/NSParagraphStyle.h"
#include "UIKit/Accessibility/UIAccessibility.h"
#include "UIKit/NSValue.h"
#include "UIKit/UIBezierPath.h"
#include "UIKit/UIGraphics.h"
#include "UIKit/UIKeyboard.h"

OBJC_REGISTER_CLASS(AENoteEditorController, AEAnnotationPopoverViewController);

namespace {

constexpr CGFloat kGradientHeight = 12;
constexpr CGFloat kTextInsetX = 10, kTextInsetTop = 8, kLimitNoticeHeight = 36;


// Without explicit locations the two colours sit at the start and the end of the gradient. Both
// must be non-null, as they are dereferenced here.
CGGradientRef twoColourGradient(const UIColorRef& top, const UIColorRef& bottom) {
    return CGGradientCreateWithColors(CGColorSpaceCreateDeviceRGB(), {top->CGColor(), bottom->CGColor()}, nullptr);
}

// A layer showing the card's shape, for masking what must stay inside it.
CALayerRef cardMask(const UIImageRef& card, CGRect frame) {
    // A mask works through its alpha, so without a card image it is empty and the masked layer
    // shows nothing.
    auto mask = CALayer::layer();
    mask->setContents(card ? card->CGImage() : nullptr);
    if (card) mask->setContentsScale(card->scale());
    mask->setFrame(frame);
    return mask;
}

}  // namespace

AENoteEditorController::AENoteEditorController() = default;

AENoteEditorController::~AENoteEditorController() {
    // The hook runs while the members are still alive. Stopping the observers here covers a
    // controller that goes away without willHide or releaseOutlets.
    objc::runLifecycleHook(*this, "dealloc");
    stopObservingKeyboard();
}

void AENoteEditorController::viewDidAppear(bool animated) {
    // An implementation found by the lookup replaces the body, the base class call included; the
    // other methods that begin with a lookup work the same way.
    if (auto imp = objc::lookup<&AENoteEditorController::viewDidAppear>(this, "viewDidAppear:")) return (*imp)(*this, animated);
    AEAnnotationPopoverViewController::viewDidAppear(animated);
}

void AENoteEditorController::viewWillDisappear(bool animated) {
    if (auto imp = objc::lookup<&AENoteEditorController::viewWillDisappear>(this, "viewWillDisappear:")) return (*imp)(*this, animated);
    AEAnnotationPopoverViewController::viewWillDisappear(animated);
}

// Callers use the result without a null check, hence the fallback to the yellow theme.
AEAnnotationThemeRef AENoteEditorController::currentTheme() const {
    if (theme()) return theme();
    return AEAnnotationTheme::yellowTheme(false);
}

void AENoteEditorController::loadView() {
    // The card, its arrow below, the text with its edge fades: laid out in code, the same on every device.
    const CGFloat w = kCardSize.width, h = kCardSize.height;
    // The arrow overlaps the card by one point, so that its fill covers the card's bottom outline
    // where they meet. With a card 200 high and an arrow 15 high, the arrow spans 199 to 214 and
    // the root is 214 high.
    auto root = std::make_shared<UIView>(CGRectMake(0, 0, w, h + kArrowSize.height - 1));
    root->setBackgroundColor(UIColor::clearColor());
    root->setOpaque(false);
    backgroundView_ = std::make_shared<UIImageView>(CGRectMake(0, 0, w, h));
    arrowView_ = std::make_shared<UIImageView>(CGRectMake((w - kArrowSize.width) / 2, h - 1, kArrowSize.width, kArrowSize.height));
    textView_ = std::make_shared<UITextView>(CGRectMake(kTextInsetX, kTextInsetTop, w - 2 * kTextInsetX, h - 2 * kTextInsetTop));
    textView_->setBackgroundColor(UIColor::clearColor());
    textView_->setOpaque(false);
    topGradientView_ = std::make_shared<UIImageView>(CGRectMake(kTextInsetX, kTextInsetTop, w - 2 * kTextInsetX, kGradientHeight));
    bottomGradientView_ =
        std::make_shared<UIImageView>(CGRectMake(kTextInsetX, h - kTextInsetTop - kGradientHeight, w - 2 * kTextInsetX, kGradientHeight));
    // The fades lie over the text view and must let touches through to it.
    for (const auto& v : {topGradientView_, bottomGradientView_}) v->setUserInteractionEnabled(false);
    // The order of adding is the stacking order: card, arrow, text, fades, and the notice on top.
    root->addSubview(backgroundView_);
    root->addSubview(arrowView_);
    root->addSubview(textView_);
    root->addSubview(topGradientView_);
    root->addSubview(bottomGradientView_);
    // Over the text's foot, inside the card.
    limitNotice_ = std::make_shared<UILabel>(CGRectMake(kTextInsetX, h - kTextInsetTop - kLimitNoticeHeight, w - 2 * kTextInsetX, kLimitNoticeHeight));
    limitNotice_->setFont(UIFont::boldSystemFontOfSize(12));
    limitNotice_->setTextAlignment(NSTextAlignmentCenter);
    limitNotice_->setNumberOfLines(2);
    limitNotice_->setText(limitNoticeText());
    limitNotice_->layer()->setCornerRadius(6);
    // Without clipping to the layer's bounds, the label's background would keep square corners.
    limitNotice_->layer()->setMasksToBounds(true);
    limitNotice_->setHidden(true);
    root->addSubview(limitNotice_);
    setView(root);
}

void AENoteEditorController::viewDidLoad() {
    if (auto imp = objc::lookup<&AENoteEditorController::viewDidLoad>(this, "viewDidLoad")) return (*imp)(*this);
    AEAnnotationPopoverViewController::viewDidLoad();
    const AEAnnotationThemeRef t = currentTheme();
    noteLinesView_ = std::make_shared<AENoteLinesView>(CGRectZero);
    noteLinesView_->setLineHeight(kLineHeight);
    noteLinesView_->setLineColor(t->noteLinesColor());
    // As a child of the card image, the lines view lies beneath the text and uses the card's
    // coordinates, which the mask arithmetic relies on. Its frame stays empty until the card is
    // presented.
    backgroundView_->addSubview(noteLinesView_);
    textView_->setAlwaysBounceVertical(true);
    textView_->setTextColor(t->noteEditorTextColor());
    textView_->setFont(t->noteTextFont());
    textView_->setContentInset(UIEdgeInsetsMake(3, 0, 0, 0));
    textView_->setScrollIndicatorInsets(UIEdgeInsetsMake(3, 0, 0, 0));
    textView_->setTextAlignment(NSTextAlignmentNatural);
    auto self = std::static_pointer_cast<AENoteEditorController>(shared_from_this());
    // The pointer shares the controller's ownership count but points at its text view delegate
    // base. The cast above needs a controller that is already held by a shared_ptr.
    textView_->setDelegate(std::shared_ptr<UITextViewDelegate>(self, static_cast<UITextViewDelegate*>(this)));
    const CALayerRef layer = view()->layer();
    layer->setShadowRadius(kAEAnnotationPopoverShadowRadius);
    layer->setShadowOffset({0, 2});
    layer->setShadowOpacity(0.45f);
}

// The lines start one line height plus 2 points down and move up by the scroll offset: with a line
// height of 24 and a scroll of 10, y is 16. The height is the larger of the content and the view,
// so a short note still has lines to the foot. Using viewIfLoaded keeps this from loading the
// view.
CGRect AENoteEditorController::p_currentLinesLayerFrame() const {
    const CGFloat offset = textView_ ? textView_->contentOffset().y : 0;
    const CGFloat contentHeight = textView_ ? textView_->contentSize().height : 0;
    const UIViewRef& v = viewIfLoaded();
    const CGFloat width = v ? v->bounds().size.width : kCardSize.width, height = v ? v->frame().size.height : kCardSize.height;
    return CGRectMake(0, kLineHeight - offset + 2, width, std::max(contentHeight, height));
}

void AENoteEditorController::p_adjustNoteLinesPosition() {
    if (!noteLinesView_) return;
    // The mask moves by the opposite of the frame's origin: with the lines at y 16 it shifts by
    // -16 and stays at the card's top.
    const CGRect frame = p_currentLinesLayerFrame();
    noteLinesView_->setFrame(frame);
    // The mask stays on the card while the lines scroll with the text.
    if (const CALayerRef& mask = noteLinesView_->layer()->mask()) mask->setAffineTransform(CGAffineTransformMakeTranslation(0, -frame.origin.y));
}

void AENoteEditorController::presentFromRect_view(CGRect p, const std::shared_ptr<UIView>& v) {
    if (auto imp = objc::lookup<&AENoteEditorController::presentFromRect_view>(this, "presentFromRect:view:")) return (*imp)(*this, p, v);
    if (!v) return;
    (void)view();  // loads the outlets
    // The arrow code further down reads the view's frame and position() as they stand after this
    // call. The arrow moves by the distance between the two centres: a passage centred at x 200
    // and a card at 160 give 40 points to the right.
    AEAnnotationPopoverViewController::presentFromRect_view(p, v);
    const AEAnnotationThemeRef t = currentTheme();
    backgroundView_->setImage(p_backgroundImageForAnnotation_theme(*t));
    arrowView_->setImage(p_arrowImageForAnnotation_theme(*t));
    // The note's lines fall on the ruled lines: one line every kLineHeight points.
    const UIFontRef font = t->noteTextFont();
    auto style = NSParagraphStyle::defaultParagraphStyle()->mutableCopy();
    // The descender is negative, so the difference is the font's full height: ascender 15 and
    // descender -4 make 19, and a line height of 24 leaves 5 points of spacing. A font taller than
    // the line gets 0.
    style->setLineSpacing(std::max<CGFloat>(0, kLineHeight - (font->ascender() - font->descender())));
    textView_->setAttributedText(std::make_shared<NSAttributedString>(
        annotation() ? annotation()->annotationNote().value_or("") : "",
        NSAttributes{{NSFontAttributeName, Value(font)},
                     {NSForegroundColorAttributeName, Value(t->noteEditorTextColor())},
                     {NSParagraphStyleAttributeName, Value(style)}}));
    AEAnnotationArtwork::withoutActions([&] {
        // Comes after the text is set, because the frame is computed from the text view's content
        // size.
        noteLinesView_->setFrame(p_currentLinesLayerFrame());
        const UIImageRef card = p_backgroundImageForAnnotation_theme(*t);
        const CGRect cardBounds = backgroundView_->bounds();
        noteLinesView_->layer()->setMask(cardMask(card, cardBounds));
        topGradientView_->setImage(p_topGradientImageForAnnotation_theme(*t));
        bottomGradientView_->setImage(p_bottomGradientImageForAnnotation_theme(*t));
        for (const auto& g : {topGradientView_, bottomGradientView_}) {
            // A layer can mask just one other layer, so each fade gets its own. The mask is placed
            // in the fade's coordinates: the top fade lies at (10, 8), so its mask starts at (-10,
            // -8) and coincides with the card.
            auto mask = cardMask(card, cardBounds);
            mask->setFrame(CGRectOffset(cardBounds, -g->frame().origin.x, -g->frame().origin.y));
            g->layer()->setMask(mask);
        }
        // Has to follow setMask, since it is this call that shifts the new mask back onto the
        // card.
        p_adjustNoteLinesPosition();
    });
    // Clears a notice left from an earlier showing; its colours are set here because the theme can
    // differ each time.
    limitNotice_->setHidden(true);
    limitNotice_->setTextColor(t->noteEditorTextColor());
    limitNotice_->setBackgroundColor(t->noteBackgroundBottomColor());
    limitNotice_->layer()->setBorderColor(t->noteInnerStrokeColor()->CGColor());
    limitNotice_->layer()->setBorderWidth(1);
    const CALayerRef layer = view()->layer();
    // These theme values replace the shadow defaults from viewDidLoad.
    layer->setShadowRadius(t->noteShadowRadius());
    layer->setShadowColor(t->noteShadowColor()->CGColor());
    layer->setShadowOpacity(t->noteShadowOpacity());
    layer->setShadowOffset(t->noteShadowOffset());
    // The arrow points at the passage; below it there is none.
    arrowView_->setTransform(CGAffineTransformMakeTranslation(CGRectGetMidX(p) - CGRectGetMidX(view()->frame()), 0));
    arrowView_->setHidden(position() == 1);
    // The animation changes what is displayed and leaves the layer's own transform alone, so the
    // card ends at its normal size without any clean-up. The key makes a second presentation
    // replace a pop that is still running.
    auto pop = CAKeyframeAnimation::animationWithKeyPath("transform.scale");
    pop->setDuration(kAEAnnotationPopoverFadeAnimationDuration);
    pop->setValues({CAValue(0.2), CAValue(1.0)});
    pop->setKeyTimes({0, 1});
    pop->setTimingFunctions({CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionEaseInEaseOut)});
    layer->addAnimation_forKey(pop, "popIn");
}

void AENoteEditorController::didShow() {
    if (auto imp = objc::lookup<&AENoteEditorController::didShow>(this, "didShow")) return (*imp)(*this);
    AEAnnotationPopoverViewController::didShow();
    // The card's resting frame, taken before the keyboard can move it. Later shifts are measured
    // from here, so they don't add up.
    desiredViewRect_ = view()->frame();
    // The notification centre holds the blocks; a strong reference in them would keep the
    // controller alive.
    std::weak_ptr<NSObject> weak = weak_from_this();
    for (const char* name : {UIKeyboardWillShowNotification, UIKeyboardWillHideNotification}) {
        keyboardObservers_.push_back(NSNotificationCenter::defaultCenter()->addObserverForName_object_queue_usingBlock(
            name, nullptr, NSOperationQueue::mainQueue(), [weak](const NSNotification& n) {
                if (auto self = std::static_pointer_cast<AENoteEditorController>(weak.lock())) self->p_keyboardWillChangeFrame(n);
            }));
    }
    // Comes after the observers are registered, so that the keyboard this brings up is noticed.
    if (editsOnLaunch_) textView_->becomeFirstResponder();
}

// Observers added with a block are removed through their tokens. The list is emptied afterwards,
// so the several callers can run this repeatedly.
void AENoteEditorController::stopObservingKeyboard() {
    for (const auto& o : keyboardObservers_) NSNotificationCenter::defaultCenter()->removeObserver(o.get());
    keyboardObservers_.clear();
}

void AENoteEditorController::willHide() {
    if (auto imp = objc::lookup<&AENoteEditorController::willHide>(this, "willHide")) return (*imp)(*this);
    // Stopped before the edit ends, so the keyboard's leaving no longer moves the closing card. A
    // text view that has no focus sends no end of editing, so the else branch below reports its
    // text directly.
    stopObservingKeyboard();
    // Ending the edit hands the text to the delegate, once.
    if (textView_ && textView_->isFirstResponder()) textView_->resignFirstResponder();
    else if (textView_) textViewDidEndEditing(textView_.get());
    AEAnnotationPopoverViewController::willHide();
}

void AENoteEditorController::releaseOutlets() {
    if (auto imp = objc::lookup<&AENoteEditorController::releaseOutlets>(this, "releaseOutlets")) return (*imp)(*this);
    AEAnnotationPopoverViewController::releaseOutlets();
    // Runs while the outlets still exist, because ending the edit calls back into this controller
    // with the text view. The scroll and change callbacks check for the outlets reset below.
    if (textView_ && textView_->isFirstResponder()) textView_->resignFirstResponder();
    noteLinesView_.reset();
    textView_.reset();
    backgroundView_.reset();
    topGradientView_.reset();
    bottomGradientView_.reset();
    limitNotice_.reset();
    arrowView_.reset();
    stopObservingKeyboard();
}

// Hands over the text whether or not it was altered; without a delegate nothing is reported.
void AENoteEditorController::textViewDidEndEditing(UITextView* textView) {
    if (auto* d = editorDelegate()) d->editorController_editedAnnotation_toText(this, annotation(), textView->text());
}

bool AENoteEditorController::textView_shouldChangeTextInRange_replacementText(UITextView* textView, NSRange range,
                                                                              const std::string& text) {
    // Lengths are counted as NSString counts them, in UTF-16 units like the range, and not in the
    // string's bytes: "é" is two bytes in UTF-8 but can count as one.
    if (noteStaysWithinLimit(NSString::length(textView->text()), range, NSString::length(text))) return true;
    // The hidden state doubles as the record that the notice is not yet announced, so further
    // refused keystrokes stay silent until an accepted change hides it again.
    if (limitNotice_ && limitNotice_->isHidden()) {
        limitNotice_->setHidden(false);
        UIAccessibilityPostNotification(UIAccessibilityAnnouncementNotification, Value(limitNoticeText()));
    }
    // The replacement is refused as a whole: a paste that is too long is not cut to fit.
    return false;
}

std::string AENoteEditorController::limitNoticeText() {
    const std::string format =
        NSBundle::mainBundle()->localizedStringForKey_value_table("Note_TooLong", "Not added: a note holds up to %@ characters.");
    // The number is formatted for the user's locale before it goes into the text, so 10000 would
    // read 10,000 in US English.
    return NSString::stringWithFormat(format, NSNumberFormatter::localizedStringFromNumber_numberStyle(
                                                  Value(static_cast<int64_t>(kMaximumNoteLength)), NSNumberFormatterDecimalStyle));
}

bool AENoteEditorController::noteStaysWithinLimit(size_t length, NSRange range, size_t replacement) {
    // Clamping keeps the unsigned subtraction from wrapping when the range is longer than the
    // text. With a limit of 100 and a full note, replacing 5 characters by 5 gives 100 and passes;
    // replacing them by 6 gives 101 and is refused.
    const size_t replaced = std::min(range.length, length);
    return length - replaced + replacement <= kMaximumNoteLength;
}

void AENoteEditorController::textViewDidChange(UITextView*) {
    if (limitNotice_) limitNotice_->setHidden(true);
    if (!noteLinesView_) return;
    // Typing matters to the lines when the height they need changes; a mere scroll is dealt with
    // in scrollViewDidScroll. The tolerance ignores rounding differences.
    if (std::abs(p_currentLinesLayerFrame().size.height - noteLinesView_->frame().size.height) >= 0.01)
        AEAnnotationArtwork::withoutActions([&] { p_adjustNoteLinesPosition(); });
}

void AENoteEditorController::scrollViewDidScroll(UIScrollView*) {
    AEAnnotationArtwork::withoutActions([&] { p_adjustNoteLinesPosition(); });
}

void AENoteEditorController::p_keyboardWillChangeFrame(const NSNotification& notification) {
    const Value::Dictionary* info = notification.userInfo().asDictionary();
    const Value* durationValue = info ? info->get(UIKeyboardAnimationDurationUserInfoKey) : nullptr;
    const Value* frameValue = info ? info->get(UIKeyboardFrameEndUserInfoKey) : nullptr;
    const double duration = durationValue ? durationValue->doubleValue() : 0;
    // Without a frame in the notification the null rectangle leads to no overlap and so to no
    // shift.
    const CGRect endFrame = frameValue ? NSValue::CGRectValueOf(*frameValue) : CGRectNull;
    UIView* superview = view()->superview();
    // Converting from a null view means from window coordinates; the result is in the superview's
    // space, where desiredViewRect_ was measured.
    const CGRect keyboard = superview ? superview->convertRect_fromView(endFrame, nullptr) : endFrame;
    const CGRect overlap = CGRectIntersection(desiredViewRect_, keyboard);
    // The shift is how far the resting card reaches below the keyboard's top: a card from y 200 to
    // 400 and a keyboard starting at 350 give 50. Infinite or negative results become 0 on the
    // next line.
    CGFloat shift = CGRectIsNull(overlap) ? 0 : CGRectGetMaxY(overlap) - CGRectGetMinY(keyboard);
    if (!std::isfinite(shift) || shift < 0) shift = 0;
    if (notification.name() == UIKeyboardWillHideNotification) shift = 0;
    const auto popover = view();
    // The transform is set and not accumulated, so repeated notifications lead to the same place.
    // The block holds the view itself, so it doesn't depend on the controller.
    UIView::animateWithDuration_animations(duration, [popover, shift] { popover->setTransform(CGAffineTransformMakeTranslation(0, -shift)); });
}

UIImageRef AENoteEditorController::p_backgroundImageForAnnotation_theme(const AEAnnotationTheme& theme) const {
    const CGRect b = backgroundView_ ? backgroundView_->bounds() : CGRectMake(0, 0, kCardSize.width, kCardSize.height);
    UIGraphicsBeginImageContextWithOptions(b.size, false, 0);
    const CGContextRef c = UIGraphicsGetCurrentContext();
    if (!c) return AEAnnotationArtwork::endImageContext();
    CGContextSaveGState(c);
    // The clip keeps the fill inside the rounded shape; restoring the state lifts it before the
    // outlines are stroked.
    UIBezierPath::bezierPathWithRoundedRect_cornerRadius(CGRectInset(b, 1, 1), kCornerRadius)->addClip();
    // The gradient runs over the height of the whole view, arrow included, so the card ends just
    // short of the bottom colour and the arrow can carry the shading on.
    CGContextDrawLinearGradient(c, twoColourGradient(theme.noteBackgroundTopColor(), theme.noteBackgroundBottomColor()), {0, 0},
                                {0, viewIfLoaded() ? viewIfLoaded()->bounds().size.height : b.size.height}, 0);
    CGContextRestoreGState(c);
    CGContextSetLineWidth(c, 1);
    CGContextSetStrokeColorWithColor(c, theme.noteInnerStrokeColor()->CGColor());
    // A one-point line is centred on its path, so the inset of 1.5 fills the band from 1 to 2
    // points inside the edge, and 0.5 below fills 0 to 1. The two outlines sit side by side
    // without blurring.
    CGContextAddPath(c, UIBezierPath::bezierPathWithRoundedRect_cornerRadius(CGRectInset(b, 1.5, 1.5), kCornerRadius)->CGPath());
    CGContextStrokePath(c);
    CGContextSetStrokeColorWithColor(c, theme.noteOuterStrokeColor()->CGColor());
    CGContextAddPath(c, UIBezierPath::bezierPathWithRoundedRect_cornerRadius(CGRectInset(b, 0.5, 0.5), kCornerRadius)->CGPath());
    CGContextStrokePath(c);
    return AEAnnotationArtwork::endImageContext();
}

UIImageRef AENoteEditorController::p_arrowImageForAnnotation_theme(const AEAnnotationTheme& theme) const {
    const CGRect f = arrowView_ ? arrowView_->frame() : CGRectMake(0, kCardSize.height - 1, kArrowSize.width, kArrowSize.height);
    const CGFloat w = f.size.width, h = f.size.height, ay = f.origin.y;
    UIGraphicsBeginImageContextWithOptions(f.size, false, 0);
    const CGContextRef c = UIGraphicsGetCurrentContext();
    if (!c) return AEAnnotationArtwork::endImageContext();
    CGContextSaveGState(c);
    CGContextBeginPath(c);
    // The shape starts with a full-width strip 2 points high that covers the card's edge, then
    // narrows to a tip one point below the image.
    CGContextMoveToPoint(c, 0, 0);
    CGContextAddLineToPoint(c, 0, 2);
    CGContextAddLineToPoint(c, w / 2, h + 1);
    CGContextAddLineToPoint(c, w, 2);
    CGContextAddLineToPoint(c, w, 0);
    CGContextClosePath(c);
    CGContextClip(c);
    // Starting at -ay puts the start at the card's top in the arrow's coordinates. With the arrow
    // at y 199 and 15 high, the span from -199 to 15 is the same 214 points as the card's
    // gradient.
    CGContextDrawLinearGradient(c, twoColourGradient(theme.noteBackgroundTopColor(), theme.noteBackgroundBottomColor()), {0, -ay},
                                {0, h}, 0);
    CGContextSetLineWidth(c, 1.5);
    CGContextSetStrokeColorWithColor(c, theme.noteInnerStrokeColor()->CGColor());
    // Points are taken in pairs as separate segments, which is why the tip appears twice. The clip
    // is still active, so these lines stay inside the arrow.
    const CGPoint inner[] = {{0.5, -0.5}, {w / 2, h - 0.5}, {w / 2, h - 0.5}, {w - 0.5, -0.5}};
    CGContextStrokeLineSegments(c, inner, 4);
    // Lifts the clip, which would otherwise cut off the outer half of the outline drawn next.
    CGContextRestoreGState(c);
    CGContextSetLineWidth(c, 1);
    CGContextSetStrokeColorWithColor(c, theme.noteOuterStrokeColor()->CGColor());
    const CGPoint outer[] = {{0, 1}, {w / 2 + 1, h + 1}, {w / 2 - 1, h + 1}, {w, 1}};
    CGContextStrokeLineSegments(c, outer, 4);
    return AEAnnotationArtwork::endImageContext();
}

// Fades from the card's top colour to the same colour at alpha 0, so text scrolling under the edge
// dissolves into the card without a change of hue.
UIImageRef AENoteEditorController::p_topGradientImageForAnnotation_theme(const AEAnnotationTheme& theme) const {
    const CGSize size = topGradientView_ ? topGradientView_->bounds().size : CGSizeMake(kCardSize.width, kGradientHeight);
    UIGraphicsBeginImageContextWithOptions(size, false, 0);
    if (const CGContextRef c = UIGraphicsGetCurrentContext())
        CGContextDrawLinearGradient(c, twoColourGradient(theme.noteBackgroundTopColor(), theme.noteBackgroundTopColor()->colorWithAlphaComponent(0)),
                                    {0, 0}, {0, size.height}, 0);
    return AEAnnotationArtwork::endImageContext();
}

// Mirrors the top fade: clear at its upper edge and the card's bottom colour at its foot.
UIImageRef AENoteEditorController::p_bottomGradientImageForAnnotation_theme(const AEAnnotationTheme& theme) const {
    const CGSize size = bottomGradientView_ ? bottomGradientView_->bounds().size : CGSizeMake(kCardSize.width, kGradientHeight);
    UIGraphicsBeginImageContextWithOptions(size, false, 0);
    if (const CGContextRef c = UIGraphicsGetCurrentContext())
        CGContextDrawLinearGradient(
            c, twoColourGradient(theme.noteBackgroundBottomColor()->colorWithAlphaComponent(0), theme.noteBackgroundBottomColor()), {0, 0},
            {0, size.height}, 0);
    return AEAnnotationArtwork::endImageContext();
}
