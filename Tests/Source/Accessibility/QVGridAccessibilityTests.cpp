/*
 * Checks how a grid of books speaks: the announcements made while a book is lifted and moved, and
 * the label, traits and scrolling of a single cell. Each test gets a laid-out grid of three
 * columns filled by a small data source, then works on cells that are currently visible. Row
 * positions are 79 points apart and cells are 75 high, and the expected offsets are worked out
 * from these numbers.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Accessibility/QVAccessibilityInitialize.h"
#include "Bookshelf/QVGridView.h"
#include "Bookshelf/QVGridViewCell.h"
#include "Foundation/NSLocale.h"
#include "Platform/UIKit/ViewTestSupport.h"
#include "QuartzCore/CAMediaClock.h"
#include "UIKit/Accessibility/UIAccessibility.h"

namespace {

class TitledBooks : public QVGridViewDataSource {
public:
    // In three columns 40 books fill 14 rows, far more than the 300-point height shows, so the
    // grid has room to scroll.
    int32_t numberOfCellsInGridView(QVGridView*) override { return 40; }
    // A cell is taken from the reuse pool first and made only when the pool has none. The title is
    // set in both cases, because a reused cell may still carry another book's.
    QVGridViewCellRef gridView_cellForIndex(QVGridView* grid, int32_t index) override {
        QVGridViewCellRef cell = grid->dequeueReusableCell();
        if (!cell) cell = std::make_shared<QVGridViewCell>(CGRectMake(0, 0, 75, 75));
        cell->setTitle("Book " + std::to_string(index));
        return cell;
    }
};

class QVGridAccessibility : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        NSLocale::setCurrentLocaleIdentifier("en_US");
        QVAccessibilityInitialize();
    }
    void SetUp() override {
        UIAccessibilityTakePostedNotifications();
        grid = std::make_shared<QVGridView>(CGRectMake(0, 0, 253, 300));  // 3 columns
        grid->setDataSource(source);
        fixture.window->addSubview(grid);
        // Layout is what fills the grid; the tests ask for visible cells straight after it.
        grid->layoutIfNeeded();
    }
    // Keeps the texts of announcements in posting order. The read empties the queue, so
    // notifications of other kinds are dropped for good.
    static std::vector<std::string> announcements() {
        std::vector<std::string> out;
        for (const auto& posted : UIAccessibilityTakePostedNotifications()) {
            if (posted.notification == UIAccessibilityAnnouncementNotification) out.push_back(posted.argumentText);
        }
        return out;
    }
    ViewFixture fixture{{253, 300}};
    std::shared_ptr<TitledBooks> source = std::make_shared<TitledBooks>();
    QVGridViewRef grid;
};

TEST_F(QVGridAccessibility, LiftingAndMovingABookAreAnnounced) {
    QVGridViewCellRef cell = std::static_pointer_cast<QVGridViewCell>(grid->visibleCellForIndex(1)->sharedView());
    grid->setGrabbedCell(cell);
    grid->setGrabbedCell(cell);
    EXPECT_EQ(announcements(), (std::vector<std::string>{"Moving Book 1"})) << "grabbing the same cell twice announces once";
    // Index 7 lies in row 7 / 3 = 2 and column 7 % 3 = 1, counted from zero, which is spoken as
    // row 3, column 2. The sound is announced before the position.
    grid->_swapGrabbedCell_withOtherCell(cell.get(), grid->visibleCellForIndex(7));
    EXPECT_EQ(announcements(), (std::vector<std::string>{"AXAnnouncementTypeReorderSound", "Moved to row 3, column 2"}));
    grid->setGrabbedCell(nullptr);
    EXPECT_TRUE(announcements().empty()) << "a drop says nothing";
    CAMediaClock::step(0.3);
}

TEST_F(QVGridAccessibility, BooksAreElementsNamedByTitleAndScrollIntoView) {
    QVGridViewCell* cell = grid->visibleCellForIndex(4);
    EXPECT_TRUE(cell->isAccessibilityElement());
    EXPECT_EQ(cell->accessibilityLabel(), "Book 4");
    EXPECT_EQ(cell->accessibilityTraits() & UIAccessibilityTraitSelected, 0u);
    cell->setSelected(true);
    EXPECT_NE(cell->accessibilityTraits() & UIAccessibilityTraitSelected, 0u);

    // A cell below the visible rows comes up with a 10-point margin under it.
    QVGridViewCell* low = grid->visibleCellForIndex(9);  // row 3, y 237, bottom 312
    // Its top at 237 is above the lower edge at 300, so the cell exists although its last 12
    // points are cut off.
    ASSERT_NE(low, nullptr);
    EXPECT_TRUE(low->accessibilityScrollToVisible());
    EXPECT_EQ(grid->contentOffset().y, 312 + 10 - 300);
    // One in view settles half a cell below the top; one of the first row against the margin.
    EXPECT_TRUE(grid->visibleCellForIndex(3)->accessibilityScrollToVisible());
    // Index 3 is the first cell of the second row, at y 79. Half a cell is 37.5, so the offset
    // moves from 22 to 41.5 even though the cell was already in view.
    EXPECT_EQ(grid->contentOffset().y, 79 - 37.5);
}

}  // namespace
