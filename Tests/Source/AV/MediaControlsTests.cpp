/*
 * Checks a set of media controls: the scrubbing slider, skip-back button, fade view, sleep timer
 * sheet, subtitles list, volume view, route sheet and now-playing buttons. Some tests call the
 * methods directly, while others put the view in a fixture window and send it synthesized touches
 * or read back drawn pixels. Small delegate classes append what they are told to vectors, which
 * are then compared with an expected list. Animations advance when a test steps CAMediaClock, so
 * the checks do not depend on real time. The device idiom, the system version and the audio
 * session are shared state, so a test that changes one must reset it before the next test runs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AV/Views/QVAVRoutingViewController.h"
#include "AV/Views/QVAVVideoView.h"
#include "AV/Views/QVCustomSlider.h"
#include "AV/Views/QVFadeView.h"
#include "AV/Views/QVNowPlayingBackButton.h"
#include "AV/Views/QVNowPlayingButton.h"
#include "AV/Views/QVSkipBackButton.h"
#include "AV/Views/QVSleepTimerController.h"
#include "AV/Views/QVSubtitlesViewController.h"
#include "AV/Views/QVVolumeView.h"
#include "AVFoundation/AVAudioSession.h"
#include "Accessibility/QVAccessibilityHelpers.h"
#include "Platform/UIKit/ViewTestSupport.h"
#include "Source/AV/PlayerEngineFixture.h"
#include "Support/RunLoopTestSupport.h"
#include "Support/ScriptedRouteSource.h"
#include "UIKit/UIFont.h"
#include "UIKit/UIGraphics.h"
#include "UIKit/UINavigationItem.h"
#include "UIKit/UITableViewCell.h"
#include "UIKit/UITouchSynthesizer.h"
#include "Utilities/QVDeviceSettings.h"

namespace {

// ---- Scrubbing slider ----

class SliderWatcher : public QVCustomSliderDelegate {
public:
    // Stores the slider's speed step at the moment of the call, so the list shows the steps in the
    // order they were announced.
    void fineScrubSpeedChanged(QVCustomSlider& slider) override { speeds.push_back(slider.speed()); }
    void tapped_atLocation(QVCustomSlider&, CGPoint at) override { taps.push_back(at); }
    void beginTracking(QVCustomSlider&) override { ++begins; }
    void endTracking(QVCustomSlider&) override { ++ends; }
    std::vector<int> speeds;
    std::vector<CGPoint> taps;
    int begins = 0, ends = 0;
};

// Sets the idiom for one scope and resets the device settings on the way out, even when a failed
// ASSERT returns early. The destructor calls reset() and does not put back the idiom it found, so
// an inner guard would not restore an outer guard's choice.
class IdiomGuard {
public:
    explicit IdiomGuard(QVDeviceIdiom idiom) { QVDeviceSettings::setIdiom(idiom); }
    ~IdiomGuard() { QVDeviceSettings::reset(); }
};

TEST(QVCustomSlider, SpeedFactorAndStepFollowTheFingersDistanceOnEachDevice) {
    struct Case {
        double distance;
        bool pad;
        float factor;
        int step;
    };
    // The sign of the distance does not matter: 143 and -143 both give 0.35. A phone starts to
    // slow sooner than a tablet: 55 points already gives 0.75 on a phone, while 120 points gives
    // 0.5 on a tablet. Both of those count as step 1.
    const Case cases[] = {
        {0, false, 1, 0},      {55, false, 0.75f, 1}, {143, false, 0.35f, 2}, {-143, false, 0.35f, 2},
        {200, false, 0.0909f, 3}, {400, false, 0.09f, 3}, {15, true, 1, 0},   {20, true, 1, 0},
        {120, true, 0.5f, 1},  {220, true, 0.09f, 3}, {1000, true, 0.09f, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.distance << (c.pad ? " pad" : " phone"));
        // The step is worked out from the factor just computed, not from the table's factor, so
        // the two functions are tested as a chain. At 200 points on a phone the factor is about
        // 0.0909, slightly above the floor of 0.09, and it must still land in step 3.
        const float factor = QVCustomSlider::scaleForVerticalDistance(c.distance, c.pad);
        EXPECT_NEAR(factor, c.factor, 0.001);
        EXPECT_EQ(QVCustomSlider::speedStepForFactor(factor), c.step);
    }
    // The pull toward the finger: whole near the line, none at t = 0.15 and at 220 points, a little between.
    struct Weight {
        double distance, weight;
    };
    // The weight does not fall steadily. It is 1 up to 20 points, reaches 0 at 50, jumps back to
    // about 0.17 at 51 and is 0 again at 220. The 500-point case shows that it stays at 0 further
    // out and does not turn negative.
    for (const Weight& w : {Weight{0, 1}, Weight{20, 1}, Weight{50, 0}, Weight{51, 0.17}, Weight{220, 0}, Weight{500, 0}}) {
        SCOPED_TRACE(w.distance);
        EXPECT_NEAR(QVCustomSlider::idealValueWeightForVerticalDistance(w.distance), w.weight, 0.02);
    }
}

TEST(QVCustomSlider, ThumbOffsetShiftsTowardTheEndsAndAZeroMaximumGivesNoNaN) {
    auto owned = std::make_shared<QVCustomSlider>(CGRectMake(0, 0, 200, 31));
    QVCustomSlider& slider = *owned;
    slider.setMaximumValue(100);
    const CGRect b = slider.bounds(), track = slider.trackRectForBounds(b);
    struct Case {
        float value;
        CGFloat shift;
    };
    // The horizontal offset is scaled by where the value lies in its range. With an offset of 10
    // the thumb moves +10 at the maximum, 0 in the middle and -10 at the minimum, while the
    // vertical offset of 3 applies in full at each value.
    for (const Case& c : {Case{100, 10}, Case{0, -10}, Case{50, 0}}) {
        slider.setOffset(CGPointZero);
        const CGRect plain = slider.thumbRectForBounds_trackRect_value(b, track, c.value);
        slider.setOffset(CGPointMake(10, 3));
        const CGRect shifted = slider.thumbRectForBounds_trackRect_value(b, track, c.value);
        // Comparing the shifted rectangle with the plain one keeps the thumb's own size and the
        // track's inset out of the expected numbers.
        EXPECT_NEAR(shifted.origin.x - plain.origin.x, c.shift, 0.01) << c.value;
        EXPECT_NEAR(shifted.origin.y - plain.origin.y, 3, 0.01);
    }
    // With both ends at 0, the value as a fraction of the range would be 0 / 0. The offset is
    // still (10, 3) from the last pass of the loop, which is where the expected x of 10 comes
    // from.
    slider.setMaximumValue(0);
    slider.setMinimumValue(0);
    const CGRect r = slider.thumbRectForBounds_trackRect_value(b, track, 0);
    EXPECT_EQ(r.origin.x, 10);
    EXPECT_TRUE(std::isfinite(r.origin.y));
}

// Puts a 300-point slider with the range 0 to 100 and the value 50 into a window, with fine
// scrubbing on. The members are built before SetUp runs, so the phone idiom is already in force
// when the slider is made.
class SliderInWindow : public ::testing::Test {
protected:
    void SetUp() override {
        slider = std::make_shared<QVCustomSlider>(CGRectMake(50, 100, 300, 31));
        slider->setMaximumValue(100);
        slider->setValue(50);
        slider->setFineScrubbing(true);
        slider->setDelegate(watcher);
        slider->addAction_forControlEvents([this](UIControl&, UIEvent*) { ++changes; }, UIControlEventValueChanged);
        fixture.window->addSubview(slider);
        fixture.window->layoutIfNeeded();
    }
    // The thumb's centre, in window coordinates.
    CGPoint thumbCentre() {
        // Adds the slider's origin (50, 100) from SetUp by hand, so the two must change together.
        // The centre is computed from the current value, so call this again after the value has
        // moved.
        const CGRect t = slider->thumbRectForBounds_trackRect_value(slider->bounds(), slider->trackRectForBounds(slider->bounds()),
                                                                   slider->value());
        return CGPointMake(50 + CGRectGetMidX(t), 100 + CGRectGetMidY(t));
    }
    ViewFixture fixture{CGSizeMake(400, 500)};
    IdiomGuard phone{QVDeviceIdiom::Phone};
    std::shared_ptr<QVCustomSlider> slider;
    std::shared_ptr<SliderWatcher> watcher = std::make_shared<SliderWatcher>();
    int changes = 0;
};

TEST_F(SliderInWindow, DraggingAwaySlowsTheThumbInStepsTheDelegateHears) {
    UITouchSynthesizer touches(fixture.window);
    const CGPoint start = thumbCentre();
    touches.down(start);
    EXPECT_EQ(watcher->begins, 1);
    // Straight along the line: full speed, the value follows the finger.
    touches.moveTo(CGPointMake(start.x + 29, start.y));
    // A move of 29 points is worth 10 units when the thumb has about 290 points of travel, since
    // 29 / 290 * 100 = 10. The value therefore goes from 50 to 60.
    EXPECT_NEAR(slider->value(), 60, 0.5);
    EXPECT_EQ(slider->speed(), 0);
    // Far above the line (moving up never pulls toward the finger): a tenth of the speed or less.
    touches.moveTo(CGPointMake(start.x + 29, start.y - 220));
    EXPECT_EQ(slider->speed(), 3);
    // Taken after the upward move, so that the next check measures the slowed sideways drag alone.
    const float before = slider->value();
    touches.moveTo(CGPointMake(start.x + 58, start.y - 220));
    // The finger moves another 29 points, but the value moves at 0.09 of full speed. On a track of
    // about 290 points that is 0.09 * 29 * 100 / 290, or 0.9 units instead of 10.
    EXPECT_NEAR(slider->value() - before, 0.09 * 29 * 100 / slider->trackRectForBounds(slider->bounds()).size.width, 0.05);
    touches.up();
    // Going straight from step 0 to step 3 is announced once, without steps 1 and 2 in between,
    // and the last move at the same distance adds nothing.
    EXPECT_EQ(watcher->speeds, (std::vector<int>{3}));
    EXPECT_EQ(watcher->ends, 1);
    EXPECT_GE(changes, 3);
}

TEST_F(SliderInWindow, ATouchOffTheThumbIsATapAndTheDelegateIsHeldWeakly) {
    UITouchSynthesizer touches(fixture.window);
    // The value is 50, so the thumb is near the middle and this point near the left end misses it.
    // The delegate gets the place in the slider's own coordinates: 60 - 50 = 10.
    touches.tap(CGPointMake(60, 115));
    ASSERT_EQ(watcher->taps.size(), 1u);
    EXPECT_NEAR(watcher->taps[0].x, 10, 0.5);
    EXPECT_EQ(watcher->begins, 0);
    // The slider reports the tap but leaves the value alone, so a jump to the tapped place is left
    // to the delegate.
    EXPECT_EQ(slider->value(), 50);

    // The fixture holds the one strong reference to the watcher, so dropping it destroys the
    // object, and delegate() must then read as null.
    watcher.reset();
    EXPECT_EQ(slider->delegate(), nullptr);
    touches.tap(CGPointMake(60, 115));  // no delegate left to tell: nothing happens
    // The drag ends 80 points below the line, past the 55 points at which a phone has already
    // slowed down. The change of speed thus happens with nobody to report it to.
    touches.dragFrom(thumbCentre(), CGPointMake(thumbCentre().x + 10, thumbCentre().y + 80));
    EXPECT_TRUE(std::isfinite(slider->value()));
}

TEST(QVCustomSlider, ATrackOfNoWidthMovesNothingAndStaysFinite) {
    ViewFixture fixture(CGSizeMake(100, 100));
    // With a width of 0, turning a finger's movement into a value would divide by the track's
    // width, which can give infinity or NaN.
    auto slider = std::make_shared<QVCustomSlider>(CGRectMake(10, 10, 0, 31));
    slider->setMaximumValue(10);
    slider->setValue(5);
    slider->setFineScrubbing(true);
    fixture.window->addSubview(slider);
    UITouchSynthesizer touches(fixture.window);
    touches.down(CGPointMake(10, 25));
    touches.moveTo(CGPointMake(40, 60));
    touches.up();
    EXPECT_TRUE(std::isfinite(slider->value()));
    // NaN would fail these two checks as well, because a comparison with NaN is false.
    EXPECT_GE(slider->value(), 0);
    EXPECT_LE(slider->value(), 10);
}

TEST(QVCustomSlider, ATimeValueIsSpokenAsADuration) {
    auto owned = std::make_shared<QVCustomSlider>();
    QVCustomSlider& slider = *owned;
    slider.setMaximumValue(7200);
    slider.setValue(3725);
    slider.setType(QVCustomSlider::kTypeTime);
    // 3725 seconds is 1 hour, 2 minutes and 5 seconds. The next check, which looks for a "1",
    // makes sure that the two sides are not equal merely because both are empty.
    EXPECT_EQ(slider.accessibilityValue(), QVAXDurationDescription(3725));
    EXPECT_NE(slider.accessibilityValue().find("1"), std::string::npos);
}

// ---- Skip-back button and fade view ----

TEST(QVSkipBackButton, ShowsWholeSecondsAndDimsUntilEnabled) {
    auto button = std::make_shared<QVSkipBackButton>();
    ASSERT_TRUE(button->innerLabel());
    EXPECT_EQ(button->innerLabel()->text(), "30");
    EXPECT_FALSE(button->isEnabled());
    // While the button is disabled, both the number and the ring around it are dimmed.
    EXPECT_NEAR(button->innerLabel()->alpha(), 0.45, 1e-6);
    EXPECT_NEAR(button->spinningOuter()->alpha(), 0.45, 1e-6);
    button->setEnabled(true);
    EXPECT_DOUBLE_EQ(button->innerLabel()->alpha(), 1);

    const auto label = button->innerLabel();
    button->setTimeInterval(15.9);
    // The interval is cut down, not rounded: 15.9 shows as "15".
    EXPECT_EQ(button->innerLabel()->text(), "15");
    button->setTimeInterval(15.9);
    EXPECT_EQ(button->innerLabel(), label);  // made once, kept

    // Made before it had a size, the label takes the box of the later layout.
    button->setFrame(CGRectMake(0, 0, 44, 44));
    button->layoutIfNeeded();
    // In a 44 by 44 button this box leaves 7 points on the left, 8 on the right, 5 above and 4
    // below.
    expectFrameNear(button->innerLabel()->frame(), CGRectMake(7, 5, 29, 35), "label");
}

TEST(QVSkipBackButton, ATapEndingOnItSpinsTheRingOnceAndOneEndingOutsideDoesNot) {
    ViewFixture fixture(CGSizeMake(200, 200));
    auto button = std::make_shared<QVSkipBackButton>(CGRectMake(20, 20, 44, 44));
    button->setEnabled(true);
    fixture.window->addSubview(button);
    fixture.window->layoutIfNeeded();
    UITouchSynthesizer touches(fixture.window);

    // The button covers 20 to 64 on both axes, so the touch starts on it and is lifted well
    // outside, at (150, 150).
    touches.down(CGPointMake(40, 40));
    touches.moveTo(CGPointMake(150, 150));
    touches.up();
    // Half a second is enough for a spin to show, had the touch started one.
    CAMediaClock::stepInFrames(0.5);
    EXPECT_DOUBLE_EQ(button->spinningOuter()->alpha(), 1);  // untouched: no spin ran

    touches.tap(CGPointMake(40, 40));
    // alpha() gives the value that the animation is heading for, which is set at once, while
    // shownAlpha() below reads what is on screen at that moment.
    EXPECT_DOUBLE_EQ(button->spinningOuter()->alpha(), 0.5);  // the first half's target
    // Each half of the spin takes about 0.3 seconds. A step of 0.31 is just into the second half,
    // and the further 0.3 goes past the end.
    CAMediaClock::stepInFrames(0.31);
    // Into the second half: fading on from 0.5.
    EXPECT_GE(shownAlpha(button->spinningOuter().get()), 0.45);
    EXPECT_LT(shownAlpha(button->spinningOuter().get()), 0.8);
    CAMediaClock::stepInFrames(0.3);
    const CGAffineTransform t = button->spinningOuter()->transform();
    EXPECT_NEAR(t.a, 1, 1e-4);  // a full turn
    EXPECT_NEAR(t.b, 0, 1e-4);
    EXPECT_DOUBLE_EQ(button->spinningOuter()->alpha(), 1);

    // Mirrored, the ring rests mirrored and a spin ends there again.
    button->setReverseDirection(true);
    // The transform's a is the horizontal scale when there is no rotation, so -1 means flipped
    // left to right.
    EXPECT_NEAR(button->spinningOuter()->transform().a, -1, 1e-6);
    // Both calls come before the clock moves, so the second one meets a spin that is still
    // running. If it started from the half-way transform, the ring would not come to rest at -1.
    button->spinBack();
    button->spinBack();  // a second spin starts again from rest
    CAMediaClock::stepInFrames(0.7);
    EXPECT_NEAR(button->spinningOuter()->transform().a, -1, 1e-4);
}

TEST(QVFadeView, FadesItsColourToClearInEachDirection) {
    struct Case {
        int direction;
        CGPoint opaque, clear;
    };
    // Each point lies just inside an edge of the 100-point view. The colour is solid at the top
    // for direction 0, at the bottom for 1, on the left for 2 and on the right for 3.
    const Case cases[] = {{0, {50, 1}, {50, 98}}, {1, {50, 98}, {50, 1}}, {2, {1, 50}, {98, 50}}, {3, {98, 50}, {1, 50}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.direction);
        ViewFixture fixture(CGSizeMake(100, 100));
        auto fade = std::make_shared<QVFadeView>(CGRectMake(0, 0, 100, 100));
        fade->setBackgroundColor(UIColor::redColor());
        fade->setDirection(c.direction);
        // Comes after the valid call, so the pixels below show that the earlier direction is still
        // in force.
        fade->setDirection(7);  // not a direction: no change
        fixture.window->addSubview(fade);
        EXPECT_FALSE(fade->isUserInteractionEnabled());
        // Index 1 is the red channel, which is high for red and for white alike. Index 2 tells
        // them apart: it is near 0 on solid red and near 255 where the white window shows.
        const auto opaque = fixture.pixel(static_cast<int>(c.opaque.x), static_cast<int>(c.opaque.y));
        const auto clear = fixture.pixel(static_cast<int>(c.clear.x), static_cast<int>(c.clear.y));
        EXPECT_GT(opaque[1], 240);  // red
        EXPECT_LT(opaque[2], 15);
        EXPECT_GT(clear[2], 240);  // the white window shows through
    }
}

// ---- Sleep timer sheet ----

class SleepChoices : public QVSleepTimerDelegate {
public:
    void sleepTimerViewController_didSelectStopMode(QVSleepTimerController&, unsigned mode) override { modes.push_back(mode); }
    std::vector<unsigned> modes;
};

std::vector<std::string> sheetTitles(const UIAlertController& sheet) {
    std::vector<std::string> titles;
    for (const auto& a : sheet.actions()) titles.push_back(a->title());
    return titles;
}
std::string checkedTitle(const UIAlertController& sheet) {
    // Joins the titles of the checked rows. Two checked rows would give a joined string that
    // matches no single title, and none gives an empty string, so one comparison covers both
    // mistakes.
    std::string checked;
    for (const auto& a : sheet.actions())
        if (a->_isChecked()) checked += a->title();
    return checked;
}

TEST_F(PlayerEngineTest, SleepSheetOffersTheTimersAndChecksTheOneInForce) {
    AVScriptedMedia media;
    media.description = scriptedChapterFile(100, {{0, 50, "A"}, {50, 50, "B"}});
    auto chaptered = item("http://media.test/sleep.m4a", 0, media);
    engine->setCurrentItem(chaptered);
    // Chapters load asynchronously, and the row for the end of the chapter depends on them. A
    // sheet built too early might lack that row and shift the list.
    ASSERT_TRUE(runMainLoopUntil([&] { return chaptered->areChaptersLoaded(); }));
    settle();

    auto controller = QVSleepTimerController::initWithPlayer(engine);
    auto choices = std::make_shared<SleepChoices>();
    controller->setDelegate(choices);
    // A sheet shows the state at the time it was built, so the checks below ask for a new one
    // after each change.
    auto sheet = controller->alertControllerForSleepTimer();
    EXPECT_EQ(sheet->preferredStyle(), UIAlertControllerStyleActionSheet);
    EXPECT_EQ(sheetTitles(*sheet),
              (std::vector<std::string>{"Off", "In 5 Minutes", "In 10 Minutes", "In 15 Minutes", "In 30 Minutes", "In 45 Minutes",
                                        "In One Hour", "When Current Episode Ends", "When Current Chapter Ends", "Cancel"}));
    EXPECT_EQ(checkedTitle(*sheet), "Off");

    // Choosing 15 minutes while paused stores it; the next sheet checks it.
    auto fifteen = sheet->actions()[3];
    // The handler is called directly with its own action, as a tap on the row would do, so the
    // sheet need not be presented. Row 3 is "In 15 Minutes", and 15 * 60 gives the 900 seconds
    // below.
    fifteen->handler()(*fifteen);
    EXPECT_EQ(engine->autoStop(), QVAVPlayerAutoStopTimer);
    EXPECT_EQ(engine->autoStopTimerTime(), 900);
    EXPECT_EQ(choices->modes, (std::vector<unsigned>{QVAVPlayerAutoStopTimer}));
    EXPECT_EQ(checkedTitle(*controller->alertControllerForSleepTimer()), "In 15 Minutes");

    // Row 7 is "When Current Episode Ends", counting "Off" as row 0.
    auto episode = controller->alertControllerForSleepTimer()->actions()[7];
    episode->handler()(*episode);
    EXPECT_EQ(checkedTitle(*controller->alertControllerForSleepTimer()), "When Current Episode Ends");

    // Once the auto-stop is over, "Off" is checked again; the cancel row does nothing.
    engine->clearAutoStop();
    auto again = controller->alertControllerForSleepTimer();
    EXPECT_EQ(checkedTitle(*again), "Off");
    EXPECT_EQ(again->actions().back()->style(), UIAlertActionStyleCancel);
    EXPECT_FALSE(again->actions().back()->handler());

    // An item without chapters has no end-of-chapter row.
    engine->setCurrentItem(item("http://media.test/plain.m4a"));
    settle();
    const auto plain = sheetTitles(*controller->alertControllerForSleepTimer());
    EXPECT_EQ(std::count(plain.begin(), plain.end(), "When Current Chapter Ends"), 0);
    // The ten rows of the first sheet less the one for the chapter.
    EXPECT_EQ(plain.size(), 9u);
}

// ---- Subtitles list ----

class SubtitleAnswers : public QVSubtitlesViewControllerDelegate {
public:
    void subtitlesViewControllerDidCancel(QVSubtitlesViewController&) override { answers.push_back("cancel"); }
    void subtitlesViewController_didSelectSelectionOption_inSelectionGroup(QVSubtitlesViewController&,
                                                                          const std::optional<AVMediaSelectionOption>& option,
                                                                          const AVMediaSelectionGroup&) override {
        // An empty option means that subtitles were turned off, and it is recorded apart from a
        // cancellation.
        answers.push_back(option ? "select " + option->languageCode : "select off");
    }
    std::vector<std::string> answers;
};

AVMediaSelectionGroup threeLanguages() {
    AVMediaSelectionGroup group;
    // "Off" takes row 0 of the list, so the option at index i is shown in row i + 1. The tests
    // below rely on this order.
    group.options = {{AVMediaTypeSubtitle, "en", 3}, {AVMediaTypeSubtitle, "fr", 4}, {AVMediaTypeSubtitle, "de", 5}};
    group.allowsEmptySelection = true;
    return group;
}

std::vector<std::string> checkedRows(QVSubtitlesViewController& c) {
    std::vector<std::string> rows;
    // Asks the controller for its cells directly, so the result does not depend on which rows the
    // table has on screen.
    auto table = c.tableView();
    for (int64_t row = 0; row < c.tableView_numberOfRowsInSection(table.get(), 0); ++row) {
        auto cell = c.tableView_cellForRowAtIndexPath(table.get(), NSIndexPath::indexPathForRow_inSection(row, 0));
        rows.push_back(cell->textLabel()->text() + (cell->accessoryType() == UITableViewCellAccessoryCheckmark ? " *" : ""));
    }
    return rows;
}

TEST(QVSubtitlesViewController, OffThenEachOptionAndTheCheckFollowsThePick) {
    ViewFixture fixture(CGSizeMake(320, 480));
    const auto group = threeLanguages();
    auto controller = QVSubtitlesViewController::initWithSelectionGroup_selectionOption(group, group.options[1]);
    controller->loadViewIfNeeded();
    EXPECT_EQ(controller->navigationItem()->title(), "Subtitles");
    EXPECT_EQ(checkedRows(*controller), (std::vector<std::string>{"Off", "English", "French *", "German"}));

    controller->tableView_didSelectRowAtIndexPath(controller->tableView().get(), NSIndexPath::indexPathForRow_inSection(0, 0));
    EXPECT_FALSE(controller->selectedSelectionOption());
    EXPECT_EQ(checkedRows(*controller), (std::vector<std::string>{"Off *", "English", "French", "German"}));
    controller->tableView_didSelectRowAtIndexPath(controller->tableView().get(), NSIndexPath::indexPathForRow_inSection(3, 0));
    EXPECT_EQ(checkedRows(*controller), (std::vector<std::string>{"Off", "English", "French", "German *"}));
    // The option given at the start is kept apart from the current pick. It is still French after
    // "Off" and German were chosen.
    EXPECT_EQ(controller->originalSelectionOption(), group.options[1]);
}

TEST(QVSubtitlesViewController, DoneReportsAChoiceOrACancellation) {
    struct Case {
        std::optional<int> opened;
        std::optional<int> pickedRow;  // none: nothing picked
        std::string answer;
    };
    // opened is an index into the options and pickedRow is a table row, one higher. {1, 2} opens
    // with French and picks French again, which counts as a cancellation. With no option at the
    // start and nothing picked, Done still answers "select off".
    const Case cases[] = {
        {1, std::nullopt, "cancel"},  {1, 2, "cancel"},       {1, 1, "select en"},
        {1, 0, "select off"},         {std::nullopt, std::nullopt, "select off"}, {std::nullopt, 3, "select de"},
    };
    const auto group = threeLanguages();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        auto answers = std::make_shared<SubtitleAnswers>();
        auto controller = QVSubtitlesViewController::initWithSelectionGroup_selectionOption(
            group, c.opened ? std::optional(group.options[static_cast<size_t>(*c.opened)]) : std::nullopt);
        controller->setDelegate(answers);
        controller->loadViewIfNeeded();
        if (c.pickedRow)
            controller->tableView_didSelectRowAtIndexPath(controller->tableView().get(), NSIndexPath::indexPathForRow_inSection(*c.pickedRow, 0));
        controller->doneButtonTapped();
        // Comparing the whole list also proves that Done gives one answer and not two.
        EXPECT_EQ(answers->answers, std::vector<std::string>{c.answer});
    }
}

// ---- Volume and routes ----

std::shared_ptr<MPAudioDeviceController> twoRoutes() {
    auto source = std::make_shared<ScriptedRouteSource>();
    // The second entry, at index 1, is the one that the route sheet test picks.
    source->setRoutes({{"analog", "Speakers", true, false}, {"usb", "USB Headset", false, false}});
    return MPAudioDeviceController::controller(source);
}

TEST(QVVolumeView, TheSliderIsTheOutputVolumeBothWays) {
    auto session = AVAudioSession::sharedInstance();
    // The session is shared with other tests. Resetting it first gives the full volume expected
    // below, and the reset at the end keeps this test's volume from reaching later ones.
    session->reset();
    auto owned = std::make_shared<QVVolumeView>(CGRectMake(0, 0, 240, 34), twoRoutes());
    QVVolumeView& view = *owned;
    auto slider = view.volumeSlider();
    EXPECT_EQ(slider->value(), 1);
    slider->setValue(0.25f);
    // Setting the value in code sends no event, so the event that a user's drag would cause is
    // sent by hand.
    slider->sendActionsForControlEvents(UIControlEventValueChanged);
    EXPECT_FLOAT_EQ(session->outputVolume(), 0.25f);
    session->setOutputVolume(0.8f);
    EXPECT_FLOAT_EQ(slider->value(), 0.8f);
    session->setOutputVolume(std::nanf(""));
    EXPECT_EQ(session->outputVolume(), 0);  // a bad value is silence, never NaN
    EXPECT_TRUE(view.isRouteButtonVisible());
    EXPECT_FALSE(view.airplayActive());
    session->reset();
}

TEST(QVVolumeView, OnAnOldReleaseImagesReadBackAsNothingAndTheRouteButtonShowsTouch) {
    struct Case {
        const char* version;
        bool images;
    };
    for (const Case& c : {Case{"5.1", false}, Case{"6.0", true}}) {
        SCOPED_TRACE(c.version);
        // Set before the view is made, so that the view is built and asked under the same version.
        QVDeviceSettings::setSystemVersion(c.version);
        auto owned = std::make_shared<QVVolumeView>(CGRectMake(0, 0, 240, 34), twoRoutes());
        QVVolumeView& view = *owned;
        UIGraphicsBeginImageContextWithOptions(CGSizeMake(8, 8), true, 1);
        auto image = UIGraphicsGetImageFromCurrentImageContext();
        UIGraphicsEndImageContext();
        view.setVolumeThumbImage_forState(image, UIControlStateNormal);
        view.setRouteButtonShowsTouchWhenHighlighted(false);
        // The setters are called the same way for both versions. On 5.1 the image reads back as
        // null, the touch highlight still reads true although it was set to false, and the
        // slider's rectangle is empty. On 6.0 the values that were set come back.
        EXPECT_EQ(view.volumeThumbImageForState(UIControlStateNormal) != nullptr, c.images);
        EXPECT_EQ(view.routeButtonShowsTouchWhenHighlighted(), !c.images);
        EXPECT_EQ(CGRectIsEmpty(view.volumeSliderRectForBounds(view.bounds())), !c.images);
        // The checks above are EXPECTs, which do not leave the loop on failure, so this reset is
        // reached for both versions.
        QVDeviceSettings::reset();
    }
}

TEST_F(PlayerEngineTest, RouteSheetIsHeldTo500PointsAndAPickNamesTheRouteOnTheVideoView) {
    // The picked route's name is shown on the engine's video view, so the engine has to provide
    // one.
    engine->setProvidesVideoView(true);
    auto sheet = QVAVRoutingViewController::initWithType(engine, 0, twoRoutes());
    EXPECT_EQ(sheet->preferredStyle(), UIAlertControllerStyleActionSheet);
    EXPECT_EQ(sheetTitles(*sheet), std::vector<std::string>{"Cancel"});
    // One row for each of the two routes.
    EXPECT_EQ(sheet->preferredSize().height, 2 * MPAVRoutingViewController::kRowHeight);
    // 640 is cut to 500, while 200 stays as it is, so the limit works as a maximum and not as a
    // fixed height.
    for (CGFloat wanted : {640.0, 200.0}) {
        sheet->routingViewController()->setPreferredContentSize(CGSizeMake(320, wanted));
        sheet->routingViewControllerDidUpdateContents(*sheet->routingViewController());
        EXPECT_EQ(sheet->preferredSize().height, std::min<CGFloat>(wanted, 500));
        EXPECT_EQ(sheet->preferredContentSize().height, sheet->preferredSize().height);
    }
    sheet->routingViewController()->pickRouteAtIndex(1);
    EXPECT_EQ(sheet->routingViewController()->audioDeviceController()->pickedRoute()->name, "USB Headset");
    ASSERT_TRUE(engine->videoView());
    EXPECT_EQ(engine->videoView()->airplayRouteName(), "USB Headset");
}

// ---- Now-playing controls ----

TEST(QVNowPlayingButton, DimsChevronAndTextTogetherAndIsAtLeast60PointsWide) {
    auto button = QVNowPlayingButton::make();
    EXPECT_GE(button->sizeThatFits(CGSizeMake(10, 10)).width, QVNowPlayingButton::kMinimumWidth);
    EXPECT_EQ(button->contentViewTopEdgeInset(), 2);
    EXPECT_EQ(button->contentViewBottomEdgeInset(), 4);
    EXPECT_EQ(button->contentView()->fullString(), "Now Playing");
    button->setHighlighted(true);
    EXPECT_NEAR(button->chevron()->alpha(), 0.2, 1e-6);
    EXPECT_TRUE(button->contentView()->isHighlighted());
    // The text has no alpha of its own to read here, so the dimming is looked up in the colour
    // among its string attributes.
    EXPECT_NEAR(button->contentView()->stringAttributes()[NSForegroundColorAttributeName].asObject<UIColor>()->alpha(), 0.2, 1e-6);
    button->setHighlighted(false);
    EXPECT_DOUBLE_EQ(button->chevron()->alpha(), 1);
    EXPECT_FALSE(button->contentView()->isHighlighted());
}

TEST(QVNowPlayingButton, TextThatDoesNotFitShrinksOnceToBoldOnePointSmaller) {
    EXPECT_EQ(QVNowPlayingContentLabel::fontSizeFromStrings(), QVNowPlayingContentLabel::kDefaultFontSize);
    struct Case {
        CGFloat width;
        CGFloat size;
        bool bold;
    };
    // At 200 points the text fits and keeps the default size of 12. At 30 it drops to 11 and bold.
    // At 2 it cannot fit at 11 either, yet it stays there, since the shrinking happens once.
    for (const Case& c : {Case{200, 12, false}, Case{30, 11, true}, Case{2, 11, true}}) {
        auto label = std::make_shared<QVNowPlayingContentLabel>(CGRectMake(0, 0, c.width, 20));
        label->setNeedsLayout();
        label->layoutIfNeeded();
        ASSERT_TRUE(label->font());
        EXPECT_EQ(label->font()->pointSize(), c.size) << c.width;
        EXPECT_EQ(label->font()->weight() == UIFont::boldSystemFontOfSize(c.size)->weight(), c.bold) << c.width;
    }
}

TEST(QVNowPlayingButton, AtItsNarrowestBothLinesShow) {
    // 60 points: "Now Playing" stacks on two lines; the second must be drawn, not cut off.
    ViewFixture fixture(CGSizeMake(80, 40));
    auto button = QVNowPlayingButton::make();
    button->setFrame(CGRectMake(0, 5, QVNowPlayingButton::kMinimumWidth, 30));
    fixture.window->addSubview(button);
    button->layoutIfNeeded();
    button->contentView()->layoutIfNeeded();
    // pixel() reads the window, so the label's box is converted to window coordinates first.
    const CGRect label = button->contentView()->convertRect_toView(button->contentView()->bounds(), fixture.window.get());
    auto inked = [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y)
            for (int x = static_cast<int>(label.origin.x); x < static_cast<int>(CGRectGetMaxX(label)); ++x)
                if (fixture.pixel(x, y)[1] < 200) return true;  // the blue text on white
        return false;
    };
    const int mid = static_cast<int>(CGRectGetMidY(label));
    EXPECT_TRUE(inked(static_cast<int>(label.origin.y), mid));
    // Starts one row below the middle, so ink on the middle row itself counts for neither line.
    EXPECT_TRUE(inked(mid + 1, static_cast<int>(CGRectGetMaxY(label))));
}

TEST(QVNowPlayingBackButton, IsA42By44BackArrowOnItsBackgroundsInsetSevenPoints) {
    auto button = QVNowPlayingBackButton::button();
    EXPECT_EQ(button->frame().size.width, 42);
    EXPECT_EQ(button->frame().size.height, 44);
    EXPECT_TRUE(button->imageForState(UIControlStateNormal));
    EXPECT_TRUE(button->backgroundImageForState(UIControlStateHighlighted));
    EXPECT_NE(button->backgroundImageForState(UIControlStateNormal), button->backgroundImageForState(UIControlStateHighlighted));
    // The 44-point height less 7 at the top and 7 at the bottom leaves 30.
    expectFrameNear(button->backgroundRectForBounds(CGRectMake(0, 0, 42, 44)), CGRectMake(0, 7, 42, 30), "background");
    EXPECT_EQ(button->accessibilityLabel(), "Back");
}

}  // namespace
