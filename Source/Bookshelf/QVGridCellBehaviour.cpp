/*
 * Gives a grid cell its picture, title, badges, overlays and editing behaviour, on top of either a
 * plain host view or a collection view cell. Parts are created when first needed and go into the
 * view that partsView() returns. Most setters record state and ask for layout; layoutSubviews then
 * computes the frames from the picture's fitted rectangle, creates the selection overlays and
 * settles the stacking order. setFrame records the layer's resting position, which setJiggling
 * restores when the jiggle ends. prepareForReuse clears content and state before the cell shows
 * another item.
 */
#include "Bookshelf/QVGridCellBehaviour.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "Bookshelf/QVGridCellArtwork.h"
#include "Foundation/NSBundle.h"
#include "ObjC/Methods.h"
#include "ObjC/ObjCClass.h"
#include "UIKit/UICollectionViewCell.h"
#include "UIKit/UIFont.h"
#include "UIKit/UIScreen.h"
#include "Utilities/UIImage+QVAdditions.h"

namespace {

constexpr CGFloat kOpenGrowth = 13;   // the enlarged cover grows this much on every side
constexpr CGFloat kOpenDrop = 4;      // and moves down this much
// Used both below the content for the title and, for gravity 4, between the picture and the space
// kept for the label.
constexpr CGFloat kTitleGap = 5;
constexpr CGFloat kGrabbedScale = 1.25;
constexpr double kJitterDuration = 0.25;

// A random phase between 0.05 and 10 s in steps of 0.05, so that neighbours do not jiggle in step.
double jitterBeginTime() { return std::ceil(static_cast<float>((random() % 1000 + 1) * 0.19999999)) * 0.05; }

// -1 or 0 points.
CGFloat jitterOffset() { return std::floor(2 * 0.25F * ((random() % 1000) / 1000.0F) - 0.25F); }

// The localized text, or `fallback` when the bundle has none for the key.
std::string localizedOr(const char* key, const std::string& fallback) {
    // NSLocalizedString hands back the key itself when there is no translation, so a result equal
    // to the key counts as missing: an untranslated "UnwatchedNumber" must not end up in a badge.
    std::string text = NSLocalizedString(key);
    return text.empty() || text == key ? fallback : text;
}

}  // namespace

template <class Host>
QVGridCellBehaviour<Host>::QVGridCellBehaviour(CGRect frame) : Host(frame) {}

// Parent of all the parts. A collection view cell already has a content view; the plain host gets
// one on the first call, resized along with the cell. The choice is made at compile time because
// the plain host need not have a contentView(). The pointer is not owning.
template <class Host>
UIView* QVGridCellBehaviour<Host>::partsView() {
    if constexpr (std::is_base_of_v<UICollectionViewCell, Host>) {
        return this->contentView().get();
    } else {
        if (!ownContentView_) {
            ownContentView_ = std::make_shared<UIView>(this->bounds());
            ownContentView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
            ownContentView_->setBackgroundColor(UIColor::clearColor());
            ownContentView_->setOpaque(false);
            this->addSubview(ownContentView_);
        }
        return ownContentView_.get();
    }
}

// Detaches the part and clears the caller's reference, so a null reference afterwards means the
// part must be built again. Calling it on an absent part does nothing.
template <class Host>
void QVGridCellBehaviour<Host>::removePart(UIViewRef& part) {
    if (!part) return;
    part->removeFromSuperview();
    part.reset();
}

template <class Host>
void QVGridCellBehaviour<Host>::prepareForReuse() {
    showSelectionView_ = false;
    // The member is tested instead of calling imageView(), which would create a view just to empty
    // it.
    if (imageView_) imageView_->setImage(nullptr);
    setTitle({});
    setHighlighted(false);
    setWorking(false);
    setEditing(false);
    this->setHidden(false);
    this->setTransform(CGAffineTransformIdentity);
    setBadgeLabelNumber(0);
    setSelected(false);
    setEnlargedSelectedState(false);
    // removePart takes a UIViewRef&, which cannot bind to a pointer of another type, so a copy is
    // passed and the member is cleared separately. The removal is repeated here because
    // setSelected(false) returns early when the cell was not selected.
    UIViewRef badge = selectedBadgeView_;
    removePart(badge);
    selectedBadgeView_.reset();
    removePart(selectedWhitewashView_);
    removePart(highlightView_);
    // Leaving edit mode just fades the button to alpha 0 and keeps it in the view; here it is
    // really taken out, so the next item starts without one.
    UIViewRef box = closeBox_;
    removePart(box);
    closeBox_.reset();
}

