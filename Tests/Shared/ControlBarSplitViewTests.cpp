#include <gtest/gtest.h>

#include <memory>

#include "ControlBarSplitViewController.h"
#include "Foundation/NSException.h"
#include "Platform/UIKit/ViewTestSupport.h"
#include "UIKit/UITableView.h"
#include "UIKit/UITableViewCell.h"

namespace {

// The column in a 320 x 480 window, as the phone movie page holds it.
class ControlBarSplitView : public ::testing::Test {
protected:
    void SetUp() override {
        column = std::make_shared<ControlBarSplitViewController>();
        table = column->tableView();
        table->setFrame(CGRectMake(0, 0, 320, 480));
        fixture.window->addSubview(table);
    }
    void TearDown() override { table->removeFromSuperview(); }

    CGRect rowRect(int64_t section) { return table->rectForRowAtIndexPath(NSIndexPath::indexPathForRow_inSection(0, section)); }

    ViewFixture fixture{{320, 480}};
    std::shared_ptr<ControlBarSplitViewController> column;
    std::shared_ptr<UITableView> table;
};

TEST_F(ControlBarSplitView, RowsFollowTheSlotsAndTheirViews) {
    // No top view: section 0 is empty and the bar starts the table.
    auto bar = viewWith(CGRectMake(0, 0, 320, 54));
    auto bottom = viewWith(CGRectMake(0, 0, 320, 700));
    column->setBarView(bar);
    column->setBottomView(bottom);
    table->layoutIfNeeded();
    EXPECT_EQ(table->numberOfRowsInSection(0), 0);
    EXPECT_EQ(table->rectForHeaderInSection(1).origin.y, 0);
    EXPECT_EQ(rowRect(1), CGRectMake(0, 54, 320, 700));

    // A top view reaching 30 points above its row: the row ends at the view's bottom edge.
    auto top = viewWith(CGRectMake(0, -30, 320, 212));
    column->setTopView(top);
    table->layoutIfNeeded();
    EXPECT_EQ(rowRect(0).size.height, 182);
    EXPECT_EQ(table->rectForHeaderInSection(1).origin.y, 182);
    EXPECT_EQ(top->superview(), table->cellForRowAtIndexPath(NSIndexPath::indexPathForRow_inSection(0, 0))->contentView().get());

    // A growing bottom view makes its row taller, keeping its cell.
    auto cell = table->cellForRowAtIndexPath(NSIndexPath::indexPathForRow_inSection(0, 1));
    bottom->setFrame(CGRectMake(0, 0, 320, 900));
    table->layoutIfNeeded();
    EXPECT_EQ(rowRect(1).size.height, 900);
    EXPECT_EQ(table->cellForRowAtIndexPath(NSIndexPath::indexPathForRow_inSection(0, 1)), cell);

    // Emptied slots: the views leave and are no longer watched; the old bar stays where it was.
    column->setTopView(nullptr);
    column->setBottomView(nullptr);
    column->setBarView(nullptr);
    EXPECT_EQ(top->superview(), nullptr);
    EXPECT_EQ(bottom->superview(), nullptr);
    EXPECT_EQ(table->numberOfRowsInSection(0), 0);
    EXPECT_EQ(table->numberOfRowsInSection(1), 0);
    EXPECT_EQ(table->rectForHeaderInSection(1).size.height, 0);
    bottom->setFrame(CGRectMake(0, 0, 320, 100));  // no longer heard
    top->setFrame(CGRectMake(0, 0, 320, 10));
}

TEST_F(ControlBarSplitView, AShortSectionIsStretchedToTheSpaceBelowThePinnedBar) {
    column->setTopView(viewWith(CGRectMake(0, 0, 320, 182)));
    column->setBarView(viewWith(CGRectMake(0, 0, 320, 54)));
    column->setBottomView(viewWith(CGRectMake(0, 0, 320, 1500)));
    table->layoutIfNeeded();
    // Scrolled far enough that the bar is pinned at the top of what shows.
    table->setContentOffset(CGPointMake(0, 600));
    table->layoutIfNeeded();
    auto bar = column->barView();
    EXPECT_EQ(bar->frame().origin.y, 600);

    auto shortSection = viewWith(CGRectMake(0, 0, 320, 100));
    column->setBottomView(shortSection);
    // Down from the bar's bottom edge to the bottom of what showed.
    EXPECT_EQ(shortSection->frame(), CGRectMake(0, 0, 320, 600 + 480 - 654));
    // A tall one keeps its height.
    auto tall = viewWith(CGRectMake(0, 0, 320, 2000));
    column->setBottomView(tall);
    EXPECT_EQ(tall->frame().size.height, 2000);
}

TEST_F(ControlBarSplitView, RowsOutsideTheTwoSectionsAreAFault) {
    for (auto ask : {+[](ControlBarSplitViewController& c, UITableView* t) { c.tableView_heightForRowAtIndexPath(t, {2, 0}); },
                     +[](ControlBarSplitViewController& c, UITableView* t) { c.tableView_cellForRowAtIndexPath(t, {2, 0}); }}) {
        try {
            ask(*column, table.get());
            ADD_FAILURE() << "no exception";
        } catch (const NSException& e) {
            EXPECT_EQ(e.name(), "ControlBarSplitViewControllerException");
        }
    }
}

}  // namespace
