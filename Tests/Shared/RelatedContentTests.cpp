/*
 * These tests pin down how a movie's related items are drawn, from one item's view up to the phone
 * list and the tablet grid that hold many of them. Handing an item to a view picks its artwork,
 * mask, labels and button, so most checks set content and read the result straight back. The table
 * and grid cells wrap that same view and have to empty it before reuse. Layout also depends on the
 * device idiom, which is shared state that the tablet checks change before they set content or
 * build a controller.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ModelTestSupport.h"
#include "MovieViewsTestSupport.h"
#include "Platform/UIKit/ViewTestSupport.h"
#include "RelatedCollectionViewCell.h"
#include "RelatedContentTableViewCell.h"
#include "RelatedContentView.h"
#include "RelatedView_iPhone.h"
#include "RelatedViewController_iPad.h"
#include "UIKit/UIApplication.h"

namespace {

class RelatedContentTest : public ModelTest {
protected:
    // The frame is the one a row of the phone list gives this view, and its 305 by 65 size is the
    // basis of the numbers expected below. No layout pass is forced, so the frames must be right
    // once setContent returns.
    std::shared_ptr<RelatedContentView> show(const std::shared_ptr<RelatedContent>& item) {
        auto view = std::make_shared<RelatedContentView>(CGRectMake(15, 4.5, 305, 65));
        view->setContent(item);
        return view;
    }
    // Titles count from zero, so the fifth item is "Item 4". A count of zero sets an empty list.
    static std::shared_ptr<Movie> movieWithItems(size_t count) {
        auto movie = makeMovie();
        std::vector<std::shared_ptr<RelatedContent>> items;
        for (size_t i = 0; i < count; ++i) items.push_back(makeRelated("Item " + std::to_string(i), "Movie"));
        movie->setRelatedContent(items);
        return movie;
    }
};

TEST_F(RelatedContentTest, KindsChooseTheArtworksShapePlaceholderAndMask) {
    const CGRect poster = CGRectMake(10, 3, 40, 60), square = CGRectMake(0, 1, 64, 64);
    // The kinds are spelled in mixed case because matching must ignore it. "podcast" stands for a
    // kind with no artwork, which must behave like having no kind: a zero frame and no image.
    const struct {
        std::optional<std::string> kind;
        CGRect frame;
        UIImageRef placeholder;
        bool masked;
    } cases[] = {
        {"movie", poster, RelatedContentView::smallMoviePlaceholder(), false},
        {"Movie", poster, RelatedContentView::smallMoviePlaceholder(), false},
        {"BOOK", poster, RelatedContentView::smallBookPlaceholder(), false},
        {"album", square, RelatedContentView::smallAlbumPlaceholder(), false},
        {"Song", square, RelatedContentView::smallAlbumPlaceholder(), false},
        {"app", square, RelatedContentView::smallAppPlaceholder(), true},
        {"tv", square, RelatedContentView::smallTVPlaceholder(), false},
        {"Audiobook", square, RelatedContentView::smallAudiobookPlaceholder(), false},
        {"podcast", CGRectZero, nullptr, false},
        {std::nullopt, CGRectZero, nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind.value_or("(none)"));
        // Only the podcast row gets here, since the last row has no name to look up.
        if (c.placeholder == nullptr && c.kind) {
            EXPECT_EQ(UIImage::imageNamed(*c.kind), nullptr);
        }
        auto view = show(makeRelated("Something", c.kind));
        EXPECT_EQ(view->image()->frame(), c.frame);
        EXPECT_EQ(view->image()->image(), c.placeholder);
        // For unmasked rows this also needs appLayerMask() to be non-null, as two null pointers
        // would compare equal.
        EXPECT_EQ(view->image()->layer()->mask() == view->appLayerMask(), c.masked);
        // The kind is shown exactly as given, even when it is unknown and has no artwork.
        EXPECT_EQ(view->contentType()->text(), c.kind.value_or(""));
    }
    // Every placeholder is a drawn resource.
    for (const auto& image : {RelatedContentView::smallMoviePlaceholder(), RelatedContentView::smallBookPlaceholder(),
                              RelatedContentView::smallAlbumPlaceholder(), RelatedContentView::smallAppPlaceholder(),
                              RelatedContentView::smallTVPlaceholder(), RelatedContentView::smallAudiobookPlaceholder()})
        EXPECT_NE(image, nullptr);

    // A view reused from an app for a movie loses the icon mask; a tablet moves the artwork down.
    auto view = show(makeRelated("An App", "App"));
    view->setContent(makeRelated("A Film", "movie"));
    EXPECT_EQ(view->image()->layer()->mask(), nullptr);
    // The view already exists when the idiom changes, so setContent has to read the idiom each
    // time. Square artwork then sits at y 5 instead of 1.
    UIDeviceSettings::setIdiom(UIUserInterfaceIdiomPad);
    view->setContent(makeRelated("A Record", "album"));
    EXPECT_EQ(view->image()->frame(), CGRectMake(0, 5, 64, 64));
}

TEST_F(RelatedContentTest, LabelsAreCentredAsABlockAndPreOrderAddsALine) {
    for (const bool preorder : {false, true}) {
        SCOPED_TRACE(preorder ? "pre-order" : "buy");
        auto view = show(makeRelated("Up", "Movie", preorder ? StoreAvailabilityPreorder : StoreAvailabilityBuy));
        EXPECT_EQ(view->preOrderLabel()->isHidden(), !preorder);
        EXPECT_EQ(view->preOrderLabel()->text(), "Pre-Order");
        const CGFloat title = view->title()->frame().size.height;
        // The title's height is measured rather than fixed, so this rules out an empty label
        // before the height is used below.
        EXPECT_GT(title, 10);
        // With a title 20 points high the block is 35, starting at y 15 in the 65-point view; the
        // pre-order line makes it 50, starting at 7.5.
        const CGFloat block = title + 15 + (preorder ? 15 : 0);
        EXPECT_EQ(view->title()->frame().origin, CGPointMake(74, (65 - block) / 2));
        // The text column runs from x 74 to 226, which leaves 16 points before the button at 242.
        EXPECT_EQ(view->contentType()->frame(), CGRectMake(74, CGRectGetMaxY(view->title()->frame()), 152, 15));
        if (preorder) {
            EXPECT_EQ(view->preOrderLabel()->frame().origin.y, CGRectGetMaxY(view->contentType()->frame()));
        }
        // The button keeps to the right of the text column.
        EXPECT_EQ(view->viewButton()->frame(), CGRectMake(305 - 20 - 53 + 10, 19, 53, 24));
        EXPECT_EQ(view->viewButton()->currentTitle(), "View");
        EXPECT_FALSE(view->viewButton()->isHidden());
    }
}

TEST_F(RelatedContentTest, LoadedArtworkStaysAndAReusedCellShowsNothingOld) {
    auto view = show(makeRelated("Up", "Movie", StoreAvailabilityBuy, "http://127.0.0.1:9/poster.png"));
    // The item's own image arrives: later layout passes keep it.
    auto poster = UIImage::imageNamed("poster_unavailable-156");
    // A null poster would let the later comparison pass with no image at all.
    ASSERT_NE(poster, nullptr);
    // Setting the image and its loaded flag by hand stands in for a finished download.
    view->image()->setImage(poster);
    view->image()->setLoaded(true);
    // layoutIfNeeded does nothing on a view that is not marked, so the mark must come first.
    view->setNeedsLayout();
    view->layoutIfNeeded();
    EXPECT_EQ(view->image()->image(), poster);
    // Another item: its placeholder covers the previous artwork until its own image loads.
    view->setContent(makeRelated("The Score", "Album", StoreAvailabilityNone, "http://127.0.0.1:9/album.png"));
    EXPECT_EQ(view->image()->image(), RelatedContentView::smallAlbumPlaceholder());

    // A cell given back for reuse clears its item first.
    auto cell = std::make_shared<RelatedContentTableViewCell>(UITableViewCellStyleDefault, "Cell");
    // A pre-order item shows both the button and the pre-order label, so finding them hidden
    // afterwards proves that reuse hid them.
    cell->related()->setContent(makeRelated("Up", "Movie", StoreAvailabilityPreorder));
    cell->prepareForReuse();
    EXPECT_EQ(cell->related()->content(), nullptr);
    EXPECT_EQ(cell->related()->title()->text(), "");
    EXPECT_EQ(cell->related()->contentType()->text(), "");
    EXPECT_TRUE(cell->related()->viewButton()->isHidden());
    EXPECT_TRUE(cell->related()->preOrderLabel()->isHidden());
    // An emptied view has no artwork at all, not even a placeholder.
    EXPECT_EQ(cell->related()->image()->image(), nullptr);
    auto gridCell = std::make_shared<RelatedCollectionViewCell>(CGRectMake(0, 0, 300, 94));
    gridCell->related()->setContent(makeRelated("Up", "Movie"));
    gridCell->prepareForReuse();
    EXPECT_EQ(gridCell->related()->content(), nullptr);
    gridCell->layoutIfNeeded();
    // The item's view is inset 15 points from the left and top and reaches the cell's right edge:
    // 15 + 285 = 300.
    EXPECT_EQ(gridCell->related()->frame(), CGRectMake(15, 15, 285, 65));
}

TEST_F(RelatedContentTest, ThePhoneListIsExactlyAsTallAsItsRows) {
    ViewFixture fixture({320, 568});
    for (const size_t count : {size_t(0), size_t(1), size_t(5)}) {
        SCOPED_TRACE(count);
        auto view = RelatedView_iPhone::initWithFrame_movie(CGRectMake(0, 0, 320, 500), movieWithItems(count));
        // The height passed in, 500, is replaced by 37.5 for the header plus 75 a row: 412.5 for
        // five items, and the header alone for none.
        EXPECT_EQ(view->frame(), CGRectMake(0, 0, 320, 37.5 + 75.0 * count));
        EXPECT_EQ(view->tableView()->frame(), CGRectMake(0, 37.5, 320, 75.0 * count));
        // With scrolling off, a table shorter than its rows would leave the last ones out of
        // reach.
        EXPECT_FALSE(view->tableView()->isScrollEnabled());
        EXPECT_EQ(view->headerLabel()->text(), "Available on Brivo");
        fixture.window->addSubview(view);
        fixture.window->layoutIfNeeded();
        // Five rows end at 412.5, inside the 568-point window, so every row counts as visible.
        const auto cells = view->tableView()->visibleCells();
        ASSERT_EQ(cells.size(), count);
        if (count > 4) {
            auto fifth = std::dynamic_pointer_cast<RelatedContentTableViewCell>(cells[4]);
            ASSERT_NE(fifth, nullptr);
            EXPECT_EQ(fifth->related()->title()->text(), "Item 4");
            EXPECT_EQ(fifth->related()->frame(), CGRectMake(15, 4.5, 305, 65));
        }
        // The window is shared by all the passes, so each list is taken out before the next goes
        // in.
        view->removeFromSuperview();
    }
}

TEST_F(RelatedContentTest, TheTabletGridFillsItsLastRowWithBlankCells) {
    UIDeviceSettings::setIdiom(UIUserInterfaceIdiomPad);
    ViewFixture fixture({768, 1024});
    auto application = UIApplication::sharedApplication();
    // Five items need three rows of two or two rows of three. Both make six places, so one cell is
    // left blank either way.
    const struct {
        const char* what;
        UIInterfaceOrientation orientation;
        CGSize size;
        CGFloat columns;
        int64_t rows;
    } cases[] = {
        {"portrait", UIInterfaceOrientationPortrait, {768, 1024}, 2, 3},
        {"landscape", UIInterfaceOrientationLandscapeLeft, {1024, 768}, 3, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        application->setStatusBarOrientation(c.orientation);
        auto controller = RelatedViewController_iPad::initWithMovie(movieWithItems(5));
        controller->view()->setFrame(CGRectMake(0, 0, c.size.width, c.size.height));
        fixture.window->addSubview(controller->view());
        // Called directly so that the controller works out its grid for the frame just set.
        controller->viewWillLayoutSubviews();
        EXPECT_EQ(controller->numberOfColumns(), c.columns);
        EXPECT_EQ(controller->numberofRows(), c.rows);
        const CGFloat spacing = controller->flowLayout()->minimumInteritemSpacing();
        const CGSize cell = controller->cellSize();
        // Gaps come off the width first and the rest is rounded down to whole points. If the
        // spacing were 10, landscape would give (1024 - 20) / 3, so 334.
        EXPECT_EQ(cell, CGSizeMake(std::floor((c.size.width - spacing * (c.columns - 1)) / c.columns), 94));
        EXPECT_EQ(controller->collectionView()->frame(),
                  CGRectMake(0, CGRectGetMaxY(controller->availableOnBrivoLabel()->frame()) + 10, cell.width * c.columns + spacing * (c.columns - 1), 94 * c.rows + spacing * (c.rows - 1) - 20));
        controller->collectionView()->layoutIfNeeded();
        // The count is rows times columns, not the number of related items.
        EXPECT_EQ(controller->collectionView()->numberOfItemsInSection(0), 6);
        // Five items and one blank cell.
        const auto last = controller->collectionView_cellForItemAtIndexPath(controller->collectionView().get(),
                                                                            NSIndexPath::indexPathForItem_inSection(5, 0));
        // The data source is asked directly, so the cell need not be on screen. Blank here means
        // any cell that is not a RelatedCollectionViewCell.
        EXPECT_EQ(dynamic_cast<RelatedCollectionViewCell*>(last.get()), nullptr);
        auto fifth = std::dynamic_pointer_cast<RelatedCollectionViewCell>(controller->collectionView_cellForItemAtIndexPath(
            controller->collectionView().get(), NSIndexPath::indexPathForItem_inSection(4, 0)));
        ASSERT_NE(fifth, nullptr);
        EXPECT_EQ(fifth->related()->content()->title(), "Item 4");
        controller->view()->removeFromSuperview();
    }
    // The orientation belongs to the shared application and would otherwise carry over into later
    // tests.
    application->setStatusBarOrientation(UIInterfaceOrientationPortrait);
}

}  // namespace