// --- Content ---

template <class Host>
void QVGridCellBehaviour<Host>::loadImageView() {
    imageView_ = std::make_shared<UIImageView>(CGRectZero);
    imageView_->setContentMode(imageGravity_ == 1 ? UIViewContentModeCenter : UIViewContentModeScaleAspectFit);
    imageView_->setClipsToBounds(false);
    imageView_->setOpaque(true);
    // Index 0 puts the picture beneath parts that were added before it, such as a label or a
    // badge.
    partsView()->insertSubview_atIndex(imageView_, 0);
}

template <class Host>
const std::shared_ptr<UIImageView>& QVGridCellBehaviour<Host>::imageView() {
    if (!imageView_) loadImageView();
    return imageView_;
}

template <class Host>
void QVGridCellBehaviour<Host>::setImage(const UIImageRef& image) {
    // The first picture creates the image view. Layout has to follow because the frame depends on
    // the picture's proportions.
    imageView()->setImage(image);
    this->setNeedsLayout();
}

template <class Host>
const std::shared_ptr<UILabel>& QVGridCellBehaviour<Host>::textLabel() {
    if (!textLabel_) {
        textLabel_ = std::make_shared<UILabel>(CGRectZero);
        textLabel_->setContentMode(UIViewContentModeScaleAspectFill);
        textLabel_->setClipsToBounds(true);
        textLabel_->setFont(UIFont::systemFontOfSize(11));
        textLabel_->setBackgroundColor(UIColor::clearColor());
        textLabel_->setTextAlignment(NSTextAlignmentCenter);
        // A title set before the label existed was merely stored, so it is copied in now.
        textLabel_->setText(title_);
        partsView()->addSubview(textLabel_);
    }
    return textLabel_;
}

template <class Host>
void QVGridCellBehaviour<Host>::setTitle(const std::string& title) {
    title_ = title;
    if (textLabel_) textLabel_->setText(title_);
    this->setNeedsLayout();
}

template <class Host>
void QVGridCellBehaviour<Host>::setImageGravity(int32_t gravity) {
    imageGravity_ = gravity;
    // Keep this choice the same as in loadImageView, which applies it when the view is made after
    // the gravity was set.
    if (imageView_) imageView_->setContentMode(gravity == 1 ? UIViewContentModeCenter : UIViewContentModeScaleAspectFit);
    this->setNeedsLayout();
}

// The veil's kind is fixed when it is built, so a change drops the current one and the next
// showHighlightView makes the other kind. It does not come back by itself while the cell stays
// highlighted.
template <class Host>
void QVGridCellBehaviour<Host>::setUseMaskForHighlightView(bool use) {
    if (use == useMaskForHighlightView_) return;
    useMaskForHighlightView_ = use;
    removePart(highlightView_);
}

// --- State ---

template <class Host>
void QVGridCellBehaviour<Host>::showHighlightView() {
    if (!highlightView_) {
        const UIColorRef veil = UIColor::colorWithWhite_alpha(0, 0.3);
        UIImageRef image = this->image();
        // A masked veil is made from the picture; without a picture, or with masking off, a plain
        // rectangle of 30% black is used. Its frame is set later, by layoutSubviews.
        if (useMaskForHighlightView_ && image) {
            auto mask = std::make_shared<UIImageView>(UIImage_QVAdditions::imageMaskWithColor(image, veil));
            if (imageGravity_ == 1) mask->setContentMode(imageView()->contentMode());
            else mask->setContentMode(UIViewContentModeScaleAspectFit);
            highlightView_ = mask;
        } else {
            highlightView_ = std::make_shared<UIView>(CGRectZero);
            highlightView_->setBackgroundColor(veil);
        }
        highlightView_->setOpaque(false);
        partsView()->addSubview(highlightView_);
        // The veil has just been added on top, so the badge is raised again to stay undimmed.
        if (badgeView_) partsView()->bringSubviewToFront(badgeView_.get());
    }
}

// The veil appears only if showSelectionView_ is already set at the time of the call, while
// turning the highlight off removes it whatever that flag says.
template <class Host>
void QVGridCellBehaviour<Host>::setHighlighted(bool highlighted) {
    highlighted_ = highlighted;
    if (imageView_) imageView_->setHighlighted(highlighted);
    if (!highlighted) removePart(highlightView_);
    else if (showSelectionView_) showHighlightView();
    this->setNeedsLayout();
}

