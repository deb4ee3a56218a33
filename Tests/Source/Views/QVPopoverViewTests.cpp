/*
 * Checks how a popover view picks its background image name, places its content, cuts its
 * background into slices and shapes its shadow. The name depends on the template name, the arrow
 * direction and the arrow's x. The slices in turn depend on that name and on whether the arrow is
 * hidden. Tests that read frames or slices put the view in a fixture window and run a layout pass
 * first; the name and the shadow path are read without either.
 */
#include <gtest/gtest.h>

#include "Platform/UIKit/ViewTestSupport.h"
#include "Views/QVPopoverView.h"

namespace {

TEST(QVPopoverViewTest, BackgroundImageNamesByDirectionAndArrowPosition) {
    // At 300 points wide the arrow is centred at x 150. The cases at 20 and 290 lie on opposite
    // sides of that, yet both give the UpRight name.
    QVPopoverView view(CGRectMake(0, 0, 300, 200));
    EXPECT_EQ(view.backgroundImageName(), "") << "no template, no image";
    view.setTemplateName("Gallery");
    const struct {
        QVPopoverArrowDirection direction;
        CGFloat arrowX;
        const char* name;
    } cases[] = {
        {QVPopoverArrowDirectionUp, 150, "UIPopoverViewGalleryBackgroundArrowUp"},
        {QVPopoverArrowDirectionUp, 20, "UIPopoverViewGalleryBackgroundArrowUpRight"},
        {QVPopoverArrowDirectionUp, 290, "UIPopoverViewGalleryBackgroundArrowUpRight"},
        {QVPopoverArrowDirectionDown, 150, "UIPopoverViewGalleryBackgroundArrowDown"},
        {QVPopoverArrowDirectionLeft, 150, "UIPopoverViewGalleryBackgroundArrowSide"},
        {QVPopoverArrowDirectionRight, 150, "UIPopoverViewGalleryBackgroundArrowSide"},
        {QVPopoverArrowDirectionUnknown, 150, "UIPopoverViewGalleryBackgroundArrowUp"},
    };
    // One view serves all the cases, so each pass sets both the direction and the x; otherwise a
    // value from the previous case would leak into the next name.
    for (const auto& c : cases) {
        view.setArrowDirection(c.direction);
        view.setArrowX(c.arrowX);
        EXPECT_EQ(view.backgroundImageName(), c.name) << c.direction << " " << c.arrowX;
    }
}

TEST(QVPopoverViewTest, ContentGivesUpTheArrowsHeight) {
    ViewFixture f({400, 400});
    auto view = std::make_shared<QVPopoverView>(CGRectMake(0, 0, 300, 200));
    auto content = std::make_shared<UIView>();
    view->setContentView(content);
    f.window->addSubview(view);
    // The height is 200 - 26 - 8 = 166 throughout, and only the side that gives up 26 points
    // changes. Up starts the content at 26 and ends it at 192; down starts it at 8 and ends it at
    // 174. A left arrow gives the same frame as down.
    for (auto [direction, y] : {std::pair{QVPopoverArrowDirectionUp, 26.0}, std::pair{QVPopoverArrowDirectionDown, 8.0},
                                std::pair{QVPopoverArrowDirectionLeft, 8.0}}) {
        view->setArrowDirection(direction);
        view->layoutIfNeeded();
        expectFrameNear(content->frame(), CGRectMake(8, y, 284, 166), "content");
    }
    EXPECT_EQ(view->backgroundSliceLeft(), nullptr) << "no template: nothing to cut";
}

TEST(QVPopoverViewTest, SlicesAreCutFromTheTemplateAndRecutWhenTheArrowHides) {
    ViewFixture f({400, 400});
    auto view = std::make_shared<QVPopoverView>(CGRectMake(0, 0, 300, 200));
    view->setTemplateName("Gallery");
    view->setArrowDirection(QVPopoverArrowDirectionUp);
    view->setArrowX(150);
    f.window->addSubview(view);
    view->layoutIfNeeded();
    ASSERT_NE(view->backgroundSliceLeft(), nullptr);
    ASSERT_NE(view->backgroundSliceLeft()->image(), nullptr) << "the bundle has the gallery's template";
    // The cut falls 19 points before the arrow's x: 150 - 19 = 131, which leaves 300 - 131 = 169
    // for the right slice.
    expectFrameNear(view->backgroundSliceLeft()->frame(), CGRectMake(0, 0, 131, 200), "left slice up to the arrow");
    expectFrameNear(view->backgroundSliceRight()->frame(), CGRectMake(131, 0, 169, 200), "right slice with the arrow");
    const auto right = view->backgroundSliceRight()->image();
    // Moving the arrow from 150 to 160 keeps the same name, so the image must be the same object
    // and not merely an equal one.
    view->setArrowX(160);
    view->layoutIfNeeded();
    EXPECT_EQ(view->backgroundSliceRight()->image(), right) << "the same name reuses the slices";
    view->setArrowHidden(true);
    view->layoutIfNeeded();
    EXPECT_NE(view->backgroundSliceRight()->image(), right) << "hiding the arrow cuts them again";
    EXPECT_FALSE(view->layer()->animationKeys().empty()) << "a fade, animated or not";
}

TEST(QVPopoverViewTest, ShadowPathLeavesRoomForTheArrow) {
    // Inside a 100 point square the path stays 2 points off the left and bottom edges. Up begins
    // at y 26 and ends at 98, while the side case begins at y 8 and stops at x 80, 20 points short
    // of the right edge.
    const CGRect up = CGPathGetBoundingBox(QVPopoverView::shadowPathForRect_arrowDirection(CGRectMake(0, 0, 100, 100), 1));
    const CGRect side = CGPathGetBoundingBox(QVPopoverView::shadowPathForRect_arrowDirection(CGRectMake(0, 0, 100, 100), 4));
    expectFrameNear(up, CGRectMake(2, 26, 96, 72), "up");
    expectFrameNear(side, CGRectMake(2, 8, 78, 90), "side");
}

}  // namespace
