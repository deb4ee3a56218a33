/*
 * Covers a control that turns a finger's height into a value from 0 to 1 and reports it while the
 * finger drags. The mapping is tested alone as a static function, then through synthesized touches
 * that also show and hide the track. The last test deals with dot images, which scrollers of one
 * size share until a memory warning empties the store.
 */
#include <gtest/gtest.h>

#include "Foundation/NSNotificationCenter.h"
#include "Platform/UIKit/ViewTestSupport.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UITouchSynthesizer.h"
#include "Views/QVQuickScroller.h"

namespace {

TEST(QVQuickScrollerTest, ValuesFromTouches) {
    const struct {
        CGFloat y, height;
        // The cases fit (y - 20) / (height - 40), held between 0 and 1: (220 - 20) / 400 = 0.5.
        // Heights of 40 and 0 leave no travel to divide by and give 0.
        float value;
    } cases[] = {{20, 440, 0}, {-5, 440, 0}, {220, 440, 0.5f}, {420, 440, 1}, {500, 440, 1}, {30, 40, 0}, {10, 0, 0}};
    for (const auto& c : cases) EXPECT_FLOAT_EQ(QVQuickScroller::valueForTouchY(c.y, c.height), c.value) << c.y << " in " << c.height;
}

TEST(QVQuickScrollerTest, DraggingSendsValuesAndLiftingEndsWithoutAnEvent) {
    ViewFixture f({100, 500});
    auto scroller = std::make_shared<QVQuickScroller>(CGRectMake(60, 30, 40, 440));
    f.window->addSubview(scroller);
    std::vector<float> sent;
    // The cast holds because the action is registered on the scroller itself, so the sender can be
    // nothing else.
    scroller->addAction_forControlEvents([&](UIControl& c, UIEvent*) { sent.push_back(static_cast<QVQuickScroller&>(c).value()); },
                                         UIControlEventValueChanged);
    UITouchSynthesizer touch(f.window);
    // Touches are in window coordinates and the control starts at y 30. Thus 50 is 20 inside it
    // and gives 0, 250 is 220 inside and gives 0.5, and 10 is above its top edge.
    touch.down({80, 50});
    EXPECT_TRUE(scroller->isUserScrolling());
    EXPECT_FALSE(scroller->background()->isHidden());
    touch.moveTo({80, 250});
    touch.moveTo({80, 10});
    touch.up();
    EXPECT_EQ(sent, (std::vector<float>{0, 0.5f})) << "a touch above the control sends nothing";
    // A value of -1 lies outside the 0 to 1 range and marks that no finger is down.
    EXPECT_EQ(scroller->value(), -1);
    EXPECT_FALSE(scroller->isUserScrolling());
    EXPECT_TRUE(scroller->background()->isHidden());
}

TEST(QVQuickScrollerTest, DotImagesAreSharedPerSize) {
    ViewFixture f({200, 500});
    auto a = std::make_shared<QVQuickScroller>(CGRectMake(0, 0, 40, 300));
    auto b = std::make_shared<QVQuickScroller>(CGRectMake(100, 0, 40, 300));
    f.window->addSubview(a);
    f.window->addSubview(b);
    f.window->layoutIfNeeded();
    ASSERT_NE(a->foreground()->image(), nullptr);
    EXPECT_EQ(a->foreground()->image(), b->foreground()->image());
    expectFrameNear(a->background()->frame(), CGRectMake(5, 6, 23, 288), "track");
    EXPECT_EQ(QVQuickScroller::foregroundForSize(CGSizeZero), nullptr);

    // Kept until a memory warning, then drawn again.
    const UIImageRef kept = QVQuickScroller::foregroundForSize({40, 300});
    EXPECT_EQ(QVQuickScroller::foregroundForSize({40, 300}), kept);
    NSNotificationCenter::defaultCenter()->postNotificationName_object(UIApplicationDidReceiveMemoryWarningNotification, nullptr);
    const UIImageRef drawnAgain = QVQuickScroller::foregroundForSize({40, 300});
    // Checked before the comparison, because a null image would also differ from the kept one and
    // let the test pass.
    ASSERT_TRUE(drawnAgain);
    EXPECT_NE(drawnAgain, kept);
}

}  // namespace
