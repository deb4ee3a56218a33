/*
 * Exercises a segmented control built from one button per segment. A tap changes an index set
 * according to the multiple, empty and momentary rules, then the buttons' selected states follow
 * and the targets are told. The tests enter at different depths: some call the tap handler or the
 * setters directly, others send real touches through a window or read drawn pixels. The remaining
 * ones cover out of range indexes, fonts per state and the slicing of a background image across
 * segments.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Platform/UIKit/ViewTestSupport.h"
#include "UIKit/UILabel.h"
#include "UIKit/UITouchSynthesizer.h"
#include "Source/Views/UIKitTestImages.h"
#include "Views/QVSegmentedControl.h"

namespace {

std::shared_ptr<QVSegmentedControl> threeSegments(UIControlEvents events = UIControlEventTouchDown) {
    auto control = std::make_shared<QVSegmentedControl>(std::vector<Value>{Value("Day"), Value("Week"), Value("Month")}, events);
    // The origin of (10, 10) differs from zero on purpose of the helpers below: window positions
    // must add it, while segment frames are relative to the control.
    control->setFrame(CGRectMake(10, 10, 300, 30));
    return control;
}

CGPoint centreOfSegment(const QVSegmentedControl& control, unsigned index) {
    // The result is in the coordinates of the control's superview, so it serves as a touch point
    // only when the control sits directly in the window. The button frames must already be laid
    // out. A segment at x 101, 100 wide and 30 high, has its centre at (10 + 151, 10 + 15) = (161,
    // 25).
    const CGRect r = control.segmentButtons()[index]->frame();
    return CGPointMake(control.frame().origin.x + CGRectGetMidX(r), control.frame().origin.y + CGRectGetMidY(r));
}

// What a tap on a segment makes of the selection, per selection rule.
TEST(QVSegmentedControlTest, SelectionRules) {
    const struct {
        const char* what;
        bool multiple, empty, momentary;
        NSIndexSet before;
        unsigned tapped;
        NSIndexSet after;
    } cases[] = {
        {"single: another segment", false, false, false, {0}, 2, {2}},
        {"single: the selected one stays", false, false, false, {1}, 1, {1}},
        {"single, empty allowed: the selected one clears", false, true, false, {1}, 1, {}},
        {"single, empty allowed: another segment", false, true, false, {1}, 0, {0}},
        {"multiple: adds", true, false, false, {0}, 2, {0, 2}},
        {"multiple: removes", true, false, false, {0, 2}, 0, {2}},
        {"multiple: the last one stays", true, false, false, {2}, 2, {2}},
        {"multiple, empty allowed: the last one goes", true, true, false, {2}, 2, {}},
        {"momentary: nothing stays selected", false, false, true, {}, 1, {}},
    };
    for (const auto& c : cases) {
        auto control = threeSegments();
        // The rules are set before the starting selection, so that {0, 2} is handed to a control
        // that already allows several segments.
        control->setAllowsMultipleSelection(c.multiple);
        control->setAllowsEmptySelection(c.empty);
        control->setMomentary(c.momentary);
        control->setSelectedSegmentIndices(c.before);
        int valueChanged = 0;
        // Registered after the starting selection is in place, so the count covers the tap and
        // nothing from the setup.
        control->addAction_forControlEvents([&](UIControl&, UIEvent*) { ++valueChanged; }, UIControlEventValueChanged);
        // The handler is called with the button itself, without a touch, and has to find the
        // segment's index from that pointer.
        control->tappedSegment(control->segmentButtons()[c.tapped].get());
        EXPECT_EQ(control->selectedSegmentIndices(), c.after) << c.what;
        EXPECT_EQ(control->lastPressedSegmentIndex(), c.tapped) << c.what;
        EXPECT_EQ(valueChanged, 1) << c.what << ": targets are told of every tap";
        // The index set and the buttons are two records of the same selection, and they must agree
        // for every segment, including those that were not tapped.
        for (unsigned i = 0; i < 3; ++i) EXPECT_EQ(control->segmentButtons()[i]->isSelected(), c.after.containsIndex(i)) << c.what;
    }
}

TEST(QVSegmentedControlTest, ATapOnTheScreenSendsValueChangedThenTouchUpInsideOnce) {
    // The event passed at construction decides when a button reacts, on touch down or on release.
    // What the control sends must be the same either way.
    for (UIControlEvents events : {UIControlEventTouchDown, UIControlEventTouchUpInside}) {
        ViewFixture f({320, 100});
        auto control = threeSegments(events);
        f.window->addSubview(control);
        // The tap point is computed from the button frames, so layout has to run before it.
        f.window->layoutIfNeeded();
        std::vector<std::string> sent;
        // Only the address matters, as the identity under which both actions are registered; the
        // value is never read.
        int target = 0;
        control->addTarget_action_forControlEvents(&target, "changed:", [&](UIControl&, UIEvent*) { sent.push_back("changed"); },
                                                   UIControlEventValueChanged);
        control->addTarget_action_forControlEvents(&target, "released:", [&](UIControl&, UIEvent*) { sent.push_back("released"); },
                                                   UIControlEventTouchUpInside);
        // An action without a target still reaches whoever registered it.
        control->addAction_forControlEvents([&](UIControl&, UIEvent*) { sent.push_back("untargeted"); }, UIControlEventValueChanged);
        UITouchSynthesizer(f.window).tap(centreOfSegment(*control, 1));
        // Value changed goes out before touch up inside, though "released" was registered before
        // "untargeted". Within one event the actions run in the order they were added. Comparing
        // the whole list also catches anything sent twice.
        EXPECT_EQ(sent, (std::vector<std::string>{"changed", "untargeted", "released"})) << "events " << events;
        EXPECT_EQ(control->selectedSegmentIndex(), 1);
    }
}

TEST(QVSegmentedControlTest, SelectedIndexAndSegmentQueries) {
    auto control = threeSegments();
    EXPECT_EQ(control->numberOfSegments(), 3u);
    EXPECT_EQ(control->selectedSegmentIndex(), QVSegmentedControl::kNotFound) << "nothing selected";
    control->setSelectedSegmentIndex(2);
    EXPECT_EQ(control->selectedSegmentIndex(), 2);
    // A negative index is the way to clear the selection through the single index setter.
    control->setSelectedSegmentIndex(-1);
    EXPECT_TRUE(control->selectedSegmentIndices().count() == 0);
    control->setAllowsMultipleSelection(true);
    control->setSelectedSegmentIndices({0, 1});
    EXPECT_EQ(control->selectedSegmentIndex(), -1) << "no single index with multiple selection";

    control->setTag_forSegmentAtIndex(42, 1);
    EXPECT_EQ(control->segmentIndexForSegmentWithTag(42), 1);
    // An unknown tag gives the largest signed 32 bit integer and not -1, so a check for a negative
    // result would miss it.
    EXPECT_EQ(control->segmentIndexForSegmentWithTag(7), 2147483647);
    // Indexes past the end are ignored, and getters answer nothing.
    control->setTitle_forSegmentAtIndex("Year", 3);
    control->setEnabled_forSegmentAtIndex(false, 9);
    EXPECT_EQ(control->titleForSegmentAtIndex(3), "");
    EXPECT_FALSE(control->isEnabledForSegmentAtIndex(3));
    EXPECT_EQ(control->tagForSegmentAtIndex(3), 0);
    EXPECT_EQ(control->widthForSegmentAtIndex(3), 0);
    EXPECT_EQ(control->titleLabelForSegmentAtIndex(3), nullptr);
    control->setContentOffset_forSegmentAtIndex(CGSizeMake(4, 2), 0);
    EXPECT_EQ(control->contentOffsetForSegmentAtIndex(0), CGSizeMake(4, 2));
    EXPECT_EQ(control->contentOffsetForSegmentAtIndex(5), CGSizeZero);

    // Index 3 was just refused by the setters, but for an insertion it equals the count and means
    // appending.
    control->insertSegmentWithTitle_atIndex_animated("Year", 3, false);
    EXPECT_EQ(control->titleForSegmentAtIndex(3), "Year");
    // Removal moves the later segments down by one, so Week goes from index 1 to 0.
    control->removeSegmentAtIndex_animated(0, false);
    EXPECT_EQ(control->titleForSegmentAtIndex(0), "Week");
    control->removeAllSegments();
    EXPECT_EQ(control->numberOfSegments(), 0u);
    EXPECT_TRUE(control->selectedSegmentIndices().count() == 0) << "removing every segment clears the selection";
}

TEST(QVSegmentedControlTest, FontsFollowTheButtonsExactState) {
    auto control = threeSegments();
    auto normal = UIFont::systemFontOfSize(11), selected = UIFont::boldSystemFontOfSize(15), highlighted = UIFont::systemFontOfSize(9);
    EXPECT_EQ(control->titleLabelForSegmentAtIndex(0)->font(), control->startingFont()) << "bold 12 to start";
    // The font set without a state is the fallback for states that have none of their own.
    control->setTitleFont_forSegmentAtIndex(normal, 0);
    control->setTitleFont_forState_forSegmentAtIndex(selected, UIControlStateSelected, 0);
    control->setTitleFont_forState_forSegmentAtIndex(highlighted, UIControlStateHighlighted, 0);
    EXPECT_EQ(control->titleLabelForSegmentAtIndex(0)->font(), normal);
    control->setSelectedSegmentIndex(0);
    EXPECT_EQ(control->titleLabelForSegmentAtIndex(0)->font(), selected);
    UIButton& button = *control->segmentButtons()[0];
    // Selected and highlighted at once is a combined state. It matches neither the selected font
    // nor the highlighted one, so the lookup goes straight back to the normal font.
    button.setHighlighted(true);
    control->updateAppearance();
    EXPECT_EQ(control->titleLabelForSegmentAtIndex(0)->font(), normal) << "selected and highlighted (5) has no font of its own";
    EXPECT_TRUE(control->titleLabelForSegmentAtIndex(0)->isHighlighted()) << "the title follows the button's highlight";
    EXPECT_EQ(control->titleLabelForSegmentAtIndex(0)->shadowOffset(), CGSizeMake(0, 0));
    // No updateAppearance call here: the shadow offset must return to (0, 1) from the change of
    // highlight alone.
    button.setHighlighted(false);
    EXPECT_EQ(control->titleLabelForSegmentAtIndex(0)->shadowOffset(), CGSizeMake(0, 1));
    EXPECT_EQ(control->titleLabelForSegmentAtIndex(1)->font(), control->startingFont()) << "other segments keep theirs";
}

TEST(QVSegmentedControlTest, LayoutSlicesTheBackgroundAndPlacesDividers) {
    ViewFixture f({320, 100});
    auto control = threeSegments();
    EXPECT_EQ(QVSegmentedControl::defaultHeightForStyle(2), 30);
    EXPECT_EQ(QVSegmentedControl::defaultHeightForStyle(0), 44);
    f.window->addSubview(control);
    // The image is only 9 by 9 points, so it has to be stretched to the control's 300 by 30 before
    // it is cut per segment.
    control->setBackgroundImage_forState(solidImage(CGSizeMake(9, 9), UIColor::grayColor()), UIControlStateNormal);
    control->setBackgroundImage_forState(solidImage(CGSizeMake(9, 9), UIColor::blueColor()), UIControlStateSelected);
    control->setDividerImage(solidImage(CGSizeMake(1, 30), UIColor::blackColor()));
    control->layoutIfNeeded();
    for (unsigned i = 0; i < 3; ++i) {
        // Each segment is 100 wide and each divider 1, so segments start at 0, 101 and 202. The
        // last slice runs from 202 to the edge at 300, which leaves 98 points, although its button
        // keeps the full 100.
        expectFrameNear(control->segmentButtons()[i]->frame(), CGRectMake(i * 101.0, 0, 100, 30), "segment " + std::to_string(i));
        auto background = control->segmentButtons()[i]->backgroundImageForState(UIControlStateNormal);
        ASSERT_NE(background, nullptr);
        // Slices advance by the segment and the divider, so the last one reaches past the control's
        // edge and is cut short there.
        EXPECT_EQ(background->size(), CGSizeMake(i < 2 ? 100 : 98, 30)) << "a slice of the control-sized background";
    }
    // Three buttons and the two dividers between them.
    EXPECT_EQ(control->subviews().size(), 5u);
    // A divider comes right after the button it follows, so index 1 is the first divider, at x 100
    // where segment 0 ends.
    EXPECT_EQ(control->subviews()[1]->frame(), CGRectMake(100, 0, 1, 30));
    // The fitting height is the 44 of style 0, not the 30 the frame was given, and the zero size
    // passed in doesn't limit it.
    EXPECT_EQ(control->sizeThatFits(CGSizeZero), CGSizeMake(300, 44));
    control->setWidth_forSegmentAtIndex(50, 0);
    // Read without a layout pass in between, so the new width must take effect at once: 50 + 1 =
    // 51.
    EXPECT_EQ(control->segmentButtons()[1]->frame().origin.x, 51) << "the next segment follows a point after";
    // Drawn: the selected segment in the selected background.
    control->setSelectedSegmentIndex(1);
    control->layoutIfNeeded();
    // The control starts at x 10, so these points are 150 and 20 inside it. Segment 0 is now 50
    // wide and still holds the second one. Index 1 of a pixel is red and index 3 blue; mid grey
    // has a red of about 128.
    const auto selected = f.pixel(10 + 150, 12), unselected = f.pixel(10 + 20, 12);
    EXPECT_GT(selected[3], 200);
    EXPECT_LT(selected[1], 60);
    EXPECT_NEAR(unselected[1], 128, 40);
}

}  // namespace
