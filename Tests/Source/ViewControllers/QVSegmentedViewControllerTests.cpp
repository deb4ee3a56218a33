/*
 * Tests a container that switches between several child controllers, with an optional header
 * shared by their tables. Without a header a change of segment goes through a transition that
 * finishes in a later turn of the main loop, so the test has to run the loop until no transition
 * is left. With a header the segments swap at once, and the header follows the selected table's
 * scrolling. A delegate is asked before a selection and told after it, and its log, together with
 * the children's views, shows which changes went through.
 */
#include <gtest/gtest.h>

#include "ControllerTestSupport.h"
#include "Platform/UIKit/ViewTestSupport.h"
#include "Support/RunLoopTestSupport.h"
#include "Transitions/QVCrossfadeTransition.h"
#include "ViewControllers/QVSegmentedViewController.h"

namespace {

// A segment showing a table of its own.
class TableSegment : public AppearanceRecorder, public QVSegmentedViewContentController {
public:
    using AppearanceRecorder::AppearanceRecorder;
    // Created with the controller and not in loadView, so tableView() can answer before the view
    // has been loaded.
    std::shared_ptr<UITableView> table = std::make_shared<UITableView>(CGRectMake(0, 0, 320, 480));
    std::shared_ptr<UITableView> tableView() override { return table; }
    void loadView() override { setView(table); }
};

// Answers the permission question from a flag that tests can flip, and records both calls. The
// casts to AppearanceRecorder hold because every segment used with it here is a TableSegment.
class Chooser : public QVSegmentedViewControllerDelegate {
public:
    bool allow = true;
    std::vector<std::string> heard;
    bool segmentedViewController_shouldSelectViewController(QVSegmentedViewController*, UIViewController* c) override {
        heard.push_back("should " + static_cast<AppearanceRecorder*>(c)->name());
        return allow;
    }
    void segmentedViewController_didSelectViewController(QVSegmentedViewController*, UIViewController* c) override {
        heard.push_back("did " + static_cast<AppearanceRecorder*>(c)->name());
    }
};

struct Segments {
    ViewFixture f{{320, 480}};
    std::shared_ptr<std::vector<std::string>> log = std::make_shared<std::vector<std::string>>();
    std::vector<std::shared_ptr<TableSegment>> segments = {std::make_shared<TableSegment>("0", log),
                                                          std::make_shared<TableSegment>("1", log),
                                                          std::make_shared<TableSegment>("2", log)};
    std::shared_ptr<Chooser> chooser = std::make_shared<Chooser>();
    QVSegmentedViewControllerRef container = QVViewController::create<QVSegmentedViewController>();

