/*
 * Tests how a segmented container builds its control and swaps child controllers as the selection
 * changes. The container subclass and its children append to one shared log, so a single list
 * shows containment calls and change callbacks in the order they happened. Each test triggers a
 * swap through refreshSelection or a value-changed event, then drains the log or inspects the view
 * and controller hierarchy. Draining empties the log, so every expectation covers only what
 * happened since the previous drain.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "ObjC/ObjCClass.h"
#include "Platform/UIKit/ViewControllerTestSupport.h"
#include "Platform/UIKit/ViewTestSupport.h"
#include "SegmentedControlContainerViewController.h"
#include "UIKit/UIFont.h"
#include "UIKit/UINavigationItem.h"
#include "UIKit/UISegmentedControl.h"

namespace {

// A container whose children are recording controllers made once per segment; a segment listed in
// `missing` has no child.
class RecordingContainer : public SegmentedControlContainerViewController {
public:
    // The log is shared with the fixture and handed on to each child, so entries from all of them
    // interleave in call order.
    RecordingContainer(std::vector<std::string> titles, std::shared_ptr<std::vector<std::string>> log)
        : titles_(std::move(titles)), log_(std::move(log)) {}

    std::vector<std::string> segmentItems() override { return titles_; }
    // A missing segment returns before children_[index] runs, so no empty entry is made for it.
    // Otherwise the child is created on first request and kept, which is why selecting or
    // refreshing a segment again yields the same object. An index outside the titles makes at()
    // throw.
    std::shared_ptr<UIViewController> viewControllerForSelectedIndex(long index) override {
        if (missing.count(index)) return nullptr;
        auto& child = children_[index];
        if (!child) child = std::make_shared<RecordingController>(titles_.at(static_cast<size_t>(index)), log_);
        return child;
    }
    // Logs the swap itself, so a test can tell where this callback falls among the children's own
    // will-move and did-move entries.
    void viewControllerChangedFrom_to(const std::shared_ptr<UIViewController>& previous,
                                      const std::shared_ptr<UIViewController>& current) override {
        log_->push_back("changed " + name(previous) + " -> " + name(current));
    }

    // Segment indexes that give no child. It is consulted on every request, so a test can change
    // it after construction.
    std::set<long> missing;

private:
    // A null controller fails the cast just as one of another type does, so both are logged as
    // "nil".
    static std::string name(const std::shared_ptr<UIViewController>& c) {
        auto r = std::dynamic_pointer_cast<RecordingController>(c);
        return r ? r->name() : "nil";
    }
    std::vector<std::string> titles_;
    std::shared_ptr<std::vector<std::string>> log_;
    std::map<long, std::shared_ptr<RecordingController>> children_;
};

// Member order matters: log is declared before container because the constructor passes it on, and
// members are initialised in declaration order. The window fixture comes first, so it is also
// destroyed last.
struct ContainerFixture {
    ViewFixture f{{320, 480}};
    std::shared_ptr<std::vector<std::string>> log = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<RecordingContainer> container;

    explicit ContainerFixture(std::vector<std::string> titles)
        : container(std::make_shared<RecordingContainer>(std::move(titles), log)) {
        container->view()->setFrame(CGRectMake(0, 0, 320, 400));
    }
    // Returns a borrowed pointer, null when no child is installed, so tests assert on it before
    // using it.
    RecordingController* child() const { return dynamic_cast<RecordingController*>(container->currentViewController().get()); }
    // Returns the containment and change entries logged since the last call, in order. The whole
    // log is cleared, including the entries filtered out, so a second call with nothing in between
    // returns an empty list.
    std::vector<std::string> take() {
        // Appearance calls of a child outside any window are not what is checked here.
        std::vector<std::string> out;
        // The leading space in " view" ties the match to a word that starts with "view" after the
        // controller's name. Entries such as "Movies didMoveToParent nil" pass through.
        for (auto& entry : *log)
            if (entry.find(" view") == std::string::npos && entry.find("loadView") == std::string::npos) out.push_back(entry);
        log->clear();
        return out;
    }
};

}  // namespace

OBJC_REGISTER_CLASS(RecordingContainer, SegmentedControlContainerViewController);

TEST(SegmentedControlContainer, BuildsItsControlAndSwapsChildrenInContainmentOrder) {
    ContainerFixture t({"Movies", "Theaters"});
    auto& control = t.container->segmentedControl();
    ASSERT_TRUE(control);
    EXPECT_EQ(control->numberOfSegments(), 2);
    EXPECT_EQ(control->selectedSegmentIndex(), 0);
    EXPECT_EQ(t.container->navigationItem()->titleView(), control);
    EXPECT_FALSE(t.container->automaticallyAdjustsScrollViewInsets());
    auto font = control->titleTextAttributesForState(UIControlStateNormal)[NSFontAttributeName].asObject<UIFont>();
    ASSERT_TRUE(font);
    EXPECT_EQ(font->pointSize(), 11);
    // No child until asked.
    EXPECT_EQ(t.container->currentViewController(), nullptr);
    EXPECT_TRUE(t.container->view()->subviews().empty());

    // The containment calls in their order: the explicit will-move, then the one adding a child
    // brings; on removal the explicit will-move, then the did-move that removal brings.
    t.container->refreshSelection();
    const std::vector<std::string> addMovies{"Movies willMoveToParent RecordingContainer",
                                             "Movies willMoveToParent RecordingContainer",
                                             "Movies didMoveToParent RecordingContainer"};
    const std::vector<std::string> removeMovies{"Movies willMoveToParent nil", "Movies didMoveToParent nil"};
    const std::vector<std::string> addTheaters{"Theaters willMoveToParent RecordingContainer",
                                               "Theaters willMoveToParent RecordingContainer",
                                               "Theaters didMoveToParent RecordingContainer"};
    const std::vector<std::string> removeTheaters{"Theaters willMoveToParent nil", "Theaters didMoveToParent nil"};
    // Builds an expected log from blocks of containment calls with the change entry last.
    // Comparing whole lists therefore also proves that the callback comes after the moves, and
    // that no extra call slipped in.
    auto joined = [](std::initializer_list<std::vector<std::string>> parts, std::string last) {
        std::vector<std::string> all;
        for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
        all.push_back(std::move(last));
        return all;
    };
    EXPECT_EQ(t.take(), joined({addMovies}, "changed nil -> Movies"));
    ASSERT_TRUE(t.child());
    EXPECT_EQ(t.child()->view()->frame(), t.container->view()->bounds());
    EXPECT_EQ(t.child()->view()->superview(), t.container->view().get());
    EXPECT_EQ(t.container->preferredFocusEnvironments(), (std::vector<std::shared_ptr<UIView>>{t.child()->view()}));

    // Choosing the other segment, as a tap does.
    control->setSelectedSegmentIndex(1);
    // Setting the index from code does not send the control's event, so the event is sent by hand
    // to reach the container.
    control->sendActionsForControlEvents(UIControlEventValueChanged);
    EXPECT_EQ(t.take(), joined({removeMovies, addTheaters}, "changed Movies -> Theaters"));
    EXPECT_EQ(t.container->childViewControllers().size(), 1u);
    EXPECT_EQ(t.container->view()->subviews().size(), 1u);

    // Refreshing the selected segment takes the same child out and puts it back.
    auto theaters = t.container->currentViewController();
    t.container->refreshSelection();
    EXPECT_EQ(t.take(), joined({removeTheaters, addTheaters}, "changed Theaters -> Theaters"));
    // The same pointer comes back because the container under test keeps its children per segment;
    // the refresh reinstalled it and did not build a new one.
    EXPECT_EQ(t.container->currentViewController(), theaters);
    EXPECT_EQ(t.container->childViewControllers().size(), 1u);
}

TEST(SegmentedControlContainer, OneSegmentShowsATitleAndStillInstallsItsChild) {
    ContainerFixture t({"Favorites"});
    EXPECT_EQ(t.container->navigationItem()->title(), "Favorites");
    // With a single segment the name goes in the title and no control takes the title view's
    // place.
    EXPECT_EQ(t.container->navigationItem()->titleView(), nullptr);
    t.container->refreshSelection();
    ASSERT_TRUE(t.child());
    EXPECT_EQ(t.child()->name(), "Favorites");
    EXPECT_EQ(t.child()->view()->superview(), t.container->view().get());
}

TEST(SegmentedControlContainer, ASegmentWithoutAChildLeavesTheViewEmpty) {
    ContainerFixture t({"Movies", "Theaters"});
    t.container->missing = {1};
    t.container->refreshSelection();
    t.container->segmentedControl()->setSelectedSegmentIndex(1);
    t.container->segmentedControl()->sendActionsForControlEvents(UIControlEventValueChanged);
    // Only the last entry is compared, since the log also holds the first child's arrival and
    // removal. The callback still runs when there is no new child.
    EXPECT_EQ(t.take().back(), "changed Movies -> nil");
    EXPECT_EQ(t.container->currentViewController(), nullptr);
    EXPECT_TRUE(t.container->childViewControllers().empty());
    EXPECT_TRUE(t.container->view()->subviews().empty());
    EXPECT_TRUE(t.container->preferredFocusEnvironments().empty());
    // And the next segment with a child comes back as usual.
    t.container->segmentedControl()->setSelectedSegmentIndex(0);
    t.container->segmentedControl()->sendActionsForControlEvents(UIControlEventValueChanged);
    EXPECT_EQ(t.take().back(), "changed nil -> Movies");
}
