/*
 * Checks the playback overlay, its detail slider, the video view controller and picture in picture
 * against an engine that plays scripted media. Each fixture builds on the one before: the engine
 * with a queue of two items, then an overlay in a window, then a controller that owns its overlay.
 * Input comes in as synthesized touches or as direct calls to the delegate methods, and results
 * are read from the engine, the view frames and the list of recorded events. Engine work finishes
 * later than the call that starts it, so tests call settle() before they read its state.
 * Animations and hide timers move on by stepping CAMediaClock.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "AV/Views/QVAVVideoView.h"
#include "AV/Views/QVVideoPlaybackInlineView.h"
#include "AV/Views/QVVideoPlaybackOverlayView.h"
#include "AV/Views/QVVideoViewController.h"
#include "AVKit/AVPictureInPictureController.h"
#include "MediaPlayer/MPAVItem.h"
#include "MediaPlayer/MPAudioAndSubtitlesController.h"
#include "MediaPlayer/MPVolumeSlider.h"
#include "Platform/UIKit/ViewTestSupport.h"
#include "Source/AV/PlayerEngineFixture.h"
#include "Support/RunLoopTestSupport.h"
#include "UIKit/UIStatusBar.h"
#include "UIKit/UITableViewCell.h"
#include "UIKit/UITapGestureRecognizer.h"
#include "UIKit/UITouchSynthesizer.h"
#include "UIKit/_UIBackdropView.h"
#include "Utilities/QVDeviceSettings.h"
#include "Views/QVKnockoutButton.h"

namespace {

// Every user event the overlay reports, as "begin 16", "end 2", ...; optional answers set by the test.
class OverlayWatcher : public QVVideoOverlayDelegate {
public:
    void overlay_didBeginUserEvent(QVVideoPlaybackOverlayView&, uint32_t e) override { events.push_back("begin " + std::to_string(e)); }
    void overlay_didCancelUserEvent(QVVideoPlaybackOverlayView&, uint32_t e) override { events.push_back("cancel " + std::to_string(e)); }
    void overlay_didEndUserEvent(QVVideoPlaybackOverlayView&, uint32_t e) override { events.push_back("end " + std::to_string(e)); }
    void overlayTappedBackButton(QVVideoPlaybackOverlayView&) override { events.push_back("done"); }
    std::optional<double> overlay_interpretCurrentTime(QVVideoPlaybackOverlayView&, double t) override {
        // An offset of 0 means that the delegate has no opinion, so the overlay uses the engine's
        // own time. Otherwise the time shown is the engine's time less the offset.
        if (offset == 0) return std::nullopt;
        return t - offset;
    }
    bool overlayShouldAcceptSkipForwardEvent(QVVideoPlaybackOverlayView&) override { return acceptSkip; }
    // The events other than the plain control ones (code 0).
    std::vector<std::string> coded() const {
        std::vector<std::string> out;
        // Compares what follows the space, so "begin 0" is dropped and "begin 10" is kept. "done"
        // has no space: find() then gives npos, adding 1 wraps it to 0, and the whole word is
        // compared and kept.
        for (const auto& e : events)
            if (e.substr(e.find(' ') + 1) != "0") out.push_back(e);
        return out;
    }
    std::vector<std::string> events;
    double offset = 0;
    bool acceptSkip = true;
};

// Holds an idiom for one scope. Make it before the overlay or controller, which are laid out for
// the idiom in force, and do not nest it, because the destructor resets the settings and does not
// restore the previous idiom.
class IdiomScope {
public:
    explicit IdiomScope(QVDeviceIdiom idiom) { QVDeviceSettings::setIdiom(idiom); }
    ~IdiomScope() { QVDeviceSettings::reset(); }
};

bool inTree(const UIView* root, const UIView* view) {
    // Walks up from the view to the top, so a view counts as part of its own tree. A null view or
    // a null root gives false, which lets the tests pass in bars that do not exist.
    for (const UIView* v = view; v; v = v->superview())
        if (v == root) return true;
    return false;
}

// The engine playing two items of a queue, the overlay over it in a window.
class OverlayTest : public PlayerEngineTest {
protected:
    void SetUp() override {
        PlayerEngineTest::SetUp();
        AVScriptedMedia media;
        // One audio track and one subtitle track: the first is too few for a choice of audio, the
        // second is enough for a subtitles list. Both items share this description.
        media.description.tracks = {{1, AVMediaTypeVideo, "", {640, 360}}, {2, AVMediaTypeAudio, "eng", {}},
                                    {3, AVMediaTypeSubtitle, "fra", {}}};
        media.presentationSize = CGSizeMake(640, 360);
        first = item("http://media.test/one.mp4", 600, media);
        second = item("http://media.test/two.mp4", 300, media);
        engine->setManifest(ListManifest::make({first, second}));
        engine->setProvidesVideoView(true);
        settle();
    }
    void TearDown() override {
        // The overlay goes first, then the window that held it, and the base class's teardown runs
        // after both.
        overlay.reset();
        host.reset();
        PlayerEngineTest::TearDown();
    }
    void show(CGSize size, int style = 2) {
        // May be called several times in one test. Each call replaces the window and the overlay,
        // so views fetched earlier belong to the old ones. The watcher is kept, along with the
        // events it has already recorded.
        host = std::make_unique<ViewFixture>(size);
        overlay = QVVideoPlaybackOverlayView::make(host->window->bounds(), style);
        overlay->setDelegate(watcher);
        overlay->setPlayer(engine);
        host->window->addSubview(overlay);
        overlay->layoutIfNeeded();
    }
    CGPoint centre(const UIView& view) {
        const CGRect b = view.bounds();
        // Touches are given in window coordinates, so the view must be inside the host window when
        // this is called.
        return view.convertPoint_toView(CGPointMake(CGRectGetMidX(b), CGRectGetMidY(b)), host->window.get());
    }

    std::shared_ptr<QVPlayerItem> first, second;
    std::unique_ptr<ViewFixture> host;
    std::shared_ptr<QVVideoPlaybackOverlayView> overlay;
    std::shared_ptr<OverlayWatcher> watcher = std::make_shared<OverlayWatcher>();
};

// ---- Layout ----

TEST_F(OverlayTest, BarHeightsAndTheVolumeSlidersAnchorFollowStyleAndSizeClass) {
    struct Case {
        QVDeviceIdiom idiom;
        CGSize size;
        int style;
        CGFloat bottomBar;
        bool volumeOnItemsGuide;  // compact portrait: the volume ends at the trailing buttons
        bool widthLimit;          // regular width: the volume is at most 225 wide
    };
    // In style 2 the bottom bar is 80 points high on an upright phone, where it needs more room,
    // and 50 elsewhere. In style 1 it is 44 on both devices.
    const Case cases[] = {
        {QVDeviceIdiom::Phone, {320, 568}, 2, 80, true, false},
        {QVDeviceIdiom::Phone, {568, 320}, 2, 50, false, false},
        {QVDeviceIdiom::Tablet, {1024, 768}, 2, 50, false, true},
        {QVDeviceIdiom::Phone, {320, 568}, 1, 44, false, false},
        {QVDeviceIdiom::Tablet, {768, 1024}, 1, 44, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size.width) + " style " + std::to_string(c.style));
        IdiomScope idiom(c.idiom);
        show(c.size, c.style);
        EXPECT_EQ(overlay->bottomBarHeight(), c.bottomBar);
        EXPECT_EQ(overlay->bottomBarBackdropView()->frame().size.height, c.bottomBar);
        EXPECT_EQ(CGRectGetMaxY(overlay->bottomBarBackdropView()->frame()), c.size.height);
        EXPECT_EQ(overlay->bottomBarBackdropView()->frame().size.width, c.size.width);
        // An overlay without a layout engine has no constraints to break. With one, a frame could
        // look right even though a constraint was dropped, so the list of broken ones must be
        // empty.
        EXPECT_TRUE(overlay->layoutEngine() == nullptr || overlay->window()->brokenConstraints().empty());
        if (c.style == 1) {
            EXPECT_FALSE(overlay->volumeSlider());
            // Style 1 has no volume slider and no top bar, so the checks below do not apply to it.
            continue;
        }
        ASSERT_TRUE(overlay->volumeSliderRightConstraint());
        // The slider's right end is tied either to the skip button on its right or to something
        // else. Only the upright phone uses the second form, so "not the left button" must match
        // the flag.
        EXPECT_EQ(overlay->volumeSliderRightConstraint()->secondItem().get() != overlay->leftButton().get(), c.volumeOnItemsGuide);
        EXPECT_EQ(overlay->volumeSliderWidthConstraint()->isActive(), c.widthLimit);
        if (c.widthLimit) {
            EXPECT_LE(overlay->volumeSlider()->frame().size.width, 225);
        }
        // The top bar: status bar over a 30-point row that holds Done and the position bar.
        const CGRect top = overlay->topBarBackdropView()->frame();
        EXPECT_EQ(top.origin.y, 0);
        // The bar reaches up under the status bar, so its height is the status bar's plus the
        // 30-point row.
        EXPECT_EQ(top.size.height, UIStatusBar::kHeight + 30);
        const CGRect scrubber = overlay->scrubber()->frame();
        EXPECT_GT(scrubber.origin.x, CGRectGetMaxX(overlay->doneButton()->frame()));
        // Transport buttons centred on the bar's top row, play/pause in the middle.
        EXPECT_NEAR(CGRectGetMidX(overlay->playPauseButton()->frame()), c.size.width / 2, 0.5);
        // Checks the order from left to right: the left button ends before play/pause begins, and
        // the right button starts after it ends.
        EXPECT_LT(CGRectGetMaxX(overlay->leftButton()->frame()), overlay->playPauseButton()->frame().origin.x);
        EXPECT_GT(overlay->rightButton()->frame().origin.x, CGRectGetMaxX(overlay->playPauseButton()->frame()));
    }
}

TEST_F(OverlayTest, StyleChangesRebuildTheBarsAndTheEmptyTopGroupKeepsItsMargin) {
    IdiomScope idiom(QVDeviceIdiom::Tablet);
    show({1024, 768}, 2);
    // Holding the old views keeps their memory in use. A rebuilt view cannot then have the same
    // address, so the inequality checks further down are meaningful.
    auto oldVolume = overlay->volumeSlider();
    auto oldTop = overlay->topBarBackdropView();
    // No item has two audio tracks or subtitles loaded yet, full screen may not be left: the top
    // group holds at most the scale button; with none the scrubber still ends its margins before the edge.
    const CGFloat margin = 15 + 1;  // TOP_BAR_MARGIN at scale 1, and the guide's inset at the edge
    overlay->layoutIfNeeded();
    const auto& group = overlay->topItems();
    // margin is 16. With an empty group the scrubber ends at 1024 - 32 = 992, which is two margins
    // from the edge. Otherwise it ends one margin before the first button.
    EXPECT_NEAR(CGRectGetMaxX(overlay->scrubber()->frame()),
                group.empty() ? 1024 - 2 * margin : group.front()->frame().origin.x - margin, 0.01);
    if (!group.empty()) {
        EXPECT_NEAR(CGRectGetMaxX(group.back()->frame()), 1024 - margin, 0.01);
    }

    overlay->setStyle(1);
    overlay->layoutIfNeeded();
    EXPECT_FALSE(overlay->topBarBackdropView());
    EXPECT_FALSE(overlay->volumeSlider());
    EXPECT_FALSE(overlay->leftButton());
    EXPECT_FALSE(overlay->rightButton());
    // The old bar and slider still exist because this test holds them, so this checks that they
    // were really taken out of the overlay.
    EXPECT_FALSE(inTree(overlay.get(), oldTop.get()));
    EXPECT_FALSE(inTree(overlay.get(), oldVolume.get()));
    // The scrubber outlives the change of style: it moves from the top bar to the bottom one.
    EXPECT_TRUE(inTree(overlay->bottomBarBackdropView().get(), overlay->scrubber().get()));
    EXPECT_EQ(overlay->bottomItems(), std::vector<std::shared_ptr<UIView>>{overlay->fullscreenButton()});
    // Inline: play/pause 34 points in, the full-screen button 34 points from the right edge.
    EXPECT_EQ(overlay->playPauseButton()->frame().origin.x, 34);
    EXPECT_EQ(CGRectGetMaxX(overlay->fullscreenButton()->frame()), 1024 - 34);

    overlay->setStyle(2);
    overlay->layoutIfNeeded();
    EXPECT_TRUE(overlay->topBarBackdropView());
    EXPECT_NE(overlay->topBarBackdropView(), oldTop);
    EXPECT_NE(overlay->volumeSlider(), oldVolume);
    EXPECT_TRUE(inTree(overlay.get(), overlay->leftButton().get()));

    // Lists that differ only in order are laid out again.
    auto a = QVKnockoutButton::easyTouchButtonWithType(UIButtonTypeCustom), b = QVKnockoutButton::easyTouchButtonWithType(UIButtonTypeCustom);
    // The bar keeps each button's own size, so these 20-point frames fix the distances checked
    // below.
    a->setFrame(CGRectMake(0, 0, 20, 20)), b->setFrame(CGRectMake(0, 0, 20, 20));
    auto* bar = overlay->bottomBarBackdropView().get();
    overlay->setButtons_inBar_animated({a, b}, bar, false);
    overlay->layoutIfNeeded();
    EXPECT_LT(a->frame().origin.x, b->frame().origin.x);
    EXPECT_EQ(CGRectGetMaxX(b->frame()), 1024 - 15);
    overlay->setButtons_inBar_animated({b, a}, bar, false);
    overlay->layoutIfNeeded();
    EXPECT_LT(b->frame().origin.x, a->frame().origin.x);
    // The last button ends 15 points from the edge, at 1009. With 20-point buttons, a lies from
    // 989 to 1009 and b from 959 to 979, which leaves the gap of 10.
    EXPECT_EQ(a->frame().origin.x - CGRectGetMaxX(b->frame()), 10);
}

TEST_F(OverlayTest, TimesShowOnlyWhileVisibleAndTheScrubberGoesBelow150Points) {
    IdiomScope idiom(QVDeviceIdiom::Tablet);
    engine->play();
    settle();
    // The engine is already at 42 seconds when the overlay appears, so the slider must pick up the
    // time from the player it is given.
    playTo(42);
    show({1024, 768});
    EXPECT_TRUE(overlay->isTicking());
    EXPECT_NEAR(overlay->scrubber()->value(), 42, 0.5);
    EXPECT_EQ(overlay->scrubber()->duration(), 600);
    overlay->setHidden(true);
    playTo(80);
    // Asks for an update outright. While hidden, the overlay ignores it and the slider stays at 42
    // although the engine has reached 80.
    overlay->updateTimeBasedValues();
    EXPECT_NEAR(overlay->scrubber()->value(), 42, 0.5);
    overlay->setHidden(false);  // showing refreshes at once
    EXPECT_NEAR(overlay->scrubber()->value(), 80, 0.5);
    // This is the time still left: 600 - 80 = 520.
    EXPECT_NEAR(overlay->scrubber()->availableDuration(), 520, 0.5);

    overlay->setFrame(CGRectMake(0, 0, 240, 400));
    overlay->layoutIfNeeded();
    // The slider's width is still laid out while it is hidden. That is how the overlay can tell,
    // when it grows again, that there is room to show it.
    EXPECT_LT(overlay->scrubber()->bounds().size.width, QVVideoPlaybackOverlayView::kMinimumScrubberWidth);
    EXPECT_TRUE(overlay->scrubber()->isHidden());
    overlay->setFrame(CGRectMake(0, 0, 1024, 768));
    overlay->layoutIfNeeded();
    EXPECT_FALSE(overlay->scrubber()->isHidden());
}

// ---- Controls ----

TEST_F(OverlayTest, SkipTapsSkipItemsAndHoldsSeekWithoutSkipping) {
    IdiomScope idiom(QVDeviceIdiom::Tablet);
    engine->play();
    settle();
    show({1024, 768});
    // hold is in seconds, accept is the delegate's answer to a skip, automatic says whether the
    // overlay drives the engine itself, and after points to the item expected at the end.
    struct Case {
        double hold;
        bool accept;
        bool automatic;
        std::shared_ptr<QVPlayerItem>* after;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {0.2, true, true, &second, {"begin 2", "end 2"}},     // a tap skips
        {0.2, false, true, &first, {"begin 2", "end 2"}},     // a refusal keeps the item, the event still ends
        {0.2, true, false, &first, {"begin 2", "end 2"}},     // the owner handles the transport
        {0.8, true, true, &first, {"begin 2", "cancel 2"}},   // a hold seeks, and cancels its event
        {0.8, true, false, &first, {"begin 2", "cancel 2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.hold) + (c.accept ? " accept" : " refuse") + (c.automatic ? " auto" : " manual"));
        // The first case moves on to the second item, so the queue is built again to start each
        // case from the first.
        engine->setManifest(ListManifest::make({first, second}));
        engine->play();
        settle();
        // Cleared after the engine has settled, so that the list holds the events of this touch
        // alone.
        watcher->events.clear();
        watcher->acceptSkip = c.accept;
        overlay->setAutomaticallyHandleTransportControls(c.automatic);
        UITouchSynthesizer touches(host->window);
        touches.down(centre(*overlay->rightButton()));
        touches.wait(c.hold);
        // The two hold times lie on either side of the delay, so the seek must be running for 0.8
        // and not for 0.2. It is checked while the finger is still down, since letting go ends it.
        EXPECT_EQ(engine->isSeeking(), c.hold > QVVideoPlaybackOverlayView::kHoldToSeekDelay);
        touches.up();
        settle();
        EXPECT_FALSE(engine->isSeeking());
        EXPECT_EQ(engine->currentItem(), *c.after);
        EXPECT_EQ(watcher->coded(), c.events);
        // Playback goes on in all the cases: after a skip, after a refusal and after a seek.
        EXPECT_EQ(engine->state(), QVAVPlayerStatePlaying);
    }
    // A hold on a paused video leaves it paused when let go.
    engine->pause();
    settle();
    overlay->setAutomaticallyHandleTransportControls(true);
    UITouchSynthesizer touches(host->window);
    touches.down(centre(*overlay->leftButton()));
    touches.wait(0.8);
    EXPECT_TRUE(engine->isSeeking());
    touches.up();
    settle();
    EXPECT_FALSE(engine->isSeeking());
    // The seek has to remember whether the video was playing, since resuming without checking
    // would start a paused one.
    EXPECT_EQ(engine->state(), QVAVPlayerStatePaused);
}

TEST_F(OverlayTest, PlayPauseScaleAndDoneTapsReportTheirEvents) {
    IdiomScope idiom(QVDeviceIdiom::Tablet);
    show({1024, 768});
    struct Case {
        bool automatic;
        QVAVPlayerState after;
    };
    // The events are the same in both cases. With the automatic handling off, the tap is reported
    // but the engine stays paused, so the owner can act on it instead.
    for (const Case& c : {Case{true, QVAVPlayerStatePlaying}, Case{false, QVAVPlayerStatePaused}}) {
        engine->pause();
        settle();
        watcher->events.clear();
        overlay->setAutomaticallyHandleTransportControls(c.automatic);
        UITouchSynthesizer(host->window).tap(centre(*overlay->playPauseButton()));
        settle();
        EXPECT_EQ(engine->state(), c.after);
        // The full list is checked here, with the plain control events left in. The touch itself
        // is event 0, and the button's own event 8 sits inside it.
        EXPECT_EQ(watcher->events, (std::vector<std::string>{"begin 0", "begin 8", "end 8", "end 0"}));
    }
    // Scale toggles between fit and fill, each time an event 128.
    for (unsigned expected : {1u, 0u, 1u}) {
        watcher->events.clear();
        overlay->scaleButtonTapped();
        EXPECT_EQ(engine->videoScale(), expected);
        EXPECT_EQ(watcher->coded(), (std::vector<std::string>{"begin 128", "end 128"}));
    }
    watcher->events.clear();
    overlay->doneButtonTapped();
    // The whole list again: Done reports itself through its own delegate call, with no begin or
    // end around it.
    EXPECT_EQ(watcher->events, std::vector<std::string>{"done"});
}

TEST_F(OverlayTest, ScrubbingMovesTheEngineByTheDelegatesOffsetAndResumesOnlyWhatPlayed) {
    IdiomScope idiom(QVDeviceIdiom::Tablet);
    show({1024, 768});
    // Runs the same scrub from both states, because the overlay pauses the engine during the scrub
    // and must then know whether to start it again.
    for (bool playing : {true, false}) {
        SCOPED_TRACE(playing ? "playing" : "paused");
        if (playing) engine->play(); else engine->pause();
        settle();
        watcher->events.clear();
        watcher->offset = 100;  // the delegate shows times 100 s earlier
        auto scrubber = overlay->scrubber();
        scrubber->setDelegate(overlay);
        // The slider's callbacks are called by hand, in the order in which a drag would send them:
        // begin, change, end.
        overlay->detailSliderTrackingDidBegin(*scrubber);
        settle();  // the pause runs on the player queue
        EXPECT_EQ(engine->state(), QVAVPlayerStatePaused);
        overlay->detailSlider_didChangeValue(*scrubber, 50);
        settle();
        // The slider works in shown time, which is the engine's time less 100. The overlay has to
        // undo that shift, so a slider value of 50 becomes 150 on the engine.
        EXPECT_NEAR(engine->currentTime(), 150, 0.5);
        overlay->detailSliderTrackingDidEnd(*scrubber);
        settle();
        EXPECT_EQ(engine->state(), playing ? QVAVPlayerStatePlaying : QVAVPlayerStatePaused);
        EXPECT_FALSE(engine->isSeeking());
        // The change of value in between adds no event of its own: one begin and one end cover the
        // scrub.
        EXPECT_EQ(watcher->coded(), (std::vector<std::string>{"begin 256", "end 256"}));
        // Ticking starts again 1.5 s later.
        EXPECT_FALSE(overlay->isTicking());
        CAMediaClock::step(1.6);
        EXPECT_TRUE(overlay->isTicking());
        // Takes the shift away before the next pass plays or pauses the engine.
        watcher->offset = 0;
    }
}

TEST_F(OverlayTest, ScrubInstructionsGrowTheTopBarWhileADetailScrubRuns) {
    IdiomScope idiom(QVDeviceIdiom::Tablet);
    show({1024, 768});
    auto scrubber = overlay->scrubber();
    const CGFloat before = overlay->topBarBackdropView()->frame().size.height;
    overlay->detailSliderTrackingDidBegin(*scrubber);
    // Half a second of frames lets the growing of the bar finish before its height is measured.
    CAMediaClock::stepInFrames(0.5);
    overlay->layoutIfNeeded();
    EXPECT_FALSE(overlay->scrubInstructions1()->isHidden());
    EXPECT_EQ(overlay->scrubInstructions1()->text(), "Slide your finger down to adjust the scrubbing rate.");
    // A scrub begins at full speed, so the second line names that speed.
    EXPECT_EQ(overlay->scrubInstructions2()->text(), "Hi-Speed Scrubbing");
    // Reports each broken constraint by its description, which says more than a failed count
    // would.
    for (auto& c : overlay->window()->brokenConstraints()) ADD_FAILURE() << c->description();
    ASSERT_TRUE(overlay->topBarBottomConstraint());
    EXPECT_TRUE(overlay->topBarBottomConstraint()->isActive());
    EXPECT_GT(overlay->topBarBackdropView()->frame().size.height, before + 20);
    // The speed has changed when the scrub ends, so this also shows that the instructions go away
    // from a slower step and not just from the first one.
    overlay->detailSlider_didChangeScrubSpeed(*scrubber, 2);
    overlay->detailSliderTrackingDidEnd(*scrubber);
    CAMediaClock::stepInFrames(0.5);
    overlay->layoutIfNeeded();
    EXPECT_TRUE(overlay->scrubInstructions1()->isHidden());
    // The height must return exactly, and the extra constraint must be gone, or the bar would
    // creep up from one scrub to the next.
    EXPECT_EQ(overlay->topBarBackdropView()->frame().size.height, before);
    EXPECT_FALSE(overlay->topBarBottomConstraint());
}

TEST(MPDetailSlider, SpeedStepsPerDistanceAndNoNaNFromAnEmptyTrack) {
    struct Case {
        CGFloat distance;
        int speed;
        double rate;
    };
    // The steps change at 50, 120 and 150 points: 49 is still full speed and 50 is already half.
    // NaN counts as step 0 at the full rate, so a bad distance cannot slow or stop the slider.
    for (const Case& c : {Case{-10, 0, 1}, Case{0, 0, 1}, Case{49, 0, 1}, Case{50, 1, 0.5}, Case{120, 2, 0.25}, Case{150, 3, 0.1},
                          Case{900, 3, 0.1}, Case{NAN, 0, 1}}) {
        EXPECT_EQ(MPDetailSlider::scrubSpeedForVerticalDistance(c.distance), c.speed) << c.distance;
        EXPECT_EQ(MPDetailSlider::rateForScrubSpeed(c.speed), c.rate) << c.distance;
    }
    MPDetailSlider slider(CGRectMake(0, 0, 0, 34), 3);
    // A duration may be unknown and arrive as NaN. It is stored as 0, and so is a NaN value, which
    // keeps the label at "0:00".
    slider.setDuration(NAN);
    EXPECT_EQ(slider.duration(), 0);
    slider.setValue_seconds(NAN);
    EXPECT_EQ(slider.value(), 0);
    EXPECT_EQ(slider.elapsedLabel()->text(), "0:00");
    slider.setDuration(3725);
    slider.setValue_seconds(3725);
    // 3725 seconds is 1 hour, 2 minutes and 5 seconds, with the minutes padded to two digits once
    // there are hours.
    EXPECT_EQ(slider.elapsedLabel()->text(), "1:02:05");
    // A new slider has no duration yet, so there is nothing to scrub finely.
    EXPECT_FALSE(MPDetailSlider(CGRectZero, 3).detailScrubbingAvailableForCurrentDuration());
}

// ---- Audio and subtitles ----

TEST_F(OverlayTest, AudioAndSubtitlesListPausesPicksOnTheItemAndResumes) {
    IdiomScope idiom(QVDeviceIdiom::Tablet);
    auto root = std::make_shared<UIViewController>();
    // show() adds the overlay straight to the window. Here it lies in the view of a root view
    // controller, because the list is presented and needs a controller to present it.
    host = std::make_unique<ViewFixture>(CGSizeMake(1024, 768));
    host->window->setRootViewController(root);
    overlay = QVVideoPlaybackOverlayView::make(root->view()->bounds(), 2);
    overlay->setDelegate(watcher);
    overlay->setPlayer(engine);
    root->view()->addSubview(overlay);
    engine->play();
    settle();
    overlay->layoutIfNeeded();
    // The item has a subtitle track: the button shows in the bottom bar.
    ASSERT_TRUE(overlay->avItem());
    EXPECT_EQ(overlay->bottomItems(), std::vector<std::shared_ptr<UIView>>{overlay->audioAndSubtitlesButton()});
    EXPECT_EQ(overlay->audioAndSubtitlesButton()->accessibilityIdentifier(), "AlternateTracksButton");

    std::vector<std::string> picks;
    // Records each pick as the type's number and the language code, or "off" for an empty option.
    // The callback refers to a local, so no selection may be made after the test body ends.
    overlay->avItem()->onSelection = [&](MPAVItem::AlternateType type, const std::optional<AVMediaSelectionOption>& option) {
        picks.push_back(std::to_string(type) + " " + (option ? option->languageCode : "off"));
    };
    watcher->events.clear();
    overlay->audioAndSubtitlesButtonTapped();
    settle();
    auto list = overlay->audioAndSubtitlesController();
    ASSERT_TRUE(list);
    EXPECT_EQ(engine->state(), QVAVPlayerStatePaused);
    // The event stays open for as long as the list is shown, so there is a begin and no end yet.
    EXPECT_EQ(watcher->coded(), std::vector<std::string>{"begin 1"});
    // One audio track: no audio section; subtitles under "Off", which is checked.
    EXPECT_EQ(list->sections(), std::vector<MPAVItem::AlternateType>{MPAVItem::kSubtitle});
    auto table = list->tableView();
    // "Off" and the one subtitle track.
    ASSERT_EQ(table->numberOfRowsInSection(0), 2);
    auto off = list->tableView_cellForRowAtIndexPath(table.get(), NSIndexPath::indexPathForRow_inSection(0, 0));
    auto french = list->tableView_cellForRowAtIndexPath(table.get(), NSIndexPath::indexPathForRow_inSection(1, 0));
    EXPECT_EQ(off->textLabel()->text(), "Off");
    EXPECT_EQ(off->accessoryType(), UITableViewCellAccessoryCheckmark);
    EXPECT_EQ(french->textLabel()->text(), "French");
    list->tableView_didSelectRowAtIndexPath(table.get(), NSIndexPath::indexPathForRow_inSection(1, 0));
    // The leading 2 is the number of the subtitle type, and "fra" is the track's language code.
    EXPECT_EQ(picks, std::vector<std::string>{"2 fra"});
    ASSERT_TRUE(overlay->avItem()->selectedAlternate(MPAVItem::kSubtitle));

    // Closing the popover ends it once and plays on.
    overlay->popoverPresentationControllerDidDismissPopover(nullptr);
    // The second call finds the list already closed. It must not add another "end 1" or act on the
    // engine again.
    overlay->popoverPresentationControllerDidDismissPopover(nullptr);
    settle();
    EXPECT_FALSE(overlay->audioAndSubtitlesController());
    EXPECT_EQ(engine->state(), QVAVPlayerStatePlaying);
    EXPECT_EQ(watcher->coded(), (std::vector<std::string>{"begin 1", "end 1"}));
    EXPECT_EQ(overlay->adaptivePresentationStyleForPresentationController(nullptr), UIModalPresentationOverFullScreen);
}

// ---- Video view controller ----

class VideoControllerTest : public OverlayTest {
protected:
    void present(CGSize size, std::shared_ptr<QVPlayerItem> shown = nullptr) {
        // Replaces the window and shows the controller as its root. Without an item it shows the
        // first of the queue; a test that changes the queue has to pass its own.
        host = std::make_unique<ViewFixture>(size);
        controller = std::make_shared<QVVideoViewController>(shown ? shown : first, engine);
        host->window->setRootViewController(controller);
        controller->view()->layoutIfNeeded();
    }
    void TearDown() override {
        // The controller is let go before the overlay, the window and the engine are torn down.
        controller.reset();
        OverlayTest::TearDown();
    }
    // A minute of 640x360 video, made the only item of the queue and playing.
    std::shared_ptr<QVPlayerItem> playWideClip(const std::string& url) {
        AVScriptedMedia media;
        media.description.tracks = {{1, AVMediaTypeVideo, "", {640, 360}}};
        media.presentationSize = CGSizeMake(640, 360);
        media.frameSize = CGSizeMake(64, 36);
        auto clip = item(url, 60, media);
        // Replaces the queue of two items made in SetUp. The function returns without settling, so
        // the caller must do that before relying on the engine's state.
        engine->setManifest(ListManifest::make({clip}));
        engine->play();
        return clip;
    }
    std::shared_ptr<QVVideoViewController> controller;
};

TEST_F(VideoControllerTest, OverlayHidesFiveSecondsAfterItShowsOrTheLastTouchEnds) {
    IdiomScope idiom(QVDeviceIdiom::Tablet);
    present({1024, 768});
    auto overlay = controller->videoOverlayView();
    EXPECT_EQ(overlay->delegate(), controller);
    EXPECT_EQ(overlay->style(), 2);
    // Taps are ignored until the controller is allowed to show its controls.
    EXPECT_FALSE(controller->tapRecognizer()->isEnabled());
    controller->setCanShowControlsOverlay(true);
    EXPECT_TRUE(controller->tapRecognizer()->isEnabled());
    controller->setControlsOverlayVisible(true);
    EXPECT_TRUE(controller->idleTimerArmed());
    CAMediaClock::step(3);
    controller->setControlsOverlayVisible(true);  // does not push the hide back
    // 3 + 2.1 = 5.1 seconds after the first show. Had the second call restarted the timer, the
    // overlay would have stayed until second 8.
    CAMediaClock::step(2.1);
    EXPECT_TRUE(overlay->isHidden());
    EXPECT_FALSE(controller->controlsOverlayVisible());
    EXPECT_FALSE(controller->idleTimerArmed());

    // A user event holds the overlay; its end arms a fresh 5 seconds.
    controller->setControlsOverlayVisible(true);
    controller->overlay_didBeginUserEvent(*overlay, QVVideoOverlayUserEventScrub);
    // Far longer than the 5 seconds, so a timer that was still running would have hidden the
    // overlay by now.
    CAMediaClock::step(30);
    EXPECT_FALSE(overlay->isHidden());
    controller->overlay_didEndUserEvent(*overlay, QVVideoOverlayUserEventScrub);
    // 4.9 seconds after the event ended the overlay is still there, and 0.2 later, at 5.1, it is
    // gone. The count therefore starts at the end of the event and not at its beginning.
    CAMediaClock::step(4.9);
    EXPECT_FALSE(overlay->isHidden());
    CAMediaClock::step(0.2);
    EXPECT_TRUE(overlay->isHidden());

    // Taps on the video toggle it.
    UITouchSynthesizer touches(host->window);
    touches.tap(CGPointMake(512, 400));
    EXPECT_FALSE(overlay->isHidden());
    // Keeps the two taps apart, so that they count as two single taps.
    touches.wait(0.5);
    touches.tap(CGPointMake(512, 400));
    EXPECT_TRUE(overlay->isHidden());

    // Without permission taps are not recognized and showing hides.
    controller->setCanShowControlsOverlay(false);
    EXPECT_FALSE(controller->tapRecognizer()->isEnabled());
    // Asks for the overlay while it is not allowed. The request leaves it hidden instead of being
    // kept for later.
    controller->setControlsOverlayVisible(true);
    EXPECT_TRUE(overlay->isHidden());
    EXPECT_FALSE(controller->controlsOverlayVisible());
}

TEST_F(VideoControllerTest, BackgroundIsClearOnlyOnATabletWithoutTheInlineOverlay) {
    struct Case {
        QVDeviceIdiom idiom;
        CGSize size;
        bool inlineAllowed;
        bool clear;
    };
    for (const Case& c : {Case{QVDeviceIdiom::Tablet, {1024, 768}, false, true}, Case{QVDeviceIdiom::Tablet, {1024, 768}, true, false},
                          Case{QVDeviceIdiom::Phone, {320, 568}, false, false}}) {
        IdiomScope idiom(c.idiom);
        present(c.size);
        controller->setCanShowInlineOverlay(c.inlineAllowed);
        const auto colour = controller->view()->backgroundColor();
        ASSERT_TRUE(colour);
        // A clear background has an alpha of 0. The comparison checks both directions, so the
        // other two cases must not be clear.
        EXPECT_EQ(colour->alpha() == 0, c.clear) << c.size.width << " " << c.inlineAllowed;
    }
}

TEST_F(VideoControllerTest, InlineButtonsSitInThePicturesBottomRightCorner) {
    IdiomScope idiom(QVDeviceIdiom::Tablet);
    present({1024, 768});
    // The picture's size comes once the shown item's playback has opened, which a loaded machine
    // may not have done by the time the screen is first laid out.
    ASSERT_TRUE(runMainLoopUntil([&] {
        const auto shown = engine->playerItem();
        return shown && shown->presentationSize().width > 0;
    }));
    controller->setCanShowInlineOverlay(true);
    controller->setInlineOverlayVisible(true);
    auto inlineView = controller->videoInlineView();
    inlineView->layoutIfNeeded();
    // The 640 x 360 picture fitted into 1024 x 768: 1024 x 576, centred.
    const CGRect picture = controller->videoRect();
    // The width sets the scale: 1024 / 640 = 1.6, less than 768 / 360, and 360 * 1.6 = 576. The
    // 192 points left over are split evenly, so the picture starts at 96.
    EXPECT_EQ(picture.size.height, 576);
    EXPECT_EQ(inlineView->frame().origin.y, 96);
    // The buttons are placed in the inline view, which covers the picture and not the whole
    // screen. That is why their y is counted from the picture's height, 576 - 60 = 516.
    EXPECT_EQ(inlineView->fullScreenBackdrop()->frame().origin.x, 1024 - 70);
    EXPECT_EQ(inlineView->pipBackdrop()->frame().origin.x, 1024 - 70 - 55);
    EXPECT_EQ(inlineView->fullScreenBackdrop()->frame().origin.y, 576 - 60);
    EXPECT_EQ(inlineView->pipBackdrop()->layer()->cornerRadius(), 20);
    // The inline overlay hides by itself after 5 seconds, just as the full controls do.
    CAMediaClock::step(5.1);
    EXPECT_TRUE(inlineView->isHidden());
}

// A session as a person would have it: the video plays, a tap shows the controls, the thumb is dragged,
// the forward button skips, the subtitles list picks French, and the window's picture follows.
TEST_F(VideoControllerTest, ScriptedSessionInTheWindow) {
    IdiomScope idiom(QVDeviceIdiom::Tablet);
    engine->play();
    settle();
    present({1024, 768});
    controller->setCanShowControlsOverlay(true);
    auto overlay = controller->videoOverlayView();
    controller->setControlsOverlayVisible(false);
    // A pixel in the area of the top bar, taken while the controls are hidden. It is compared
    // twice below: it must differ once the bar shows and be the same again when the bar has gone.
    const auto hiddenPicture = host->pixel(512, 10);

    UITouchSynthesizer touches(host->window);
    touches.tap(CGPointMake(512, 400));
    EXPECT_FALSE(overlay->isHidden());
    controller->view()->layoutIfNeeded();
    EXPECT_NE(host->pixel(512, 10), hiddenPicture);  // the frosted top bar is drawn

    // Drag the thumb two thirds along the bar.
    auto scrubber = overlay->scrubber();
    const CGRect track = scrubber->trackRectForBounds(scrubber->bounds());
    const CGRect thumb = scrubber->thumbRectForBounds_trackRect_value(scrubber->bounds(), track, scrubber->value());
    // The track and thumb are given in the slider's own coordinates, so both ends of the drag are
    // converted to the window's.
    const CGPoint from = scrubber->convertPoint_toView(CGPointMake(CGRectGetMidX(thumb), CGRectGetMidY(thumb)), host->window.get());
    const CGPoint to = scrubber->convertPoint_toView(CGPointMake(track.origin.x + track.size.width * 2 / 3, CGRectGetMidY(track)),
                                                     host->window.get());
    touches.dragFrom(from, to);
    settle();
    // Two thirds of 600 seconds is 400. The wide tolerance allows for the thumb's width and for
    // playback going on after the drag.
    EXPECT_NEAR(engine->currentTime(), 400, 20);
    EXPECT_EQ(engine->state(), QVAVPlayerStatePlaying);
    EXPECT_FALSE(overlay->isHidden());

    // Separates this tap from the drag before it.
    touches.wait(0.5);
    touches.tap(centre(*overlay->rightButton()));
    settle();
    EXPECT_EQ(engine->currentItem(), second);

    overlay->layoutIfNeeded();
    // The second item has a subtitle track too. The button must be on show before its centre is
    // tapped, or the touch would land on something else.
    ASSERT_FALSE(overlay->audioAndSubtitlesButton()->isHidden());
    touches.wait(0.5);
    touches.tap(centre(*overlay->audioAndSubtitlesButton()));
    settle();
    auto list = overlay->audioAndSubtitlesController();
    ASSERT_TRUE(list);
    list->tableView_didSelectRowAtIndexPath(list->tableView().get(), NSIndexPath::indexPathForRow_inSection(1, 0));
    EXPECT_EQ(overlay->avItem()->selectedAlternate(MPAVItem::kSubtitle)->languageCode, "fra");
    // Closes the list as its own button would, and playback then goes on.
    list->finish();
    settle();
    EXPECT_EQ(engine->state(), QVAVPlayerStatePlaying);

    // Left alone, the controls go 5 seconds after the last touch.
    CAMediaClock::step(5.1);
    EXPECT_TRUE(overlay->isHidden());
    host->window->layoutIfNeeded();
    EXPECT_EQ(host->pixel(512, 10), hiddenPicture);
}

// The floating picture's place: a corner of the window, the picture's shape, a third of the shorter side.
TEST(PictureInPictureFrame, FollowsTheWindowAndThePicturesShape) {
    struct Case {
        CGSize window, picture;
        CGRect frame;
    };
    // The picture keeps 12 points from the edges. In 1024 x 768 a third of 768 is 256, the width
    // is 256 * 16 / 9 = 455, and the corner is at 1024 - 12 - 455 = 557 and 768 - 12 - 256 = 500.
    // In the 40-point window the margins leave a width of 16, which brings the height down to 9.
    for (const Case& c : {Case{{1024, 768}, {640, 360}, {557, 500, 455, 256}},
                          Case{{375, 667}, {0, 0}, {141, 530, 222, 125}},      // no size yet: 16:9
                          Case{{375, 667}, {360, 640}, {238, 433, 125, 222}},  // an upright picture
                          Case{{40, 400}, {640, 360}, {12, 379, 16, 9}}})      // never wider than the window
        EXPECT_EQ(AVPictureInPictureController::floatingFrameInBounds(CGRectMake(0, 0, c.window.width, c.window.height), c.picture), c.frame)
            << c.window.width << "x" << c.window.height;
}

// Picture in picture: possible once the picture is in a window; the overlay's button floats it into a
// corner of the window, a tap on the floating picture brings it back, and leaving the window ends it.
TEST_F(VideoControllerTest, PictureInPictureFloatsThePictureAndBringsItBack) {
    IdiomScope idiom(QVDeviceIdiom::Tablet);
    auto clip = playWideClip("http://media.test/pip.mp4");
    settle();
    auto pip = engine->pictureInPictureController();
    ASSERT_TRUE(pip);
    EXPECT_FALSE(engine->isPictureInPicturePossible());  // the picture is in no window yet

    // The result is dropped on purpose: it clears the notifications from the setup, so that the
    // next call returns those caused by showing the picture.
    takeNotes();
    present({1024, 768}, clip);
    controller->setCanShowControlsOverlay(true);
    controller->setControlsOverlayVisible(true);
    settle();
    EXPECT_TRUE(engine->isPictureInPicturePossible());
    const auto heard = takeNotes();
    EXPECT_NE(std::find(heard.begin(), heard.end(), QVAVPlayerNotification_PictureInPicturePossibleChanged), heard.end());

    auto overlay = controller->videoOverlayView();
    overlay->layoutIfNeeded();
    auto button = overlay->pictureInPictureButton();
    ASSERT_TRUE(button);
    // Makes sure that the button is really in the window, since the tap below is aimed at its
    // place there.
    ASSERT_TRUE(inTree(host->window.get(), button.get()));
    EXPECT_EQ(button->accessibilityLabel(), "Picture in Picture");
    UITouchSynthesizer touches(host->window);
    touches.tap(centre(*button));
    settle();
    ASSERT_TRUE(pip->isPictureInPictureActive());
    auto floating = pip->floatingView();
    EXPECT_EQ(floating->superview(), host->window.get());
    // The same frame as in the first case of the table above, so the button leads to the default
    // corner.
    EXPECT_EQ(floating->frame(), CGRectMake(557, 500, 455, 256));
    auto layer = engine->videoLayerView()->videoLayer();
    // The picture must not be seen twice, so the big layer is hidden while the small one floats.
    EXPECT_TRUE(layer->isHidden());
    EXPECT_TRUE(floating->layer()->contents());  // the picture on show, even before the next frame
    engine->updateVideoView();                    // an update while floating keeps the big picture hidden
    settle();
    EXPECT_TRUE(layer->isHidden());

    touches.wait(0.5);
    touches.tap(CGPointMake(CGRectGetMidX(floating->frame()), CGRectGetMidY(floating->frame())));
    EXPECT_FALSE(pip->isPictureInPictureActive());
    // The view is removed from the window and not just hidden, so it cannot catch later touches.
    EXPECT_FALSE(floating->superview());
    EXPECT_FALSE(layer->isHidden());

    // Out of the window: no longer possible, and the button leaves the bar.
    pip->startPictureInPicture();
    controller->view()->removeFromSuperview();
    settle();
    EXPECT_FALSE(engine->isPictureInPicturePossible());
    CAMediaClock::step(1);
    EXPECT_FALSE(inTree(overlay.get(), button.get()));
    // A stop after the window has already been left must not hide the big layer or leave it
    // hidden.
    pip->stopPictureInPicture();
    EXPECT_FALSE(layer->isHidden());
}

// Dragged, the floating picture follows the finger and, let go, settles in the corner nearest to
// where it was dropped (a drag is no tap: it keeps floating); it floats there the next time too.
TEST_F(VideoControllerTest, TheFloatingPictureIsDraggedToTheNearestCorner) {
    using Corner = AVPictureInPictureController::Corner;
    IdiomScope idiom(QVDeviceIdiom::Tablet);
    auto clip = playWideClip("http://media.test/drag.mp4");
    present({1024, 768}, clip);
    settle();
    auto pip = engine->pictureInPictureController();
    ASSERT_TRUE(pip);
    pip->startPictureInPicture();
    ASSERT_TRUE(pip->isPictureInPictureActive());
    auto floating = pip->floatingView();
    const CGRect bounds = host->window->bounds();
    // Takes the expected frame from the function that the table test above checks with plain
    // numbers, so this test is about the choice of corner.
    auto restsIn = [&](Corner corner) { return AVPictureInPictureController::floatingFrameInBounds(bounds, {640, 360}, corner); };
    EXPECT_EQ(floating->frame(), restsIn(Corner::BottomRight));

    struct Case {
        CGPoint dropAt;
        Corner corner;
    };
    UITouchSynthesizer touches(host->window);
    // The nearest corner follows from the middle of the window, (512, 384). The last point, (560,
    // 420), is a little to the right of it and below, so it still belongs to the bottom right.
    for (const Case& c : {Case{{300, 200}, Corner::TopLeft}, Case{{900, 150}, Corner::TopRight}, Case{{200, 600}, Corner::BottomLeft},
                          Case{{560, 420}, Corner::BottomRight}}) {  // just past the middle: back where it began
        SCOPED_TRACE(::testing::PrintToString(c.dropAt.x) + "," + ::testing::PrintToString(c.dropAt.y));
        touches.wait(0.5);
        // Each drag starts where the one before left the picture, so the centre is read afresh.
        const CGPoint from = floating->center();
        touches.down(from);
        // A first move half way makes this a drag over several steps instead of a single jump.
        touches.moveTo(CGPointMake((from.x + c.dropAt.x) / 2, (from.y + c.dropAt.y) / 2));
        touches.moveTo(c.dropAt);
        EXPECT_EQ(floating->center(), c.dropAt);  // under the finger
        touches.up();
        // Gives the picture time to slide from the dropped place into its corner.
        CAMediaClock::step(0.5);
        EXPECT_EQ(pip->corner(), c.corner);
        EXPECT_EQ(floating->frame(), restsIn(c.corner));
        EXPECT_TRUE(pip->isPictureInPictureActive());
    }

    touches.wait(0.5);
    touches.dragFrom(floating->center(), {100, 100});
    CAMediaClock::step(0.5);
    // Stopping and starting again must use the corner of the last drop, not the bottom right one
    // it began with.
    pip->stopPictureInPicture();
    pip->startPictureInPicture();
    ASSERT_TRUE(pip->isPictureInPictureActive());
    EXPECT_EQ(pip->floatingView()->frame(), restsIn(Corner::TopLeft));
    pip->stopPictureInPicture();

    // Bars the program draws along the window's edges are kept clear of.
    pip->setFloatingInsets({64, 0, 49, 0});
    pip->startPictureInPicture();
    ASSERT_TRUE(pip->isPictureInPictureActive());
    EXPECT_EQ(pip->floatingView()->frame(),
              AVPictureInPictureController::floatingFrameInBounds(CGRectMake(0, 64, 1024, 655), {640, 360}, Corner::TopLeft));
    EXPECT_EQ(pip->floatingView()->frame().origin.y, 76);
    pip->stopPictureInPicture();
}

TEST_F(OverlayTest, ControlsAreNamedForScreenReaders) {
    IdiomScope idiom(QVDeviceIdiom::Tablet);
    show({1024, 768});
    struct Case {
        std::shared_ptr<UIView> view;
        std::string label;
    };
    // Nothing has been played in this test, so the play/pause button is labelled "Play" and has
    // the matching identifier.
    for (const Case& c : {Case{overlay->playPauseButton(), "Play"}, Case{overlay->leftButton(), "Rewind"},
                          Case{overlay->rightButton(), "Fast Forward"}, Case{overlay->doneButton(), "Done"},
                          Case{overlay->scaleButton(), "Scale"}, Case{overlay->volumeSlider(), "Volume"},
                          Case{overlay->scrubber(), "Track Position"}, Case{overlay->audioAndSubtitlesButton(), "Audio & Subtitles"}})
        EXPECT_EQ(c.view->accessibilityLabel(), c.label);
    EXPECT_EQ(overlay->playPauseButton()->accessibilityIdentifier(), "PlayButton");
    EXPECT_EQ(overlay->leftButton()->accessibilityIdentifier(), "PrevButton");
    EXPECT_EQ(overlay->rightButton()->accessibilityIdentifier(), "NextButton");
}

}  // namespace
