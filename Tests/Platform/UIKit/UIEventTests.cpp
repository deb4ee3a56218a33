/*
 * Drives synthesized touches into a window and checks who hears of them, and in what order. A
 * synthesizer plays the finger: it presses, moves, lifts and lets time pass, while views,
 * controls, a table and gesture recognizers append to a log or raise a counter. The expected logs
 * therefore fix the order between a view's touch callbacks and a recognizer's action, not just
 * whether both happened. Tests build a fixture of their own, but the application object and the
 * current first responder are shared by the process, so a test that changes them has to put them
 * back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UIKit/UIApplication.h"
#include "UIKit/UIControl.h"
#include "UIKit/UITableView.h"
#include "UIKit/UITapGestureRecognizer.h"
#include "UIKit/UITouchSynthesizer.h"
#include "ViewTestSupport.h"

namespace {
// Logs the touches it gets; passes them on to the next responder as the base does.
class TouchLogView : public UIView {
public:
    using UIView::UIView;
    // Borrowed from the test, which must keep the vector alive as long as touches can arrive. Null
    // turns logging off.
    std::vector<std::string>* log = nullptr;
    std::string name;
    void touchesBegan_withEvent(const UITouchSet& t, UIEvent* e) override {
        // Logged before the call to the base, which passes the touch up the chain. That order puts
        // "inner began" ahead of "outer began"; the other way round, the outermost view would log
        // first.
        note("began", t);
        UIView::touchesBegan_withEvent(t, e);
    }
    void touchesMoved_withEvent(const UITouchSet& t, UIEvent* e) override { note("moved", t), UIView::touchesMoved_withEvent(t, e); }
    void touchesEnded_withEvent(const UITouchSet& t, UIEvent* e) override { note("ended", t), UIView::touchesEnded_withEvent(t, e); }
    void touchesCancelled_withEvent(const UITouchSet& t, UIEvent* e) override {
        note("cancelled", t), UIView::touchesCancelled_withEvent(t, e);
    }
    bool canBecomeFirstResponder() const override { return true; }

private:
    // A set that does not hold exactly one touch gets " many" added, so an expected entry such as
    // "inner began" also asserts that a single touch was delivered.
    void note(const std::string& what, const UITouchSet& t) {
        if (log) log->push_back(name + " " + what + (t.size() == 1 ? "" : " many"));
    }
};

std::shared_ptr<TouchLogView> logView(const std::string& name, CGRect frame, std::vector<std::string>* log) {
    auto v = std::make_shared<TouchLogView>(frame);
    v->name = name;
    v->log = log;
    return v;
}

// Answers from plain fields, so a test can change the answer between two drags without replacing
// the delegate.
class Delegate : public UIGestureRecognizerDelegate {
public:
    bool begin = true, simultaneous = false;
    bool gestureRecognizerShouldBegin(UIGestureRecognizer*) override { return begin; }
    bool gestureRecognizer_shouldRecognizeSimultaneouslyWithGestureRecognizer(UIGestureRecognizer*,
                                                                              UIGestureRecognizer*) override {
        return simultaneous;
    }
};

// Ten rows of 44 points; counts the rows chosen.
class TenRows : public UITableViewDataSource, public UITableViewDelegate {
public:
    int selections = 0;
    int64_t tableView_numberOfRowsInSection(UITableView*, int64_t) override { return 10; }
    UITableViewCellRef tableView_cellForRowAtIndexPath(UITableView*, const NSIndexPath&) override {
        // Builds a new cell on each call and dequeues nothing, so no row carries over a recognizer
        // from another row.
        return std::make_shared<UITableViewCell>(UITableViewCellStyleDefault, "");
    }
    void tableView_didSelectRowAtIndexPath(UITableView*, const NSIndexPath&) override { ++selections; }
};
} // namespace

// The inner view covers 10 to 30 and the outer one 0 to 60 on both axes, so (15, 15) lies in both
// and the deeper view has to win.
TEST(UIEvents, TouchesGoToTheHitViewAndUpTheChain) {
    ViewFixture f;
    std::vector<std::string> log;
    auto outer = logView("outer", CGRectMake(0, 0, 60, 60), &log);
    auto inner = logView("inner", CGRectMake(10, 10, 20, 20), &log);
    outer->addSubview(inner);
    f.window->addSubview(outer);
    UITouchSynthesizer touch(f.window);
    auto t = touch.down(CGPointMake(15, 15));
    EXPECT_EQ(t->view(), inner.get());
    // The inner view's origin is taken off: 15 - 10 = 5 on both axes.
    EXPECT_EQ(t->locationInView(inner.get()), CGPointMake(5, 5));
    touch.moveTo(CGPointMake(50, 50)); // stays with the view it began in
    touch.up();
    EXPECT_EQ(log, (std::vector<std::string>{"inner began", "outer began", "inner moved", "outer moved", "inner ended",
                                             "outer ended"}));
    // The rest is about the first responder, which both views may become because TouchLogView
    // allows it.
    EXPECT_TRUE(inner->becomeFirstResponder());
    EXPECT_TRUE(inner->isFirstResponder());
    // There is one first responder at a time: when the outer view takes the role, the inner one
    // loses it without being asked directly.
    EXPECT_TRUE(outer->becomeFirstResponder());
    EXPECT_FALSE(inner->isFirstResponder());
    outer->removeFromSuperview(); // leaving the window resigns
    EXPECT_EQ(UIResponder::currentFirstResponder(), nullptr);
}

TEST(UIEvents, ControlTargetActionsAndStates) {
    ViewFixture f;
    auto control = std::make_shared<UIControl>(CGRectMake(10, 10, 30, 30));
    f.window->addSubview(control);
    std::vector<std::string> log;
    // Serves as an identity: registrations are found again by this address, and the number stored
    // there plays no part.
    int target = 0;
    control->addTarget_action_forControlEvents(&target, "tapped:", [&](UIControl&, UIEvent*) { log.push_back("up inside"); },
                                               UIControlEventTouchUpInside);
    control->addTarget_action_forControlEvents(&target, "down:", [&](UIControl& c, UIEvent*) {
        // Reading the highlight inside the action checks the order: the control must already be
        // highlighted when its touch-down actions run.
        log.push_back(c.isHighlighted() ? "down highlighted" : "down");
    }, UIControlEventTouchDown);
    // One action for two events, registered without a target. It runs once for each event that
    // occurs, so a single drag can log it twice.
    control->addAction_forControlEvents([&](UIControl&, UIEvent*) { log.push_back("outside"); },
                                        UIControlEventTouchUpOutside | UIControlEventTouchDragExit);
    UITouchSynthesizer touch(f.window);
    touch.tap(CGPointMake(20, 20));
    EXPECT_EQ(log, (std::vector<std::string>{"down highlighted", "up inside"}));
    EXPECT_FALSE(control->isHighlighted());
    log.clear();
    // The control ends at 40, so 150 is 110 points beyond its edge. Crossing the edge gives the
    // drag exit and lifting out there gives the touch up outside, hence "outside" twice and no "up
    // inside".
    touch.drag({{20, 20}, {150, 150}}); // more than 70 points outside
    EXPECT_EQ(log, (std::vector<std::string>{"down highlighted", "outside", "outside"}));
    // Asks for touch up inside alone, so "down:", registered for the same target but for another
    // event, is not in the answer.
    EXPECT_EQ(control->actionsForTarget_forControlEvent(&target, UIControlEventTouchUpInside),
              std::vector<std::string>{"tapped:"});
    control->removeTarget_action_forControlEvents(&target, "", UIControlEventAllEvents);
    control->setEnabled(false);
    log.clear();
    touch.tap(CGPointMake(20, 20));
    EXPECT_TRUE(log.empty());
    // Compared for equality, not tested as a bit: a highlight left over from the earlier touches
    // would make this fail.
    EXPECT_EQ(control->state(), UIControlStateDisabled);
}

TEST(UIGestures, TapCountsAndRequiredFailure) {
    ViewFixture f;
    std::vector<std::string> log;
    auto view = logView("view", CGRectMake(0, 0, 100, 100), &log);
    f.window->addSubview(view);
    auto single = std::make_shared<UITapGestureRecognizer>(nullptr, [&](UIGestureRecognizer& g) {
        log.push_back("single " + std::to_string(g.state()));
    });
    auto twice = std::make_shared<UITapGestureRecognizer>(nullptr, [&](UIGestureRecognizer&) { log.push_back("double"); });
    twice->setNumberOfTapsRequired(2);
    // The single tap may not act until the double tap has failed. Without this link it would fire
    // on the first lift of a double tap.
    single->requireGestureRecognizerToFail(twice);
    view->addGestureRecognizer(single);
    view->addGestureRecognizer(twice);
    UITouchSynthesizer touch(f.window);
    touch.tap(CGPointMake(50, 50), 2);
    // The first tap reaches the view whole, because nothing has recognized yet. On the second lift
    // the double tap succeeds: the view gets a cancel in place of its end, and then the action
    // runs. The single tap logs nothing, since the recognizer it waits for did not fail.
    EXPECT_EQ(log, (std::vector<std::string>{"view began", "view ended", "view began", "view cancelled", "double"}));
    log.clear();
    // Separates this tap from the two before it, so that it counts as a first tap and not as part
    // of the same series.
    touch.wait(1);
    touch.tap(CGPointMake(50, 50));
    // Right after the lift the single tap is still held back, because a second tap could yet
    // follow.
    EXPECT_EQ(log, (std::vector<std::string>{"view began", "view ended"}));
    touch.wait(0.4); // the double tap gives up; the single one may go
    // State 3 is UIGestureRecognizerStateEnded, the value a tap reports when it recognizes.
    EXPECT_EQ(log.back(), "single 3");
    // A tap that moves too far is no tap.
    log.clear();
    touch.wait(1);
    touch.drag({{10, 10}, {40, 10}});
    // Gives the double tap time to fail. Counting at once would prove nothing, as even a valid
    // single tap would still be waiting.
    touch.wait(1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "single 3"), 0);
}

TEST(UIGestures, LongPressOnTheMediaClock) {
    ViewFixture f;
    auto view = viewWith(CGRectMake(0, 0, 100, 100));
    f.window->addSubview(view);
    std::vector<UIGestureRecognizerState> states;
    auto press = std::make_shared<UILongPressGestureRecognizer>(nullptr, [&](UIGestureRecognizer& g) { states.push_back(g.state()); });
    press->setMinimumPressDuration(0.5);
    view->addGestureRecognizer(press);
    UITouchSynthesizer touch(f.window);
    // Held for 0.3 of the required 0.5 seconds and then lifted: the press fails without calling
    // its action.
    touch.longPress(CGPointMake(50, 50), 0.3);
    EXPECT_TRUE(states.empty());
    touch.down(CGPointMake(50, 50));
    // 0.45 seconds is still short of 0.5; the further 0.1 makes 0.55 and the press begins with the
    // finger still down.
    touch.wait(0.45);
    EXPECT_TRUE(states.empty());
    touch.wait(0.1);
    EXPECT_EQ(states, std::vector<UIGestureRecognizerState>{UIGestureRecognizerStateBegan});
    // Once the press has begun, moving 20 points does not end it but is reported as a change.
    touch.moveTo(CGPointMake(70, 50));
    touch.up();
    EXPECT_EQ(states, (std::vector<UIGestureRecognizerState>{UIGestureRecognizerStateBegan, UIGestureRecognizerStateChanged,
                                                             UIGestureRecognizerStateEnded}));
    EXPECT_EQ(press->state(), UIGestureRecognizerStatePossible); // reset once the touches are up
}

TEST(UIGestures, SwipeDirectionsTable) {
    struct Case {
        UISwipeGestureRecognizerDirection direction;
        CGPoint from, to;
        bool recognized;
    } cases[] = {
        {UISwipeGestureRecognizerDirectionRight, {10, 50}, {90, 50}, true},
        {UISwipeGestureRecognizerDirectionRight, {90, 50}, {10, 50}, false},
        {UISwipeGestureRecognizerDirectionLeft | UISwipeGestureRecognizerDirectionRight, {90, 50}, {10, 50}, true},
        {UISwipeGestureRecognizerDirectionUp, {50, 90}, {50, 10}, true},
        {UISwipeGestureRecognizerDirectionDown, {50, 90}, {50, 10}, false},
        {UISwipeGestureRecognizerDirectionRight, {10, 50}, {40, 50}, false}, // too short
        {UISwipeGestureRecognizerDirectionRight, {10, 10}, {80, 80}, false}, // diagonal
    };
    // The rows vary one thing at a time. A combined mask accepts either of its directions, a drag
    // of 80 points is enough where 30 is not, and moving 70 points on both axes matches no
    // direction. A new window, view and recognizer for each row keep one swipe from affecting the
    // next.
    for (const Case& c : cases) {
        ViewFixture f;
        auto view = viewWith(CGRectMake(0, 0, 100, 100));
        f.window->addSubview(view);
        int swipes = 0;
        auto swipe = std::make_shared<UISwipeGestureRecognizer>(nullptr, [&](UIGestureRecognizer&) { ++swipes; });
        swipe->setDirection(c.direction);
        view->addGestureRecognizer(swipe);
        UITouchSynthesizer(f.window).dragFrom(c.from, c.to, 8, 0.12);
        // The points are printed on failure because the rows have no name to tell them apart.
        EXPECT_EQ(swipes == 1, c.recognized) << NSStringFromCGPoint(c.from) << " -> " << NSStringFromCGPoint(c.to);
    }
}

TEST(UIGestures, PanTranslationVelocityAndExclusivity) {
    ViewFixture f;
    auto view = viewWith(CGRectMake(0, 0, 100, 100));
    // Scaling about the centre leaves the view covering 25 to 75 in the window, so the drags below
    // have to start inside that square to reach it.
    view->setTransform(CGAffineTransformMakeScale(0.5, 0.5)); // view units are twice the window's
    f.window->addSubview(view);
    std::vector<CGPoint> translations;
    CGPoint velocity{};
    auto pan = std::make_shared<UIPanGestureRecognizer>(nullptr, [&](UIGestureRecognizer& g) {
        // The action receives the base type. The cast holds because this closure is given to the
        // pan recognizer alone.
        auto& p = static_cast<UIPanGestureRecognizer&>(g);
        // With no view given, the distance is in window units: 15 for a move from 40 to 55, where
        // the view's own units would make it 30.
        translations.push_back(p.translationInView(nullptr));
        velocity = p.velocityInView(nullptr);
    });
    int taps = 0;
    auto tap = std::make_shared<UITapGestureRecognizer>(nullptr, [&](UIGestureRecognizer&) { ++taps; });
    view->addGestureRecognizer(pan);
    view->addGestureRecognizer(tap);
    // With steps 0.01 seconds apart, the last moves of 10 points each come to 10 / 0.01 = 1000
    // points per second, the velocity expected below.
    UITouchSynthesizer touch(f.window, 0.01);
    // The first step moves 5 points and is too short to start the pan. At 55 the total is 15 and
    // it begins, at 65 it is 25 and it changes, and the lift ends it at 25.
    touch.drag({{40, 50}, {45, 50}, {55, 50}, {65, 50}});
    ASSERT_EQ(translations.size(), 3u); // began at 15 points, changed, ended
    EXPECT_EQ(translations.front(), CGPointMake(15, 0));
    EXPECT_EQ(translations.back(), CGPointMake(25, 0));
    EXPECT_NEAR(velocity.x, 1000, 1);
    EXPECT_EQ(pan->translationInView(view.get()).x, 0); // reset after it ended
    EXPECT_EQ(taps, 0);

    // A delegate can refuse the start, or allow both at once.
    auto delegate = std::make_shared<Delegate>();
    // The local reference keeps the delegate alive through the drag, however the recognizer itself
    // refers to it.
    pan->setDelegate(delegate);
    delegate->begin = false;
    translations.clear();
    // This drag covers 20 and then 40 points, more than the 15 at which the pan began above, so
    // the empty list is due to the delegate's refusal and not to the distance.
    touch.drag({{40, 50}, {60, 50}, {80, 50}});
    EXPECT_TRUE(translations.empty());
}

TEST(UIGestures, RecognizerCancelsViewTouchesAndSparesControls) {
    ViewFixture f;
    std::vector<std::string> log;
    auto view = logView("view", CGRectMake(0, 0, 100, 100), &log);
    auto control = std::make_shared<UIControl>(CGRectMake(60, 60, 30, 30));
    int presses = 0;
    control->addAction_forControlEvents([&](UIControl&, UIEvent*) { ++presses; }, UIControlEventTouchUpInside);
    view->addSubview(control);
    f.window->addSubview(view);
    int taps = 0;
    auto tap = std::make_shared<UITapGestureRecognizer>(nullptr, [&](UIGestureRecognizer&) { ++taps; });
    view->addGestureRecognizer(tap);
    UITouchSynthesizer touch(f.window);
    touch.tap(CGPointMake(20, 20));
    EXPECT_EQ(taps, 1);
    // The tap recognizes on the lift, so the view gets a cancel where its end would have come.
    EXPECT_EQ(log, (std::vector<std::string>{"view began", "view cancelled"}));
    touch.wait(1);
    // (70, 70) falls inside the control, which covers 60 to 90. The control's own action runs and
    // the recognizer on its superview stays out: the tap count is still the 1 from before.
    touch.tap(CGPointMake(70, 70));
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(taps, 1);
    // Without cancelling, the view sees the whole touch as well.
    log.clear();
    // The recognizer still fires, but the view's touch now finishes as "ended" instead of
    // "cancelled".
    tap->setCancelsTouchesInView(false);
    touch.wait(1);
    touch.tap(CGPointMake(20, 20));
    EXPECT_EQ(taps, 2);
    EXPECT_EQ(log, (std::vector<std::string>{"view began", "view ended"}));
}

// A list's selection is the list's own touch handling, not a gesture: a tap recognizer on the list,
// around it or in a row takes the tap first, and the row is chosen as well only when that recognizer
// leaves the touches to the views.
TEST(UIGestures, AListsSelectionComesAfterTheTapRecognizersOnAndAroundIt) {
    struct Case {
        const char* where;
        bool cancels;
        int selections;
    };
    for (const Case& c : {Case{"around", true, 0}, Case{"around", false, 1}, Case{"on", true, 0}, Case{"in a row", true, 0},
                          Case{"in a row", false, 1}}) {
        SCOPED_TRACE(std::string(c.where) + (c.cancels ? " cancelling" : " not cancelling"));
        // The window has the size of the table, so the rows near the top are on screen and can be
        // hit.
        ViewFixture f{{320, 480}};
        auto rows = std::make_shared<TenRows>();
        auto around = std::make_shared<UIView>(CGRectMake(0, 0, 320, 480));
        auto table = std::make_shared<UITableView>(around->bounds(), UITableViewStylePlain);
        table->setDataSource(rows);
        table->setDelegate(rows);
        around->addSubview(table);
        f.window->addSubview(around);
        // Cells are created by layout. Before it, the table would have no visible cell to return
        // for the row that gets the recognizer.
        table->layoutIfNeeded();
        int taps = 0;
        auto tap = std::make_shared<UITapGestureRecognizer>(nullptr, [&](UIGestureRecognizer&) { ++taps; });
        tap->setCancelsTouchesInView(c.cancels);
        const std::string where = c.where;
        // The cast gives the branches of the conditional one common type, UIView*.
        UIView* holder = where == "around" ? around.get() : where == "on" ? static_cast<UIView*>(table.get())
                                                                         : table->cellForRowAtIndexPath({0, 1}).get();
        ASSERT_NE(holder, nullptr);
        holder->addGestureRecognizer(tap);
        UITouchSynthesizer touch(f.window);
        // Rows are 44 points high, so y = 64 lies in the second row, which spans 44 to 88. That is
        // index path {0, 1}, the same row that holds the recognizer in the "in a row" cases.
        touch.tap(CGPointMake(100, 44 + 20));
        // The recognizer has to fire in each case; what differs between the cases is whether the
        // row is chosen too.
        EXPECT_EQ(taps, 1);
        EXPECT_EQ(rows->selections, c.selections);
    }
}

// A finger that was down when the application began ignoring touches still lifts: the view and the
// recognizers following it see it cancelled, and once touches are accepted again the next tap
// recognizes (a tap recognizer left tracking the lost finger would wait for it forever). A touch
// that begins while ignored reaches nobody.
TEST(UIGestures, AFingerLiftedWhileTouchesAreIgnoredIsCancelled) {
    ViewFixture f;
    std::vector<std::string> log;
    auto view = logView("view", CGRectMake(0, 0, 60, 60), &log);
    f.window->addSubview(view);
    int taps = 0;
    view->addGestureRecognizer(std::make_shared<UITapGestureRecognizer>(nullptr, [&taps](UIGestureRecognizer&) { ++taps; }));
    auto application = UIApplication::sharedApplication();
    UITouchSynthesizer touch(f.window);
    // The finger goes down before ignoring starts, so the view and the recognizer are already
    // following it.
    touch.down({20, 20});
    // This affects the shared application, not just this window, so it must be paired with the end
    // call below or later tests would receive no touches.
    application->beginIgnoringInteractionEvents();
    touch.up();
    // A second synthesizer stands for another finger, whose whole tap falls within the ignored
    // period. (30, 30) is inside the view, so it would show up in the log if it were delivered.
    UITouchSynthesizer late(f.window);
    late.tap({30, 30});
    application->endIgnoringInteractionEvents();
    EXPECT_EQ(taps, 0);
    EXPECT_EQ(log, (std::vector<std::string>{"view began", "view cancelled"}));
    // Uses the same recognizer as before: it counts this tap only if the cancel has reset it.
    touch.tap({20, 20});
    EXPECT_EQ(taps, 1);
}
