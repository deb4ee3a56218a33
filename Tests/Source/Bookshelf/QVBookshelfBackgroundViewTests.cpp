/*
 * Checks what lies behind a bookshelf: the endless column of tiles, the view that puts a top shelf
 * above that column, and the geometry of a search bar and a toolbar item face. An offset set on
 * the background view goes on to its tiled view, which turns it into wrapped tile positions, while
 * the top shelf shifts by the same amount. The classic configuration shows generated pictures and
 * the modern one gradients, so the tests look at which views exist as well as at frames. The
 * device idiom is static state and has to be reset between tests.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Bookshelf/QVBookshelfBackgroundView.h"
#include "Bookshelf/QVLibraryTiledBackgroundView.h"
#include "Bookshelf/QVSearchBar.h"
#include "Bookshelf/QVToolbarItemBackground.h"
#include "Platform/UIKit/ViewTestSupport.h"
#include "Support/TemporaryDirectory.h"
#include "UIKit/UIGraphics.h"
#include "UIKit/UIImageView.h"
#include "Utilities/QVDeviceSettings.h"

namespace {

std::vector<CGFloat> tileYs(const QVLibraryTiledBackgroundView& v) {
    std::vector<CGFloat> ys;
    for (const auto& t : v.subviews()) ys.push_back(t->frame().origin.y);
    return ys;
}

TEST(QVLibraryTiledBackgroundViewTest, OffsetsWrapTilesIntoAnEndlessColumn) {
    // Three tiles of 100 points.
    const struct {
        // The offset is reduced by the column's 300 points and subtracted from a tile's own place;
        // a tile that then lies more than 100 above the top moves down by 300. At 150 the first
        // tile goes to -150 and so to 150, while the second stays at -50 because part of it still
        // shows.
        CGFloat offset;
        std::vector<CGFloat> ys;
    } cases[] = {
        {0, {0, 100, 200}},
        {300, {0, 100, 200}},    // a whole column later looks the same
        {50, {-50, 50, 150}},
        {150, {150, -50, 50}},   // the first tile left the top by more than a tile: it comes back last
        {-40, {40, 140, 240}},   // fmod keeps the sign: the tiles move down
        {-340, {40, 140, 240}},
    };
    for (const auto& c : cases) {
        QVLibraryTiledBackgroundView v(CGRectMake(0, 0, 320, 250));
        v.setHeight(100);
        v.setTileCount_viewProvider(3, nullptr);
        // The sideways 7 must have no effect on the tiles' tops or on their width.
        v.setOffset(CGPointMake(7, c.offset));
        EXPECT_EQ(tileYs(v), c.ys) << "offset " << c.offset;
        EXPECT_EQ(v.subviews()[0]->frame().size.width, 320);
    }
}

TEST(QVLibraryTiledBackgroundViewTest, TilesAreMadeOnceAndPicturesReachOnlyPictureTiles) {
    QVLibraryTiledBackgroundView v(CGRectMake(0, 0, 320, 480));
    v.setHeight(100);
    std::vector<CGRect> asked;
    v.setTileCount_viewProvider(2, [&](int, CGRect frame) {
        asked.push_back(frame);
        return std::make_shared<UIView>(frame);
    });
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].origin.y, 100);
    v.setTileCount_viewProvider(5, nullptr);
    EXPECT_EQ(v.tiles().size(), 2u) << "tiles are made once";
    // Taken as a baseline, since earlier calls may have laid out too: the first move to 30 adds
    // one layout and the repeat adds none.
    const int layouts = v.layoutCount();
    v.setOffset(CGPointMake(0, 30));
    v.setOffset(CGPointMake(0, 30));
    EXPECT_EQ(v.layoutCount(), layouts + 1) << "the same offset again lays nothing out";
    EXPECT_FALSE(v.tiles()[0]->isUserInteractionEnabled());

    auto a = UIImage::imageWithCGImage(nullptr), b = UIImage::imageWithCGImage(nullptr);
    v.setImages({a, b});
    EXPECT_EQ(v.images().size(), 2u);
    EXPECT_EQ(dynamic_cast<UIImageView*>(v.tiles()[0].get()), nullptr) << "a provider's tiles stay as they are";

    QVLibraryTiledBackgroundView pictures(CGRectMake(0, 0, 320, 480));
    pictures.setHeight(100);
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(2, 2), true, 1);
    // Both pictures show the same pixels but are separate objects, so the check below can tell by
    // identity that the tile got the new one.
    auto one = UIGraphicsGetImageFromCurrentImageContext(), two = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    pictures.setImages({one, one});
    ASSERT_EQ(pictures.tiles().size(), 2u);
    pictures.setImages({two, two});
    EXPECT_EQ(static_cast<UIImageView&>(*pictures.tiles()[1]).image(), two) << "another orientation's rows show";
    // A longer list adds the tile it lacks, unlike the provider's tiles, whose number stayed at 2
    // above.
    pictures.setImages({one, one, one});
    EXPECT_EQ(pictures.tiles().size(), 3u);
    EXPECT_EQ(pictures.subviews().size(), 3u);
}

class QVBookshelfBackgroundViewTest : public TemporaryDirectoryTest {
protected:
    // The idiom a test sets would outlive it and make the next test run as a phone.
    void TearDown() override { QVDeviceSettings::reset(); }
    ViewFixture f{CGSizeMake(320, 480), 1};
};

TEST_F(QVBookshelfBackgroundViewTest, ClassicShowsTheRenderedPicturesFollowingTheOffset) {
    QVDeviceSettings::setIdiom(QVDeviceIdiom::Phone);
    auto config = QVBookshelfImageConfiguration::defaultConfiguration(false);
    auto view = std::make_shared<QVBookshelfBackgroundView>(CGRectMake(0, 0, 320, 480), 139, CGSizeZero, CGSizeZero,
                                                            CGSizeZero, config, temporaryPath());
    EXPECT_TRUE(view->isOpaque());
    ASSERT_TRUE(view->imageGenerator());
    EXPECT_EQ(view->imageGenerator()->portraitTopShelf()->size().height, 480);
    EXPECT_EQ(view->imageGenerator()->landscapeTopShelf()->size().width, 480);
    EXPECT_FALSE(view->imageGenerator()->alternateLandscapeTopShelf());
    view->setPortraitOverride(true);
    view->setOffset(CGPointMake(0, -100));
    view->layoutIfNeeded();
    const auto& top = view->topShelfImageView();
    ASSERT_TRUE(top->image());
    const CGFloat imageHeight = 341 + 139 + 18;
    // The picture's bottom has to meet the end of the first row at 139. It is 498 high, so its top
    // lies at 139 - 498 = -359; the offset of -100 moves the top down to -259 and the bottom to
    // 239.
    EXPECT_EQ(top->frame(), CGRectMake(0, 139 - imageHeight + 100, 320, imageHeight));
    ASSERT_EQ(view->shelves()->tiles().size(), 6u);
    EXPECT_NE(dynamic_cast<UIImageView*>(view->shelves()->tiles()[0].get()), nullptr) << "the rows are the pictures";
    EXPECT_EQ(view->shelves()->offset().y, -100);

    // The window shows wood, not the white behind it, above and below the first plank.
    f.window->addSubview(view);
    // The picture ends at 239, so 5 and 200 sample it and 300 and 470 sample the tiles. White has
    // equal channels, so a gap would fail the demand for a difference above 30.
    for (int y : {5, 200, 300, 470}) {
        const auto p = f.pixel(160, y);
        EXPECT_GT(p[1], p[3] + 30) << "warm wood at y " << y;
    }
}

TEST_F(QVBookshelfBackgroundViewTest, AlternateSizeFallsBackAndModernUsesGradients) {
    QVDeviceSettings::setIdiom(QVDeviceIdiom::Phone);
    // The third size is zero, so asking for the alternate size has to end in the ordinary portrait
    // picture.
    auto classic = std::make_shared<QVBookshelfBackgroundView>(CGRectMake(0, 0, 320, 480), 139, CGSizeMake(320, 480),
                                                               CGSizeMake(480, 320), CGSizeZero, nullptr, temporaryPath());
    classic->setPortraitOverride(true);
    classic->setUseAlternateSize(true);
    classic->layoutIfNeeded();
    EXPECT_EQ(classic->topShelfImageView()->image(), classic->imageGenerator()->portraitTopShelfImage());

    auto modern = QVBookshelfImageConfiguration::modernConfiguration(false);
    auto view = std::make_shared<QVBookshelfBackgroundView>(CGRectMake(0, 0, 320, 480), 139, CGSizeZero, CGSizeZero,
                                                            CGSizeZero, modern, temporaryPath());
    EXPECT_FALSE(view->imageGenerator());
    EXPECT_FALSE(view->topShelfImageView());
    ASSERT_TRUE(view->topGradientView());
    const auto& locations = view->topGradientView()->gradientLayer()->locations();
    ASSERT_EQ(locations.size(), 3u);
    // The top gradient is 341 high and a row 139, so one distance in points is a different
    // fraction of each. If the row's middle stop were at 0.5, it would lie 69.5 above the bottom,
    // and the top gradient would need 1 - 69.5 / 341, about 0.796.
    EXPECT_NEAR((1 - locations[1]) * 341, 139 * (1 - modern->shelfGradientMidY), 1e-3)
        << "the middle stop as far above the first row's bottom as in a row";
    view->setOffset(CGPointMake(0, 40));
    view->layoutIfNeeded();
    // The gradient ends with the first row at 139 and so starts 202 above zero; scrolling by 40
    // puts its top at -242 and its bottom at 99.
    EXPECT_EQ(view->topGradientView()->frame(), CGRectMake(0, -40 - (341 - 139), 320, 341));
    ASSERT_EQ(view->shelves()->tiles().size(), 6u);
    auto* tile = dynamic_cast<QVLibraryTileView*>(view->shelves()->tiles()[0].get());
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->gradientLayer()->colors().size(), 3u);
}

}  // namespace

namespace {

TEST(QVSearchBarTest, TextStartsPastTheMagnifierAndTheItemFaceFollowsTheBar) {
    QVSearchBar bar(CGRectMake(0, 0, 200, 31));
    const CGSize mag = bar.magSize();
    ASSERT_GT(mag.width, 0);
    const CGRect text = bar.textRectForBounds(bar.bounds());
    // The magnifier starts at 7 and the text at its width plus 10, which leaves 3 points between
    // them.
    EXPECT_EQ(text.origin.x, mag.width + 10);
    EXPECT_EQ(text.origin.y, 6);
    EXPECT_EQ(bar.editingRectForBounds(bar.bounds()), text);
    EXPECT_EQ(bar.placeholderRectForBounds(bar.bounds()).origin.x, text.origin.x + 2);
    // The text and the placeholder keep the bounds' height, whatever the bounds.
    for (const CGRect bounds : {bar.bounds(), CGRectMake(4, 3, 120, 44)}) {
        EXPECT_EQ(bar.textRectForBounds(bounds).size.height, bounds.size.height);
        EXPECT_EQ(bar.placeholderRectForBounds(bounds).size.height, bounds.size.height);
        EXPECT_EQ(bar.textRectForBounds(bounds).origin.y, bounds.origin.y + 6);
    }
    EXPECT_EQ(bar.leftViewRectForBounds(bar.bounds()), CGRectMake(7, 8, mag.width, mag.height));
    EXPECT_EQ(bar.returnKeyType(), UIReturnKeySearch);

    // The starting height of 10 fits neither state, so both calls have to set the height, and they
    // must leave origin and width alone.
    QVToolbarItemBackground face(CGRectMake(5, 7, 60, 10));
    face.QVToolbarUpdateForMiniBarState(false);
    EXPECT_EQ(face.frame(), CGRectMake(5, 7, 60, 30));
    face.QVToolbarUpdateForMiniBarState(true);
    EXPECT_EQ(face.frame(), CGRectMake(5, 7, 60, 24));
}

}  // namespace
