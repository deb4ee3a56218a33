/*
 * Checks which actions a controller offers for its current object, and how they travel through an
 * action sheet. Conditions read a flag on the object and the action blocks change it, so running
 * one action alters what the next sheet lists. Picking an entry dismisses the sheet, runs the
 * block and informs the delegate. Sheet transitions follow the media clock, so the tests step it
 * between presenting, tapping and checking the outcome.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Actions/QVActionController.h"
#include "Platform/UIKit/ViewTestSupport.h"
#include "UIKit/UIAlertController.h"
#include "UIKit/UIViewController.h"

namespace {

// The object a sheet is about: a name and a flag the conditions read.
class Item : public NSObject {
public:
    explicit Item(bool marked) : marked(marked) {}
    bool marked;
};

std::vector<std::string> titles(const std::vector<QVActionRef>& actions) {
    std::vector<std::string> out;
    for (const auto& a : actions) out.push_back(a->title());
    return out;
}

// Reads the entries as the sheet shows them, including the Cancel entry that the controller adds
// after the offered actions.
std::vector<std::string> titles(const UIAlertController& sheet) {
    std::vector<std::string> out;
    for (const auto& a : sheet.actions()) out.push_back(a->title());
    return out;
}

// Two actions that exclude each other on the item's flag, one always offered, one with no condition.
struct Actions {
    // Filled by the action blocks in the order they run. The blocks hold a pointer to this struct,
    // so it must stay in place and outlive any action that can still be picked.
    std::vector<std::string> log;
    QVActionRef mark, unmark, open, plain;
    Actions() {
        // Builds an action whose condition is the given test on the current item and whose block
        // logs the title and then writes the flag.
        auto make = [this](const std::string& title, std::function<bool(Item&)> when, bool set) {
            auto action = QVAction::actionWithTitle_icon(title);
            action->setConditionBlock([when](QVActionController& c) {
                auto item = c.actionObjectAs<Item>();
                // Without an item the test is not called and the action counts as not offered,
                // which is why clearing the object leaves just the unconditional one.
                return item && when(*item);
            });
            action->setActionBlock([this, title, set](QVActionController& c, const std::shared_ptr<NSObject>& sender) {
                // The suffix records that a sender was passed, so the log tells a pick in a sheet
                // from a run without one.
                log.push_back(title + (sender ? " from sheet" : ""));
                c.actionObjectAs<Item>()->marked = set;
            });
            return action;
        };
        mark = make("Mark", [](Item& i) { return !i.marked; }, true);
        unmark = make("Unmark", [](Item& i) { return i.marked; }, false);
        open = make("Open", [](Item&) { return true; }, false);
        plain = QVAction::actionWithTitle_icon("Plain");
    }
    // Mark and Unmark stand at different places in the list, so the expected titles show that
    // filtering keeps the list's order: "Open, Mark, Plain" becomes "Open, Plain, Unmark" when the
    // flag flips.
    std::vector<QVActionRef> all() const { return {open, mark, plain, unmark}; }
};

// Supplies the controller that sheets are presented from and notes the title of each action
// reported back.
class RecordingDelegate : public QVActionControllerDelegate {
public:
    std::shared_ptr<UIViewController> presenter;
    std::vector<std::string> performed;
    std::shared_ptr<UIViewController> tabBarController() override { return presenter; }
    void didPerformActionInSheet(const QVActionRef& action) override { performed.push_back(action->title()); }
};

// Steps the clock just past the length of a presentation, so that a sheet going up or down has
// finished before the next check.
void settle() { CAMediaClock::step(UIViewController::kPresentationDuration + 0.01); }

}  // namespace

TEST(QVActionController, OffersTheActionsWhoseConditionsHoldForTheCurrentObjectInListOrder) {
    Actions a;
    auto controller = std::make_shared<QVActionController>();
    controller->setAllActions(a.all());
    // Nothing is worked out before the first reload.
    EXPECT_TRUE(controller->availableActions().empty());

    auto item = std::make_shared<Item>(false);
    // Setting the object does not by itself refresh the offered list; the reload that follows
    // does.
    controller->setActionObject(item);
    controller->reloadActions();
    EXPECT_EQ(titles(controller->availableActions()), (std::vector<std::string>{"Open", "Mark", "Plain"}));

    // Conditions are asked again at each reload, not remembered.
    item->marked = true;
    controller->reloadActions();
    EXPECT_EQ(titles(controller->availableActions()), (std::vector<std::string>{"Open", "Plain", "Unmark"}));

    // Without an object only the action without a condition is left.
    controller->setActionObject(nullptr);
    controller->reloadActions();
    EXPECT_EQ(titles(controller->availableActions()), (std::vector<std::string>{"Plain"}));
}

TEST(QVActionController, PickingAnEntryDismissesTheSheetRunsTheActionAndTellsTheDelegate) {
    ViewFixture f{{320, 480}};
    auto root = std::make_shared<UIViewController>();
    f.window->setRootViewController(root);
    auto anchor = std::make_shared<UIView>(CGRectMake(10, 10, 100, 40));
    root->view()->addSubview(anchor);

    Actions a;
    auto delegate = std::make_shared<RecordingDelegate>();
    delegate->presenter = root;
    auto controller = std::make_shared<QVActionController>();
    controller->setDelegate(delegate);
    controller->setAllActions(a.all());
    auto item = std::make_shared<Item>(false);
    controller->setActionObject(item);
    // The title of the controller's own "more" action becomes the title of the sheet.
    controller->moreAction()->setTitle("Item one");

    // No reload was asked for in this test, so presenting has to work out the offered actions
    // itself.
    ASSERT_TRUE(controller->presentAvailableActionsFromView(anchor.get()));
    auto sheet = std::dynamic_pointer_cast<UIAlertController>(root->presentedViewController());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet, controller->presentedSheet());
    EXPECT_EQ(sheet->preferredStyle(), UIAlertControllerStyleActionSheet);
    EXPECT_EQ(sheet->title(), "Item one");
    EXPECT_EQ(titles(*sheet), (std::vector<std::string>{"Open", "Mark", "Plain", "Cancel"}));
    // A second sheet does not go up over the first.
    EXPECT_FALSE(controller->presentAvailableActionsFromView(anchor.get()));

    settle();
    // Tapped after the presentation has settled; the second settle lets the dismissal end, after
    // which neither the root nor the controller refers to a sheet.
    ASSERT_TRUE(sheet->tapActionWithTitle("Mark"));
    settle();
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(controller->presentedSheet(), nullptr);
    EXPECT_EQ(a.log, (std::vector<std::string>{"Mark from sheet"}));
    // The delegate hears of the action once, and the flag set by the block shows that it ran on
    // the controller's current object.
    EXPECT_EQ(delegate->performed, (std::vector<std::string>{"Mark"}));
    EXPECT_TRUE(item->marked);

    // The next sheet offers the other entry of the pair; cancelling runs nothing.
    ASSERT_TRUE(controller->presentAvailableActionsFromView(anchor.get()));
    sheet = std::dynamic_pointer_cast<UIAlertController>(root->presentedViewController());
    ASSERT_TRUE(sheet);
    // The flag is now true, so Mark gives way to Unmark although nobody reloaded the list between
    // the two sheets.
    EXPECT_EQ(titles(*sheet), (std::vector<std::string>{"Open", "Plain", "Unmark", "Cancel"}));
    settle();
    sheet->tapActionWithTitle("Cancel");
    settle();
    EXPECT_EQ(root->presentedViewController(), nullptr);
    // Still the single entry from the first sheet, since cancelling adds nothing to the log.
    EXPECT_EQ(a.log.size(), 1u);
}

TEST(QVActionController, WithoutADelegateTheSheetGoesUpFromTheAnchorsWindowAndNeverWhenNothingIsOffered) {
    ViewFixture f{{320, 480}};
    auto root = std::make_shared<UIViewController>();
    f.window->setRootViewController(root);
    auto anchor = std::make_shared<UIView>(CGRectMake(10, 10, 100, 40));

    auto only = QVAction::actionWithTitle_icon("Only");
    bool offered = false;
    // The condition reads the local flag by reference, so changing the variable changes the answer
    // the next time the sheet is asked for.
    only->setConditionBlock([&](QVActionController&) { return offered; });
    auto controller = std::make_shared<QVActionController>();
    controller->setAllActions({only});

    // Nothing offered: no sheet.
    root->view()->addSubview(anchor);
    EXPECT_FALSE(controller->presentAvailableActionsFromView(anchor.get()));
    EXPECT_EQ(root->presentedViewController(), nullptr);

    // An anchor outside any window leaves nowhere to present from.
    offered = true;
    anchor->removeFromSuperview();
    // The action is offered by now, so this refusal comes from the missing window alone.
    EXPECT_FALSE(controller->presentAvailableActionsFromView(anchor.get()));

    root->view()->addSubview(anchor);
    ASSERT_TRUE(controller->presentAvailableActionsFromView(anchor.get()));
    // With no delegate to name a presenter, the root controller of the anchor's window takes that
    // part.
    EXPECT_EQ(root->presentedViewController(), controller->presentedSheet());

    // The sheet does not keep its controller: picking after the owner let go runs nothing.
    auto sheet = controller->presentedSheet();
    // The weak reference shows that the sheet, still on screen and held here, has no owning
    // reference to the controller: resetting the one above destroys it.
    std::weak_ptr<QVActionController> gone = controller;
    controller.reset();
    EXPECT_TRUE(gone.expired());
    settle();
    // The tap is still accepted and the sheet still goes down, although the controller that
    // presented it no longer exists.
    EXPECT_TRUE(sheet->tapActionWithTitle("Only"));
    settle();
    EXPECT_EQ(root->presentedViewController(), nullptr);
}
