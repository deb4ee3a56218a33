/*
 * Checks that a table view controller serves as data source and delegate of its own table, drops
 * the selection when it comes back on screen, and passes editing on to the cells. The subclass
 * supplies five rows, while the plain controller has none.
 */
#include <gtest/gtest.h>

#include <string>

#include "UIKit/UITableViewController.h"
#include "ViewTestSupport.h"

namespace {
class FiveRows : public UITableViewController {
public:
    using UITableViewController::UITableViewController;
    int asked = 0;
    int64_t tableView_numberOfRowsInSection(UITableView*, int64_t) override { return 5; }
    UITableViewCellRef tableView_cellForRowAtIndexPath(UITableView* t, const NSIndexPath& p) override {
        ++asked;
        auto cell = t->dequeueReusableCellWithIdentifier("Cell");
        if (!cell) cell = std::make_shared<UITableViewCell>(UITableViewCellStyleDefault, "Cell");
        cell->textLabel()->setText("Row " + std::to_string(p.row));
        return cell;
    }
};

// Plays a full leave and return without needing a second controller. Each begin is paired with its
// end, and the leave comes first because it is the return that clears the selection.
void disappearAndAppear(UIViewController& c) {
    c.beginAppearanceTransition_animated(false, false);
    c.endAppearanceTransition();
    c.beginAppearanceTransition_animated(true, false);
    c.endAppearanceTransition();
}
} // namespace

TEST(UITableViewController, FeedsItsTableAndClearsTheSelectionOnReturn) {
    ViewFixture f({320, 480});
    auto controller = std::make_shared<FiveRows>(UITableViewStyleGrouped);
    auto table = controller->tableView();
    ASSERT_TRUE(table);
    EXPECT_EQ(table->style(), UITableViewStyleGrouped);
    // Both getters have to lead back to the one controller, each through its own base class.
    EXPECT_EQ(table->dataSource().get(), static_cast<UITableViewDataSource*>(controller.get()));
    EXPECT_EQ(table->delegate().get(), static_cast<UITableViewDelegate*>(controller.get()));
    f.window->setRootViewController(controller);
    f.window->layoutIfNeeded();
    EXPECT_EQ(table->visibleCells().size(), 5u);
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 3})->textLabel()->text(), "Row 3");

    table->selectRowAtIndexPath_animated_scrollPosition(NSIndexPath{0, 1}, false, UITableViewScrollPositionNone);
    disappearAndAppear(*controller);
    EXPECT_EQ(table->indexPathForSelectedRow(), std::nullopt);
    // With clearing switched off, the same round trip has to keep row 2 selected.
    controller->setClearsSelectionOnViewWillAppear(false);
    table->selectRowAtIndexPath_animated_scrollPosition(NSIndexPath{0, 2}, false, UITableViewScrollPositionNone);
    disappearAndAppear(*controller);
    EXPECT_EQ(table->indexPathForSelectedRow(), (NSIndexPath{0, 2}));

    // The controller's editing state reaches both the table and the cells it already shows.
    controller->setEditing_animated(true, true);
    EXPECT_TRUE(table->isEditing());
    EXPECT_TRUE(table->cellForRowAtIndexPath({0, 0})->isEditing());

    // Without a subclass there are no rows.
    auto plain = std::make_shared<UITableViewController>();
    EXPECT_EQ(plain->tableView()->numberOfRowsInSection(0), 0);
    EXPECT_EQ(plain->tableView()->style(), UITableViewStylePlain);
}