// The spinner exists only while the cell is working: repeated calls with true reuse it, and false
// stops and discards it. Its position comes from layoutSubviews.
template <class Host>
void QVGridCellBehaviour<Host>::setWorking(bool working) {
    working_ = working;
    if (working) {
        if (!workingView_) {
            workingView_ = std::make_shared<UIActivityIndicatorView>(UIActivityIndicatorViewStyleWhite);
            workingView_->setHidesWhenStopped(true);
            partsView()->addSubview(workingView_);
        }
        workingView_->startAnimating();
    } else if (workingView_) {
        workingView_->stopAnimating();
        workingView_->removeFromSuperview();
        workingView_.reset();
    }
    this->setNeedsLayout();
}

template <class Host>
void QVGridCellBehaviour<Host>::setEditing_animated(bool editing, bool animated) {
    if (editing == isEditing_) return;
    // A lifted cell refuses to enter editing but may still leave it, so this test comes after the
    // one for no change and looks at editing alone.
    if (editing && isGrabbed_) return;
    isEditing_ = editing;
    if (canDelete_) {
        if (editing) {
            setShowCloseBox_animated(true, animated);
            setHighlighted(false);
        } else {
            // A grabbed cell keeps its close box until it is dropped.
            setShowCloseBox_animated(isGrabbed_, animated);
        }
    } else {
        setShowCloseBox_animated(false, animated);
        if (editing) setHighlighted(false);
    }
    // Jiggling needs both flags. setJiggleWhenEditing applies the same rule from the other side,
    // so the two may be set in either order.
    setJiggling(editing && jiggleWhenEditing_);
    this->setNeedsLayout();
}

template <class Host>
void QVGridCellBehaviour<Host>::setCanDelete(bool canDelete) {
    if (canDelete == canDelete_) return;
    canDelete_ = canDelete;
    // Outside editing the flag is just stored; the next setEditing_animated(true) reads it.
    if (isEditing_) setShowCloseBox_animated(canDelete, true);
}

// Creates the button the first time it is to be shown, then sets or fades its alpha. Hiding keeps
// it for the next time, and hiding a button that was never made does nothing.
template <class Host>
void QVGridCellBehaviour<Host>::setShowCloseBox_animated(bool show, bool animated) {
    if (show && !closeBox_) {
        closeBox_ = UIButton::buttonWithType(UIButtonTypeCustom);
        closeBox_->setImage_forState(QVGridCellArtwork::closeBox(), UIControlStateNormal);
        closeBox_->sizeToFit();
        // Starts invisible so that the fade below has something to fade from.
        closeBox_->setAlpha(0);
        closeBox_->setAccessibilityLabel(localizedOr("Delete", "Delete"));
        closeBox_->addAction_forControlEvents([this](UIControl&, UIEvent*) { deleteConfirmationControlWasClicked(); },
                                              UIControlEventTouchUpInside);
        partsView()->addSubview(closeBox_);
    }
    if (!closeBox_) return;
    const double duration = closeBoxFadeDuration(animated);
    // With no fade time the alpha is set directly, without opening an animation block.
    if (duration <= 0) {
        closeBox_->setAlpha(show ? 1 : 0);
        return;
    }
    UIView::beginAnimations_context("fadeInCloseBox", nullptr);
    UIView::setAnimationDuration(duration);
    closeBox_->setAlpha(show ? 1 : 0);
    UIView::commitAnimations();
}

// Selecting just sets the flag, and layoutSubviews builds the checkmark and whitewash. Deselecting
// removes them here, since layout does not take them away.
template <class Host>
void QVGridCellBehaviour<Host>::setSelected(bool selected) {
    if (selected == isSelected_) return;
    isSelected_ = selected;
    if (!selected) {
        if (highlighted_) setHighlighted(false);
        UIViewRef badge = selectedBadgeView_;
        removePart(badge);
        selectedBadgeView_.reset();
        removePart(selectedWhitewashView_);
    }
    this->setNeedsLayout();
}