    Segments() {
        // Set before the view controllers, otherwise the report of the first selection would go
        // unheard.
        container->setDelegate(chooser);
        f.window->setRootViewController(container);
        container->setViewControllers(list());
        f.window->layoutIfNeeded();
    }
    std::vector<UIViewControllerRef> list() const { return {segments[0], segments[1], segments[2]}; }
    // In the container's view (a transition puts the incoming view into the container's own view,
    // a direct swap into the content view).
    bool shows(size_t i) const {
        // Checking isViewLoaded first keeps the question from loading the view of a segment that
        // has not been shown yet.
        return segments[i]->isViewLoaded() && segments[i]->view()->superview() &&
               segments[i]->view()->isDescendantOfView(container->view().get());
    }
};

TEST(QVSegmentedViewControllerTest, FirstSegmentAtOnceThenQueuedTransitions) {
    Segments s;
    EXPECT_EQ(s.container->selectedIndex(), 0);
    EXPECT_EQ(s.chooser->heard, (std::vector<std::string>{"did 0"})) << "the first is selected without asking";
    EXPECT_TRUE(s.shows(0));
    for (const auto& seg : s.segments) EXPECT_EQ(seg->parentViewController(), s.container);
    s.chooser->heard.clear();
    s.container->setViewControllers(s.list());
    EXPECT_TRUE(s.chooser->heard.empty()) << "the same list changes nothing";

    s.container->setSelectedIndex(2);
    EXPECT_EQ(s.chooser->heard, (std::vector<std::string>{"should 2", "did 2"})) << "told at once";
    // The delegate has already been told, but the views change only when the loop has run.
    ASSERT_TRUE(runMainLoopUntil([&] { return s.container->currentTransition() == nullptr; }));
    EXPECT_TRUE(s.shows(2)) << "a plain transition swaps without animating";
    EXPECT_FALSE(s.shows(0));

    auto fade = QVTransition::transition<QVCrossfadeTransition>();
    fade->setDuration(0.3);
    s.container->setDefaultTransition(fade);
    // The selection is at 2 when the loop starts. Going to 0 moves to a lower index and must run
    // reversed; going from 0 back to 2 must not.
    for (auto [to, reversed] : {std::pair{0, true}, std::pair{2, false}}) {
        SCOPED_TRACE(to);
        s.container->setSelectedIndex_animated(to, true);
        ASSERT_NE(s.container->currentTransition(), nullptr);
        EXPECT_EQ(s.container->currentTransition()->reverse(), reversed);
        // The transition starts in a later turn of the main loop, then runs on the media clock.
        ASSERT_TRUE(runMainLoopUntil([&] {
            // Each poll moves the media clock by 0.05 s, so the 0.3 s fade advances bit by bit
            // while the loop also gets the turns it needs to start it.
            CAMediaClock::step(0.05);
            return s.container->currentTransition() == nullptr;
        }));
        EXPECT_TRUE(s.shows(size_t(to)));
    }
}

TEST(QVSegmentedViewControllerTest, RefusalsHeaderAndEditing) {
    Segments s;
    auto header = std::make_shared<UIView>(CGRectMake(0, 0, 320, 50));
    // No height is given, so the container takes the 50 points from the header's own frame.
    s.container->setHeaderView(header);
    EXPECT_EQ(s.container->headerHeight(), 50);
    EXPECT_EQ(header->superview(), s.container->contentView().get());

    s.container->setSelectedIndex(1);
    EXPECT_TRUE(s.shows(1)) << "with a header, segments swap at once";
    EXPECT_FALSE(s.shows(0));
    // The table starts below the 50-point header and takes what is left of the view: 480 - 50 =
    // 430.
    EXPECT_EQ(s.segments[1]->view()->frame(), CGRectMake(0, 50, 320, 430));
    EXPECT_EQ(s.container->contentView()->subviews().back(), header);

    s.segments[1]->table->setContentOffset({0, -40});
    EXPECT_EQ(header->frame().origin.y, 40) << "pulled down, the table drags the header";
    s.segments[1]->table->setContentOffset({0, 120});
    // When scrolled up by 120 the header stops at the top and does not follow the table out of
    // view.
    EXPECT_EQ(header->frame().origin.y, 0);

    s.chooser->allow = false;
    // A refused selection must leave the index, the table the header is tied to, and the header's
    // scrolling as they were. The offset set below checks that last part.
    s.container->setSelectedIndex(2);
    EXPECT_EQ(s.container->selectedIndex(), 1) << "refused";
    EXPECT_EQ(s.container->contentTableView(), s.segments[1]->table.get()) << "the header stays with the shown table";
    s.segments[1]->table->setContentOffset({0, -30});
    EXPECT_EQ(header->frame().origin.y, 30);
    s.container->setSelectedIndex(7);
    EXPECT_EQ(s.container->selectedIndex(), 1) << "out of range selects nothing";

    s.container->setHeaderHeight(70);
    EXPECT_EQ(header->frame().size.height, 70);

    s.log->clear();
    // The request goes on to the selected child, segment 1, while the container's own editing flag
    // stays off.
    s.container->setEditing_animated(true, false);
    EXPECT_EQ(*s.log, (std::vector<std::string>{"1 editing 0"})) << "only the selected segment";
    EXPECT_FALSE(s.container->isEditing());

    auto other = std::make_shared<TableSegment>("x", s.log);
    s.chooser->allow = true;
    // A new list replaces the old children: the shown view leaves, its controller loses its
    // parent, and the new first segment is put straight into the content view.
    s.container->setViewControllers({other});
    EXPECT_FALSE(s.shows(1)) << "the shown view leaves with its list";
    EXPECT_EQ(s.segments[1]->parentViewController(), nullptr);
    EXPECT_EQ(other->view()->superview(), s.container->contentView().get());
}

}  // namespace
