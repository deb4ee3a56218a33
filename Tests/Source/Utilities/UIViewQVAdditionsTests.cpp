/*
 * Checks the helpers that extend views, layers and paths by building small trees or paths by hand
 * and comparing the results with values worked out in each test. The view tests cover class
 * searches, snapshots, corner masks, size checks and debug borders. The layer tests drive an
 * animation through a pause and list a layer tree, and the path tests read, move and retrace
 * elements. Screen scale, screen bounds and the media clock are reached through static calls, so
 * tests that change them save or reset them around their work.
 */
#include <gtest/gtest.h>

#include <string>

#include "ObjC/ObjCClass.h"
#include "QuartzCore/CAGradientLayer.h"
#include "QuartzCore/CAMediaClock.h"
#include "UIKit/UILabel.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UIWindow.h"
#include "Utilities/CALayer+QVAdditions.h"
#include "Utilities/CGPath+QVAdditions.h"
#include "Utilities/UIView+QVAdditions.h"

namespace {
// Holds the media clock still while the object lives, so that animation time moves only by the
// amounts a test passes to CAMediaClock::step(). As a scoped object it also resets and unfreezes
// the clock when a failed ASSERT returns early.
struct FrozenClock {
    FrozenClock() { CAMediaClock::setFrozen(true); }
    ~FrozenClock() {
        CAMediaClock::reset();
        CAMediaClock::setFrozen(false);
    }
};

std::shared_ptr<UIView> coloredView(CGRect frame, const UIColorRef& color) {
    auto v = std::make_shared<UIView>(frame);
    v->setBackgroundColor(color);
    return v;
}
} // namespace

TEST(UIViewQVAdditions, SearchesOfTheTree) {
    // A depth-first search from root would meet grandchild before lateLabel, so this tree tells
    // the two search orders apart.
    auto root = std::make_shared<UIView>(CGRectZero);
    auto first = std::make_shared<UIView>(CGRectZero);
    auto grandchild = std::make_shared<UILabel>(CGRectZero);
    auto lateLabel = std::make_shared<UILabel>(CGRectZero);
    first->addSubview(grandchild);
    root->addSubview(first);
    root->addSubview(lateLabel);
    // A direct subview comes before a grandchild under an earlier subview.
    EXPECT_EQ(UIView_QVAdditions::subviewOfClass(*root, OBJC_CLASS(UILabel)), lateLabel.get());
    EXPECT_EQ(UIView_QVAdditions::subviewOfClass(*first, OBJC_CLASS(UILabel)), grandchild.get());
    // A label is itself a UIView, so null here shows that the search starts below the view it is
    // given.
    EXPECT_EQ(UIView_QVAdditions::subviewOfClass(*grandchild, OBJC_CLASS(UIView)), nullptr);
    // Never the view itself.
    auto outerLabel = std::make_shared<UILabel>(CGRectZero);
    auto innerLabel = std::make_shared<UILabel>(CGRectZero);
    outerLabel->addSubview(innerLabel);
    EXPECT_EQ(UIView_QVAdditions::ancestorOfClass(*innerLabel, OBJC_CLASS(UILabel)), outerLabel.get());
    EXPECT_EQ(UIView_QVAdditions::ancestorOfClass(*outerLabel, OBJC_CLASS(UILabel)), nullptr);
    // Both first and root are UIViews; the nearer one wins.
    EXPECT_EQ(UIView_QVAdditions::ancestorOfClass(*grandchild, OBJC_CLASS(UIView)), first.get());
}

