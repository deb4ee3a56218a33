/*
 * Exercises alert controllers, alert views and action sheets by presenting them in a 320 by 480
 * window and checking the view tree, frames, rendered pixels and callbacks. The controller tests
 * present over a recording root controller and step the media clock by hand, because a choice
 * takes effect only when the dismissal has finished. Taps go either straight to the controller or
 * through the window as synthesized touches at a button's centre, and these need a layout pass
 * first so that the frames are current. The alert view and action sheet tests compare the whole
 * log of a shared delegate, so order and button index are checked together.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "UIKit/UIActionSheet.h"
#include "UIKit/UIAlertController.h"
#include "UIKit/UIAlertPanel.h"
#include "UIKit/UIAlertView.h"
#include "UIKit/UIButton.h"
#include "UIKit/UITouchSynthesizer.h"
#include "ViewControllerTestSupport.h"
#include "ViewTestSupport.h"

using Log = std::vector<std::string>;

namespace {
// Converting to a null view gives window coordinates, which is what the touch synthesizer and the
// position checks work in. The result depends on the current frames, so lay the window out before
// calling this.
CGPoint alertCenterInWindow(UIView* view) {
    const CGRect f = view->convertRect_toView(view->bounds(), nullptr);
    return {f.origin.x + f.size.width / 2, f.origin.y + f.size.height / 2};
}

// Member order matters: the window is built first, and the log must exist before the root
// controller that is constructed with it.
struct AlertFixture {
    ViewFixture f{{320, 480}};
    std::shared_ptr<Log> log = std::make_shared<Log>();
    std::shared_ptr<RecordingController> root = std::make_shared<RecordingController>("R", log);
    AlertFixture() {
        root->logLayout = false;
        f.window->setRootViewController(root);
        // Drops whatever installing the root has logged, so that an entry found later comes from
        // the test's own presentation.
        log->clear();
    }
};

// One recorder serves both delegate protocols and writes the same words for each, so alert views
// and action sheets can be held to the same expected sequences. The sender is ignored; a test that
// uses two senders must tell their entries apart by timing.
class AlertViewLog : public UIAlertViewDelegate, public UIActionSheetDelegate {
public:
    Log log;
    void alertView_clickedButtonAtIndex(UIAlertView*, int64_t i) override { log.push_back("clicked " + std::to_string(i)); }
    void alertView_willDismissWithButtonIndex(UIAlertView*, int64_t i) override { log.push_back("willDismiss " + std::to_string(i)); }
    void alertView_didDismissWithButtonIndex(UIAlertView*, int64_t i) override { log.push_back("didDismiss " + std::to_string(i)); }
    void actionSheet_clickedButtonAtIndex(UIActionSheet*, int64_t i) override { log.push_back("clicked " + std::to_string(i)); }
    void actionSheet_willDismissWithButtonIndex(UIActionSheet*, int64_t i) override { log.push_back("willDismiss " + std::to_string(i)); }
    void actionSheet_didDismissWithButtonIndex(UIActionSheet*, int64_t i) override { log.push_back("didDismiss " + std::to_string(i)); }
};
} // namespace

TEST(UIAlertController, ChoosingAnActionDismissesThenRunsItsHandler) {
    AlertFixture t;
    auto alert = UIAlertController::alertControllerWithTitle_message_preferredStyle("View in Safari", "Open the page?",
                                                                                    UIAlertControllerStyleAlert);
    // Stays empty until the handler runs, which lets the test tell "tapped" from "handler called".
    // The handler captures this and the fixture by reference, so both have to outlive every clock
    // step that can run it.
    std::string opened;
    auto open = UIAlertAction::actionWithTitle_style_handler("Open", UIAlertActionStyleDefault, [&](UIAlertAction& a) {
        opened = a.title();
        // The alert is gone when the handler runs.
        EXPECT_EQ(t.root->presentedViewController(), nullptr);
    });
    alert->addAction(open);
    alert->addAction(UIAlertAction::actionWithTitle_style_handler("Cancel", UIAlertActionStyleCancel, nullptr));
    t.root->presentViewController_animated_completion(alert, true);
    // Animations advance only with this clock. The extra 0.01 carries it just past the end of the
    // fade, so the presentation is complete before anything is tapped.
    CAMediaClock::step(UIViewController::kPresentationDuration + 0.01);
    // Presented over the root, which stays and is told nothing.
    EXPECT_TRUE(t.log->empty());
    EXPECT_EQ(t.root->view()->superview(), t.f.window.get());
    auto shown = std::dynamic_pointer_cast<UIAlertController>(t.root->presentedViewController());
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->title(), "View in Safari");
    EXPECT_EQ(shown->message(), "Open the page?");

    // A tap on the button through the window.
    t.f.window->layoutIfNeeded();
    // Buttons are looked up by the identity of the action object, not by title, so the test keeps
    // its own reference to the action.
    UIView* button = shown->viewForAction(open.get());
    ASSERT_TRUE(button);
    EXPECT_EQ(button->accessibilityLabel(), "Open");
    UITouchSynthesizer(t.f.window).tap(alertCenterInWindow(button));
    EXPECT_TRUE(opened.empty());  // not before the alert has gone
    // Finishing the dismissal is what triggers the handler; without this step the title would
    // still be empty.
    CAMediaClock::step(UIViewController::kPresentationDuration + 0.01);
    EXPECT_EQ(opened, "Open");
    EXPECT_EQ(alert->view()->superview(), nullptr);

    // A cancel action without a handler only dismisses; an unknown title finds nothing.
    t.root->presentViewController_animated_completion(alert, false);
    // The return value says whether a title matched. A miss must leave the alert up, since the
    // next call still finds Cancel on it.
    EXPECT_FALSE(alert->tapActionWithTitle("Nope"));
    EXPECT_TRUE(alert->tapActionWithTitle("Cancel"));
    CAMediaClock::step(1);
    EXPECT_EQ(t.root->presentedViewController(), nullptr);
}

TEST(UIAlertController, DisabledActionsAndTapsWhileFadingAreIgnored) {
    AlertFixture t;
    auto sheet = std::make_shared<UIAlertController>("", "", UIAlertControllerStyleActionSheet);
    int hd = 0;
    auto hdAction = UIAlertAction::actionWithTitle_style_handler("HD", UIAlertActionStyleDefault, [&](UIAlertAction&) { ++hd; });
    sheet->addAction(hdAction);
    sheet->addAction(UIAlertAction::actionWithTitle_style_handler("Cancel", UIAlertActionStyleCancel, nullptr));
    // Added after Cancel, so the position check further down shows that placement follows the
    // style and not the order of adding.
    sheet->addAction(UIAlertAction::actionWithTitle_style_handler("SD", UIAlertActionStyleDefault, nullptr));
    t.root->presentViewController_animated_completion(sheet, true);
    // A tap during the fade is dropped, not queued: a full second later the counter is still 0 and
    // the sheet is still presented.
    sheet->tapAction(hdAction);  // still fading in
    CAMediaClock::step(1);
    EXPECT_EQ(hd, 0);
    EXPECT_EQ(t.root->presentedViewController(), sheet);

    // The sheet's cancel action sits apart, below the others.
    t.f.window->layoutIfNeeded();
    UIView* cancel = sheet->viewForAction(sheet->actions()[1].get());
    UIView* sd = sheet->viewForAction(sheet->actions()[2].get());
    EXPECT_GT(alertCenterInWindow(cancel).y, alertCenterInWindow(sd).y);
    // Window y grows downwards and the window is 480 high, so a centre beyond 400 lies in the
    // bottom 80 points.
    EXPECT_GT(alertCenterInWindow(cancel).y, 400);

    hdAction->setEnabled(false);
    // This tap takes the window route, so it covers a disabled button as the user meets it.
    // Neither the handler nor the dismissal may follow.
    UITouchSynthesizer(t.f.window).tap(alertCenterInWindow(sheet->viewForAction(hdAction.get())));
    CAMediaClock::step(1);
    EXPECT_EQ(hd, 0);
    EXPECT_EQ(t.root->presentedViewController(), sheet);
    hdAction->setEnabled(true);
    // The check mark is independent of the enabled state: a checked action can still be chosen,
    // and the tap below counts once.
    hdAction->_setChecked(true);
    EXPECT_TRUE(hdAction->_isChecked());
    sheet->tapAction(hdAction);
    CAMediaClock::step(1);
    EXPECT_EQ(hd, 1);

    // An alert that is not presented runs the handler at once.
    sheet->tapAction(hdAction);
    // No clock step comes before this check, so the handler must have run inside the call itself,
    // with no dismissal to wait for.
    EXPECT_EQ(hd, 2);
}

TEST(UIAlertController, DrawsAPanelOverADimmedScreen) {
    AlertFixture t;
    t.root->view()->setBackgroundColor(UIColor::whiteColor());
    auto alert = std::make_shared<UIAlertController>("Title", "", UIAlertControllerStyleAlert);
    alert->addAction(UIAlertAction::actionWithTitle_style_handler("OK", UIAlertActionStyleCancel, nullptr));
    // Presented without animation, so the pixels can be read straight away with the dimming at
    // full strength.
    t.root->presentViewController_animated_completion(alert, false);
    // Outside the panel the white root is dimmed to 60 %; the panel itself is nearly white.
    const auto corner = t.f.pixel(5, 5);
    // White at 60 % is 255 * 0.6 = 153, with 2 allowed for rounding in blending.
    EXPECT_NEAR(corner[1], 153, 2);
    // The point (160, 240) is the middle of the window, where the alert's panel sits.
    EXPECT_GT(t.f.pixel(160, 240)[1], 230);
}

// Every row that does not open its panel has a hairline along its top edge, in its own panel, and two
// buttons side by side have one between them; nothing is drawn on a panel's top edge.
TEST(UIAlertController, HairlinesSeparateTheRows) {
    struct Case {
        const char* name;
        UIAlertControllerStyle style;
        const char* title;
        std::vector<const char*> actions;  // the last one cancels
        // Expected lines in the first action's panel only. For the titled sheet that is title/Off
        // and Off/5 Minutes, so 2, with Cancel in a panel of its own. The side by side alert has
        // one line above the pair and one between the buttons; the stacked alert has one above
        // each of its three rows.
        size_t lines;
    };
    const Case cases[] = {
        // Four rows in the panel (three lines), the cancel row alone in its own.
        {"sheet", UIAlertControllerStyleActionSheet, "", {"Off", "5 Minutes", "10 Minutes", "End of Episode", "Cancel"}, 3},
        // The text above the first row is separated from it too.
        {"titled sheet", UIAlertControllerStyleActionSheet, "Sleep Timer", {"Off", "5 Minutes", "Cancel"}, 2},
        {"alert side by side", UIAlertControllerStyleAlert, "Title", {"OK", "Cancel"}, 2},
        {"stacked alert", UIAlertControllerStyleAlert, "Title", {"Save", "Discard", "Cancel"}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case, so no presentation carries over from the one before.
        AlertFixture t;
        auto alert = std::make_shared<UIAlertController>(c.title, "", c.style);
        for (size_t i = 0; i < c.actions.size(); ++i)
            alert->addAction(UIAlertAction::actionWithTitle_style_handler(
                c.actions[i], i + 1 == c.actions.size() ? UIAlertActionStyleCancel : UIAlertActionStyleDefault, nullptr));
        t.root->presentViewController_animated_completion(alert, false);
        t.f.window->layoutIfNeeded();
        auto* first = alert->viewForAction(alert->actions()[0].get());
        ASSERT_TRUE(first && first->superview());
        // The panel is two levels above a button, with a container of rows in between. The first
        // action is never the cancel one here, so this is the main panel and not the separate one
        // under a sheet.
        auto* panel = dynamic_cast<UIAlertPanel*>(first->superview()->superview());
        ASSERT_NE(panel, nullptr);
        const std::vector<UIView*> lines = panel->separatorViews();
        EXPECT_EQ(lines.size(), c.lines);
        for (UIView* line : lines) {
            // Strictly greater than 0, which is how a line on the panel's top edge would be
            // caught.
            EXPECT_GT(line->frame().origin.y, 0);
            // The smaller side is the thickness for horizontal and vertical lines alike.
            EXPECT_LE(std::min(line->frame().size.width, line->frame().size.height), 1);
        }
        for (const auto& action : alert->actions()) {
            UIView* b = alert->viewForAction(action.get());
            const CGRect f = b->frame();
            // Frames can be compared only within one superview, hence the first condition. The
            // line may be wider than the button, so a single line across the panel serves both
            // buttons of a side by side pair.
            auto along = [&](UIView* line) {
                const CGRect l = line->frame();
                return line->superview() == b->superview() && l.origin.y == f.origin.y && l.origin.x <= f.origin.x &&
                       CGRectGetMaxX(l) >= CGRectGetMaxX(f);
            };
            // A vertical line counts when its middle is within a point of the button's left edge
            // and it is exactly as tall as the button.
            auto beside = [&](UIView* line) {
                const CGRect l = line->frame();
                return line->superview() == b->superview() && std::abs(CGRectGetMidX(l) - f.origin.x) < 1 && l.size.height == f.size.height;
            };
            // A button at y 0 opens its container, as a sheet's separate cancel row does, and
            // needs no line above it.
            if (f.origin.y > 0) {
                EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), along)) << action->title();
            }
            // Only the right-hand button of a pair starts at an x above 0; full width rows skip
            // this check.
            if (f.origin.x > 0) {
                EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), beside)) << action->title();
            }
        }
    }
}

// The sheet's lines are drawn: the pixel row on a boundary between two rows is darker than the
// rows' own background.
TEST(UIAlertController, ASheetsHairlinesAreDrawn) {
    AlertFixture t;
    auto sheet = std::make_shared<UIAlertController>("", "", UIAlertControllerStyleActionSheet);
    for (const char* title : {"SD", "HD"})
        sheet->addAction(UIAlertAction::actionWithTitle_style_handler(title, UIAlertActionStyleDefault, nullptr));
    sheet->addAction(UIAlertAction::actionWithTitle_style_handler("Cancel", UIAlertActionStyleCancel, nullptr));
    t.root->presentViewController_animated_completion(sheet, false);
    t.f.window->layoutIfNeeded();
    // HD is the second row, so its top edge is the boundary between SD and HD.
    UIView* hd = sheet->viewForAction(sheet->actions()[1].get());
    const CGRect row = hd->convertRect_toView(hd->bounds(), nullptr);
    const int x = static_cast<int>(row.origin.x) + 4;
    const int boundary = static_cast<int>(row.origin.y);
    // The line must be darker than the rows both below and above it by more than 30 levels.
    // Testing one side only would also pass if the two rows merely differed in shade.
    EXPECT_LT(t.f.pixel(x, boundary)[1], t.f.pixel(x, boundary + 4)[1] - 30);
    EXPECT_LT(t.f.pixel(x, boundary)[1], t.f.pixel(x, boundary - 4)[1] - 30);
}

TEST(UIAlertController, TwoButtonsSitSideBySideOnlyWhenBothTitlesFit) {
    struct Case {
        const char* cancel;
        const char* other;
        bool sideBySide;
    };
    // Cancel is added first in both cases. It therefore stands on the left when the titles fit,
    // and its place at the bottom of the stack comes from its style.
    for (const Case& c : {Case{"Cancel", "OK", true}, Case{"Don't Allow", "Allow While Using", false}}) {
        SCOPED_TRACE(c.other);
        AlertFixture t;
        auto alert = std::make_shared<UIAlertController>("Location Services", "Allow the app to use your location?",
                                                         UIAlertControllerStyleAlert);
        alert->addAction(UIAlertAction::actionWithTitle_style_handler(c.cancel, UIAlertActionStyleCancel, nullptr));
        alert->addAction(UIAlertAction::actionWithTitle_style_handler(c.other, UIAlertActionStyleDefault, nullptr));
        t.root->presentViewController_animated_completion(alert, false);
        t.f.window->layoutIfNeeded();
        auto* cancel = dynamic_cast<UIButton*>(alert->viewForAction(alert->actions()[0].get()));
        auto* other = dynamic_cast<UIButton*>(alert->viewForAction(alert->actions()[1].get()));
        ASSERT_TRUE(cancel && other);
        // Here the name stands for the buttons' direct superview, measured in window coordinates
        // like the button and title rectangles compared with it.
        const CGRect panel = cancel->superview()->convertRect_toView(cancel->superview()->bounds(), nullptr);
        for (UIButton* b : {cancel, other}) {
            // Each title is drawn whole and inside the panel.
            const CGRect button = b->convertRect_toView(b->bounds(), nullptr);
            const CGRect title = b->titleLabel()->convertRect_toView(b->titleLabel()->bounds(), nullptr);
            // With unlimited width, sizeThatFits gives the width of the whole title on one line; a
            // narrower label would truncate it. Half a point is allowed for rounding.
            EXPECT_GE(title.size.width + 0.5, b->titleLabel()->sizeThatFits({CGFLOAT_MAX, 44}).width);
            EXPECT_TRUE(CGRectContainsRect(panel, button));
            // A negative inset grows the rectangle, giving the title the same half point of
            // tolerance on each side.
            EXPECT_TRUE(CGRectContainsRect(CGRectInset(panel, -0.5, -0.5), title));
        }
        const CGRect cf = cancel->frame(), of = other->frame();
        if (c.sideBySide) {
            EXPECT_EQ(cf.origin.y, of.origin.y);
            EXPECT_LT(cf.origin.x, of.origin.x);
        } else {
            // Stacked full width, the cancel button last.
            EXPECT_EQ(cf.size.width, panel.size.width);
            EXPECT_EQ(of.size.width, panel.size.width);
            EXPECT_GE(cf.origin.y, CGRectGetMaxY(of));
        }
    }
}

TEST(UIAlertView, ButtonIndexesAndDelegateCallsInOrder) {
    ViewFixture f({320, 480});
    auto delegate = std::make_shared<AlertViewLog>();
    auto alert = std::make_shared<UIAlertView>("Sync bookmarks?", "Keep them in step", delegate, "Don't Sync",
                                               std::vector<std::string>{"Sync"});
    EXPECT_EQ(alert->numberOfButtons(), 2);
    EXPECT_EQ(alert->cancelButtonIndex(), 0);
    EXPECT_EQ(alert->firstOtherButtonIndex(), 1);
    EXPECT_EQ(alert->buttonTitleAtIndex(1), "Sync");
    // An index past the last button yields an empty title instead of failing.
    EXPECT_EQ(alert->buttonTitleAtIndex(5), "");
    // Returns the new button's index, which equals the count before the call: two buttons existed,
    // so this one is 2.
    EXPECT_EQ(alert->addButtonWithTitle("Later"), 2);

    alert->show();
    EXPECT_TRUE(alert->isVisible());
    // No view is passed to show(), yet the alert ends up directly in the fixture's window.
    EXPECT_EQ(alert->superview(), f.window.get());
    f.window->layoutIfNeeded();
    UIView* sync = alert->viewForButtonAtIndex(1);
    ASSERT_TRUE(sync);
    EXPECT_EQ(sync->accessibilityLabel(), "Sync");
    UITouchSynthesizer(f.window).tap(alertCenterInWindow(sync));
    // No clock step is needed, unlike with the alert controller: all three calls have arrived by
    // the time the tap returns, and the alert has left the window.
    EXPECT_EQ(delegate->log, (Log{"clicked 1", "willDismiss 1", "didDismiss 1"}));
    EXPECT_FALSE(alert->isVisible());
    EXPECT_EQ(alert->superview(), nullptr);

    // Dismissing in code does not report a click.
    delegate->log.clear();
    // The same alert can be shown again after it has been dismissed.
    alert->show();
    alert->dismissWithClickedButtonIndex_animated(0, true);
    EXPECT_EQ(delegate->log, (Log{"willDismiss 0", "didDismiss 0"}));
}

TEST(UIActionSheet, IndexesPutTheCancelButtonLastAndTapsReachTheDelegate) {
    ViewFixture f({320, 480});
    auto delegate = std::make_shared<AlertViewLog>();
    auto sheet = std::make_shared<UIActionSheet>("", delegate, "Cancel", "Delete", std::vector<std::string>{"Share"});
    // Indexes run destructive, others, cancel: Delete is 0, Share is 1 and Cancel is 2. An alert
    // view differs, with its cancel button at 0.
    EXPECT_EQ(sheet->destructiveButtonIndex(), 0);
    EXPECT_EQ(sheet->firstOtherButtonIndex(), 1);
    EXPECT_EQ(sheet->cancelButtonIndex(), 2);

    // The way a picker builds its sheet: buttons added, then the cancel index set.
    auto picker = std::make_shared<UIActionSheet>("", delegate, "", "", std::vector<std::string>{});
    picker->addButtonWithTitle("SD");
    picker->addButtonWithTitle("HD");
    picker->addButtonWithTitle("Cancel");
    picker->setCancelButtonIndex(2);
    picker->setActionSheetStyle(UIActionSheetStyleBlackOpaque);
    // Dismissing a sheet that is not shown does nothing.
    picker->dismissWithClickedButtonIndex_animated(2, true);
    EXPECT_TRUE(delegate->log.empty());
    // Shown only after the cancel index is set, so the layout can place that button below the
    // others.
    picker->showInView(f.window.get());
    f.window->layoutIfNeeded();
    UIView* cancel = picker->viewForButtonAtIndex(2);
    UIView* hd = picker->viewForButtonAtIndex(1);
    EXPECT_GT(alertCenterInWindow(cancel).y, alertCenterInWindow(hd).y);
    UITouchSynthesizer(f.window).tap(alertCenterInWindow(hd));
    EXPECT_EQ(delegate->log, (Log{"clicked 1", "willDismiss 1", "didDismiss 1"}));
    EXPECT_FALSE(picker->isVisible());
}

// A content view controller's view that stretches with its superview (a table) is as wide as the
// panel, however the panel came to its size.
TEST(UIAlertController, AStretchingContentViewIsAsWideAsItsPanel) {
    AlertFixture t;
    // Both styles run on one fixture, which is why each pass has to dismiss its alert before the
    // next is presented.
    for (auto style : {UIAlertControllerStyleActionSheet, UIAlertControllerStyleAlert}) {
        SCOPED_TRACE(style);
        auto alert = std::make_shared<UIAlertController>("", "", style);
        alert->addAction(UIAlertAction::actionWithTitle_style_handler("Cancel", UIAlertActionStyleCancel, nullptr));
        auto content = std::make_shared<UIViewController>();
        content->view()->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
        // Only the height is asked for; the width of 0 leaves the panel to decide. A flexible
        // width alone just follows changes in the superview's width, so a view that starts out at
        // the wrong width would stay wrong by the same amount.
        content->setPreferredContentSize({0, 88});
        alert->setContentViewController(content);
        t.root->presentViewController_animated_completion(alert, false);
        t.f.window->layoutIfNeeded();
        UIView* panel = content->view()->superview();
        ASSERT_NE(panel, nullptr);
        // Keeps the next check from passing trivially with both widths at 0.
        EXPECT_GT(panel->bounds().size.width, 0);
        EXPECT_EQ(content->view()->frame().size.width, panel->bounds().size.width);
        t.root->dismissViewControllerAnimated_completion(false);
        t.f.window->layoutIfNeeded();
    }
}
