/*
 * Drives the application object's local notifications through scheduling, cancelling, presenting
 * and settings registration, and checks what reaches the delegate and when. Each test calls
 * launch() first, then moves time with advance() or by assigning now_, and runs queued work with
 * drainMainLoop(). Fire dates are built from now_, so a date and the clock it is compared with
 * share one origin. Results are read from the delegate's records and the application's own lists.
 */
#include <gtest/gtest.h>

#include "ApplicationTestSupport.h"
#include "UIKit/UIUserNotificationSettings.h"

namespace {

// The uid is derived from the body ("tonight" gives "tonight-uid"), so either one tells which
// notification arrived. Two calls with the same arguments build separate objects with equal
// content, which the cancelling test relies on. A nullopt date leaves the notification without a
// fire time.
std::shared_ptr<UILocalNotification> makeNotification(const std::string& body, std::optional<NSDate> fireDate) {
    auto n = std::make_shared<UILocalNotification>();
    n->setAlertBody(body);
    n->setFireDate(fireDate);
    n->setUserInfo(Value::dictionary({{"MovieNotificationUIDKey", body + "-uid"}}));
    return n;
}

}  // namespace

TEST_F(ApplicationTest, AScheduledNotificationReachesTheActiveDelegateAtItsFireDate) {
    launch();
    auto original = makeNotification("tonight", now_.dateByAddingTimeInterval(60));
    app()->scheduleLocalNotification(original);

    const auto scheduled = app()->scheduledLocalNotifications();
    ASSERT_EQ(scheduled.size(), 1u);
    EXPECT_NE(scheduled[0], original);  // a copy, as the platform keeps
    EXPECT_TRUE(scheduled[0]->isEqual(Value(original)));

    // Stopping one second short shows that delivery is not early; the next second reaches the date
    // exactly, and that is enough to deliver.
    advance(59);
    EXPECT_TRUE(delegate()->receivedNotifications.empty());
    advance(1);
    ASSERT_EQ(delegate()->receivedNotifications.size(), 1u);
    EXPECT_EQ(delegate()->receivedNotifications[0]->userInfo()["MovieNotificationUIDKey"].stringValue(), "tonight-uid");
    EXPECT_TRUE(app()->scheduledLocalNotifications().empty());
    // What an active application's delegate receives is not kept as delivered, unlike a
    // notification presented in the background.
    EXPECT_TRUE(app()->deliveredLocalNotifications().empty());
}

TEST_F(ApplicationTest, InTheBackgroundANotificationIsPresentedAndOpeningItActivates) {
    launch();
    std::vector<std::string> banners;
    app()->setLocalNotificationPresenter([&](const auto& n) { banners.push_back(n->alertBody()); });
    app()->simulateStateChange(UIApplicationStateBackground);

    auto notification = makeNotification("pre-order", now_.dateByAddingTimeInterval(30));
    notification->setApplicationIconBadgeNumber(3);
    app()->scheduleLocalNotification(notification);
    advance(30);

    // In the background a due notification goes to the presenter and sets the badge; the delegate
    // hears of it when it is opened.
    EXPECT_TRUE(delegate()->receivedNotifications.empty());
    EXPECT_EQ(banners, std::vector<std::string>{"pre-order"});
    EXPECT_EQ(app()->applicationIconBadgeNumber(), 3);
    const auto delivered = app()->deliveredLocalNotifications();
    ASSERT_EQ(delivered.size(), 1u);

    // Drops what the earlier steps logged, so the comparison covers opening alone.
    applicationEvents().clear();
    app()->openLocalNotification(delivered[0]);
    // The delegate gets the notification between the two transitions, while the state is still
    // inactive (1): after the application leaves the background (2) and before it is active (0).
    EXPECT_EQ(applicationEvents(),
              (std::vector<std::string>{"willEnterForeground state=2", UIApplicationWillEnterForegroundNotification,
                                        "didReceiveLocalNotification state=1 pre-order", "didBecomeActive state=0",
                                        UIApplicationDidBecomeActiveNotification}));
    EXPECT_TRUE(app()->deliveredLocalNotifications().empty());
}