TEST(UIViewQVAdditions, SnapshotsAndRoundedCorners) {
    const CGFloat savedScale = UIScreen::mainScreen()->scale();
    // A scale of 2 makes points and pixels differ, so the checks below show which of them each
    // snapshot is measured in.
    UIScreen::mainScreen()->setScale(2);
    auto view = coloredView(CGRectMake(0, 0, 10, 6), UIColor::redColor());
    // The strip covers only one end of the view, y from 0 to 2 out of 6, which lets the bytes
    // reveal which way up the bitmap is.
    view->addSubview(coloredView(CGRectMake(0, 0, 10, 2), UIColor::blueColor()));
    auto image = UIView_QVAdditions::imageSnapshot(*view);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), CGSizeMake(10, 6));
    EXPECT_EQ(image->scale(), 2);
    // A view with no width gives null rather than an empty image.
    EXPECT_EQ(UIView_QVAdditions::imageSnapshot(*coloredView(CGRectMake(0, 0, 0, 5), UIColor::redColor())), nullptr);

    // This bitmap does not follow the screen scale: the 10 by 6 point view gives 10 by 6 pixels,
    // not 20 by 12.
    auto cg = UIView_QVAdditions::snapshot_cg(*view);
    ASSERT_TRUE(cg);
    EXPECT_EQ(cg->width(), 10u);
    EXPECT_EQ(cg->height(), 6u);
    EXPECT_EQ(cg->alphaInfo(), kCGImageAlphaPremultipliedLast);
    // Drawn in the bitmap's y-up space: the blue top strip lands in the last rows.
    const uint8_t* last = cg->bytes() + 5 * cg->bytesPerRow();
    // Alpha comes last in a pixel, after red, green and blue, so offset 2 is the blue byte of the
    // first pixel in row 5, the last of the six.
    EXPECT_EQ(last[2], 255); // blue
    EXPECT_EQ(cg->bytes()[0], 255); // red in the first row

    // With no corner flags a mask is still installed and still covers the bounds. Its element
    // count is the baseline for the rounded path below.
    UIView_QVAdditions::setRoundedCorners_radius(*view, 0, 3);
    auto mask = std::dynamic_pointer_cast<CAShapeLayer>(view->layer()->mask());
    ASSERT_TRUE(mask);
    EXPECT_EQ(CGPathGetBoundingBox(mask->path()), view->bounds());
    const size_t sharp = mask->path()->elements().size();
    UIView_QVAdditions::setRoundedCorners_radius(*view, QVRectCornerTopLeft | QVRectCornerTopRight |
                                                            QVRectCornerBottomLeft | QVRectCornerBottomRight, 3);
    auto rounded = std::dynamic_pointer_cast<CAShapeLayer>(view->layer()->mask());
    // The test still holds the old mask, so a different pointer proves that a new layer was
    // installed and the old one was not edited.
    ASSERT_NE(rounded, mask);
    EXPECT_GT(rounded->path()->elements().size(), sharp); // four arcs
    UIScreen::mainScreen()->setScale(savedScale);
}

TEST(UIViewQVAdditions, FullScreenTableAndDebugBorders) {
    const CGRect savedBounds = UIScreen::mainScreen()->bounds();
    UIScreen::mainScreen()->setBounds(CGRectMake(0, 0, 320, 568));
    // This is the 320 by 568 screen size turned on its side, so the check passes only if either
    // orientation counts as full screen.
    auto rotated = std::make_shared<UIView>(CGRectMake(0, 0, 568, 320));
    EXPECT_TRUE(UIView_QVAdditions::isViewSizeFullScreenInWindow_ignoreInWindowCheck(*rotated, nullptr, false));
    auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 320, 568));
    window->addSubview(rotated);
    // This call and the next differ only in the last argument, which alone turns the answer from
    // false to true.
    EXPECT_FALSE(UIView_QVAdditions::isViewSizeFullScreenInWindow_ignoreInWindowCheck(*rotated, window.get(), false));
    EXPECT_TRUE(UIView_QVAdditions::isViewSizeFullScreenInWindow_ignoreInWindowCheck(*rotated, window.get(), true));
    EXPECT_TRUE(UIView_QVAdditions::isViewSizeFullScreenInWindow_ignoreInWindowCheck(*window, window.get(), false));
    EXPECT_TRUE(UIView_QVAdditions::isHorizontallyCompact(*rotated));
    EXPECT_TRUE(UIView_QVAdditions::isVerticallyRegular(*rotated));
    EXPECT_TRUE(UIView_QVAdditions::isHorizontallySpecified(*rotated));
    UIScreen::mainScreen()->setBounds(savedBounds);

    auto v = std::make_shared<UIView>(CGRectMake(5, 5, 10, 10));
    UIView_QVAdditions::setDebugingBorderColor(*v, UIColor::greenColor());
    EXPECT_EQ(v->layer()->borderWidth(), 1);
    EXPECT_TRUE(UIView_QVAdditions::debugingBorderColor(*v)->isEqual(Value(UIColor::greenColor())));
    // A null color takes the border away by setting its width back to 0, so the width of 2 checked
    // next comes from the highlight call alone.
    UIView_QVAdditions::setDebugingBorderColor(*v, nullptr);
    EXPECT_EQ(v->layer()->borderWidth(), 0);
    UIView_QVAdditions::debugHighlightView(*v);
    EXPECT_EQ(v->layer()->borderWidth(), 2);
    EXPECT_EQ(v->layer()->cornerRadius(), 4);
    EXPECT_NEAR(v->layer()->backgroundColor()->alpha(), 0.3, 1e-9);
    auto parent = std::make_shared<UIView>(CGRectMake(0, 0, 100, 100));
    parent->addSubview(v);
    // The rectangle goes in with the parent's coordinates and comes back in those of v. The origin
    // of v is (5, 5), so (10, 10) becomes (10 - 5, 10 - 5), and the size stays 4 by 4.
    EXPECT_EQ(UIView_QVAdditions::adjustRectCenter_fromView(*v, CGRectMake(10, 10, 4, 4), parent.get()),
              CGRectMake(5, 5, 4, 4));
}

