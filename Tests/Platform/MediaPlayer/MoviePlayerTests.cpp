/*
 * Plays real clips from the sample content host through MPMoviePlayerController and checks its
 * states, times, frames and on-screen controls. The fixture's player() makes a controller whose
 * notifications fill finishReasons and loadStates; the tests run the main loop until those, or the
 * player's own state, show what they wait for. Decoding takes real time, while the controls fade
 * by CAMediaClock, which the controls test steps by hand. TearDown lets the players go and then
 * waits for their pipelines to stop.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "Foundation/NSNotificationCenter.h"
#include "MediaPlayer/MPMoviePlayerController.h"
#include "MediaPlayer/MPPlaybackPipeline.h"
#include "MediaPlayer/MPScrubberView.h"
#include "MediaPlayer/MPVideoPlaybackOverlayView.h"
#include "MediaPlayer/MPVideoView.h"
#include "Platform/UIKit/ViewTestSupport.h"
#include "Support/ContentHostFixture.h"
#include "Support/RunLoopTestSupport.h"
#include "UIKit/UIButton.h"
#include "UIKit/UILabel.h"
#include "UIKit/UITouchSynthesizer.h"

namespace {

// Against the sample content host's clips, silent and as fast as they decode.
class MoviePlayerTest : public ContentHostTest {
protected:
    void SetUp() override {
        ContentHostTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be
        // checked for here before host() is used.
        if (HasFatalFailure()) return;  // no host to point at
        MPMoviePlayerController::setUsesFakeAudioSink(true);
        MPMoviePlayerController::setPlaysUnsynchronised(true);
        // The host makes a clip on its first request (once per build tree): not while a player waits.
        const std::string path = clipPath("320p");
        ASSERT_EQ(host().answer(path, path, {}, "").status, 200);
    }
    void TearDown() override {
        // Observers go before the players, since the handlers hold plain pointers to the fixture
        // and to a player.
        NSNotificationCenter::defaultCenter()->removeObserver(this);
        // These are the last references the fixture holds; letting them go is what starts the
        // stops waited for below.
        watched_.clear();
        // Players let go stop their pipelines on threads of their own: none of those may hang.
        EXPECT_TRUE(MPPlaybackPipeline::waitForStops(60)) << MPPlaybackPipeline::stopsInProgress() << " still stopping";
        MPMoviePlayerController::setPlaysUnsynchronised(false);
        ContentHostTest::TearDown();
    }

    // Each registration names this player as the sender, so other players' posts do not reach it.
    // The load state handler takes a raw pointer because a shared one would keep the player alive
    // for as long as the registration lasts; watched_ keeps the player alive until TearDown
    // instead.
    std::shared_ptr<MPMoviePlayerController> player(const std::string& variant = "320p") {
        auto p = MPMoviePlayerController::initWithContentURL(NSURL::URLWithString(url(clipPath(variant))));
        auto center = NSNotificationCenter::defaultCenter();
        center->addObserver_selector_name_object(
            this,
            [this](const NSNotification& n) {
                finishReasons.push_back(static_cast<int>(n.userInfo()[MPMoviePlayerPlaybackDidFinishReasonUserInfoKey].integerValue()));
            },
            MPMoviePlayerPlaybackDidFinishNotification, p.get());
        center->addObserver_selector_name_object(
            this, [this, raw = p.get()](const NSNotification&) { loadStates.push_back(raw->loadState()); },
            MPMoviePlayerLoadStateDidChangeNotification, p.get());
        watched_.push_back(p);
        return p;
    }
    std::string clipPath(const std::string& variant) {
        // The first movie of the catalogue serves for each test; variant is the file name without
        // its extension.
        return "/videos/" + host().catalogue().movies().front().uid + "/1/" + variant + ".m4v";
    }
    static bool loaded(const std::shared_ptr<MPMoviePlayerController>& p) {
        // The load state is a set of bits, so the playable bit is tested alone: it may come
        // together with PlaythroughOK.
        return (p->loadState() & MPMovieLoadStatePlayable) != 0;
    }

    // In the order they are posted, by whichever of the test's players.
    std::vector<int> finishReasons;
    std::vector<MPMovieLoadState> loadStates;

private:
    std::vector<std::shared_ptr<MPMoviePlayerController>> watched_;
};

TEST_F(MoviePlayerTest, LoadsPlaysEveryFrameIntoTheVideoViewAndFinishesAtTheEnd) {
    auto p = player();
    // Without autoplay the player comes to rest paused once loaded, so the states below can be
    // checked before playing starts.
    p->setShouldAutoplay(false);
    p->prepareToPlay();
    ASSERT_TRUE(runMainLoopUntil([&] { return loaded(p); }, 120));
    EXPECT_TRUE(p->isPreparedToPlay());
    EXPECT_EQ(p->loadState(), MPMovieLoadStatePlayable | MPMovieLoadStatePlaythroughOK);
    EXPECT_EQ(p->playbackState(), MPMoviePlaybackStatePaused);
    EXPECT_NEAR(p->duration(), 10, 0.2);

    p->play();
    EXPECT_EQ(p->playbackState(), MPMoviePlaybackStatePlaying);
    ASSERT_TRUE(runMainLoopUntil([&] { return !finishReasons.empty(); }, 60));
    // Comparing the whole list also shows that the end was reported just once.
    EXPECT_EQ(finishReasons, std::vector<int>{MPMovieFinishReasonPlaybackEnded});
    EXPECT_GT(p->framesShown(), 10u);
    EXPECT_EQ(p->naturalSize(), CGSizeMake(568, 320));
    const CGImageRef& frame = p->videoView()->frameImage();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width(), 568u);
    EXPECT_EQ(frame->height(), 320u);
    EXPECT_NEAR(p->currentPlaybackTime(), 10, 0.2);
}

TEST_F(MoviePlayerTest, StartsAtTheInitialTimeAndSeeks) {
    auto p = player();
    p->setShouldAutoplay(false);
    p->setInitialPlaybackTime(3);
    p->prepareToPlay();
    ASSERT_TRUE(runMainLoopUntil([&] { return loaded(p); }, 120));
    EXPECT_NEAR(p->currentPlaybackTime(), 3, 0.1);
    EXPECT_EQ(loadStates.size(), 1u) << "one change, once the start is reached";

    // Paused, the video shows the frame it stopped at, and a seek shows the new one.
    ASSERT_TRUE(runMainLoopUntil([&] { return p->framesShown() > 0 && std::fabs(p->shownFrameTime() - 3) < 0.1; }, 30));
    // The clock and the picture are waited for separately: the playback time can reach 7.5 before
    // the frame for it is shown.
    p->setCurrentPlaybackTime(7.5);
    ASSERT_TRUE(runMainLoopUntil([&] { return std::fabs(p->currentPlaybackTime() - 7.5) < 0.1 && std::fabs(p->shownFrameTime() - 7.5) < 0.1; }, 30));
    EXPECT_EQ(p->playbackState(), MPMoviePlaybackStatePaused);
    // A seek backwards, from 7.5 to 1, must work as well, and none of the seeks may count as a
    // finish.
    p->setCurrentPlaybackTime(1);
    ASSERT_TRUE(runMainLoopUntil([&] { return std::fabs(p->currentPlaybackTime() - 1) < 0.1; }, 30));
    EXPECT_TRUE(finishReasons.empty());
}

TEST_F(MoviePlayerTest, AMovieThatCannotBePlayedFinishesWithAnError) {
    const std::string uid = host().catalogue().movies().front().uid;
    // Both elements must be std::string, as a braced list in a range-for needs a single type;
    // hence the explicit conversion of the second.
    for (const std::string& path : {"/videos/" + uid + "/99/320p.m4v", std::string("/trailers")}) {
        SCOPED_TRACE(path);
        // A reason left from the round before would end the wait below at once.
        finishReasons.clear();
        auto p = player();
        // The player is made for the good clip so that its observers are in place, and gets the
        // bad address before it plays.
        p->setContentURL(NSURL::URLWithString(url(path)));
        p->play();
        ASSERT_TRUE(runMainLoopUntil([&] { return !finishReasons.empty(); }, 60));
        EXPECT_EQ(finishReasons, std::vector<int>{MPMovieFinishReasonPlaybackError});
        EXPECT_EQ(p->playbackState(), MPMoviePlaybackStateStopped);
        EXPECT_EQ(p->framesShown(), 0u);
    }
}

TEST_F(MoviePlayerTest, ControlsShowOnATapHideAfterFiveSecondsOfPlayingAndDoneExits) {
    ViewFixture f({568, 320});
    auto p = player();
    p->setControlStyle(MPMovieControlStyleFullscreen);
    p->view()->setFrame(f.window->bounds());
    f.window->addSubview(p->view());
    // Layout must be done before any control's rectangle is converted into a place to tap.
    f.window->layoutIfNeeded();
    auto overlay = p->overlayView();
    ASSERT_TRUE(overlay);
    EXPECT_EQ(overlay->className(), "MPVideoPlaybackOverlayView");
    EXPECT_EQ(p->videoView()->className(), "MPVideoView");
    // Real time does not pass for the clock while the movie loads; the fade is the clock's.
    MPMoviePlayerController::setPlaysUnsynchronised(false);
    // Nothing steps the clock during this wait, so the controls cannot reach their hide delay
    // however long loading takes.
    p->play();
    ASSERT_TRUE(runMainLoopUntil([&] { return p->playbackState() == MPMoviePlaybackStatePlaying; }, 120));
    EXPECT_TRUE(overlay->isShown());
    EXPECT_EQ(overlay->playPauseButton()->accessibilityLabel(), "Pause");
    EXPECT_EQ(overlay->playPauseButton()->accessibilityIdentifier(), "PlayButton");
    CAMediaClock::step(MPVideoPlaybackOverlayView::kHideDelay + 0.5);
    EXPECT_FALSE(overlay->isShown());
    EXPECT_EQ(overlay->alpha(), 0);

    UITouchSynthesizer touches(f.window);
    // The middle of the 568 x 320 window.
    touches.tap(CGPointMake(284, 160));
    // Long enough for the fade in to finish, and far short of the hide delay, so the controls are
    // fully shown and stay.
    CAMediaClock::step(0.5);
    EXPECT_TRUE(overlay->isShown());
    EXPECT_EQ(overlay->alpha(), 1);

    // Pause from the controls; paused, they stay.
    const CGRect pause = overlay->playPauseButton()->convertRect_toView(overlay->playPauseButton()->bounds(), nullptr);
    // Converting to a null view gives window coordinates, which the synthesizer's taps are in.
    touches.tap(CGPointMake(CGRectGetMidX(pause), CGRectGetMidY(pause)));
    EXPECT_EQ(p->playbackState(), MPMoviePlaybackStatePaused);
    EXPECT_EQ(overlay->playPauseButton()->accessibilityLabel(), "Play");
    // The same kind of step that hid the controls during playing; paused, it must not.
    CAMediaClock::step(MPVideoPlaybackOverlayView::kHideDelay + 1);
    EXPECT_TRUE(overlay->isShown());
    // Only the minutes are compared, because the exact second depends on how far the clip got
    // before the pause.
    EXPECT_EQ(overlay->elapsedLabel()->text().substr(0, 2), "0:");

    // A tap three quarters along the position bar goes there.
    auto bar = overlay->scrubber();
    // The bar's track begins 7 points inside its bounds at each end. Measured along the full
    // bounds, three quarters would fall at a slightly different value.
    const CGRect track = bar->convertRect_toView(CGRectInset(bar->bounds(), 7, 0), nullptr);
    touches.tap(CGPointMake(track.origin.x + track.size.width * 0.75, CGRectGetMidY(track)));
    // The bar follows the tap at once, about 7.5 for the 10 second clip; the playback time follows
    // only when the seek is done, so it is waited for.
    EXPECT_NEAR(bar->value(), p->duration() * 0.75, 0.2);
    ASSERT_TRUE(runMainLoopUntil([&] { return std::fabs(p->currentPlaybackTime() - p->duration() * 0.75) < 0.2; }, 30));
    // The remaining time is written as a negative: at 7.5 of 10 seconds, -2.5 gives "-0:02".
    EXPECT_EQ(overlay->remainingLabel()->text(), MPVideoPlaybackOverlayView::timeText(-(p->duration() - p->currentPlaybackTime())));

    const CGRect done = overlay->doneButton()->convertRect_toView(overlay->doneButton()->bounds(), nullptr);
    touches.tap(CGPointMake(CGRectGetMidX(done), CGRectGetMidY(done)));
    // Read straight after the tap, without running the main loop, so the finish must be posted
    // during the tap. A single reason also means that nothing before it ended the movie.
    EXPECT_EQ(finishReasons, std::vector<int>{MPMovieFinishReasonUserExited});
    EXPECT_EQ(p->playbackState(), MPMoviePlaybackStateStopped);
    // The window goes at the end of the test, but watched_ keeps the player and its view until
    // TearDown, so the view is taken out first.
    p->view()->removeFromSuperview();
}

TEST(MoviePlayerTimeTextTest, WritesMinutesAndHours) {
    // Fractions are cut off towards zero, so 7.9 gives 7 and -3.2 gives -3. Hours appear only when
    // there are some: 3723 is 3600 + 2 * 60 + 3, written "1:02:03". A time that is not a number
    // reads as zero.
    const std::pair<double, const char*> cases[] = {{0, "0:00"},        {7.9, "0:07"},     {62, "1:02"},
                                                    {-3.2, "-0:03"},    {3723, "1:02:03"}, {NAN, "0:00"}};
    for (const auto& [seconds, text] : cases) EXPECT_EQ(MPVideoPlaybackOverlayView::timeText(seconds), text) << seconds;
}

}  // namespace
