/*
 * Fills five item views from a list of thumbnails and moves them as a wrapping carousel. Loaded
 * images are counted until the fade-in starts; its completion arms the timer, and a timer tick, a
 * swipe or an arrow press ends up in slide(). The completion of a slide advances currentIndex_,
 * arms the next hold and recycles one view. featuredItemViews_ stays in slot order, left to right,
 * and the user interaction flag doubles as the mark of a slide in progress. Timer, gesture and
 * animation blocks hold the slideshow weakly, so it must be owned by a shared_ptr before they are
 * made.
 */
#include "FeaturedSlideshow.h"

#include "Foundation/NSNotificationCenter.h"
#include "Foundation/NSRunLoop.h"
#include "ObjC/Methods.h"
#include "ObjC/ObjCClass.h"
#include "UIKit/UIScreen.h"
#include "Utilities/QVDevicePredicates.h"

OBJC_REGISTER_CLASS(FeaturedSlideshow, UIView)
    .property("currentIndex", [](const FeaturedSlideshow& s) { return Value(static_cast<int64_t>(s.currentIndex())); })
    .property("itemsLoaded", [](const FeaturedSlideshow& s) { return Value(static_cast<int64_t>(s.itemsLoaded())); });

// Starts fully transparent; initializeList brings the alpha to 1.
FeaturedSlideshow::FeaturedSlideshow(CGRect frame) : UIView(frame) {
    setBackgroundColor(UIColor::clearColor());
    setAlpha(0);
}

std::shared_ptr<FeaturedSlideshow> FeaturedSlideshow::create(CGRect frame) {
    auto slideshow = std::make_shared<FeaturedSlideshow>(frame);
    // The slideshow owns its recognizers, so a strong reference in their handlers would form a
    // cycle and keep it alive.
    std::weak_ptr<FeaturedSlideshow> weak = slideshow;
    auto swipe = [&](UISwipeGestureRecognizerDirection direction, void (FeaturedSlideshow::*action)()) {
        auto recognizer = std::make_shared<UISwipeGestureRecognizer>(slideshow.get(), [weak, action](UIGestureRecognizer&) {
            if (auto self = weak.lock()) (self.get()->*action)();
        });
        recognizer->setDirection(direction);
        slideshow->addGestureRecognizer(recognizer);
    };
    // A swipe to the right drags the previous item in, one to the left the next item.
    swipe(UISwipeGestureRecognizerDirectionRight, &FeaturedSlideshow::swipeRight);
    swipe(UISwipeGestureRecognizerDirectionLeft, &FeaturedSlideshow::swipeLeft);
    return slideshow;
}

FeaturedSlideshow::~FeaturedSlideshow() {
    // Observers and delayed calls are keyed by the raw pointer, so they are dropped before it
    // dangles.
    NSNotificationCenter::defaultCenter()->removeObserver(this);
    NSRunLoop::mainRunLoop()->cancelPreviousPerformRequests(this);
    if (slideshowTimer_) slideshowTimer_->invalidate();
}

// At a width of 375 points and a scale of 2, the pitch is 375 + 3 + 0.5 = 378.5 points.
CGFloat FeaturedSlideshow::slotPitch() const { return bounds().size.width + kGap + 1 / UIScreen::mainScreen()->scale(); }

void FeaturedSlideshow::loadSlideshow(const std::vector<std::shared_ptr<FeaturedThumbnail>>& items) {
    auto removeItemViews = [this] {
        // A copy of the list, because removing a view changes the superview's own list during the
        // walk.
        const auto views = subviews();
        for (const auto& view : views) view->removeFromSuperview();
        featuredItemViews_.clear();
    };
    if (items.empty()) {
        pause();
        removeItemViews();
        featuredItems_.clear();
        setHidden(true);
        return;
    }
    // Stored before the views are built, since configureView_atIndex reads the items from here.
    featuredItems_ = items;
    removeItemViews();
    const CGFloat pitch = slotPitch();
    const CGSize size = bounds().size;
    auto delegate = std::dynamic_pointer_cast<AsynchronousImageViewDelegate>(self());
    // The slot number serves as the item index because slot 0 shows item 0. With three items the
    // slots -2 to 2 show items 1, 2, 0, 1, 2.
    for (long k = -2; k <= 2; ++k) {
        auto view = FeaturedItemView::initWithURL_andDelegate(nullptr, delegate);
        view->setBackgroundColor(UIColor::darkGrayColor());
        configureView_atIndex(*view, k);
        view->setFrame(CGRectMake(static_cast<CGFloat>(k) * pitch, 0, size.width, size.height));
        addSubview(view);
        featuredItemViews_.push_back(view);
    }
    currentIndex_ = 0;
}