// Sets the frames at once instead of waiting for layout, so a call inside an animation block
// animates the change. layoutSubviews applies the same growth and drop while openSelected_ is set;
// the two must agree or the next layout would make the cover jump.
template <class Host>
void QVGridCellBehaviour<Host>::setEnlargedSelectedState(bool open) {
    openSelected_ = open;
    const CGRect b = this->bounds();
    CGRect image = imageRectForBounds(b);
    // A negative inset enlarges: a picture at (0, 0) of 100 x 150 becomes 126 x 176 at (-13, -13),
    // and the drop moves it to (-13, -9).
    if (open) image = CGRectOffset(CGRectInset(image, -kOpenGrowth, -kOpenGrowth), 0, kOpenDrop);
    if (imageView_) imageView_->setFrame(image);
    if (textLabel_ && !textLabel_->text().empty()) textLabel_->setFrame(titleRectForBounds(b));
    if (badgeView_) {
        layoutBadgeViewForImageFrame(image);
        partsView()->bringSubviewToFront(badgeView_.get());
    }
}

template <class Host>
void QVGridCellBehaviour<Host>::setGrabbed(bool grabbed) {
    if (grabbed == isGrabbed_) return;
    isGrabbed_ = grabbed;
    // The veil is made transparent instead of being removed, so it returns when the cell is
    // dropped.
    if (highlightView_) highlightView_->setAlpha(grabbed ? 0 : 1);
    this->setAlpha(1);
    CGAffineTransform t = this->transform();
    // Just the two scale entries are written; the rest of the transform stays as it was.
    t.a = grabbed ? kGrabbedScale : 1;
    t.d = grabbed ? kGrabbedScale : 1;
    this->setTransform(t);
}

template <class Host>
void QVGridCellBehaviour<Host>::setJiggleWhenEditing(bool jiggle) {
    if (jiggle == jiggleWhenEditing_) return;
    jiggleWhenEditing_ = jiggle;
    setJiggling(jiggle && isEditing_);
}

// The animations on the layer are themselves the state; no separate flag has to be kept in step
// with them.
template <class Host>
bool QVGridCellBehaviour<Host>::isJiggling() const {
    return this->layer()->animationForKey("JitterPosition") || this->layer()->animationForKey("JitterTransform");
}

template <class Host>
void QVGridCellBehaviour<Host>::setJiggling(bool jiggling) {
    const auto& layer = this->layer();
    if (jiggling) {
        // Each animation is added only if missing, so calling this again does not restart a jiggle
        // under way.
        if (!layer->animationForKey("JitterPosition")) layer->addAnimation_forKey(jitterPositionAnimation(), "JitterPosition");
        if (!layer->animationForKey("JitterTransform"))
            layer->addAnimation_forKey(jitterTransformAnimation(), "JitterTransform");
    } else if (isJiggling()) {
        layer->removeAnimationForKey("JitterPosition");
        layer->removeAnimationForKey("JitterTransform");
        // Puts the layer back at the resting position that setFrame recorded.
        layer->setPosition(unjitterPoint_);
    }
}

template <class Host>
std::shared_ptr<CAKeyframeAnimation> QVGridCellBehaviour<Host>::jitterPositionAnimation() {
    auto a = CAKeyframeAnimation::animationWithKeyPath("position");
    a->setDuration(kJitterDuration);
    // Additive values are offsets from the layer's own position, so the cell can be moved while it
    // jiggles.
    a->setAdditive(true);
    a->setRepeatCount(std::numeric_limits<float>::max());
    std::vector<CAValue> values;
    CGPoint first{};
    // Four random offsets, with the first repeated as the fifth value, so the loop closes without
    // a jump. At a quarter of the 0.25 s cycle apart, each step lasts 0.0625 s.
    for (int i = 0; i < 4; ++i) {
        const CGPoint p{jitterOffset(), jitterOffset()};
        if (i == 0) first = p;
        values.emplace_back(p);
    }
    values.emplace_back(first);
    a->setValues(std::move(values));
    a->setKeyTimes({0, 0.25, 0.5, 0.75, 1});
    a->setBeginTime(jitterBeginTime());
    return a;
}

template <class Host>
std::shared_ptr<CAKeyframeAnimation> QVGridCellBehaviour<Host>::jitterTransformAnimation() {
    constexpr double kTilt = 0.020943951;  // 1.2 degrees
    auto a = CAKeyframeAnimation::animationWithKeyPath("transform.rotation.z");
    a->setDuration(kJitterDuration);
    a->setAdditive(true);
    a->setRepeatCount(std::numeric_limits<float>::max());
    // Swings from one side to the other and back, ending on the starting angle so that repeats
    // join smoothly.
    a->setValues({CAValue{-kTilt}, CAValue{kTilt}, CAValue{-kTilt}});
    a->setKeyTimes({0, 0.5, 1});
    a->setBeginTime(jitterBeginTime());
    return a;
}

