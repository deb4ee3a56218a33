/*
 * Checks the slideshow view by itself, with slides that have no images and a clock moved by hand,
 * so neither the network nor real time plays a part. Five views stand side by side with the
 * current slide in the middle, and the items repeat around it as often as needed. A swipe moves
 * the row by one slot, and the view that leaves at one end returns at the other with a new item.
 * The timer for the next advance depends on being in a window and on having more than one item.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FeaturedSlideshow.h"
#include "Foundation/NSNotificationCenter.h"
#include "Platform/UIKit/ViewTestSupport.h"
#include "QuartzCore/CAMediaClock.h"
#include "UIKit/UIDeviceSettings.h"

namespace {

// Slides without images (nothing to download), holding for `hold` seconds each.
std::vector<std::shared_ptr<FeaturedThumbnail>> slideshowThumbnails(int count, double hold = 5) {
    std::vector<std::shared_ptr<FeaturedThumbnail>> items;
    for (int i = 0; i < count; ++i) {
        auto item = std::make_shared<FeaturedThumbnail>();
        // The uid is the item's index, so a list of uids shows directly which item stands in which
        // slot.
        item->setUid(std::to_string(i));
        item->setMovieTitle("Movie " + std::to_string(i));
        item->setHoldDuration(hold);
        items.push_back(item);
    }
    return items;
}

// Relies on featuredItemViews() being in slot order. A view without a uid gives "-", so the result
// keeps one entry for each view.
std::vector<std::string> uidsLeftToRight(const FeaturedSlideshow& slideshow) {
    std::vector<std::string> uids;
    for (const auto& view : slideshow.featuredItemViews()) uids.push_back(view->uid().value_or("-"));
    return uids;
}

class Slideshow : public ::testing::Test {
protected:
    void SetUp() override { UIDeviceSettings::setIdiom(UIUserInterfaceIdiomPhone); }
    // The idiom belongs to the process, so it is read again from the environment for the tests
    // that follow.
    void TearDown() override { UIDeviceSettings::reloadFromEnvironment(); }
};

TEST_F(Slideshow, FiveSlotsWrapTheItemsAndASlideRecyclesTheViewThatLeft) {
    ViewFixture fixture({320, 135}, 2);
    auto slideshow = FeaturedSlideshow::create(CGRectMake(0, 0, 320, 135));
    fixture.window->addSubview(slideshow);
    slideshow->loadSlideshow(slideshowThumbnails(3));
    EXPECT_EQ(slideshow->alpha(), 0) << "transparent until the images have come";
    // The 320 points of a slide plus a gap of 3.5.
    EXPECT_EQ(slideshow->slotPitch(), 323.5);
    // Slot i shows item (current + i - 2) modulo the number of items. With current 0 and three
    // items, the offsets -2 to 2 give 1, 2, 0, 1, 2.
    EXPECT_EQ(uidsLeftToRight(*slideshow), (std::vector<std::string>{"1", "2", "0", "1", "2"}));
    const double xs[] = {-647, -323.5, 0, 323.5, 647};
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(slideshow->featuredItemViews()[i]->frame().origin.x, xs[i]) << i;
    EXPECT_EQ(slideshow->centerFeaturedItemView()->accessibilityLabel(), "Movie 0");

    // Kept to show that the view is reused: after the slide the same object has to be at the other
    // end.
    const auto leaving = slideshow->featuredItemViews().front();
    slideshow->swipeLeft();
    slideshow->swipeLeft();  // during the slide: ignored
    EXPECT_FALSE(slideshow->isUserInteractionEnabled());
    CAMediaClock::step(FeaturedSlideshow::animationDuration() + 0.05);
    EXPECT_TRUE(slideshow->isUserInteractionEnabled());
    EXPECT_EQ(slideshow->currentIndex(), 1);
    EXPECT_EQ(slideshow->centerFeaturedItemView()->uid(), "1");
    EXPECT_EQ(slideshow->featuredItemViews().back(), leaving);
    EXPECT_EQ(leaving->frame().origin.x, 647);
    // The current item is now 1, so the slot two places to its right shows (1 + 2) modulo 3, which
    // is 0.
    EXPECT_EQ(leaving->uid(), "0");
    EXPECT_TRUE(slideshow->slideshowTimer()) << "each slide sets the next advance";

    // Back the other way twice: the index wraps below zero.
    slideshow->swipeRight();
    // Each swipe gets its own clock step, because a swipe made during a slide would be ignored.
    CAMediaClock::step(0.5);
    slideshow->swipeRight();
    CAMediaClock::step(0.5);
    // From 1 the two swipes lead to 0 and then, past the start, to 2. The slots run from 2 - 2 to
    // 2 + 2, giving 0, 1, 2, 0, 1.
    EXPECT_EQ(slideshow->currentIndex(), 2);
    EXPECT_EQ(uidsLeftToRight(*slideshow), (std::vector<std::string>{"0", "1", "2", "0", "1"}));
    EXPECT_EQ(slideshow->featuredItemViews().front()->frame().origin.x, -647);
}

TEST_F(Slideshow, FadesInAfterFiveImagesAndAdvancesOnlyInAWindow) {
    ViewFixture fixture({320, 135}, 2);
    auto slideshow = FeaturedSlideshow::create(CGRectMake(0, 0, 320, 135));
    slideshow->loadSlideshow(slideshowThumbnails(2));
    // The slides have no images, so the test reports the loads itself. Five are needed, one for
    // each view and not for each item: here there are just two items. Four leave the slideshow
    // transparent even after the clock has moved on.
    for (int i = 0; i < 4; ++i) slideshow->imageLoaded(nullptr);
    CAMediaClock::step(0.5);
    EXPECT_EQ(slideshow->alpha(), 0);
    slideshow->imageLoaded(nullptr);
    CAMediaClock::step(0.5);
    EXPECT_EQ(slideshow->alpha(), 1);
    EXPECT_FALSE(slideshow->slideshowTimer()) << "faded in out of any window: nobody to show a slide to";
    slideshow->resume();
    EXPECT_FALSE(slideshow->slideshowTimer());

    // In a window the timer runs; off it, it stops; back in a window it starts again.
    fixture.window->addSubview(slideshow);
    EXPECT_TRUE(slideshow->slideshowTimer());
    slideshow->removeFromSuperview();
    EXPECT_FALSE(slideshow->slideshowTimer());
    fixture.window->addSubview(slideshow);
    EXPECT_TRUE(slideshow->slideshowTimer());

    // A slide that ends after the slideshow left its window (its tab was left mid-slide) sets no
    // next advance, which would wake a still program every hold.
    slideshow->swipeLeft();
    slideshow->removeFromSuperview();
    CAMediaClock::step(FeaturedSlideshow::animationDuration() + 0.05);
    // The slide is still completed outside the window and the index moves on; it is just the next
    // advance that isn't set.
    EXPECT_EQ(slideshow->currentIndex(), 1);
    EXPECT_FALSE(slideshow->slideshowTimer());
    fixture.window->addSubview(slideshow);
    EXPECT_TRUE(slideshow->slideshowTimer());

    // One item never advances by itself; an empty list hides the slideshow.
    slideshow->loadSlideshow(slideshowThumbnails(1));
    slideshow->pause();
    // The slideshow is still in its window here, so the absence of a timer comes from the single
    // item.
    slideshow->resume();
    EXPECT_FALSE(slideshow->slideshowTimer());
    slideshow->loadSlideshow({});
    EXPECT_TRUE(slideshow->isHidden());
    EXPECT_TRUE(slideshow->featuredItemViews().empty());
    EXPECT_TRUE(slideshow->subviews().empty());
}

TEST_F(Slideshow, TapsAndRemotePressesPostTheItemOrSlide) {
    ViewFixture fixture({320, 135}, 2);
    auto slideshow = FeaturedSlideshow::create(CGRectMake(0, 0, 320, 135));
    fixture.window->addSubview(slideshow);
    slideshow->loadSlideshow(slideshowThumbnails(3));
    std::vector<std::string> tapped;
    // Its address alone serves as the observer's identity for adding and removing. The callback
    // refers to `tapped`, so the observer is removed before either variable goes away.
    const int observer = 0;
    NSNotificationCenter::defaultCenter()->addObserver_selector_name_object(
        &observer,
        [&](const NSNotification& n) {
            // Reads the uid by key from the posted object. A notice without an object or a uid is
            // recorded as "none", so it would show up in the final comparison.
            auto uid = n.object() ? n.object()->valueForKeyIfPresent("uid") : std::nullopt;
            tapped.push_back(uid && uid->asString() ? std::string(*uid->asString()) : "none");
        },
        kFeaturedSlideshowItemTappedNotification, nullptr);
    slideshow->centerFeaturedItemView()->handleTap();

    slideshow->wireUpRemoteGestures();
    ASSERT_TRUE(slideshow->leftArrowGesture());
    EXPECT_FALSE(slideshow->leftArrowGesture()->pressEnded(UIPressTypeSelect)) << "each recognizer takes its own button";
    EXPECT_TRUE(slideshow->leftArrowGesture()->pressEnded(UIPressTypeLeftArrow));
    CAMediaClock::step(0.5);
    // The left arrow goes to the previous slide, and from item 0 that wraps to item 2.
    EXPECT_EQ(slideshow->currentIndex(), 2);
    // Sends the Select press to each tap recognizer. Those for other buttons have to ignore it, so
    // exactly one more uid, "2", is recorded.
    for (const auto& recognizer : slideshow->gestureRecognizers())
        if (auto tap = std::dynamic_pointer_cast<UITapGestureRecognizer>(recognizer)) tap->pressEnded(UIPressTypeSelect);
    slideshow->teardownRemoteGestures();
    EXPECT_FALSE(slideshow->leftArrowGesture());
    NSNotificationCenter::defaultCenter()->removeObserver(&observer);
    EXPECT_EQ(tapped, (std::vector<std::string>{"0", "2"}));
}

}  // namespace

// Slides that arrive before the slideshow has its size (a tablet sizes its featured area once the
// list is laid out) take its size and their slots at the next layout pass.
TEST_F(Slideshow, SlidesFollowTheSlideshowsSize) {
    ViewFixture fixture({768, 300}, 1);
    auto slideshow = FeaturedSlideshow::create(CGRectZero);
    fixture.window->addSubview(slideshow);
    slideshow->loadSlideshow(slideshowThumbnails(3));
    // The slides take the slideshow's size when they are loaded, which is still zero here.
    ASSERT_EQ(slideshow->centerFeaturedItemView()->frame().size.width, 0);
    slideshow->setFrame(CGRectMake(0, 0, 768, 300));
    slideshow->layoutIfNeeded();
    // Read after the layout, because the distance between slots follows from the width.
    const CGFloat pitch = slideshow->slotPitch();
    for (size_t i = 0; i < FeaturedSlideshow::kItemViewCount; ++i) {
        const CGRect frame = slideshow->featuredItemViews()[i]->frame();
        // The middle slot, index 2, is at x = 0. The index is converted before 2 is subtracted,
        // since an unsigned 0 - 2 would wrap to a huge number instead of giving -2.
        EXPECT_EQ(frame, CGRectMake((static_cast<CGFloat>(i) - 2) * pitch, 0, 768, 300)) << i;
    }
}