TEST_F(ApplicationTest, CancellingWithAnEqualCopyStopsOnlyThatNotification) {
    launch();
    app()->scheduleLocalNotification(makeNotification("first", now_.dateByAddingTimeInterval(10)));
    app()->scheduleLocalNotification(makeNotification("second", now_.dateByAddingTimeInterval(20)));
    // What the delegate later gets is a copy; cancelling goes by equality.
    app()->cancelLocalNotification(makeNotification("first", now_.dateByAddingTimeInterval(10)));
    app()->cancelLocalNotification(makeNotification("first", now_.dateByAddingTimeInterval(11)));  // no match

    const auto scheduled = app()->scheduledLocalNotifications();
    ASSERT_EQ(scheduled.size(), 1u);
    EXPECT_EQ(scheduled[0]->alertBody(), "second");
    // Twenty seconds cover both dates, 10 and 20, so a single receipt shows that the cancelled one
    // did not fire.
    advance(20);
    ASSERT_EQ(delegate()->receivedNotifications.size(), 1u);
    EXPECT_EQ(delegate()->receivedNotifications[0]->alertBody(), "second");

    app()->scheduleLocalNotification(makeNotification("third", now_.dateByAddingTimeInterval(10)));
    app()->scheduleLocalNotification(makeNotification("fourth", std::nullopt));
    app()->cancelAllLocalNotifications();
    // Reaches the third one's date and gives the undated fourth its turn; the count must stay at
    // the one received before.
    advance(10);
    EXPECT_EQ(delegate()->receivedNotifications.size(), 1u);
}

TEST_F(ApplicationTest, NotificationsWithoutAFutureDateArriveInTheNextTurn) {
    launch();
    app()->scheduleLocalNotification(makeNotification("no date", std::nullopt));
    app()->scheduleLocalNotification(makeNotification("past", now_.dateByAddingTimeInterval(-3600)));
    // The date an hour ahead does not hold this one back: it arrives in the same turn as the other
    // two.
    app()->presentLocalNotificationNow(makeNotification("now", now_.dateByAddingTimeInterval(3600)));
    EXPECT_EQ(app()->scheduledLocalNotifications().size(), 2u);  // presented ones are never scheduled
    // Even a date already past is not delivered inside the scheduling call, so the caller can
    // finish first.
    EXPECT_TRUE(delegate()->receivedNotifications.empty());

    drainMainLoop();
    std::vector<std::string> bodies;
    for (const auto& n : delegate()->receivedNotifications) bodies.push_back(n->alertBody());
    // Sorted, so the test does not depend on the order of arrival within one turn.
    std::sort(bodies.begin(), bodies.end());
    EXPECT_EQ(bodies, (std::vector<std::string>{"no date", "now", "past"}));
}

TEST_F(ApplicationTest, AWallClockJumpDeliversOnlyAfterASignificantTimeChange) {
    launch();
    app()->scheduleLocalNotification(makeNotification("in an hour", now_.dateByAddingTimeInterval(3600)));
    // Moves the wall clock without advance(): the date is reached, yet draining the loop alone
    // delivers nothing.
    now_ = now_.dateByAddingTimeInterval(3600);
    drainMainLoop();
    EXPECT_TRUE(delegate()->receivedNotifications.empty());

    app()->simulateSignificantTimeChange();
    drainMainLoop();
    ASSERT_EQ(delegate()->receivedNotifications.size(), 1u);
}

TEST_F(ApplicationTest, RegisteringSettingsGrantsWhatTheUserAllowsAndTellsTheDelegateLater) {
    launch();
    const UIUserNotificationType all =
        UIUserNotificationTypeBadge | UIUserNotificationTypeSound | UIUserNotificationTypeAlert;
    EXPECT_EQ(app()->currentUserNotificationSettings(), nullptr);
    app()->registerUserNotificationSettings(UIUserNotificationSettings::settingsForTypes_categories(all));
    ASSERT_NE(app()->currentUserNotificationSettings(), nullptr);
    EXPECT_EQ(app()->currentUserNotificationSettings()->types(), all);
    // The current settings change within the call, while the delegate's record stays null until
    // the loop drains.
    EXPECT_EQ(delegate()->registeredSettings, nullptr);
    drainMainLoop();
    ASSERT_NE(delegate()->registeredSettings, nullptr);
    EXPECT_EQ(delegate()->registeredSettings->types(), all);

    // The grant limits the request: asking for badge, sound and alert with badge alone granted
    // yields badge, in the current settings and in what the delegate gets.
    app()->setGrantedUserNotificationTypes(UIUserNotificationTypeBadge);
    app()->registerUserNotificationSettings(UIUserNotificationSettings::settingsForTypes_categories(all));
    drainMainLoop();
    EXPECT_EQ(app()->currentUserNotificationSettings()->types(), UIUserNotificationTypeBadge);
    EXPECT_EQ(delegate()->registeredSettings->types(), UIUserNotificationTypeBadge);
}