// --- Badge ---

template <class Host>
const std::shared_ptr<UIImageView>& QVGridCellBehaviour<Host>::badgeView() {
    if (!badgeView_) {
        badgeView_ = std::make_shared<UIImageView>(QVGridCellArtwork::badge());
        badgeView_->setFrame(CGRectMake(0, 0, 31, 31));
        // Scaling to fill lets the stretchable picture widen when setBadgeText makes the badge a
        // pill.
        badgeView_->setContentMode(UIViewContentModeScaleToFill);
        partsView()->addSubview(badgeView_);
    }
    return badgeView_;
}

template <class Host>
const std::shared_ptr<UILabel>& QVGridCellBehaviour<Host>::badgeLabel() {
    if (!badgeLabel_) {
        // Calling badgeView() here makes sure the badge exists before the label is added to
        // badgeView_ below.
        badgeLabel_ = std::make_shared<UILabel>(badgeView()->bounds());
        badgeLabel_->setTextAlignment(NSTextAlignmentCenter);
        badgeLabel_->setFont(UIFont::boldSystemFontOfSize(17));
        badgeLabel_->setTextColor(UIColor::whiteColor());
        badgeLabel_->setBackgroundColor(UIColor::clearColor());
        badgeLabel_->setAdjustsFontSizeToFitWidth(true);
        // The text may shrink from 17 points down to 8 before it is cut off.
        badgeLabel_->setMinimumScaleFactor(8.0 / 17.0);
        badgeView_->addSubview(badgeLabel_);
    }
    return badgeLabel_;
}

template <class Host>
void QVGridCellBehaviour<Host>::setBadgeText(const std::optional<std::string>& text) {
    // Clearing a badge that was never made must not create one. An existing badge is hidden below
    // and kept for reuse.
    if (!text && !badgeView_) return;
    badgeLabel()->setText(text.value_or(std::string()));
    if (text) {
        // The badge is a circle that grows into a pill around a longer text ("New"), so the text
        // never spills over its edges.
        const CGFloat textWidth = std::ceil(static_cast<float>(badgeLabel_->sizeThatFits(CGSizeMake(1000, 31)).width));
        CGRect f = badgeView_->frame();
        // Adds 14 points around the text but never goes below the 31-point circle: a text 12 wide
        // stays at 31, one 30 wide gives 44.
        f.size.width = std::max<CGFloat>(31, textWidth + 14);
        badgeView_->setFrame(f);
    }
    badgeView_->setHidden(!text);
    badgeLabel_->setHidden(!text);
    // The badge's position depends on its width, so it has to be placed again.
    this->setNeedsLayout();
}

// Zero hides the badge; any other number is put into the localized format. With n = 3, a format of
// "%@ new" gives "3 new", and the fallback "%@" gives "3".
template <class Host>
void QVGridCellBehaviour<Host>::setBadgeLabelNumber(int n) {
    if (n == 0) {
        setBadgeText(std::nullopt);
        return;
    }
    const std::string number = std::to_string(n);
    std::string format = localizedOr("UnwatchedNumber", "%@");
    // Just one placeholder is replaced, the first of these tokens that the format contains. A
    // format with none of them is shown as it stands.
    for (const char* token : {"%@", "%d", "%ld"}) {
        if (auto at = format.find(token); at != std::string::npos) {
            format.replace(at, std::char_traits<char>::length(token), number);
            break;
        }
    }
    setBadgeText(format);
}

// Uses the same label as the number, so whichever of the two was set last is what shows.
template <class Host>
void QVGridCellBehaviour<Host>::setNewBadge(bool isNew) {
    if (isNew) setBadgeText(localizedOr("NewItemsLabelNoNumber", "New"));
    else setBadgeText(std::nullopt);
}

// --- Geometry ---

template <class Host>
CGSize QVGridCellBehaviour<Host>::scaledImageSizeForBounds(CGRect b) const {
    const UIImageRef image = this->image();
    // Without a usable picture or height there is no ratio to compute, so the whole bounds are
    // used; this also avoids dividing by zero.
    if (!image || b.size.height <= 0) return b.size;
    const CGSize s = image->size();
    if (s.width <= 0 || s.height <= 0) return b.size;
    const float r = static_cast<float>(s.width / s.height);
    const float q = static_cast<float>(b.size.width / b.size.height);
    // Fits the picture inside the bounds and keeps its proportions. In 100 x 150 (q = 0.667), a
    // 200 x 200 picture (r = 1) takes the full width and becomes 100 x 100, while a 100 x 200 one
    // (r = 0.5) takes the full height and becomes 75 x 150.
    if (r > q) return {b.size.width, std::round(static_cast<float>(b.size.height) * q / r)};
    if (r < q) return {std::round(static_cast<float>(b.size.width) * r / q), b.size.height};
    return b.size;
}

