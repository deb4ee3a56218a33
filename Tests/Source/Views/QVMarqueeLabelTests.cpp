/*
 * Runs scrolling labels on a clock stepped by hand and checks the keyframe animation placed on a
 * picture of their text. A label is drawn before it is run, because the drawing decides whether
 * the text fits. Labels under one parent are timed together, which is checked with a short and a
 * long text. A separate fixture sends log output to a temporary file so that a warning can be read
 * back.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <fstream>
#include <sstream>
#include <string>

#include "Platform/UIKit/ViewTestSupport.h"
#include "QuartzCore/CAAnimation.h"
#include "Support/TemporaryDirectory.h"
#include "System/SystemLog.h"
#include "Utilities/QVLogger.h"
#include "Views/QVMarqueeLabel.h"

namespace {

std::shared_ptr<QVMarqueeLabel> marqueeIn(UIView* parent, const std::string& text, CGRect frame) {
    auto label = std::make_shared<QVMarqueeLabel>(frame);
    label->setFont(UIFont::systemFontOfSize(15));
    label->setText(text);
    parent->addSubview(label);
    return label;
}

// Call this only while the label is running: there must be a keyframe animation under the key to
// dereference and cast.
const CAKeyframeAnimation& scrolling(const QVMarqueeLabel& label) {
    return static_cast<const CAKeyframeAnimation&>(*label.marquee()->layer()->animationForKey(QVMarqueeLabel::kAnimationKey));
}

TEST(QVMarqueeLabelTest, OnlyATextThatDoesNotFitScrolls) {
    ViewFixture f({320, 100});
    auto fits = marqueeIn(f.window.get(), "Short", CGRectMake(0, 0, 200, 20));
    auto wide = marqueeIn(f.window.get(), "A title far too long to show whole in two hundred points", CGRectMake(0, 30, 200, 20));
    f.window->renderIfNeeded();  // the static draw decides
    EXPECT_FALSE(fits->needsAnimation());
    EXPECT_TRUE(wide->needsAnimation());
    fits->runOnce();
    EXPECT_FALSE(fits->isRunning());
    wide->runOnce();
    ASSERT_TRUE(wide->isRunning());

    // The picture holds the text, a gap of 40 and a copy of the start as wide as the label. If T
    // were 350, D would be 590, the scroll 390 / 30 = 13 seconds and the duration 14.5.
    const CGFloat T = wide->textSizeForWidth(FLT_MAX).width, D = 200 + T + 40;
    EXPECT_EQ(wide->marquee()->layer()->contentsRect(), CGRectMake(0, 0, 200 / D, 1));
    const auto& a = scrolling(*wide);
    const double scroll = (T + 40) / 30;
    EXPECT_NEAR(a.duration(), scroll + 1.5, 1e-9) << "alone it waits for no one";
    // The keys mark the start, the end of the pause, the end of the scroll and the end of the wait
    // for siblings, which takes no time here.
    EXPECT_EQ(a.keyTimes().size(), 4u);
    EXPECT_NEAR(a.keyTimes()[1], 1.5 / a.duration(), 1e-9) << "the pause";
    EXPECT_NEAR(CAValueNumber(a.values()[2]), (T + 40) / D, 1e-9);
    // Halfway through the scroll the picture has moved by half the distance.
    CAMediaClock::step(1.5 + scroll / 2);
    EXPECT_NEAR(wide->marquee()->layer()->presentationProperties().contentsRect.origin.x, (T + 40) / D / 2, 1e-3);
    // At the end the copy of the start stands where the start stood; once the animation is done the
    // picture shows the start itself, so the label looks as it did before it ran.
    CAMediaClock::step(scroll / 2 - 1e-3);
    // One millisecond before the end the animation still applies. At 30 points a second it is only
    // 0.03 points short, well inside the tolerance.
    EXPECT_NEAR(wide->marquee()->layer()->presentationProperties().contentsRect.origin.x, (T + 40) / D, 1e-3);
    CAMediaClock::step(1);
    EXPECT_EQ(wide->marquee()->layer()->presentationProperties().contentsRect.origin.x, 0);
    EXPECT_TRUE(wide->isRunning()) << "the finished marquee stays until it is stopped";

    // A new text leaves the running marquee alone until it is stopped.
    const auto picture = wide->marquee()->image();
    wide->setText("Another text");
    EXPECT_TRUE(wide->isRunning());
    EXPECT_EQ(wide->marquee()->image(), picture);
    // needsAnimation now speaks for the new text, while the marquee still shows the old picture.
    EXPECT_FALSE(wide->needsAnimation());
    wide->stopMarqueeWithRedisplay(true);
    EXPECT_FALSE(wide->isRunning());
    EXPECT_EQ(wide->subviews().size(), 0u);
}

TEST(QVMarqueeLabelTest, SiblingsStartAndFinishTogether) {
    ViewFixture f({320, 100});
    auto shorter = marqueeIn(f.window.get(), "Thirty characters or so of it", CGRectMake(0, 0, 100, 20));
    auto longer = marqueeIn(f.window.get(), "Sixty characters or so of text, twice as long as the other", CGRectMake(0, 30, 100, 20));
    f.window->renderIfNeeded();
    const CGFloat Ts = shorter->textSizeForWidth(FLT_MAX).width, Tl = longer->textSizeForWidth(FLT_MAX).width;
    ASSERT_GT(Tl, Ts + 100);
    EXPECT_NEAR(longer->maximumMarqueeTextWidth(), Tl, 1e-9);
    longer->runOnce();
    CAMediaClock::step(0.5);
    shorter->runOnce();
    // Both animations are read after the second run, since that run changes the start of the
    // first.
    const auto& s = scrolling(*shorter);
    const auto& l = scrolling(*longer);
    EXPECT_NEAR(s.duration(), l.duration(), 1e-9) << "both are timed by the widest text";
    EXPECT_EQ(s.beginTime(), l.beginTime()) << "the earlier one is moved to the later start";
    // The gap cancels out: widths of 400 and 220 would give a wait of 180 / 30 = 6 seconds.
    const double wait = (Tl + 40) / 30 - (Ts + 40) / 30;
    EXPECT_NEAR(1 - s.keyTimes()[2], wait / s.duration(), 1e-9) << "the shorter one waits at its end";
    EXPECT_NEAR(l.keyTimes()[2], 1, 1e-9);
}

TEST(QVMarqueeLabelTest, WithoutDelayStartsAtOnceEveryTime) {
    ViewFixture f({320, 100});
    auto label = marqueeIn(f.window.get(), "A title far too long to show whole in two hundred points", CGRectMake(0, 0, 200, 20));
    f.window->renderIfNeeded();
    label->runOnceWithoutDelay();
    EXPECT_EQ(scrolling(*label).keyTimes()[1], 0);
    label->setRunning(false);
    f.window->renderIfNeeded();
    // runOnce has a pause on a fresh label, so a zero key time here shows that the label remembers
    // the earlier call without delay.
    label->runOnce();
    ASSERT_TRUE(label->isRunning());
    EXPECT_EQ(scrolling(*label).keyTimes()[1], 0) << "the later run has no pause either";
}

class QVMarqueeLabelLogTest : public TemporaryDirectoryTest {
protected:
    // The system log setting is saved before it is turned off, because the destructor restores
    // that value; the logger's own two settings go back to fixed ones.
    QVMarqueeLabelLogTest() : systemLog_(SystemLog::isSystemLogEnabled()) {
        SystemLog::setSystemLogEnabled(false);
        QVLogger::sharedLogger()->setAuxPath(pathFor("log.txt"));
        QVLogger::sharedLogger()->setLogToFileOnly(true);
    }
    ~QVMarqueeLabelLogTest() override {
        QVLogger::sharedLogger()->setAuxPath(std::nullopt);
        QVLogger::sharedLogger()->setLogToFileOnly(false);
        SystemLog::setSystemLogEnabled(systemLog_);
    }
    bool systemLog_;
    // Reads the file afresh on each call. A file that does not exist gives an empty string, so the
    // check for no output works before anything is logged.
    std::string log() {
        std::ifstream in(pathFor("log.txt"));
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

TEST_F(QVMarqueeLabelLogTest, StaysOnOneLine) {
    QVMarqueeLabel label;
    label.setNumberOfLines(1);
    EXPECT_EQ(log(), "");
    label.setNumberOfLines(2);
    EXPECT_EQ(label.numberOfLines(), 1);
    EXPECT_NE(log().find("Can only have 1 line for marquee"), std::string::npos);
}

}  // namespace
