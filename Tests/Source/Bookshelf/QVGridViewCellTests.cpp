/*
 * Tests how a single grid cell looks and behaves, for the plain cell, its collection view
 * counterpart and the detail versions of both. Images, badges, selection and editing are set on
 * the cell, and frames are read after layoutIfNeeded has placed the subviews. Fades run on a media
 * clock that the tests step by hand. While a fade is under way the presentation properties give
 * the opacity that shows, and alpha gives the value it is heading for.
 */
#include <gtest/gtest.h>

#include "Bookshelf/QVGridCollectionViewCell.h"
#include "Bookshelf/QVGridDetailCellBehaviour.h"
#include "Bookshelf/QVGridViewCell.h"
#include "Foundation/NSBundle.h"
#include "Platform/UIKit/ViewTestSupport.h"
#include "QuartzCore/CAMediaClock.h"
#include "UIKit/UIGraphics.h"

namespace {

// The image has to be fetched before the context ends, as there is no current context to read from
// afterwards. A scale of 1 makes points and pixels the same.
UIImageRef imageOfSize(CGSize size) {
    UIGraphicsBeginImageContextWithOptions(size, true, 1);
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

TEST(QVGridViewCellTest, ImagesArePlacedByGravity) {
    // The image is scaled to fit 75 x 75 and rounded to whole points: 300 x 200 becomes 75 x 50,
    // and 50 x 100 becomes 37.5 x 75, rounded to 38. Gravity places it in the space left over: 0
    // puts a wide image at the bottom, 2 at the top, and 1 in the middle at 12.5, rounded to 13. A
    // narrow image is centred by 0 at 18.5, rounded to 19, and set against the right edge by 3.
    const struct {
        CGSize image;
        int32_t gravity;
        CGRect expected;
    } cases[] = {
        {{300, 200}, 0, {{0, 25}, {75, 50}}},
        {{300, 200}, 2, {{0, 0}, {75, 50}}},
        {{300, 200}, 1, {{0, 13}, {75, 50}}},
        {{50, 100}, 3, {{37, 0}, {38, 75}}},
        {{50, 100}, 0, {{19, 0}, {38, 75}}},
        {{75, 75}, 0, {{0, 0}, {75, 75}}},
    };
    ViewFixture f;
    for (const auto& c : cases) {
        auto cell = std::make_shared<QVGridViewCell>(CGRectMake(0, 0, 75, 75));
        cell->setImageGravity(c.gravity);
        cell->setImage(imageOfSize(c.image));
        f.window->addSubview(cell);
        cell->layoutIfNeeded();
        expectFrameNear(cell->imageView()->frame(), c.expected, "gravity");
        cell->removeFromSuperview();
    }
}

TEST(QVGridViewCellTest, EditingGrabbingAndTheCloseBox) {
    ViewFixture f;
    auto cell = std::make_shared<QVGridViewCell>(CGRectMake(10, 10, 75, 75));
    f.window->addSubview(cell);
    cell->setCanDelete(true);
    cell->setGrabbed(true);
    EXPECT_EQ(cell->transform().a, 1.25);
    cell->setEditing(true);
    EXPECT_FALSE(cell->isEditing()) << "a grabbed cell does not enter edit mode";
    cell->setGrabbed(false);
    cell->setEditing(true);
    ASSERT_NE(cell->closeBox(), nullptr);
    // Half of the 0.2 s fade gives 0.5. The step of 0.2 further on takes the clock to 0.3, past
    // the end, so the later checks see a box at rest.
    CAMediaClock::step(0.1);
    EXPECT_NEAR(cell->closeBox()->layer()->presentationProperties().opacity, 0.5, 0.05) << "fades in over 0.2 s";
    CAMediaClock::step(0.2);
    // The reverse of the case above: the cell is grabbed while already in edit mode, and leaving
    // that mode must not take the box away from a held cell.
    cell->setGrabbed(true);
    cell->setEditing(false);
    EXPECT_EQ(cell->closeBox()->alpha(), 1) << "a grabbed deletable cell keeps its close box";
    cell->setGrabbed(false);
    // Reuse has to drop the box and the mode, or the next item shown in this cell would start with
    // the last one's edit state.
    cell->prepareForReuse();
    EXPECT_EQ(cell->closeBox(), nullptr);
    EXPECT_FALSE(cell->isEditing());
}

TEST(QVGridViewCellTest, BadgesHighlightAndSelection) {
    ViewFixture f;
    auto cell = std::make_shared<QVGridViewCell>(CGRectMake(0, 0, 75, 75));
    f.window->addSubview(cell);
    cell->setImage(imageOfSize({60, 75}));
    // The badges' texts come from the string table, not from the fallbacks.
    for (const char* key : {"UnwatchedNumber", "NewItemsLabelNoNumber"}) EXPECT_NE(NSLocalizedString(key), key);
    cell->setNewBadge(true);
    EXPECT_EQ(cell->badgeLabel()->text(), NSLocalizedString("NewItemsLabelNoNumber"));
    // The number replaces the word set by setNewBadge, and 0 hides the badge, as there is nothing
    // to count.
    cell->setBadgeLabelNumber(3);
    ASSERT_TRUE(cell->hasBadge());
    EXPECT_FALSE(cell->badgeView()->isHidden());
    EXPECT_NE(cell->badgeLabel()->text().find('3'), std::string::npos);
    cell->setBadgeLabelNumber(0);
    EXPECT_TRUE(cell->badgeView()->isHidden());
    cell->layoutIfNeeded();
    // The badge overhangs the cover's top-right corner; the snapshot area widens to take it in.
    const UIEdgeInsets e = cell->snapshotEdgeInsets();
    cell->setBadgeLabelNumber(2);
    cell->layoutIfNeeded();
    const UIEdgeInsets withBadge = cell->snapshotEdgeInsets();
    EXPECT_EQ(e.right, 0);
    EXPECT_LT(withBadge.right, 0);
    EXPECT_LT(withBadge.top, 0);
    EXPECT_EQ(cell->badgeView()->frame().size.width, 31) << "a digit fits the circle";
    // A word widens the badge into a pill that holds its text, growing to the left.
    const CGFloat circleRight = CGRectGetMaxX(cell->badgeView()->frame());
    cell->setNewBadge(true);
    cell->layoutIfNeeded();
    // The wide limit of 1000 gives the text's natural width, whatever size the badge has now.
    const CGFloat textWidth = cell->badgeLabel()->sizeThatFits(CGSizeMake(1000, 31)).width;
    EXPECT_GE(cell->badgeView()->frame().size.width, textWidth + 8);
    EXPECT_EQ(CGRectGetMaxX(cell->badgeView()->frame()), circleRight);
    EXPECT_EQ(cell->badgeLabel()->frame().size.width, cell->badgeView()->frame().size.width);

    cell->setHighlighted(true);
    EXPECT_EQ(cell->highlightView(), nullptr) << "no overlay without showSelectionView";
    EXPECT_TRUE(cell->imageView()->isHighlighted());
    cell->setShowSelectionView(true);
    cell->setHighlighted(true);
    EXPECT_NE(cell->highlightView(), nullptr);

    cell->setSelected(true);
    cell->layoutIfNeeded();
    ASSERT_NE(cell->selectedBadgeView(), nullptr);
    const CGRect content = cell->selectionFrame();
    // The mark is 29 square and stays 6 inside the bottom right corner of the selection frame: a
    // right edge at 68 would put its left edge at 68 - 29 - 6 = 33.
    expectFrameNear(cell->selectedBadgeView()->frame(),
                    CGRectMake(CGRectGetMaxX(content) - 29 - 6, CGRectGetMaxY(content) - 29 - 6, 29, 29), "check mark");
    cell->setSelected(false);
    EXPECT_FALSE(cell->isHighlighted()) << "deselecting a highlighted cell unhighlights it";
    EXPECT_EQ(cell->selectedBadgeView(), nullptr);
    EXPECT_EQ(cell->selectedWhitewashView(), nullptr);
}

TEST(QVGridViewCellTest, StoppingTheJiggleRestoresThePositionOfTheLastFrame) {
    ViewFixture f;
    auto cell = std::make_shared<QVGridViewCell>(CGRectMake(0, 0, 75, 75));
    f.window->addSubview(cell);
    cell->setJiggleWhenEditing(true);
    cell->setEditing(true);
    EXPECT_TRUE(cell->isJiggling());
    // The cell moves while it jiggles, so its resting point has to follow to the new centre, 100 +
    // 37.5 and 40 + 37.5. A point kept from the start of the jiggle would throw the cell back to
    // its old place when editing ends.
    cell->setFrame(CGRectMake(100, 40, 75, 75));
    EXPECT_EQ(cell->unjitterPoint(), CGPointMake(137.5, 77.5));
    CAMediaClock::step(1.3);
    cell->setEditing(false);
    EXPECT_FALSE(cell->isJiggling());
    EXPECT_EQ(cell->layer()->position(), CGPointMake(137.5, 77.5));
}

class DeleteRecorder : public QVGridCollectionViewCellDelegate {
public:
    void gridCollectionViewCellDeleteConfirmationPressed(QVGridCollectionViewCell* cell) override { pressed.push_back(cell); }
    std::vector<QVGridCollectionViewCell*> pressed;
};

TEST(QVGridCollectionViewCellTest, SharesTheCellBehaviourAndSendsDeletesToItsDelegate) {
    ViewFixture f;
    auto cell = std::make_shared<QVGridCollectionViewCell>(CGRectMake(0, 0, 75, 75));
    f.window->addSubview(cell);
    cell->setCanDelete(true);
    cell->setEditing_animated(true, false);
    ASSERT_NE(cell->closeBox(), nullptr);
    EXPECT_EQ(cell->closeBox()->alpha(), 1) << "shows at once when not animated";
    EXPECT_EQ(cell->closeBox()->superview(), cell->contentView().get());
    cell->closeBox()->sendActionsForControlEvents(UIControlEventTouchUpInside, nullptr);  // no delegate: nothing
    auto recorder = std::make_shared<DeleteRecorder>();
    cell->setGridCellDelegate(recorder);
    cell->closeBox()->sendActionsForControlEvents(UIControlEventTouchUpInside, nullptr);
    EXPECT_EQ(recorder->pressed, (std::vector<QVGridCollectionViewCell*>{cell.get()}));

    // Editing is left and entered again so that the box starts out hidden and has something to
    // fade in from.
    cell->setEditing_animated(false, true);
    cell->setEditing_animated(true, true);
    CAMediaClock::step(0.1);
    EXPECT_NEAR(cell->closeBox()->layer()->presentationProperties().opacity, 0.5, 0.05) << "fades when animated";
    CAMediaClock::step(0.2);

    // Asked without saying how, the collection cell shows and hides the box at once.
    cell->setShowCloseBox(false);
    // Alpha alone would read 0 during a fade as well, so the presentation opacity is checked too:
    // it agrees at once when no animation was started.
    EXPECT_EQ(cell->closeBox()->alpha(), 0);
    EXPECT_EQ(cell->closeBox()->layer()->presentationProperties().opacity, 0) << "no fade under way";
    cell->setShowCloseBox(true);
    EXPECT_EQ(cell->closeBox()->layer()->presentationProperties().opacity, 1) << "no fade under way";

    cell->setImage(imageOfSize({300, 200}));
    cell->layoutIfNeeded();
    expectFrameNear(cell->imageView()->frame(), CGRectMake(0, 25, 75, 50), "same placement as the grid cell");
}

TEST(QVGridViewCellDetailTest, TheDetailLineSitsUnderTheTitleAndFadesWhileOpen) {
    ViewFixture f({200, 200});
    auto cell = std::make_shared<QVGridViewCellDetail>(CGRectMake(10, 10, 75, 75));
    f.window->addSubview(cell);
    cell->setImage(imageOfSize({60, 90}));
    cell->setTitle("Episode 4");
    cell->textLabel();
    cell->setDetailText("42 min");
    cell->setIsCurrentlyPlaying(true);
    cell->layoutIfNeeded();
    const CGRect title = cell->titleRectForBounds(cell->bounds());
    EXPECT_EQ(title.origin.y, 75 + 5) << "the title goes under the cell, not under the cover";
    const CGRect detail = cell->detailRectForBounds(cell->bounds());
    // The detail line overlaps the title's rectangle by 2 points, so its place has to be worked
    // out from the title's bottom edge.
    EXPECT_EQ(detail.origin.y, CGRectGetMaxY(title) - 2);
    expectFrameNear(cell->detailText()->frame(), detail, "detail line");
    ASSERT_TRUE(cell->isCurrentlyPlaying());
    expectFrameNear(cell->currentlyPlayingIcon()->frame(), detail, "the playing icon is centred on the detail line");

    cell->setEnlargedSelectedState(true);
    // The line has to be gone by 0.15 s. On the way back it is still hidden at 0.1 s and full at
    // 0.1 + 0.35 = 0.45 s, so its return begins late.
    CAMediaClock::step(0.15);
    EXPECT_NEAR(cell->detailText()->layer()->presentationProperties().opacity, 0, 1e-6);
    cell->setEnlargedSelectedState(false);
    CAMediaClock::step(0.1);
    EXPECT_NEAR(cell->detailText()->layer()->presentationProperties().opacity, 0, 1e-6) << "returns after the cover shrinks";
    CAMediaClock::step(0.35);
    EXPECT_NEAR(cell->detailText()->layer()->presentationProperties().opacity, 1, 1e-6);

    cell->setIsCurrentlyPlaying(false);
    EXPECT_EQ(cell->currentlyPlayingIcon(), nullptr);
    cell->prepareForReuse();
    EXPECT_TRUE(cell->detailText()->text().empty());

    auto collectionCell = std::make_shared<QVGridCollectionViewDetailCell>(CGRectMake(0, 0, 75, 75));
    auto recorder = std::make_shared<DeleteRecorder>();
    // The recorder is still alive at the check below, so a null delegate comes from
    // prepareForReuse and not from the end of the object.
    collectionCell->setGridCellDelegate(recorder);
    collectionCell->prepareForReuse();
    EXPECT_EQ(collectionCell->gridCellDelegate(), nullptr) << "a reused detail cell forgets its delegate";
}

}  // namespace
