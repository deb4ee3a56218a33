/*
 * Drives a playback engine through remote control commands, and checks how holds on the idle timer
 * keep the screen awake. In the first test the controller registers handlers with a command
 * center, so events sent to the center's commands change the engine's speed, position and play
 * state. The sleep tests work on the shared application's idle timer flag, which is why one of
 * them installs its own application object before it creates the manager. Time passes by advancing
 * the monotonic clock and then running the main loop until the expected state appears.
 */
#include <gtest/gtest.h>

#include "AV/Views/QVApplication.h"
#include "AV/Views/QVMediaRemoteController.h"
#include "AV/Views/QVSleepManager.h"
#include "Dispatch/MonotonicClock.h"
#include "PlayerEngineFixture.h"
#include "Support/RunLoopTestSupport.h"

namespace {

TEST_F(PlayerEngineTest, RemoteCommandsDriveTheEngine) {
    auto center = std::make_shared<MPRemoteCommandCenter>();
    auto remote = QVMediaRemoteController::initWithPlayer(engine, center);
    EXPECT_EQ(remote->copySupportedCommands().size(), 12u);
    EXPECT_EQ(center->changePlaybackRateCommand()->supportedPlaybackRates(), (std::vector<float>{0.5f, 1.0f, 1.5f, 2.0f}));
    EXPECT_EQ(center->skipForwardCommand()->preferredIntervals(), (std::vector<double>{15, 30}));
    engine->setCurrentItem(item("http://media.test/remote.m4a", 100));
    settle();

    // Rates: 1.25 and 1.3 choose 1.25x although it is not offered; 0.8 chooses 1.0x; -1 and -2 step.
    const std::pair<float, unsigned> rates[] = {{1.25f, 4}, {1.3f, 4}, {0.8f, 0}, {-1, 2}, {-1, 3}, {-1, 1}, {-2, 3}};
    // Order matters, because a negative rate moves on from the speed the row before left. From 0,
    // three steps of -1 give 2, 3 and 1, and -2 then goes back from 1 to 3.
    for (auto [rate, speed] : rates) {
        MPRemoteCommandEvent event;
        event.playbackRate = rate;
        EXPECT_EQ(center->changePlaybackRateCommand()->send(event), MPRemoteCommandHandlerStatusSuccess);
        EXPECT_EQ(engine->playbackSpeed(), speed) << rate;
    }

    EXPECT_EQ(center->togglePlayPauseCommand()->send(), MPRemoteCommandHandlerStatusSuccess);
    settle();
    EXPECT_TRUE(engine->isPlaybackRequested());
    center->pauseCommand()->send();
    settle();
    EXPECT_FALSE(engine->isPlaybackRequested());

    // Skip back 30 at 12 s goes to 0; positions are kept within the item.
    engine->setCurrentTime(12);
    settle();
    MPRemoteCommandEvent skip;
    skip.interval = 30;
    center->skipBackwardCommand()->send(skip);
    // 12 - 30 would be -18, so the result is held at 0. It is read without settling first: the new
    // position shows at once.
    EXPECT_EQ(engine->currentTime(), 0);
    MPRemoteCommandEvent position;
    position.positionTime = 500;
    center->changePlaybackPositionCommand()->send(position);
    EXPECT_EQ(engine->currentTime(), 100);
    settle();

    // A backward step seek at 7 s jumps to 0, not below.
    engine->setCurrentTime(7);
    settle();
    MPRemoteCommandEvent begin;
    begin.type = MPSeekCommandEventTypeBeginSeeking;
    center->seekBackwardCommand()->send(begin);
    EXPECT_TRUE(engine->isSeeking());
    MonotonicClock::advanceSeconds(0.9);
    // The step runs from the main loop once the clock has moved on, so the test waits for the
    // position.
    ASSERT_TRUE(runMainLoopUntil([&] { return engine->currentTime() == 0; }));
    MPRemoteCommandEvent end;
    end.type = MPSeekCommandEventTypeEndSeeking;
    center->seekBackwardCommand()->send(end);
    EXPECT_FALSE(engine->isSeeking());
    settle();

    remote.reset();
    // The center outlives the controller, so its commands must lose their handlers when the
    // controller goes.
    EXPECT_TRUE(center->copySupportedCommands().empty());
}

TEST(QVSleepManager, CountedHoldersAndTheIdleDelay) {
    auto manager = std::make_shared<QVSleepManager>();
    auto app = UIApplication::sharedApplication();
    auto a = std::make_shared<NSObject>(), b = std::make_shared<NSObject>();
    manager->retainIdleTimerDisabledForObject(a);
    manager->retainIdleTimerDisabledForObject(a);
    manager->retainIdleTimerDisabledForObject(b);
    // The count is of distinct holders, not of retains: a holds twice and b once, which makes 2.
    // Each holder still needs as many releases as retains, so a remains a holder after its first
    // release.
    EXPECT_EQ(manager->idleTimerDisableRefCount(), 2u);
    manager->releaseIdleTimerDisabledForObject(a);
    EXPECT_TRUE(manager->hasObjectRetainedIdleTimerDisabled(a));
    manager->releaseIdleTimerDisabledForObject(b);
    EXPECT_EQ(manager->idleTimerDisableRefCount(), 1u);
    EXPECT_TRUE(app->isIdleTimerDisabled());
    manager->releaseIdleTimerDisabledForObject(a);
    EXPECT_FALSE(app->isIdleTimerDisabled());

    // Without QVApplication a delay only logs.
    manager->setIdleTimerDelay(120);
    EXPECT_EQ(manager->idleTimerDelay(), 0);
}

TEST(QVSleepManager, TheDelayKeepsTheScreenAwakeAfterTheLastEvent) {
    auto qvApp = std::make_shared<QVApplication>();
    UIApplication::setSharedApplication(qvApp);
    const double now = NSDate::date().timeIntervalSinceReferenceDate();
    qvApp->setLastEventDate(now - 30);
    auto manager = std::make_shared<QVSleepManager>();
    manager->setIdleTimerDelay(120);
    // The last event was 30 s ago, so 90 s of the 120 s delay remain and the hold begins at once.
    EXPECT_TRUE(qvApp->isIdleTimerDisabled());
    // The manager is its own holder for the delay, through the same counting as outside objects.
    EXPECT_TRUE(manager->hasObjectRetainedIdleTimerDisabled(manager));
    // 90 more seconds and the screen may sleep; polling starts.
    MonotonicClock::advanceSeconds(91);
    ASSERT_TRUE(runMainLoopUntil([&] { return !qvApp->isIdleTimerDisabled(); }));
    manager->setIdleTimerDelay(120);  // the same delay: nothing
    EXPECT_FALSE(qvApp->isIdleTimerDisabled());
    // A touch during polling is noticed at the next 15-second check.
    qvApp->setLastEventDate(NSDate::date().timeIntervalSinceReferenceDate());
    MonotonicClock::advanceSeconds(QVSleepManager::kInputCheckInterval + 0.5);
    ASSERT_TRUE(runMainLoopUntil([&] { return qvApp->isIdleTimerDisabled(); }));
    manager->cancelIdleTimer();
    // Cancelling drops the hold immediately, with no turn of the main loop.
    EXPECT_FALSE(qvApp->isIdleTimerDisabled());
    // The shared application is global to the process, so it is cleared before other tests run.
    UIApplication::setSharedApplication(nullptr);
}

}  // namespace