template <class Host>
CGRect QVGridCellBehaviour<Host>::imageRectForBounds(CGRect b) const {
    const CGFloat W = b.size.width, H = b.size.height;
    const CGSize s = scaledImageSizeForBounds(b);
    const CGFloat cx = std::ceil(static_cast<float>((W - s.width) * 0.5));
    // 1 centres the picture, 2 puts it at the top centre, 3 at the top right, 4 at the left above
    // the label's space, and any other value at the bottom centre. Centred offsets are rounded up:
    // width 75 in 100 gives 13, not 12.5.
    switch (imageGravity_) {
    case 1:
        return CGRectMake(cx, std::ceil(static_cast<float>((H - s.height) * 0.5)), s.width, s.height);
    case 2:
        return CGRectMake(cx, 0, s.width, s.height);
    case 3:
        return CGRectMake(W - s.width, 0, s.width, s.height);
    // Fits the picture into what the label and the gap leave over. For 100 x 150 with a label 14
    // high the box is 100 x 131; a square picture becomes 100 x 100 at y = 150 - 14 - 100 - 5 =
    // 31, so its bottom edge is at 131.
    case 4: {
        const CGFloat L = textLabel_ ? textLabel_->bounds().size.height : 0;
        const CGSize f = scaledImageSizeForBounds(CGRectMake(0, 0, W, H - L - kTitleGap));
        return CGRectMake(0, (H - L) - f.height - kTitleGap, f.width, f.height);
    }
    default:
        return CGRectMake(cx, H - s.height, s.width, s.height);
    }
}

template <class Host>
CGRect QVGridCellBehaviour<Host>::titleRectForBounds(CGRect b) const {
    // The height comes from the label's font, or 13 points before there is one, and is rounded up
    // so that the line is not clipped.
    const CGFloat leading = textLabel_ && textLabel_->font() ? textLabel_->font()->lineHeight() : 13;
    return CGRectMake(0, CGRectGetMaxY(contentRectForBounds(b)) + kTitleGap, b.size.width, std::ceil(leading));
}

template <class Host>
CGRect QVGridCellBehaviour<Host>::badgeFrameForImageFrame(CGRect f) const {
    const CGSize s = badgeView_ ? badgeView_->frame().size : CGSize{31, 31};
    // Hangs the badge over the picture's top right corner. For a picture at (0, 0) 100 wide and a
    // 31-point badge, x is 100 - 31 + 10 = 79 and y is 0 - 16 + 4 = -12. The right edge stays 10
    // points past the picture, so a wider pill grows to the left.
    return CGRectMake(CGRectGetMaxX(f) - std::round(s.width) + 10, f.origin.y - std::round(s.height * 0.5) + 4, s.width,
                      s.height);
}

template <class Host>
CGRect QVGridCellBehaviour<Host>::selectedBadgeFrameForContentFrame(CGRect c) const {
    const CGSize s = selectedBadgeView_ ? selectedBadgeView_->frame().size : CGSize{29, 29};
    // Sits 6 points inside the bottom right corner: in 100 x 150 a 29-point checkmark goes to (65,
    // 115).
    return CGRectMake(c.origin.x + c.size.width - s.width - 6, c.origin.y + c.size.height - s.height - 6, s.width,
                      s.height);
}

template <class Host>
void QVGridCellBehaviour<Host>::layoutBadgeViewForImageFrame(CGRect imageFrame) {
    if (!badgeView_) return;
    // The badge must get its frame first, because the label is then sized from the badge's bounds.
    badgeView_->setFrame(badgeFrameForImageFrame(imageFrame));
    layoutBadgeLabelForBadgeViewBounds(badgeView_->bounds());
}

template <class Host>
void QVGridCellBehaviour<Host>::layoutBadgeLabelForBadgeViewBounds(CGRect badgeBounds) {
    if (!badgeLabel_) return;
    // A whole point higher on a 1x screen, where half a point cannot be drawn.
    if (UIScreen::mainScreen()->scale() <= 1) badgeBounds = CGRectOffset(badgeBounds, 0, -1);
    badgeLabel_->setFrame(badgeBounds);
}