TEST(CALayerQVAdditions, PauseResumeAndPopUp) {
    // Declared first so that it is destroyed last, after the view and its animation have been
    // released.
    FrozenClock clock;
    auto view = std::make_shared<UIView>(CGRectMake(0, 0, 10, 10));
    CALayer& layer = *view->layer();
    UIView_QVAdditions::attachPopUpAnimation(*view);
    CAMediaClock::step(0.05);
    EXPECT_NEAR(layer.presentationProperties().transform.m11, 0.85, 1e-9); // halfway from 0.5 to 1.2
    CALayer_QVAdditions::pause(layer);
    const CFTimeInterval pausedAt = layer.timeOffset();
    // Time has to pass here, otherwise a second pause that recorded a new time would give the same
    // offset and go unnoticed.
    CAMediaClock::step(1);
    CALayer_QVAdditions::pause(layer); // keeps the first pause time
    EXPECT_EQ(layer.timeOffset(), pausedAt);
    EXPECT_TRUE(CALayer_QVAdditions::isPaused(layer));
    EXPECT_NEAR(layer.presentationProperties().transform.m11, 0.85, 1e-9);
    CALayer_QVAdditions::resume(layer);
    const CFTimeInterval begin = layer.beginTime();
    CALayer_QVAdditions::resume(layer); // running: nothing changes
    EXPECT_EQ(layer.beginTime(), begin);
    // The pause came 0.05 seconds in and this adds 0.05, so the animation is 0.1 seconds along and
    // reaches 1.2. The second spent paused is not counted.
    CAMediaClock::step(0.05);
    EXPECT_NEAR(layer.presentationProperties().transform.m11, 1.2, 1e-9);
    CAMediaClock::step(1);
    EXPECT_NEAR(layer.presentationProperties().transform.m11, 1.0, 1e-9); // held by the fill mode
    // This lookup goes by the animated property, not by the key "popup". It succeeds after the
    // motion has ended, so the finished animation is still attached.
    auto popup = CALayer_QVAdditions::animationForKeyPath(layer, "transform");
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup, layer.animationForKey("popup"));
    EXPECT_EQ(CALayer_QVAdditions::animationForKeyPath(layer, "opacity"), nullptr);
}

TEST(CALayerQVAdditions, AllSublayersWithMasksDepthFirst) {
    auto root = CALayer::layer(), a = CALayer::layer(), a1 = CALayer::layer(), mask = CALayer::layer(),
         maskChild = CALayer::layer(), b = CALayer::layer();
    root->addSublayer(a);
    a->addSublayer(a1);
    mask->addSublayer(maskChild);
    a->setMask(mask);
    root->addSublayer(b);
    // A layer is followed by its sublayers, then by its mask and the mask's sublayers, before its
    // next sibling. The root is left out.
    EXPECT_EQ(CALayer_QVAdditions::allSublayers(*root), (std::vector<std::shared_ptr<CALayer>>{a, a1, mask, maskChild, b}));
}