void FeaturedSlideshow::layoutSubviews() {
    UIView::layoutSubviews();
    // The slides may arrive before the slideshow has its final size (a tablet sizes its featured
    // area from the list's width once that is laid out): they follow it. A slide in progress moves
    // the views itself and puts them back in their slots when it ends.
    if (!isUserInteractionEnabled()) return;
    const CGFloat pitch = slotPitch();
    const CGSize size = bounds().size;
    for (size_t slot = 0; slot < featuredItemViews_.size(); ++slot) {
        // The vector position less 2 is the slot: position 0 lies two pitches to the left,
        // position 2 at x = 0.
        const CGRect frame = CGRectMake((static_cast<CGFloat>(slot) - 2) * pitch, 0, size.width, size.height);
        if (featuredItemViews_[slot]->frame() != frame) featuredItemViews_[slot]->setFrame(frame);
    }
}

void FeaturedSlideshow::pause() {
    if (slideshowTimer_) slideshowTimer_->invalidate();
    // Cleared as well as invalidated, because holdCurrentItem takes a non-null timer for a pending
    // advance and would refuse to start one.
    slideshowTimer_.reset();
}

void FeaturedSlideshow::resume() {
    if (window()) holdCurrentItem();
}

// Arms a single advance; once that slide ends, setTimer takes over. With fewer than two items
// there is nothing to advance to.
void FeaturedSlideshow::holdCurrentItem() {
    if (featuredItems_.size() < 2 || slideshowTimer_) return;
    std::weak_ptr<FeaturedSlideshow> weak = self();
    slideshowTimer_ = NSTimer::scheduledTimerWithTimeInterval_repeats_block(currentThumbnail()->holdDuration(), false,
                                                                            [weak](NSTimer&) {
                                                                                if (auto s = weak.lock()) s->animate();
                                                                            });
}

// UIKit calls this before window() changes, so holdCurrentItem is used directly: resume would
// still see the old window, or none.
void FeaturedSlideshow::willMoveToWindow(UIWindow* window) {
    UIView::willMoveToWindow(window);
    // Out of every window (another tab, a page pushed over it) nobody sees a slide: advancing there
    // would only wake the program every hold. Back in a window it holds the current item again.
    if (window) holdCurrentItem();
    else pause();
}

void FeaturedSlideshow::animate() {
    // An implementation found under "animate:" replaces the default step to the next item.
    if (auto imp = objc::lookup<&FeaturedSlideshow::animate>(this, "animate:")) return (*imp)(*this);
    swipeLeft();
}

void FeaturedSlideshow::swipeLeft() { slide(+1); }

void FeaturedSlideshow::swipeRight() { slide(-1); }

// +1 moves every view one slot to the left and shows the next item; -1 the other way.
void FeaturedSlideshow::slide(int direction) {
    // A request during a slide is dropped, not queued; otherwise two animations would move the
    // same views and the slots would no longer match the index.
    if (!isUserInteractionEnabled() || featuredItemViews_.empty()) return;
    setUserInteractionEnabled(false);
    // The hold stops while the views move, and setTimer starts a full one for the new item at the
    // end.
    pause();
    // Captured by value below, so the movement and the recycled view's placing use one pitch even
    // if the bounds change meanwhile.
    const CGFloat pitch = slotPitch();
    auto views = featuredItemViews_;
    std::weak_ptr<FeaturedSlideshow> weak = self();
    UIView::animateWithDuration_delay_usingSpringWithDamping_initialSpringVelocity_options_animations_completion(
        animationDuration(), 0, 1.0, 0.3, UIViewAnimationOptionBeginFromCurrentState,
        [views, pitch, direction] {
            for (const auto& view : views) {
                const CGPoint c = view->center();
                view->setCenter(CGPointMake(c.x - direction * pitch, c.y));
            }
        },
        [weak, direction, pitch](bool) {
            auto self = weak.lock();
            // loadSlideshow may have emptied the list during the slide. Then only interaction is
            // given back.
            if (!self || self->featuredItemViews_.empty() || self->featuredItems_.empty()) {
                if (self) self->setUserInteractionEnabled(true);
                return;
            }
            self->setUserInteractionEnabled(true);
            const long count = static_cast<long>(self->featuredItems_.size());
            self->currentIndex_ += direction;
            // With four items, a step forward from 3 gives 4 and wraps to 0; a step back from 0
            // gives -1 and wraps to 3.
            if (self->currentIndex_ >= count) self->currentIndex_ = 0;
            if (self->currentIndex_ < 0) self->currentIndex_ = count - 1;
            // Comes after the index update, because the interval is the hold of the item now
            // shown.
            self->setTimer();
            auto& slots = self->featuredItemViews_;
            std::shared_ptr<FeaturedItemView> recycled;
            // After a move to the left the first view lies at slot -3. Moving it to the end of the
            // vector keeps vector order equal to slot order, which layoutSubviews and
            // centerFeaturedItemView rely on.
            if (direction > 0) {
                recycled = slots.front();
                slots.erase(slots.begin());
                slots.push_back(recycled);
            } else {
                recycled = slots.back();
                slots.pop_back();
                slots.insert(slots.begin(), recycled);
            }
            CGRect frame = recycled->frame();
            // The free slot is 2 after a forward step and -2 after a backward one.
            frame.origin.x = 2 * direction * pitch;
            recycled->setFrame(frame);
            // With four items and item 3 now shown, a forward step asks for index 5, which wraps
            // to item 1.
            self->configureView_atIndex(*recycled, self->currentIndex_ + 2 * direction);
        });
}

