/*
 * Tests a two-pane split container and a variant that moves its left pane into a popover in
 * portrait. The layout tests set sizes and orientation by hand, ask for a layout and compare pane
 * and divider frames. The split-pop tests turn the device and follow the left controller between
 * pane and popover through the delegate's log. The last tests put real lists and a toolbar in the
 * panes and read the window's pixels as well as its views. Orientation and device kind are global
 * settings, so they are set before a container is built and restored after each test.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ControllerTestSupport.h"
#include "Foundation/NSException.h"
#include "ObjC/ObjCClass.h"
#include "Platform/UIKit/ViewTestSupport.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UITableView.h"
#include "UIKit/UITableViewCell.h"
#include "UIKit/UIToolbar.h"
#include "Utilities/QVDeviceSettings.h"
#include "ViewControllers/QVSplitPopViewController.h"
#include "Views/QVPopoverBackgroundView.h"

namespace {

// Both the platform's and the framework's idea of the status bar's orientation.
void orient(UIInterfaceOrientation o) {
    // Both are set together because a test that changed only one could have the two disagree in
    // the middle of a layout.
    QVDeviceSettings::setStatusBarOrientation(int(o));
    UIApplication::sharedApplication()->setStatusBarOrientation(o);
}

// Orientation and device settings outlive a test, so each one puts them back. Otherwise a
// landscape or phone setting would reach whichever test runs next.
class SplitTest : public ::testing::Test {
protected:
    void TearDown() override {
        orient(UIInterfaceOrientationPortrait);
        QVDeviceSettings::reset();
    }
};

// A split view with two recording children and no window. The tests set its frame and call for
// layouts themselves.
struct Split {
    std::shared_ptr<std::vector<std::string>> log = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<AppearanceRecorder> left = std::make_shared<AppearanceRecorder>("L", log);
    std::shared_ptr<AppearanceRecorder> right = std::make_shared<AppearanceRecorder>("R", log);
    QVSplitViewControllerRef split = QVViewController::create<QVSplitViewController>();

    explicit Split(CGSize size, bool fresh = false) {
        split->setLeftViewController(left);
        split->setRightViewController(right);
        split->view()->setFrame(CGRectMake(0, 0, size.width, size.height));
        // Gives the left pane a width of 216 as if it had been laid out before, or no size at all
        // when fresh. The portrait layout reads this: a pane with a width keeps it, while one
        // without gets 320.
        split->leftView()->setFrame(fresh ? CGRectZero : CGRectMake(0, 0, 216, size.height));
    }
};

TEST_F(SplitTest, FramesPerOrientationWithClamps) {
    // In landscape the right pane starts after the left pane and the divider: 216 + 1 = 217,
    // leaving 1024 - 217 = 807. In portrait the left pane is parked just off the left edge and the
    // divider becomes a 1-point line across the top. Distances past the limit are cut to it, 2000
    // to 1024, and negative distances and divider widths become 0.
    const struct {
        const char* what;
        UIInterfaceOrientation orientation;
        CGSize size;
        bool fresh, showLeft;
        CGFloat distance, portraitDistance, divider;
        CGRect left, divide, right;
    } cases[] = {
        {"landscape defaults", UIInterfaceOrientationLandscapeLeft, {1024, 768}, false, false, 216, 0, 1,
         CGRectMake(0, 0, 216, 768), CGRectMake(216, 0, 1, 768), CGRectMake(217, 0, 807, 768)},
        {"portrait keeps the left width", UIInterfaceOrientationPortrait, {768, 1024}, false, false, 216, 0, 1,
         CGRectMake(-216, 0, 216, 1024), CGRectMake(0, 0, 768, 1), CGRectMake(0, 1, 768, 1023)},
        {"portrait, never laid out", UIInterfaceOrientationPortrait, {768, 1024}, true, false, 216, 0, 1,
         CGRectMake(-320, 0, 320, 0), CGRectMake(0, 0, 768, 1), CGRectMake(0, 1, 768, 1023)},
        {"distance past the width", UIInterfaceOrientationLandscapeRight, {1024, 768}, false, false, 2000, 0, 1,
         CGRectMake(0, 0, 1024, 768), CGRectMake(1024, 0, 1, 768), CGRectMake(1025, 0, -1, 768)},
        {"negative distance and divider", UIInterfaceOrientationLandscapeLeft, {1024, 768}, false, false, -5, 0, -3,
         CGRectMake(0, 0, 0, 768), CGRectMake(0, 0, 0, 768), CGRectMake(0, 0, 1024, 768)},
        {"portrait side by side clamps to the height", UIInterfaceOrientationPortrait, {768, 1024}, false, true, 216, 900, 1,
         CGRectMake(0, 0, 900, 1024), CGRectMake(900, 0, 1, 1024), CGRectMake(901, 0, -133, 1024)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Done before the container exists, so every layout from the first one on sees the case's
        // orientation.
        orient(c.orientation);
        Split s(c.size, c.fresh);
        // The four settings are followed by an explicit layout because not all of them trigger one
        // themselves; the divider width, for one, just waits.
        s.split->setShowLeftViewInPortrait(c.showLeft);
        s.split->setDividerWidth(c.divider);
        s.split->setDistance(c.distance);
        s.split->setPortraitDistance(c.portraitDistance);
        s.split->_layout();
        expectFrameNear(s.split->leftView()->frame(), c.left, "left");
        expectFrameNear(s.split->divider()->frame(), c.divide, "divider");
        if (c.right.size.width >= 0) {  // a pane pushed past the edge has no frame worth comparing
            expectFrameNear(s.split->rightView()->frame(), c.right, "right");
            expectFrameNear(s.right->view()->frame(), CGRectMake(0, 0, c.right.size.width, c.right.size.height), "right controller");
        }
    }
}

TEST_F(SplitTest, SettingsWaitForALayoutAndChildrenComeAndGo) {
    orient(UIInterfaceOrientationLandscapeLeft);
    Split s({1024, 768});
    // A first layout gives the divider its default width of 1, which the next check needs in order
    // to see that the new width has not been applied.
    s.split->_layout();
    s.split->setDividerWidth(10);
    EXPECT_EQ(s.split->divider()->frame().size.width, 1) << "the divider width waits for a layout pass";
    // The layout this causes also picks up the waiting divider width, so the divider is 10 wide at
    // x 300.
    s.split->setDistance(300);
    EXPECT_EQ(s.split->divider()->frame(), CGRectMake(300, 0, 10, 768)) << "a new distance lays out at once";

    EXPECT_EQ(s.left->parentViewController(), s.split);
    EXPECT_EQ(s.left->view()->superview(), s.split->leftView().get());
    s.split->setLeftViewController(s.left);  // the same: nothing happens
    EXPECT_EQ(s.left->view()->superview(), s.split->leftView().get());
    // Passing null empties the pane: the view leaves it and the controller loses its parent.
    s.split->setLeftViewController(nullptr);
    EXPECT_EQ(s.left->view()->superview(), nullptr);
    EXPECT_EQ(s.left->parentViewController(), nullptr);
    EXPECT_TRUE(s.split->leftView()->subviews().empty());

    // Turned on while the left pane is empty, so the controller added next can only get the state
    // from the container.
    s.split->setEditing_animated(true, false);
    auto late = std::make_shared<AppearanceRecorder>("N", s.log);
    s.split->setLeftViewController(late);
    EXPECT_TRUE(late->isEditing()) << "a new child takes the container's editing state";
    EXPECT_EQ(late->view()->frame(), s.split->leftView()->bounds());
    EXPECT_TRUE(s.right->isEditing());
}

TEST_F(SplitTest, RotationHidesTheDividerUntilItEnds) {
    orient(UIInterfaceOrientationLandscapeLeft);
    Split s({1024, 768});
    s.split->_layout();
    // The rotation is played out in the platform's order: the divider is hidden first, then
    // orientation and size change, then the panes are laid out anew, and the divider comes back at
    // the end.
    s.split->willRotateToInterfaceOrientation_duration(UIInterfaceOrientationPortrait, 0.3);
    EXPECT_TRUE(s.split->divider()->isHidden());
    orient(UIInterfaceOrientationPortrait);
    s.split->view()->setFrame(CGRectMake(0, 0, 768, 1024));
    s.split->willAnimateRotationToInterfaceOrientation_duration(UIInterfaceOrientationPortrait, 0.3);
    s.split->didRotateFromInterfaceOrientation(UIInterfaceOrientationLandscapeLeft);
    EXPECT_FALSE(s.split->divider()->isHidden());
    // The left pane keeps its landscape width of 216, takes the new height of 1024 and sits just
    // outside the left edge.
    expectFrameNear(s.split->leftView()->frame(), CGRectMake(-216, 0, 216, 1024), "parked left pane");
}

// ---- split-pop ----

class PopDelegate : public QVSplitPopViewControllerDelegate {
public:
    // Answers the controller's question about the orientation. The scene's turn() does not update
    // it, so a test that needs portrait from the start has to set it.
    UIInterfaceOrientation orientation = UIInterfaceOrientationLandscapeLeft;
    std::vector<std::string> heard;
    UIBarButtonItemRef item;
    UIInterfaceOrientation currentInterfaceOrientation() override { return orientation; }
    UIBarButtonItemRef addBarButtonItemForPopover(QVSplitPopViewController*) override {
        heard.push_back("add");
        // Kept so that tests can fire the item's action, and so that the removal call can be
        // checked to name this very item.
        item = std::make_shared<UIBarButtonItem>("Lists", UIBarButtonItemStyleBordered, nullptr, nullptr);
        return item;
    }
    void removeBarButtonItemForPopover_barButtonItem(QVSplitPopViewController*, const UIBarButtonItemRef& i) override {
        // Compares pointers, so an equal-looking but different item would show up as "remove
        // another".
        heard.push_back(i == item ? "remove" : "remove another");
    }
    void splitPopViewController_didSwitchToPopover(QVSplitPopViewController*, bool popover) override {
        heard.push_back(popover ? "popover" : "split");
    }
    void splitPopViewController_showingPopover(QVSplitPopViewController*, bool showing) override {
        heard.push_back(showing ? "showing" : "hidden");
    }
};

// A split-pop container as the root of a landscape window. It starts as an ordinary split, with
// the left controller in its pane.
struct SplitPop {
    ViewFixture f;
    std::shared_ptr<std::vector<std::string>> log = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<AppearanceRecorder> left = std::make_shared<AppearanceRecorder>("L", log);
    std::shared_ptr<AppearanceRecorder> right = std::make_shared<AppearanceRecorder>("R", log);
    std::shared_ptr<PopDelegate> delegate = std::make_shared<PopDelegate>();
    QVSplitPopViewControllerRef split = QVViewController::create<QVSplitPopViewController>();

    explicit SplitPop(QVDeviceIdiom idiom, bool forceSplit = false) : f({1024, 768}) {
        QVDeviceSettings::setIdiom(idiom);
        orient(UIInterfaceOrientationLandscapeLeft);
        // The delegate has to be set before the container becomes the window's root, because that
        // step raises an exception without one. The device kind and orientation are set first for
        // a similar reason: the first layout depends on them.
        split->setDelegate(delegate);
        split->setForceSplit(forceSplit);
        split->setLeftViewController(left);
        split->setRightViewController(right);
        f.window->setRootViewController(split);
        f.window->layoutIfNeeded();
    }
    // Changes the orientation and sends only the rotation's animation callback. The window stays
    // 1024 by 768, so the mode changes because of the orientation and not the size.
    void turn(UIInterfaceOrientation o) {
        orient(o);
        split->willAnimateRotationToInterfaceOrientation_duration(o, 0.3);
    }
};

TEST_F(SplitTest, TabletMovesTheLeftControllerIntoAPopoverAndBack) {
    SplitPop s(QVDeviceIdiom::Tablet);
    EXPECT_FALSE(s.split->popoverMode());
    EXPECT_TRUE(s.delegate->heard.empty());

    s.turn(UIInterfaceOrientationPortrait);
    // A further layout in the same orientation must not ask for a second item or report the switch
    // again.
    s.f.window->layoutIfNeeded();
    EXPECT_EQ(s.delegate->heard, (std::vector<std::string>{"add", "popover"})) << "asked once, told once";
    ASSERT_NE(s.split->popover(), nullptr);
    EXPECT_EQ(s.split->popover()->contentViewController(), s.left);
    // The left controller has one home at a time: while the popover holds it, the split's left
    // slot is empty.
    EXPECT_EQ(s.split->leftViewController(), nullptr);
    EXPECT_EQ(s.split->popover()->_popoverBackgroundStyle(), 1) << "style 1: the clear background";
    EXPECT_EQ(s.split->barButtonPopSource(), s.delegate->item);

    s.delegate->heard.clear();
    // Fires the bar button item as a tap on it would. The item's target and action were null when
    // the delegate made it, so the container must have filled them in.
    s.delegate->item->sendAction();
    EXPECT_TRUE(s.split->popover()->isPopoverVisible());
    s.split->popover()->outsideTapped();
    EXPECT_FALSE(s.split->popover()->isPopoverVisible());
    EXPECT_EQ(s.delegate->heard, (std::vector<std::string>{"showing", "hidden"}));

    s.delegate->heard.clear();
    // Turning back undoes each step: the item is removed, the switch is reported, the controller
    // returns to its pane, and both the popover and the item are dropped.
    s.turn(UIInterfaceOrientationLandscapeLeft);
    s.f.window->layoutIfNeeded();
    EXPECT_EQ(s.delegate->heard, (std::vector<std::string>{"remove", "split"}));
    EXPECT_EQ(s.split->leftViewController(), s.left);
    EXPECT_EQ(s.left->view()->superview(), s.split->leftView().get());
    EXPECT_EQ(s.split->popover(), nullptr);
    EXPECT_EQ(s.split->barButtonPopSource(), nullptr);
}

TEST_F(SplitTest, ForcedSplitAndPhones) {
    {
        // Forced to split, the tablet keeps both panes in portrait, so the delegate hears nothing.
        SplitPop s(QVDeviceIdiom::Tablet, true);
        s.turn(UIInterfaceOrientationPortrait);
        EXPECT_FALSE(s.split->popoverMode());
        EXPECT_TRUE(s.delegate->heard.empty()) << "never asked for an item";
    }
    {
        // A phone goes through the same two delegate calls, but the left controller stays in its
        // slot and no popover is made. Firing the item must then add nothing to the log, which
        // stays at two entries.
        SplitPop s(QVDeviceIdiom::Phone);
        s.turn(UIInterfaceOrientationPortrait);
        EXPECT_EQ(s.delegate->heard, (std::vector<std::string>{"add", "popover"}));
        EXPECT_EQ(s.split->popover(), nullptr) << "no popover on a phone";
        EXPECT_EQ(s.split->leftViewController(), s.left);
        s.delegate->item->sendAction();  // nothing to open
        EXPECT_EQ(s.delegate->heard.size(), 2u);
    }
    {
        SplitPop s(QVDeviceIdiom::Tablet);
        // Set before the turn, because the popover that takes its background from this style is
        // created during it. The tablet test above leaves the style alone and gets 1.
        s.split->setStyle(0);
        s.turn(UIInterfaceOrientationPortrait);
        ASSERT_NE(s.split->popover(), nullptr);
        EXPECT_EQ(s.split->popover()->_popoverBackgroundStyle(), 0) << "style 0 keeps the standard background";
    }
}

TEST_F(SplitTest, SplitPopNeedsADelegate) {
    ViewFixture f({1024, 768});
    auto split = QVViewController::create<QVSplitPopViewController>();
    try {
        // Installing the container as root loads its view, and the missing delegate is noticed
        // there.
        f.window->setRootViewController(split);
        FAIL() << "nothing raised";
    } catch (const NSException& e) {
        EXPECT_EQ(e.reason(), "QVSplitPopViewController needs delegate set");
    }
    // The window lets go of the refused container before the test ends.
    f.window->setRootViewController(nullptr);
}

}  // namespace


// A plain list of subtitle rows, reusing its cells.
class RowsSource : public UITableViewDataSource {
public:
    // Far more rows than the pane can show at once, so scrolling has to reuse cells.
    int64_t tableView_numberOfRowsInSection(UITableView*, int64_t) override { return 60; }
    UITableViewCellRef tableView_cellForRowAtIndexPath(UITableView* table, const NSIndexPath& path) override {
        auto cell = table->dequeueReusableCellWithIdentifier("Row");
        if (!cell) cell = std::make_shared<UITableViewCell>(UITableViewCellStyleSubtitle, "Row");
        // Both labels are set on each request, because a reused cell still carries the text of the
        // row it showed before.
        cell->textLabel()->setText("Row " + std::to_string(path.row));
        cell->detailTextLabel()->setText("detail");
        return cell;
    }
};

// Starts with a table 320 points wide. A pane of another width has to resize it, which moves the
// end of each separator.
class ListPane : public UIViewController {
public:
    std::shared_ptr<RowsSource> rows = std::make_shared<RowsSource>();
    std::shared_ptr<UITableView> table;
    void loadView() override {
        table = std::make_shared<UITableView>(CGRectMake(0, 0, 320, 480));
        table->setDataSource(rows);
        setView(table);
    }
};

// Every visible row of `table` ends in its separator: in the view tree (shown, on top, along the
// row's bottom edge) and in the window's pixels at scale 2 (the separator's grey one device pixel
// above the row's end, whatever the row's place after scrolling and resizing).
void expectEverySeparator(ViewFixture& f, UITableView& table, const char* when) {
    SCOPED_TRACE(when);
    // The layout must come first: it decides which cells are visible and where their separators
    // lie.
    f.window->layoutIfNeeded();
    const auto cells = table.visibleCells();
    // Guards the loop below, which would pass without checking anything if the table had no
    // visible cells.
    ASSERT_GT(cells.size(), 5u);
    for (const auto& cell : cells) {
        UIView* line = cell->separatorView();
        ASSERT_NE(line, nullptr);
        const CGRect c = cell->bounds(), r = line->frame();
        SCOPED_TRACE(cell->textLabel()->text());
        EXPECT_FALSE(line->isHidden());
        EXPECT_EQ(cell->subviews().back().get(), line) << "drawn over the cell's content";
        EXPECT_DOUBLE_EQ(CGRectGetMaxY(r), c.size.height);
        // Half a point is exactly one device pixel at scale 2.
        EXPECT_DOUBLE_EQ(r.size.height, 0.5);
        EXPECT_GT(r.size.width, 0);
        EXPECT_DOUBLE_EQ(CGRectGetMaxX(r), c.size.width - cell->separatorInset().right);
        // Where the row ends on screen, when the list shows it whole.
        const CGPoint end = cell->convertPoint_toView({CGRectGetMidX(r), c.size.height}, nullptr);
        const CGRect shown = table.convertRect_toView(table.bounds(), nullptr);
        // Rows that end above or below the visible part of the table have no separator pixel to
        // read, so only their views are checked.
        if (end.y <= CGRectGetMinY(shown) + 1 || end.y > CGRectGetMaxY(shown)) continue;
        // Points are doubled to get device pixels. A row that ends at y 44 ends at pixel 88, so
        // its separator is pixel row 87 and row 85 is still the white of the cell. Rounding keeps
        // the result right for rows that end on a fraction of a point.
        EXPECT_EQ(f.pixel(int(end.x * 2), int(std::lround(end.y * 2)) - 1), (std::array<int, 4>{255, 199, 199, 199}));
        EXPECT_EQ(f.pixel(int(end.x * 2), int(std::lround(end.y * 2)) - 3), (std::array<int, 4>{255, 255, 255, 255}));
    }
}

TEST_F(SplitTest, EveryListRowKeepsItsSeparatorThroughScrollingAndResizing) {
    orient(UIInterfaceOrientationLandscapeLeft);
    // Scale 2 is what the pixel arithmetic in expectEverySeparator assumes.
    ViewFixture f({1024, 768}, 2);
    auto list = std::make_shared<ListPane>();
    auto split = QVViewController::create<QVSplitViewController>();
    split->setLeftViewController(list);
    split->setRightViewController(std::make_shared<AppearanceRecorder>("R", std::make_shared<std::vector<std::string>>()));
    split->view()->setFrame(f.window->bounds());
    f.window->addSubview(split->view());
    split->_layout();
    expectEverySeparator(f, *list->table, "first layout in the pane");

    // Far enough to push the first rows out of view, so their cells come back with other rows'
    // text.
    list->table->setContentOffset({0, 1000});
    expectEverySeparator(f, *list->table, "scrolled: reused cells");
    // An offset of 333.5 points is 667 device pixels, an odd number, so rows no longer begin on
    // whole points.
    list->table->setContentOffset({0, 333.5});
    expectEverySeparator(f, *list->table, "scrolled to a fraction of a row");

    split->setDistance(300);
    expectEverySeparator(f, *list->table, "a wider pane");
    // A round trip through portrait, where the left pane is parked off screen. Nothing is checked
    // until it is back.
    orient(UIInterfaceOrientationPortrait);
    split->view()->setFrame(CGRectMake(0, 0, 768, 1024));
    split->_layout();
    orient(UIInterfaceOrientationLandscapeLeft);
    split->view()->setFrame(f.window->bounds());
    // The new distance causes a layout by itself, so no _layout call is needed here. It comes
    // after the orientation and the frame so that this layout uses the landscape values.
    split->setDistance(216);
    expectEverySeparator(f, *list->table, "back from portrait, narrower");
}


namespace {

// A detail pane with a toolbar along its top, where the delegate shows the popover's item.
class ToolbarDetail : public UIViewController {
public:
    std::shared_ptr<UIToolbar> toolbar;
    void loadView() override {
        auto v = std::make_shared<UIView>(CGRectMake(0, 0, 400, 600));
        // A solid blue that the pixel checks can tell from the list and the popover's panel.
        v->setBackgroundColor(UIColor::colorWithRed_green_blue_alpha(0, 0, 1, 1));
        toolbar = std::make_shared<UIToolbar>(CGRectMake(0, 0, 400, 44));
        toolbar->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
        v->addSubview(toolbar);
        setView(v);
    }
};

class ToolbarPopDelegate : public PopDelegate {
public:
    // Weak, so the delegate does not keep the detail pane alive. If the pane is gone, the item is
    // still made but not shown.
    std::weak_ptr<ToolbarDetail> detail;
    UIBarButtonItemRef addBarButtonItemForPopover(QVSplitPopViewController* s) override {
        // The base class records the call and stores the item. Putting the item in the toolbar
        // then gives it a view on screen for the arrow to point at.
        auto made = PopDelegate::addBarButtonItemForPopover(s);
        if (auto d = detail.lock()) d->toolbar->setItems({made});
        return made;
    }
};

// Chrome drawn from the test bundle's popover artwork.
class ArtworkChrome : public QVPopoverBackgroundView {
public:
    // The template name picks the artwork. With it in place both background slices must have
    // images, which the test below checks.
    ArtworkChrome() { setTemplateName("GalleryChrome"); }
};

// Opened from a toolbar's first button, the list shows in the chrome with its arrow under the button
// and the panel's edge whole; the detail pane stays in the window and shows beside the popover.
TEST_F(SplitTest, OpenPopoverLeavesTheDetailShowingAndPointsAtItsItem) {
    QVDeviceSettings::setIdiom(QVDeviceIdiom::Tablet);
    orient(UIInterfaceOrientationPortrait);
    ViewFixture f({768, 1024});
    auto detail = std::make_shared<ToolbarDetail>();
    auto delegate = std::make_shared<ToolbarPopDelegate>();
    // No rotation is sent in this test, so the delegate has to report portrait from the start, in
    // agreement with the status bar, for the container to open in popover mode.
    delegate->orientation = UIInterfaceOrientationPortrait;
    delegate->detail = detail;
    auto split = QVViewController::create<QVSplitPopViewController>();
    split->setDelegate(delegate);
    split->setLeftViewController(std::make_shared<ListPane>());
    split->setRightViewController(detail);
    // The size and the background class are set before the popover is opened, so they are in force
    // when it is shown.
    split->setPopoverContentSize({300, 400});
    split->setPopoverBackgroundViewClass(OBJC_CLASS(ArtworkChrome));
    split->view()->setFrame(f.window->bounds());
    f.window->addSubview(split->view());
    f.window->layoutIfNeeded();
    ASSERT_TRUE(split->popoverMode());
    ASSERT_NE(split->barButtonPopSource(), nullptr);
    // Calls the button's handler directly with the stored item as sender, the same item the
    // toolbar shows.
    split->onPopoverButtonClick(split->barButtonPopSource().get());
    f.window->layoutIfNeeded();

    ASSERT_TRUE(split->popover()->isPopoverVisible());
    // The cast gives null if the popover uses some other kind of background, which the next
    // assertion reports before the slices are read.
    auto* chrome = dynamic_cast<QVPopoverBackgroundView*>(split->popover()->contentViewController()->popoverPresentationController()->backgroundView());
    ASSERT_NE(chrome, nullptr) << "the popover wears the chrome";
    EXPECT_EQ(chrome->arrowDirection(), UIPopoverArrowDirectionUp);
    ASSERT_NE(chrome->backgroundSliceNoArrow()->image(), nullptr);
    ASSERT_NE(chrome->backgroundSliceArrow()->image(), nullptr);
    EXPECT_GE(chrome->backgroundSliceNoArrow()->frame().size.width, 10) << "the panel's left edge and corner show";
    // The arrow's tip, 19 points into its slice, lies over the button.
    const CGPoint tip = chrome->backgroundSliceArrow()->convertPoint_toView({19, 0}, nullptr);
    // The item itself has no frame, so the toolbar is asked for the view that stands for it.
    UIView* button = detail->toolbar->viewForItem(split->barButtonPopSource().get());
    ASSERT_NE(button, nullptr);
    const CGRect item = button->convertRect_toView(button->bounds(), nullptr);
    EXPECT_GE(tip.x, CGRectGetMinX(item));
    EXPECT_LE(tip.x, CGRectGetMaxX(item));
    EXPECT_NEAR(tip.y, CGRectGetMaxY(item), 14) << "just below the bar";

    EXPECT_EQ(detail->view()->window(), f.window.get()) << "the detail pane stays";
    EXPECT_FALSE(detail->view()->isHidden());
    // In window coordinates, so it can be compared with pixels. The fixture is built without a
    // scale here and points are used as pixels unchanged.
    const CGRect panel = split->popover()->panelView()->convertRect_toView(split->popover()->panelView()->bounds(), nullptr);
    // The point 40 to the right of the panel, at half its height, must be pure blue. The four
    // values are alpha, red, green and blue, so that reads 255, 0, 0, 255. Any dimming or covering
    // of the detail pane would change it.
    EXPECT_EQ(f.pixel(int(CGRectGetMaxX(panel)) + 40, int(CGRectGetMidY(panel))), (std::array<int, 4>{255, 0, 0, 255}))
        << "the detail beside the panel";
    // The middle of the panel must not be that blue, which shows that the popover is drawn over
    // the pane.
    EXPECT_NE(f.pixel(int(CGRectGetMidX(panel)), int(CGRectGetMidY(panel))), (std::array<int, 4>{255, 0, 0, 255}))
        << "the list over it";
    // Closed without animation, so no popover is left open when the window and controllers go
    // away.
    split->popover()->dismissPopoverAnimated(false);
}

}  // namespace

// Registers the chrome together with its superclass, since the test hands it to the container as a
// class and not as an object.
OBJC_REGISTER_CLASS(ArtworkChrome, QVPopoverBackgroundView);