TEST(CGPathQVAdditions, ElementsReadAndRewritten) {
    // Four elements result: a move to (10, 20), a line to (30, 20), a quad curve with control
    // point (40, 0) and end (50, 20), and a close.
    auto path = CGPathCreateMutable();
    CGPathMoveToPoint(path, nullptr, 10, 20);
    CGPathAddLineToPoint(path, nullptr, 30, 20);
    CGPathAddQuadCurveToPoint(path, nullptr, 40, 0, 50, 20);
    path->close();
    EXPECT_EQ(CGPathGetNumberOfElements(path), 4);
    // The location of a curve is its end point, not its control point.
    EXPECT_EQ(CGPathGetLocationOfElementAtIndex(path, 2), CGPointMake(50, 20));
    EXPECT_EQ(CGPathGetLocationOfElementAtIndex(path, 3), CGPointMake(10, 20)); // close: element 0's
    // Valid indexes are 0 to 3; past the end or below zero the answer is the zero point.
    EXPECT_EQ(CGPathGetLocationOfElementAtIndex(path, 9), CGPointZero);
    EXPECT_EQ(CGPathGetLocationOfElementAtIndex(path, -1), CGPointZero);

    auto moved = CGPathCreateByChangingLocationOfElementAtIndex(path, CGPointMake(60, 25), 2);
    EXPECT_EQ(moved->elements()[2].points[0], CGPointMake(40, 0)); // control point kept
    EXPECT_EQ(moved->elements()[2].points[1], CGPointMake(60, 25));

    // A path ending in a close keeps its end.
    auto ends = CGPathCreateByModifingStartEndPoints(path, CGPointMake(1, 2), CGPointMake(3, 4));
    // Only the start is replaced. The requested end (3, 4) is dropped because the last element is
    // the close, so the curve before it still ends at (50, 20).
    EXPECT_EQ(ends->elements()[0].points[0], CGPointMake(1, 2));
    EXPECT_EQ(CGPathGetLocationOfElementAtIndex(ends, 2), CGPointMake(50, 20));
    auto open = CGPathCreateMutable();
    CGPathMoveToPoint(open, nullptr, 0, 0);
    CGPathAddCurveToPoint(open, nullptr, 1, 1, 2, 2, 3, 3);
    auto changed = CGPathCreateByModifingStartEndPoints(open, CGPointMake(5, 5), CGPointMake(9, 9));
    // A cubic element stores two control points and then its end, so only points[2] takes the new
    // value.
    EXPECT_EQ(changed->elements()[1].points[1], CGPointMake(2, 2));
    EXPECT_EQ(changed->elements()[1].points[2], CGPointMake(9, 9));

    auto line = CGPathCreateMutable();
    CGPathMoveToPoint(line, nullptr, 1, 1);
    CGPathAddLineToPoint(line, nullptr, 2, 2);
    CGPathAddLineToPoint(line, nullptr, 3, 3);
    auto there = CGPathCreateByAppendingReversePath(line, CGPointZero);
    // Three elements go out and three come back, so the far point (3, 3) appears twice in a row.
    ASSERT_EQ(CGPathGetNumberOfElements(there), 6);
    const CGPoint expected[] = {{1, 1}, {2, 2}, {3, 3}, {3, 3}, {2, 2}, {1, 1}};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(CGPathGetLocationOfElementAtIndex(there, i), expected[i]);
    // The way back begins with a line, not a move, so the path stays one connected subpath.
    EXPECT_EQ(there->elements()[3].type, kCGPathElementAddLineToPoint);
    // Curves are skipped on the way back.
    testing::internal::CaptureStdout();
    // Both streams are captured so that the check does not depend on which one the message is
    // written to.
    testing::internal::CaptureStderr();
    auto curved = CGPathCreateByAppendingReversePath(open, CGPointMake(1, 0));
    const std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("_CGPathReversePathElement case not handled"), std::string::npos);
    // The move and the curve go out, and only the move comes back, so 2 + 1 = 3. Its point (0, 0)
    // is shifted by the offset (1, 0).
    ASSERT_EQ(CGPathGetNumberOfElements(curved), 3);
    EXPECT_EQ(CGPathGetLocationOfElementAtIndex(curved, 2), CGPointMake(1, 0));
}