void FeaturedSlideshow::setTimer() {
    if (slideshowTimer_ && slideshowTimer_->isValid()) slideshowTimer_->invalidate();
    slideshowTimer_.reset();
    auto current = currentThumbnail();
    // A slide or the fade-in that ends after the slideshow left its window sets no advance.
    if (!current || !window()) return;
    std::weak_ptr<FeaturedSlideshow> weak = self();
    // Although it repeats, the slide it triggers cancels it through pause and arms a new one, so
    // the interval follows the item shown.
    slideshowTimer_ = NSTimer::scheduledTimerWithTimeInterval_repeats_block(current->holdDuration(), true, [weak](NSTimer&) {
        if (auto s = weak.lock()) s->animate();
    });
}

// Counts reports, not distinct views. The fifth and later ones run initializeList, whose setTimer
// replaces a pending timer instead of adding a second.
void FeaturedSlideshow::imageLoaded(const UIImageRef&) {
    ++itemsLoaded_;
    if (itemsLoaded_ >= static_cast<long>(kItemViewCount)) initializeList();
}

void FeaturedSlideshow::initializeList() {
    std::weak_ptr<FeaturedSlideshow> weak = self();
    UIView::animateWithDuration_delay_usingSpringWithDamping_initialSpringVelocity_options_animations_completion(
        0.3, 0, 1.0, 0, 0, [weak] {
            if (auto s = weak.lock()) s->setAlpha(1);
        },
        [weak](bool finished) {
            if (auto s = weak.lock(); s && finished) s->setTimer();
        });
}

// Image, uid and label change together, so a recycled view never opens the movie it showed before.
// The list must not be empty.
void FeaturedSlideshow::configureView_atIndex(FeaturedItemView& view, long index) {
    auto item = thumbnailForIndex(index);
    view.imageView()->setUrl(item->imageLink());
    view.setUid(item->uid());
    view.setAccessibilityLabel(item->movieTitle());
}

std::shared_ptr<FeaturedThumbnail> FeaturedSlideshow::thumbnailForIndex(long index) const {
    // With n = 3, index -2 becomes 1 and index 4 becomes 1. With n = 0 the loops could not end,
    // hence the callers' checks for an empty list.
    const long n = static_cast<long>(featuredItems_.size());
    while (index < 0) index += n;
    while (index >= n) index -= n;
    return featuredItems_[static_cast<size_t>(index)];
}

std::shared_ptr<FeaturedThumbnail> FeaturedSlideshow::currentThumbnail() const {
    return featuredItems_.empty() ? nullptr : thumbnailForIndex(currentIndex_);
}

std::shared_ptr<FeaturedThumbnail> FeaturedSlideshow::nextThumbnail() const {
    return featuredItems_.empty() ? nullptr : thumbnailForIndex(currentIndex_ + 1);
}

double FeaturedSlideshow::animationDuration() {
    if (isTV()) return 0.8;
    if (isPhone()) return 0.4;
    return 0.5;
}

// Five views give position 2, which is slot 0, the visible one.
std::shared_ptr<FeaturedItemView> FeaturedSlideshow::centerFeaturedItemView() const {
    return featuredItemViews_.empty() ? nullptr : featuredItemViews_[featuredItemViews_.size() / 2];
}

// Posts what a tap on the visible slide posts. Without views the object is null, and
// FeaturedViewController ignores the notification.
void FeaturedSlideshow::selectButtonPressed() {
    NSNotificationCenter::defaultCenter()->postNotificationName_object(kFeaturedSlideshowItemTappedNotification,
                                                                       centerFeaturedItemView());
}

// Call teardownRemoteGestures before wiring again: a second call overwrites the three fields, and
// the earlier recognizers could no longer be removed through them.
void FeaturedSlideshow::wireUpRemoteGestures() {
    std::weak_ptr<FeaturedSlideshow> weak = self();
    auto press = [&](UIPressType type, std::function<void(FeaturedSlideshow&)> action) {
        auto recognizer = std::make_shared<UITapGestureRecognizer>(this, [weak, action](UIGestureRecognizer&) {
            if (auto s = weak.lock()) action(*s);
        });
        recognizer->setAllowedPressTypes({type});
        addGestureRecognizer(recognizer);
        return recognizer;
    };
    // As with swipes, the left arrow shows the previous item and the right arrow the next.
    leftArrowGesture_ = press(UIPressTypeLeftArrow, [](FeaturedSlideshow& s) { s.swipeRight(); });
    rightArrowGesture_ = press(UIPressTypeRightArrow, [](FeaturedSlideshow& s) { s.swipeLeft(); });
    selectButtonGesture_ = press(UIPressTypeSelect, [](FeaturedSlideshow& s) { s.selectButtonPressed(); });
}

// Skips recognizers that were not wired, so it may be called at any time and more than once.
void FeaturedSlideshow::teardownRemoteGestures() {
    for (auto* recognizer : {&leftArrowGesture_, &rightArrowGesture_, &selectButtonGesture_}) {
        if (*recognizer) removeGestureRecognizer(recognizer->get());
        recognizer->reset();
    }
}
