/*
 * Covers horizontal strips of trailer and gallery stills: their layout, cell heights, reuse, taps
 * and image loading. Layout is checked against numbers taken straight from the strip's frame, and
 * taps go through a real window to a recording player or a callback. The gallery tests fetch
 * images from a local server, so they run the main loop until results arrive, and let the worker
 * pool finish before the temporary folder is removed.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Dispatch/WorkerPool.h"
#include "DisplayUtil.h"
#include "Foundation/NSThread.h"
#include "GallerySwooshView.h"
#include "ModelTestSupport.h"
#include "PJImageStore.h"
#include "MovieViewsTestSupport.h"
#include "Platform/UIKit/ViewTestSupport.h"
#include "Support/RunLoopTestSupport.h"
#include "Support/TemporaryDirectory.h"
#include "Support/TestHTTPServer.h"
#include "TrailerSwooshCell.h"
#include "TrailerSwooshView.h"
#include "UIColor+PJTheme.h"
#include "UIKit/UIFont.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UITouchSynthesizer.h"

namespace {

class SwooshStrips : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        // The screen size is fixed because cell sizes depend on the device; the tablet case
        // further down sets its own.
        UIDeviceSettings::setScreenSize(CGSizeMake(375, 667));
    }
    ViewFixture fixture_{{375, 400}};
};

TEST_F(SwooshStrips, TitleAndCollectionFollowTheFrame) {
    auto movie = makeMovie();
    auto strip = BaseSwooshView::create<TrailerSwooshView>(CGRectMake(0, 0, 300, 150), "Trailers", movie);
    EXPECT_EQ(strip->titleLabel()->text(), "Trailers");
    EXPECT_EQ(strip->titleLabel()->font()->pointSize(), 18);
    EXPECT_EQ(strip->titleLabelTextColor(), UIColor_PJTheme::colorForSwooshTitleText());
    // The title's width depends on the font, so it is measured here and then used as the expected
    // value.
    const CGFloat titleWidth = strip->titleLabel()->frame().size.width;
    EXPECT_GT(titleWidth, 40);
    EXPECT_EQ(strip->titleLabel()->frame(), CGRectMake(15, 0, titleWidth, 22));
    // The collection starts 5 points below the 22 point title and takes the rest of the height:
    // 150 - 27 = 123.
    EXPECT_EQ(strip->collectionView()->frame(), CGRectMake(0, 27, 300, 123));
    EXPECT_EQ(strip->collectionView()->contentInset().top, 5);
    EXPECT_EQ(strip->collectionView()->contentInset().left, 15);

    // A new frame re-places both at once.
    strip->setFrame(CGRectMake(10, 20, 200, 90));
    // Read without a layout pass in between, so setFrame itself has to place both views: 90 - 27 =
    // 63 high.
    EXPECT_EQ(strip->collectionView()->frame(), CGRectMake(0, 27, 200, 63));
    EXPECT_EQ(strip->titleLabel()->frame(), CGRectMake(15, 0, titleWidth, 22));

    auto red = UIColor::redColor();
    strip->setTitleLabelTextColor(red);
    EXPECT_EQ(strip->titleLabel()->textColor(), red);
}

TEST_F(SwooshStrips, TrailerStripHeightsFollowTheTallestTitle) {
    const CGFloat line = TrailerSwooshCell::heightForTitle("Teaser");
    EXPECT_GT(line, 10);
    EXPECT_LT(line, 22);
    const CGFloat twoLines = TrailerSwooshCell::heightForTitle("The Final Theatrical Trailer With Extended Scenes");
    EXPECT_GT(twoLines, line + 8);
    // Titles beyond two lines stop at 44 points.
    const CGFloat long_ = TrailerSwooshCell::heightForTitle(std::string(20, 'W') + " " + std::string(200, 'x') + " and more and more words");
    EXPECT_LE(long_, 44);
    EXPECT_EQ(TrailerSwooshCell::heightForTitle(""), 0);

    const auto shortTitle = makeTrailer("Teaser");
    const auto longTitle = makeTrailer("The Final Theatrical Trailer With Extended Scenes");
    // The title starts at 85, which is the 80 point still and 5 below it; the remaining 28 hold
    // the date and run time.
    EXPECT_EQ(TrailerSwooshCell::heightForTrailer(*shortTitle), line + 85 + 28);
    // The tallest trailer sets the height of the whole strip, wherever it stands in the list. The
    // 32 that remain with no trailers match the 27 points above the collection plus its top inset
    // of 5.
    const struct {
        const char* what;
        std::vector<std::shared_ptr<Trailer>> trailers;
        CGFloat height;
    } cases[] = {
        {"none", {}, 32},
        {"one short title", {shortTitle}, line + 85 + 28 + 32},
        {"a two-line title among short ones", {shortTitle, longTitle, shortTitle}, twoLines + 85 + 28 + 32},
    };
    for (const auto& c : cases) EXPECT_EQ(TrailerSwooshView::heightForTrailers(c.trailers), c.height) << c.what;

    // A big tablet has larger stills and a lower title.
    UIDeviceSettings::setIdiom(UIUserInterfaceIdiomPad);
    UIDeviceSettings::setScreenSize(CGSizeMake(1024, 1366));
    ASSERT_TRUE(DisplayUtil::isBigPad());
    EXPECT_EQ(TrailerSwooshCell::thumbnailSize(), CGSizeMake(163.3, 92));
    // The still is 92 high here, so the title starts at 92 + 5 = 97 instead of 85; the 28 below it
    // stay the same.
    EXPECT_EQ(TrailerSwooshCell::heightForTrailer(*shortTitle), TrailerSwooshCell::heightForTitle("Teaser") + 97 + 28);
}

TEST_F(SwooshStrips, TrailerIndexPathsAndTheTrailerTappedIsPlayed) {
    // Set up before the tap, so that playing is recorded instead of starting a real player.
    RecordingPlayerScope scope;
    auto movie = makeMovie();
    auto first = makeTrailer("Trailer 1", 1772712000), second = makeTrailer("Clip: The House Lifts Off", 1773316800);
    // The trailers have to be on the movie before the strip is made, since the strip's height is
    // computed from them just below.
    movie->setTrailers({first, second});
    auto strip = BaseSwooshView::create<TrailerSwooshView>(
        CGRectMake(0, 0, 375, TrailerSwooshView::heightForTrailers(movie->trailers())), "Trailers", movie);
    fixture_.window->addSubview(strip);
    fixture_.window->layoutIfNeeded();

    EXPECT_EQ(strip->trailerAtIndexPath(std::nullopt), nullptr);
    EXPECT_EQ(strip->trailerAtIndexPath(NSIndexPath::indexPathForRow_inSection(1, 0)), second);
    // One past the last trailer gives null rather than reading outside the list.
    EXPECT_EQ(strip->trailerAtIndexPath(NSIndexPath::indexPathForRow_inSection(2, 0)), nullptr);
    EXPECT_EQ(strip->indexPathForTrailer(second), NSIndexPath::indexPathForRow_inSection(1, 0));
    // The title equals that of the first trailer, so a match by title alone would wrongly find it.
    EXPECT_EQ(strip->indexPathForTrailer(makeTrailer("Trailer 1")), std::nullopt) << "another movie's trailer";
    EXPECT_EQ(strip->indexPathForTrailer(nullptr), std::nullopt);

    // The cells: still, title, date and run time stacked under the title's height.
    ASSERT_EQ(strip->collectionView()->visibleCells().size(), 2u);
    auto cell = std::dynamic_pointer_cast<TrailerSwooshCell>(strip->collectionView()->visibleCells()[1]);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->frame().size.width, 142);
    EXPECT_EQ(cell->titleLabel()->text(), "Clip: The House Lifts Off");
    EXPECT_EQ(cell->releaseDateLabel()->text(), "Mar 12, 2026");
    EXPECT_EQ(cell->runtimeLabel()->text(), "2:31");
    EXPECT_EQ(cell->titleLabel()->frame().origin.y, 85);
    EXPECT_EQ(cell->titleLabel()->frame().size.width, 142);
    // The labels are chained by their lower edges, so a title that wraps pushes the date and run
    // time down instead of overlapping them.
    EXPECT_EQ(cell->releaseDateLabel()->frame().origin.y, CGRectGetMaxY(cell->titleLabel()->frame()));
    EXPECT_EQ(cell->runtimeLabel()->frame().origin.y, CGRectGetMaxY(cell->releaseDateLabel()->frame()));
    ASSERT_NE(cell->artwork(), nullptr);
    EXPECT_EQ(cell->artwork()->frame(), CGRectMake(0, 0, 142, 80));
    EXPECT_EQ(cell->artwork()->layer()->borderWidth(), 1 / UIScreen::mainScreen()->scale()) << "one pixel";

    // A tap on the second still plays that trailer, not the movie's latest.
    const CGPoint still = cell->convertPoint_toView(CGPointMake(70, 40), nullptr);
    UITouchSynthesizer(fixture_.window).tap(still);
    ASSERT_EQ(scope.player->played.size(), 1u);
    EXPECT_EQ(scope.player->played[0]->trailer(), second);
    EXPECT_EQ(scope.player->played[0]->movie(), movie);
}

TEST_F(SwooshStrips, AReusedImageCellShowsOnlyItsNewArtwork) {
    auto cell = std::make_shared<ImageSwooshCell>(CGRectMake(0, 0, 100, 60));
    auto old = std::make_shared<UIImageView>(CGRectMake(0, 0, 100, 60));
    auto fresh = std::make_shared<UIImageView>(CGRectMake(0, 0, 100, 60));
    cell->setArtwork(old);
    cell->setArtwork(fresh);
    // Setting new artwork has to detach the old view, or a reused cell would collect one image
    // view on top of another.
    EXPECT_EQ(old->superview(), nullptr);
    ASSERT_EQ(cell->contentView()->subviews().size(), 1u);
    EXPECT_EQ(cell->contentView()->subviews()[0], fresh);
    cell->setArtwork(nullptr);
    EXPECT_TRUE(cell->contentView()->subviews().empty());
}

TEST(GallerySwooshSizes, ItemsKeepTheImagesShapeAtTheStripsHeight) {
    const struct {
        const char* what;
        std::optional<CGSize> image;
        CGSize item;
    } cases[] = {
        {"landscape 200 x 100", CGSizeMake(200, 100), {160, 80}},
        {"portrait 100 x 200", CGSizeMake(100, 200), {40, 80}},
        {"square", CGSizeMake(50, 50), {80, 80}},
        {"rounded down", CGSizeMake(300, 190), {126, 80}},
        {"no image yet", std::nullopt, {80, 80}},
        {"an empty image", CGSizeMake(0, 0), {80, 80}},
    };
    for (const auto& c : cases) EXPECT_EQ(GallerySwooshView::itemSizeForImageSize_height(c.image, 80), c.item) << c.what;
}

// The gallery strip against a test server, with the image store in a temporary folder.
class GallerySwoosh : public SwooshStrips {
protected:
    void SetUp() override {
        SwooshStrips::SetUp();
        // The two images differ in shape, so the cell sizes alone tell which image landed where.
        server_.serve("/wide.png", 200, solidPNG(200, 100, 1, 0, 0), "image/png");
        server_.serve("/tall.png", 200, solidPNG(100, 200, 0, 0, 1), "image/png");
        server_.serve("/missing.png", 404, "", "image/png");
    }
    std::shared_ptr<NSURL> url(const std::string& path) const { return NSURL::URLWithString(server_.url(path)); }

    TemporaryDirectory directory_;
    TestHTTPServer server_;  // last: stopped before what its handlers read
};

TEST_F(GallerySwoosh, ShowsTheThumbnailsThatLoadedAndReportsTheChosenIndex) {
    std::vector<int> chosen;
    auto strip = BaseSwooshView::create<GallerySwooshView>(
        CGRectMake(0, 0, 360, 107), "Gallery", GallerySwooshView::URLs{url("/wide.png"), url("/missing.png"), url("/tall.png")},
        [&chosen](int index) { chosen.push_back(index); });
    fixture_.window->addSubview(strip);
    // The height left under the title is 107 - 27 = 80, which is also the item height in the sizes
    // below.
    EXPECT_EQ(strip->collectionView()->frame(), CGRectMake(15, 27, 360, 80));
    EXPECT_EQ(strip->collectionViewFlowLayout()->sectionInset().left, -15);
    EXPECT_EQ(strip->collectionViewFlowLayout()->minimumInteritemSpacing(), 5);

    // The images arrive on the main thread, a copy per report; the failed one is left out.
    ASSERT_TRUE(runMainLoopUntil([&] { return strip->images().size() == 2; }, 10));
    fixture_.window->layoutIfNeeded();
    auto cells = strip->collectionView()->visibleCells();
    ASSERT_EQ(cells.size(), 2u);
    // At 80 high, the 200 x 100 image is 160 wide and the 100 x 200 one 40.
    EXPECT_EQ(cells[0]->frame().size, CGSizeMake(160, 80));
    EXPECT_EQ(cells[1]->frame().size, CGSizeMake(40, 80));
    auto artwork = std::static_pointer_cast<ImageSwooshCell>(cells[1])->artwork();
    ASSERT_NE(artwork, nullptr);
    EXPECT_EQ(artwork->image(), strip->images()[1]);
    EXPECT_EQ(artwork->contentMode(), UIViewContentModeScaleAspectFit);

    UITouchSynthesizer(fixture_.window).tap(cells[1]->convertPoint_toView(CGPointMake(20, 40), nullptr));
    // The index counts the images that loaded, not the URLs: the tall image is third in the URL
    // list but second among the images, so a handler must look it up in the latter.
    EXPECT_EQ(chosen, std::vector<int>{1});
    // Without a handler a tap does nothing.
    strip->setCallback(nullptr);
    UITouchSynthesizer(fixture_.window).tap(cells[0]->convertPoint_toView(CGPointMake(20, 40), nullptr));
    // The list keeps its single entry, so the tap on the first cell reached no handler.
    EXPECT_EQ(chosen, std::vector<int>{1});
    // The store's writes end before the temporary folder goes.
    EXPECT_TRUE(WorkerPool::shared().waitUntilIdle(std::chrono::seconds(10)));
}

TEST_F(GallerySwoosh, AStripGoneBeforeItsImagesArriveIsNotKeptAlive) {
    // Watches the strip without owning it. The strip is not put in a window either, since that
    // would keep it alive.
    std::weak_ptr<GallerySwooshView> gone;
    {
        auto strip = BaseSwooshView::create<GallerySwooshView>(CGRectMake(0, 0, 360, 107), "Gallery",
                                                               GallerySwooshView::URLs{url("/wide.png")}, nullptr);
        gone = strip;
    }
    // Checked before the main loop runs, so the load is still to be reported; it must not hold a
    // strong reference to the strip.
    EXPECT_TRUE(gone.expired());
    // The load still finishes quietly (the image is stored), and its report finds no strip.
    const std::string key = url("/wide.png")->absoluteString();
    // The store files images under their full URL, so the key shows that the load ran to its end
    // although nobody was left to show the image.
    ASSERT_TRUE(runMainLoopUntil([&] { return PJImageStore::defaultStore()->hasItemForKey(key); }, 10));
    EXPECT_TRUE(WorkerPool::shared().waitUntilIdle(std::chrono::seconds(10)));
}

}  // namespace