template <class Host>
void QVGridCellBehaviour<Host>::layoutSelectedWhitewashView() {
    if (!selectedWhitewashView_) {
        selectedWhitewashView_ = std::make_shared<UIView>(CGRectZero);
        selectedWhitewashView_->setBackgroundColor(UIColor::colorWithWhite_alpha(1, 0.5));
        selectedWhitewashView_->setOpaque(false);
    }
    // Follows the image view's current frame, so the image view must be placed first and an
    // enlarged cover is covered whole. Adding the view to its parent is left to layoutSubviews.
    selectedWhitewashView_->setFrame(imageView()->frame());
}

template <class Host>
void QVGridCellBehaviour<Host>::layoutSelectedBadgeViewWithContentFrame(CGRect contentFrame) {
    if (!selectedBadgeView_) return;
    selectedBadgeView_->setFrame(selectedBadgeFrameForContentFrame(contentFrame));
}

// Measures how far the visible parts reach beyond the bounds, as insets that are zero or negative.
// A badge reaching 12 points above and 10 to the right gives {-12, 0, 0, -10} in the order top,
// left, bottom, right.
template <class Host>
UIEdgeInsets QVGridCellBehaviour<Host>::snapshotEdgeInsets() const {
    const CGRect b = this->bounds();
    CGRect u = b;
    // Hidden parts leave no trace in a snapshot.
    for (const auto& v : this->subviews()) {
        if (!v->isHidden()) u = CGRectUnion(u, v->frame());
    }
    if (ownContentView_ || std::is_base_of_v<UICollectionViewCell, Host>) {
        // The parts live one level down, in the content view that fills the cell.
        const UIView* parts = nullptr;
        if constexpr (std::is_base_of_v<UICollectionViewCell, Host>) parts = this->contentView().get();
        else parts = ownContentView_.get();
        for (const auto& v : parts->subviews()) {
            // Frames inside the content view are in its coordinates and must be converted before
            // they can be joined with the cell's bounds.
            if (!v->isHidden()) u = CGRectUnion(u, parts->convertRect_toView(v->frame(), this));
        }
    }
    if (CGRectEqualToRect(u, b)) return {};
    return {CGRectGetMinY(u) - CGRectGetMinY(b), CGRectGetMinX(u) - CGRectGetMinX(b), CGRectGetMaxY(b) - CGRectGetMaxY(u),
            CGRectGetMaxX(b) - CGRectGetMaxX(u)};
}

// The order matters twice. The picture's frame comes first because other parts are placed from it,
// and each raise to the front puts a part above those raised earlier: veil, close box, badge,
// checkmark, then spinner on top.
template <class Host>
void QVGridCellBehaviour<Host>::layoutSubviews() {
    Host::layoutSubviews();
    const CGRect b = this->bounds();
    if (textLabel_ && !textLabel_->text().empty()) {
        const CGRect t = titleRectForBounds(b);
        if (!CGRectEqualToRect(t, textLabel_->frame())) textLabel_->setFrame(t);
    }
    CGRect image = imageRectForBounds(b);
    // Keeps the rectangle from before the enlargement. The close box and the checkmark are placed
    // from it and stay put when the cover opens; the badge and the spinner follow the enlarged
    // one.
    const CGRect content = image;
    if (openSelected_) image = CGRectOffset(CGRectInset(image, -kOpenGrowth, -kOpenGrowth), 0, kOpenDrop);
    imageView()->setFrame(image);
    UIView* parts = partsView();
    if (highlightView_ && showSelectionView_) {
        highlightView_->setFrame(selectionFrame());
        parts->bringSubviewToFront(highlightView_.get());
    }
    if (closeBox_ && canDelete_ && isEditing_) {
        closeBox_->setCenter(CGPointMake(content.origin.x + 1, content.origin.y + 1.5));
        parts->bringSubviewToFront(closeBox_.get());
    }
    if (badgeView_) {
        layoutBadgeViewForImageFrame(image);
        parts->bringSubviewToFront(badgeView_.get());
    }
    if (isSelected_) {
        if (!hidesWhitewash_) {
            layoutSelectedWhitewashView();
            // The whitewash is kept between layouts, so it is added only when it is not already in
            // this parent.
            if (selectedWhitewashView_->superview() != parts) parts->addSubview(selectedWhitewashView_);
        }
        if (!selectedBadgeView_) {
            selectedBadgeView_ = std::make_shared<UIImageView>(QVGridCellArtwork::checkmark());
            selectedBadgeView_->setFrame(CGRectMake(0, 0, 29, 29));
            parts->addSubview(selectedBadgeView_);
        }
        layoutSelectedBadgeViewWithContentFrame(content);
        parts->bringSubviewToFront(selectedBadgeView_.get());
    }
    if (working_ && workingView_) {
        const CGSize s = workingView_->bounds().size;
        // Centres the spinner on the picture: for a picture at (0, 0) of 100 x 150 and a 20-point
        // spinner, x is 100 - 50 - 10 = 40 and y is 150 - 75 - 10 = 65.
        workingView_->setFrame(CGRectMake(CGRectGetMaxX(image) - std::round(image.size.width * 0.5) - std::round(s.width * 0.5),
                                          CGRectGetMaxY(image) - std::round(image.size.height * 0.5) -
                                              std::round(s.height * 0.5),
                                          s.width, s.height));
        workingView_->startAnimating();
        parts->bringSubviewToFront(workingView_.get());
    }
}

