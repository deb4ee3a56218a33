/*
 * Checks the stretchable search field background and the configured search bar, by their
 * properties and by the pixels they produce. The image test reads alpha bytes straight from the
 * bitmap, so corner shape and fill are tested as well as sizes. The bar test then puts the bar in
 * a window, lays it out and samples the drawn field.
 */
#include <gtest/gtest.h>

#include "Platform/UIKit/ViewTestSupport.h"
#include "SearchBarUtil.h"
#include "UIColor+PJTheme.h"
#include "UIKit/UISearchBar.h"

namespace {

TEST(SearchBarUtil, FieldBackgroundIsARoundedSlabStretchingOnlyInTheMiddle) {
    ViewFixture fixture({10, 10}, 2);
    const auto image = SearchBarUtil::searchBackgroundImage_forHeight(UIColor::colorWithWhite_alpha(0.21, 1), 30);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size().width, 8);
    EXPECT_EQ(image->size().height, 30);
    EXPECT_EQ(image->scale(), 2);
    EXPECT_EQ(image->capInsets().left, 4);
    EXPECT_EQ(image->capInsets().right, 4);
    EXPECT_EQ(image->capInsets().top, 0);
    EXPECT_EQ(image->capInsets().bottom, 0);

    const CGImageRef& bitmap = image->CGImage();
    // Bitmap sizes are in pixels: 8 by 30 points at scale 2 gives 16 by 60.
    ASSERT_EQ(CGImageGetWidth(bitmap), 16u);
    ASSERT_EQ(CGImageGetHeight(bitmap), 60u);
    // Rows are bytesPerRow apart, which can exceed 16 * 4 bytes when rows are padded, so the
    // offset uses the stride. For alpha(8, 30) it is 30 strides plus 35 bytes.
    auto alpha = [&](size_t x, size_t y) {
        // Alpha-first, little-endian 32-bit pixels: alpha is the last byte.
        return bitmap->bytes()[y * bitmap->bytesPerRow() + x * 4 + 3];
    };
    EXPECT_EQ(alpha(0, 0), 0) << "a rounded corner leaves the very corner clear";
    EXPECT_EQ(alpha(15, 59), 0);
    EXPECT_EQ(alpha(8, 30), 255) << "the middle is filled";
    EXPECT_EQ(alpha(0, 30), 255) << "the sides are straight between the corners";
}

TEST(SearchBarUtil, BarIsMinimalBlackWithWhiteTextOnADarkKeyboard) {
    ViewFixture fixture({320, 40}, 2);
    fixture.window->setBackgroundColor(UIColor::blackColor());
    const auto bar = SearchBarUtil::createSearchBar_withPlaceholder(CGRectMake(5, 0, 310, 30), "Movies");
    EXPECT_EQ(bar->frame().size.width, 310);
    EXPECT_EQ(bar->placeholder(), "Movies");
    EXPECT_EQ(bar->barStyle(), UIBarStyleBlack);
    EXPECT_EQ(bar->searchBarStyle(), UISearchBarStyleMinimal);
    EXPECT_EQ(bar->tintColor(), UIColor_PJTheme::appTintColor());
    EXPECT_EQ(bar->searchTextPositionAdjustment().horizontal, 7);
    EXPECT_EQ(bar->searchField()->keyboardAppearance(), UIKeyboardAppearanceDark);
    EXPECT_EQ(bar->searchField()->textColor(), UIColor_PJTheme::colorForMainText());
    EXPECT_EQ(bar->searchField()->placeholderLabel()->textColor(), UIColor_PJTheme::colorForMainText());
    const auto background = bar->searchFieldBackgroundImageForState(UIControlStateNormal);
    ASSERT_TRUE(background);
    EXPECT_EQ(background->size().height, 30);

    // On screen the field is the dark grey slab (white 0.21 is 54 of 255) on the black bar.
    fixture.window->addSubview(bar);
    fixture.window->layoutIfNeeded();
    // The bar starts 5 points into its superview, so the field's frame is converted to window
    // coordinates before it picks a pixel. The sample lies 20 points in from the right edge, clear
    // of the 4 point cap.
    const CGRect field = bar->convertRect_toView(bar->searchField()->frame(), fixture.window.get());
    // Pixels at scale 2.
    const auto inside = fixture.pixel(static_cast<int>(2 * (CGRectGetMaxX(field) - 20)), static_cast<int>(2 * CGRectGetMidY(field)));
    EXPECT_NEAR(inside[1], 54, 2);
    EXPECT_NEAR(inside[3], 54, 2);
}

}  // namespace
