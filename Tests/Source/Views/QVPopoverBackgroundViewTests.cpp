/*
 * Checks how a popover background chooses its artwork, splits it at the arrow and shapes its
 * shadow. Template name, direction and offset decide the image name; layout then cuts the image
 * into a slice with the arrow and one without, and places them. The name can be read without
 * layout, but the slices and frames are read after layoutIfNeeded. Expected frames follow from the
 * arrow's base of 37 and an offset measured from the middle of the edge.
 */
#include <gtest/gtest.h>

#include "CoreGraphics/CGPath.h"
#include "Platform/UIKit/ViewTestSupport.h"
#include "Utilities/UIImage+QVAdditions.h"
#include "Views/QVPopoverBackgroundView.h"

namespace {

TEST(QVPopoverBackgroundViewTest, ArtworkNameByDirectionAndArrowPlace) {
    QVPopoverBackgroundView view(CGRectMake(0, 0, 300, 200));
    view.setTemplateName("Gallery");
    const struct {
        UIPopoverArrowDirection direction;
        CGFloat offset;  // from the middle (150)
        const char* name;
    } cases[] = {
        {UIPopoverArrowDirectionUp, 0, "UIPopoverViewGalleryBackgroundArrowUp"},
        {UIPopoverArrowDirectionUp, -130, "UIPopoverViewGalleryBackgroundArrowUpRight"},  // centre 20 from the left end
        {UIPopoverArrowDirectionUp, 130, "UIPopoverViewGalleryBackgroundArrowUpRight"},   // and from the right end
        {UIPopoverArrowDirectionUp, -125, "UIPopoverViewGalleryBackgroundArrowUp"},       // 25: just clear of the end
        {UIPopoverArrowDirectionDown, 0, "UIPopoverViewGalleryBackgroundArrowDown"},
        {UIPopoverArrowDirectionDown, 130, "UIPopoverViewGalleryBackgroundArrowDownRight"},
        {UIPopoverArrowDirectionLeft, 130, "UIPopoverViewGalleryBackgroundArrowSide"},
        {UIPopoverArrowDirectionRight, 0, "UIPopoverViewGalleryBackgroundArrowSide"},
        {UIPopoverArrowDirectionUnknown, 0, "UIPopoverViewGalleryBackgroundArrowUp"},
    };
    // Left with an offset of 130 keeps the plain side name, though the same offset changes the
    // name for Up and Down. An unknown direction is named like Up.
    for (const auto& c : cases) {
        view.setArrowDirection(c.direction);
        view.setArrowOffset(c.offset);
        EXPECT_EQ(view.backgroundImageName(), c.name) << c.direction << " " << c.offset;
    }
    EXPECT_EQ(view.arrowHeight(), 18);
    EXPECT_EQ(view.arrowBase(), 37);
    EXPECT_EQ(view.contentViewInsets(), UIEdgeInsetsMake(6, 6, 6, 6));
}

TEST(QVPopoverBackgroundViewTest, CutsTheArtworkOncePerNameAndSplitsAtTheArrow) {
    ViewFixture f({400, 400});
    auto view = std::make_shared<QVPopoverBackgroundView>(CGRectMake(0, 0, 300, 200));
    view->setTemplateName("GalleryChrome");
    view->setArrowDirection(UIPopoverArrowDirectionUp);
    // The arrow's centre is at 150 - 30 = 120, and half its base reaches back to 101.5, cut down
    // to 101. The arrow's slice takes the other 199 of the 300 points.
    view->setArrowOffset(-30);
    f.window->addSubview(view);
    view->layoutIfNeeded();
    ASSERT_NE(view->backgroundSliceArrow()->image(), nullptr) << "the bundle has the gallery's artwork";
    EXPECT_EQ(view->artworkLoads(), 1);
    expectFrameNear(view->backgroundSliceNoArrow()->frame(), CGRectMake(0, 0, 101, 200), "up to the arrow");
    expectFrameNear(view->backgroundSliceArrow()->frame(), CGRectMake(101, 0, 199, 200), "the arrow and the rest");
    view->setArrowOffset(-20);
    view->layoutIfNeeded();
    EXPECT_EQ(view->artworkLoads(), 1) << "the same name: the slices are kept";
    expectFrameNear(view->backgroundSliceNoArrow()->frame(), CGRectMake(0, 0, 111, 200), "moved with the arrow");

    view->setArrowDirection(UIPopoverArrowDirectionLeft);
    // Side arrows split the height instead: the centre at 100 less 18.5 gives 81 once cut down,
    // and 200 - 81 = 119 is left.
    view->setArrowOffset(0);
    view->layoutIfNeeded();
    EXPECT_EQ(view->artworkLoads(), 2);
    const auto leftArrow = view->backgroundSliceArrow()->image();
    expectFrameNear(view->backgroundSliceNoArrow()->frame(), CGRectMake(0, 0, 300, 81), "above the arrow");
    expectFrameNear(view->backgroundSliceArrow()->frame(), CGRectMake(0, 81, 300, 119), "from the arrow down");
    // The centre would be at 5, too near the corner for the arrow, so the upper slice stops
    // shrinking at 25.
    view->setArrowOffset(-95);
    view->layoutIfNeeded();
    expectFrameNear(view->backgroundSliceNoArrow()->frame(), CGRectMake(0, 0, 300, 25), "the whole top part");
    view->setArrowOffset(0);
    // Left and Right share one image name, so slices kept by name alone would still show the left
    // arrow here.
    view->setArrowDirection(UIPopoverArrowDirectionRight);
    view->layoutIfNeeded();
    EXPECT_EQ(view->artworkLoads(), 3) << "the same name, cut the other way";
    const auto rightArrow = view->backgroundSliceArrow()->image();
    // The sizes must match first, because the same x is read in both slices.
    ASSERT_EQ(leftArrow->size(), rightArrow->size());
    // The side artwork's arrow is on its right edge: a left arrow's slice is its mirror image.
    const CGFloat w = rightArrow->size().width;
    const auto edge = [](const UIImageRef& image, CGFloat x) { return UIImage_QVAdditions::colorAtPixelX_y(image, static_cast<unsigned>(x), 15); };
    EXPECT_NE(edge(leftArrow, 5), edge(rightArrow, 5)) << "the arrow's side of one is the panel's side of the other";
    EXPECT_NE(edge(leftArrow, w - 5), edge(rightArrow, w - 5));

    // An anchor at the very start of the edge (a toolbar's first button): the panel keeps its edge and
    // corner, and the arrow stops 29 points in.
    view->setArrowDirection(UIPopoverArrowDirectionUp);
    // The centres, 5 and 15, are both too close to the corner, so both offsets give the same
    // frames: 10 points of edge and then half the base, 10 + 18.5, which is about 29.
    for (const CGFloat offset : {-145.0, -135.0}) {
        view->setArrowOffset(offset);
        view->layoutIfNeeded();
        expectFrameNear(view->backgroundSliceNoArrow()->frame(), CGRectMake(0, 0, 10, 200), "the whole left edge");
        expectFrameNear(view->backgroundSliceArrow()->frame(), CGRectMake(10, 0, 290, 200), "the arrow 29 points in");
    }

    // A theme gives the template; artwork that does not exist leaves the slices empty.
    view->setTemplateName("Missing");
    // Layout has to clear the previous template's slices, not leave them showing.
    view->layoutIfNeeded();
    EXPECT_EQ(view->backgroundSliceArrow()->image(), nullptr);
}

TEST(QVPopoverBackgroundViewTest, ShadowPathLeavesOutTheArrow) {
    const struct {
        UIPopoverArrowDirection direction;
        CGRect path;
    } cases[] = {
        {UIPopoverArrowDirectionUp, CGRectMake(12, 46, 196, 152)},
        {UIPopoverArrowDirectionDown, CGRectMake(12, 28, 196, 152)},
        {UIPopoverArrowDirectionLeft, CGRectMake(12, 28, 178, 170)},
        {UIPopoverArrowDirectionUnknown, CGRectMake(12, 28, 196, 170)},
    };
    // Unknown shows the plain inset: 2 at the left, right and bottom and 8 at the top, so 200 by
    // 180 becomes 196 by 170. Up and Down take the arrow's 18 off the height, giving 152, and Up
    // also moves the top from 28 to 46.
    for (const auto& c : cases)
        expectFrameNear(CGPathGetBoundingBox(QVPopoverBackgroundView::qvx_shadowPathForRect_arrowDirection(CGRectMake(10, 20, 200, 180),
                                                                                                           c.direction)),
                        c.path, "direction " + std::to_string(c.direction));
    QVPopoverBackgroundView view(CGRectMake(0, 0, 200, 180));
    // The shadow values reach the layer even though this view is in no window and has had no
    // layout.
    view.qvx_updateShadow();
    EXPECT_EQ(view.layer()->shadowRadius(), 23);
    EXPECT_EQ(view.layer()->shadowOffset(), CGSizeMake(0, 6));
}

}  // namespace
