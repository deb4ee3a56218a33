/*
 * Tests a search field's keyboard refusal and its text geometry, then the header that centres such
 * a field between two hairlines. Expected text positions are worked out from a measured line
 * height and from a plain UITextField, so they don't depend on one system font's metrics. The
 * field is queried directly without a window, and the header needs only layout passes.
 */
#include <gtest/gtest.h>

#include "Platform/UIKit/ViewTestSupport.h"
#include "UIKit/NSStringDrawing.h"
#include "Views/QVSearchField.h"
#include "Views/QVSearchTableHeader.h"

namespace {

CGFloat lineHeight(const UIFontRef& font) {
    NSAttributes a;
    a.set(NSFontAttributeName, Value(font));
    // The huge bounds keep the space from being wrapped or clipped, so the height returned is that
    // of one whole line.
    return NSStringDrawing::boundingRectWithSize_options_attributes_context(" ", {1e6, 1e6}, NSStringDrawingUsesLineFragmentOrigin,
                                                                           a, nullptr)
        .size.height;
}

TEST(QVSearchFieldTest, RefusesTheKeyboardOnceAfterTheClearButton) {
    QVSearchField field(CGRectMake(0, 0, 200, 30));
    EXPECT_TRUE(field.canBecomeFirstResponder());
    field.setXTapped(true);
    // Asking is not free of effects: this call uses up the flag, which is why the same question
    // gets a different answer two lines later.
    EXPECT_FALSE(field.canBecomeFirstResponder());
    EXPECT_FALSE(field.xTapped());
    EXPECT_TRUE(field.canBecomeFirstResponder());
}

TEST(QVSearchFieldTest, RectanglesFollowTheFontNotTheHeight) {
    QVSearchField field(CGRectMake(0, 0, 200, 44));
    const CGRect bounds = CGRectMake(0, 0, 200, 44);
    EXPECT_EQ(field.borderRectForBounds(bounds).size.height, 30);
    EXPECT_EQ(field.borderRectForBounds(bounds).origin.y, 1);
    for (CGFloat size : {12.0, 20.0}) {
        field.setFont(UIFont::systemFontOfSize(size));
        const CGRect text = field.textRectForBounds(bounds);
        EXPECT_EQ(text.origin.y, std::round(22 - lineHeight(field.font()) / 2)) << size;
        EXPECT_EQ(text.origin.x, UITextField(CGRectZero).textRectForBounds(bounds).origin.x + 5);
        const CGRect editing = field.editingRectForBounds(bounds);
        EXPECT_EQ(editing.origin.y, text.origin.y);
    }
    EXPECT_EQ(field.offsetForMiniBarState(true).y, -1);
}

TEST(QVSearchFieldTest, HeaderCentresTheFieldBetweenTwoLines) {
    auto header = std::make_shared<QVSearchTableHeader>(CGRectMake(0, 0, 320, 44));
    header->searchField()->setFrame(CGRectMake(0, 0, 200, 30));
    header->layoutIfNeeded();
    // Layout is forced a second time to show that it gives the same frames when repeated. The
    // field lands at (320 - 200) / 2 = 60 and (44 - 30) / 2 = 7.
    header->setNeedsLayout();
    header->layoutIfNeeded();
    expectFrameNear(header->searchField()->frame(), CGRectMake(60, 7, 200, 30), "field");
    expectFrameNear(header->bottomLineView()->frame(), CGRectMake(0, 43, 320, 1), "bottom line");
    expectFrameNear(header->topLineView()->frame(), CGRectMake(0, 0, 320, 1), "top line");
}

}  // namespace