template <class Host>
void QVGridCellBehaviour<Host>::setFrame(CGRect frame) {
    // A lifted cell keeps its scale while it is moved, and the resting position is left as it was.
    if (isGrabbed_) {
        Host::setFrame(frame);
        return;
    }
    // Placed without its jiggle or lift, so that a jiggling cell jiggles around its new place.
    const CGAffineTransform saved = this->transform();
    if (CGAffineTransformIsIdentity(saved)) {
        // Nothing to take off and put back. A scroll sets every visible cell's frame each frame,
        // mostly to where it already is: that changes nothing unless an animation under way would
        // be retargeted (an animation block animates from the presented place).
        if (!CGRectEqualToRect(frame, this->frame()) || this->layer()->hasAnimations()) Host::setFrame(frame);
        // Recorded even when the frame write was skipped, so that setJiggling(false) has a current
        // position to return to.
        unjitterPoint_ = this->layer()->position();
        return;
    }
    // A frame is measured through the transform, so the transform comes off before the frame is
    // set and the position is read, and goes back on last. In another order the scale would
    // distort the stored size.
    this->setTransform(CGAffineTransformIdentity);
    Host::setFrame(frame);
    unjitterPoint_ = this->layer()->position();
    this->setTransform(saved);
}

// The close box is centred near the picture's corner and can reach outside the cell, where the
// host alone would turn the touch down. A box faded out to alpha 0.01 or less is ignored.
template <class Host>
bool QVGridCellBehaviour<Host>::pointInside_withEvent(CGPoint point, UIEvent* event) const {
    if (closeBox_ && closeBox_->alpha() > 0.01 && !closeBox_->isHidden()) {
        if (closeBox_->pointInside_withEvent(closeBox_->convertPoint_fromView(point, this), event)) return true;
    }
    return Host::pointInside_withEvent(point, event);
}

template <class Host>
UIView* QVGridCellBehaviour<Host>::hitTest_withEvent(CGPoint point, UIEvent* event) {
    // Asks the close box before the host, so it gets the touch even where it lies outside the
    // bounds. Keep the condition the same as in pointInside_withEvent.
    if (closeBox_ && closeBox_->alpha() > 0.01 && !closeBox_->isHidden()) {
        if (UIView* hit = closeBox_->hitTest_withEvent(closeBox_->convertPoint_fromView(point, this), event)) return hit;
    }
    return Host::hitTest_withEvent(point, event);
}

template <class Host>
std::string QVGridCellBehaviour<Host>::accessibilityLabel() const {
    // An implementation found by the lookup takes precedence; otherwise the host's own label is
    // used, and the title if that is empty.
    if (auto imp = objc::lookup<&UIView::accessibilityLabel>(this, "accessibilityLabel")) return (*imp)(*this);
    std::string own = Host::accessibilityLabel();
    return own.empty() ? title_ : own;
}

template <class Host>
std::string QVGridCellBehaviour<Host>::description() const {
    return Host::description() + " Title:" + title_;
}

// The template's members are defined in this .cpp, so each host type needs an explicit
// instantiation here; using another host without one would fail to link.
template class QVGridCellBehaviour<QVGridCellPlainHost>;
template class QVGridCellBehaviour<UICollectionViewCell>;
