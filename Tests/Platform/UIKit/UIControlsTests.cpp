/*
 * Exercises labels, image views, buttons, scroll views and the smaller controls through their
 * public calls, the pixels they draw and the events they send. Where drawing or touches matter, a
 * view is added to a ViewFixture's window. UITouchSynthesizer then delivers touches and lets time
 * pass, so deceleration, springing back and spinning can be checked at chosen moments. Expected
 * offsets and values follow from the frames, drag points and step times in the same test, so
 * changing one of these means working out the rest again.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "QuartzCore/CAMediaClock.h"
#include "UIKit/UIActivityIndicatorView.h"
#include "UIKit/UIButton.h"
#include "UIKit/UIGraphics.h"
#include "UIKit/UIScrollView.h"
#include "UIKit/UISwitch.h"
#include "UIKit/UITouchSynthesizer.h"
#include "ViewTestSupport.h"

namespace {
// A w x h image of one colour at scale 1.
std::shared_ptr<UIImage> solidControlImage(CGSize size, const UIColorRef& color) {
    // Scale 1 makes points and pixels the same, so the content mode tests can reason in whole
    // pixels. The image has to be taken while the context is still current, and the begin call
    // needs its matching end, or later drawing would land in a leftover context.
    UIGraphicsBeginImageContextWithOptions(size, false, 1);
    color->setFill();
    UIRectFill(CGRectMake(0, 0, size.width, size.height));
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

// Records delegate calls in order so that a test can compare the whole sequence at once. Scroll
// callbacks are only counted, because their number depends on how many steps the clock takes and
// would swamp the list.
class ScrollLog : public UIScrollViewDelegate {
public:
    std::vector<std::string> events;
    int scrolls = 0;
    void scrollViewDidScroll(UIScrollView*) override { ++scrolls; }
    void scrollViewWillBeginDragging(UIScrollView*) override { events.push_back("willBeginDragging"); }
    void scrollViewDidEndDragging_willDecelerate(UIScrollView*, bool decelerate) override {
        events.push_back(decelerate ? "didEndDragging decelerate" : "didEndDragging");
    }
    void scrollViewWillBeginDecelerating(UIScrollView*) override { events.push_back("willBeginDecelerating"); }
    void scrollViewDidEndDecelerating(UIScrollView*) override { events.push_back("didEndDecelerating"); }
    void scrollViewDidEndScrollingAnimation(UIScrollView*) override { events.push_back("didEndScrollingAnimation"); }
};
} // namespace

TEST(UILabel, SizesAndDrawsItsText) {
    ViewFixture f({200, 60});
    auto label = std::make_shared<UILabel>(CGRectMake(0, 0, 200, 60));
    label->setText("Hello");
    label->setFont(UIFont::systemFontOfSize(20));
    label->setTextColor(UIColor::blackColor());
    const CGSize one = label->sizeThatFits({200, 60});
    EXPECT_GT(one.width, 30);
    EXPECT_LT(one.width, 80);
    EXPECT_NEAR(one.height, std::ceil(UIFont::systemFontOfSize(20)->lineHeight()), 2);
    label->setText("Hello there, this wraps onto more lines");
    label->setNumberOfLines(0);
    // Unlimited height leaves the width of 100 as the only limit. The text then needs more than
    // two lines, which lets the next check show that a limit of two really cuts the height.
    const CGSize wrapped = label->sizeThatFits({100, CGFLOAT_MAX});
    EXPECT_LE(wrapped.width, 100);
    EXPECT_GT(wrapped.height, one.height * 2);
    label->setNumberOfLines(2);
    EXPECT_LT(label->sizeThatFits({100, CGFLOAT_MAX}).height, one.height * 2 + 4);
    // Upright strokes are sure to cross the single pixel row sampled below, whereas letters could
    // have gaps at that height.
    label->setText("||||");
    label->setNumberOfLines(1);
    label->setTextAlignment(NSTextAlignmentRight);
    f.window->addSubview(label);
    // Right-aligned and centred vertically: ink near the right edge at mid-height, none on the left.
    int left = 0, right = 0;
    for (int x = 0; x < 200; ++x) {
        // Pixels are read as alpha, red, green, blue, so index 1 is red: low for black ink and
        // high for the white behind it. Row 30 is the middle of the 60-point-high label.
        if (f.pixel(x, 30)[1] < 128) (x < 100 ? left : right)++;
    }
    EXPECT_EQ(left, 0);
    EXPECT_GT(right, 0);
    EXPECT_EQ(label->accessibilityLabel(), "||||");
}

TEST(UILabel, KeptSizeFollowsWhatShapesTheText) {
    // A label keeps its last measured size; every change that shapes the text measures it again,
    // so the kept answer is always what a fresh label with the same settings answers.
    auto label = std::make_shared<UILabel>(CGRectZero);
    // Builds a label that has never measured anything, as the reference for the long-lived one. It
    // has to copy each setting the steps change; a new step that changes another setting needs a
    // line here too, or the two labels would differ for the wrong reason.
    auto fresh = [&] {
        auto other = std::make_shared<UILabel>(CGRectZero);
        other->setFont(label->font());
        other->setNumberOfLines(label->numberOfLines());
        other->setLineBreakMode(label->lineBreakMode());
        other->setTextAlignment(label->textAlignment());
        other->setText(label->text());
        return other;
    };
    // Steps build on one another: a setting stays in force until a later step replaces it. The
    // order matters, since a stale size can only show up when an earlier step has already left one
    // behind.
    const struct Step {
        const char* name;
        std::function<void()> change;
        CGSize fitting;
    } steps[] = {
        {"text", [&] { label->setText("Short"); }, {0, 0}},
        {"same text again", [&] { label->setText("Short"); }, {0, 0}},
        {"longer text", [&] { label->setText("A much longer line of text to wrap"); }, {0, 0}},
        {"bigger font", [&] { label->setFont(UIFont::boldSystemFontOfSize(24)); }, {0, 0}},
        {"same font object", [&] { label->setFont(UIFont::boldSystemFontOfSize(24)); }, {0, 0}},
        {"any number of lines, narrow", [&] { label->setNumberOfLines(0); }, {80, 0}},
        {"other width", [] {}, {160, 0}},
        {"two lines", [&] { label->setNumberOfLines(2); }, {80, 0}},
        {"clipping", [&] { label->setLineBreakMode(NSLineBreakByClipping); }, {80, 0}},
        {"no text", [&] { label->setText(""); }, {80, 0}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        const CGSize first = label->sizeThatFits(step.fitting);
        // Asking twice covers both paths: the first call may have to measure, the second may
        // answer from the kept size.
        EXPECT_EQ(label->sizeThatFits(step.fitting), first);
        EXPECT_EQ(first, fresh()->sizeThatFits(step.fitting));
        EXPECT_EQ(label->intrinsicContentSize(), fresh()->intrinsicContentSize());
    }
    // Attributed text is measured afresh: its owner may change it after handing it over.
    auto text = std::make_shared<NSAttributedString>("One");
    // The steps above left the limit at two lines. With one line the added words can only make the
    // text wider, which is what the last check looks at.
    label->setNumberOfLines(1);
    label->setAttributedText(text);
    const CGSize one = label->sizeThatFits({0, 0});
    // The label is not told about this change. The text object is altered through the test's own
    // pointer, so a size kept from the previous call would be too narrow.
    text->appendAttributedString(NSAttributedString(" two three"));
    EXPECT_GT(label->sizeThatFits({0, 0}).width, one.width);
}

TEST(UIImageView, ContentModesTable) {
    // A 20 x 10 red image is shown in a 40 x 40 view. Centred, it covers x 10 to 30 and y 15 to
    // 25, so (20, 20) is red and (2, 20) is not. At the bottom right it covers x 20 to 40 and y 30
    // to 40. A negative white point means that the mode covers the whole view and there is no bare
    // pixel to test.
    struct Case {
        UIViewContentMode mode;
        CGPoint red;   // a pixel covered by the image
        CGPoint white; // a pixel left uncovered
    } cases[] = {
        {UIViewContentModeScaleToFill, {1, 1}, {-1, -1}},
        {UIViewContentModeScaleAspectFit, {20, 15}, {20, 2}},   // 40 x 20 fits as 40 x 20 in 40 x 40: bands top and bottom
        {UIViewContentModeScaleAspectFill, {1, 1}, {-1, -1}},   // fills, cropped at the sides
        {UIViewContentModeCenter, {20, 20}, {2, 20}},           // 20 x 10 image in the middle
        {UIViewContentModeTopLeft, {2, 2}, {30, 30}},
        {UIViewContentModeBottomRight, {38, 38}, {2, 2}},
    };
    for (const Case& c : cases) {
        ViewFixture f({40, 40});
        auto view = std::make_shared<UIImageView>(solidControlImage({20, 10}, UIColor::redColor()));
        view->setFrame(CGRectMake(0, 0, 40, 40));
        view->setContentMode(c.mode);
        f.window->addSubview(view);
        EXPECT_EQ(f.pixel(int(c.red.x), int(c.red.y)), (std::array<int, 4>{255, 255, 0, 0})) << c.mode;
        if (c.white.x >= 0) {
            // Green tells the two apart: 255 in white, 0 in the red image.
            EXPECT_EQ(f.pixel(int(c.white.x), int(c.white.y))[2], 255) << c.mode;
        }
    }
    auto view = std::make_shared<UIImageView>(solidControlImage({20, 10}, UIColor::redColor()));
    // With no frame given, the view takes the size of its image. Once highlighted, it is the
    // highlighted image that decides the fitting size.
    EXPECT_EQ(view->frame().size, CGSizeMake(20, 10));
    view->setHighlightedImage(solidControlImage({5, 5}, UIColor::blueColor()));
    view->setHighlighted(true);
    EXPECT_EQ(view->sizeThatFits(CGSizeZero), CGSizeMake(5, 5));
}

TEST(UIButton, PerStateContentAndInsets) {
    ViewFixture f({200, 100});
    auto button = UIButton::buttonWithType(UIButtonTypeCustom);
    button->setTitle_forState("Play", UIControlStateNormal);
    button->setTitle_forState("Pause", UIControlStateSelected);
    button->setTitleColor_forState(UIColor::redColor(), UIControlStateHighlighted);
    button->setImage_forState(solidControlImage({10, 10}, UIColor::greenColor()), UIControlStateNormal);
    button->setContentEdgeInsets(UIEdgeInsetsMake(5, 6, 5, 6));
    // The left 4 and right -4 cancel out, so the title moves 4 points to the right without
    // changing the size of the button or of the title.
    button->setTitleEdgeInsets(UIEdgeInsetsMake(0, 4, 0, -4));
    button->sizeToFit();
    const CGSize titleSize = button->titleLabel()->sizeThatFits({CGFLOAT_MAX, CGFLOAT_MAX});
    // Width is the image's 10, the title, and content insets of 6 + 6. Height is the taller of
    // image and title plus 5 + 5.
    EXPECT_EQ(button->frame().size.width, 10 + titleSize.width + 12);
    EXPECT_EQ(button->frame().size.height, std::max<CGFloat>(10, titleSize.height) + 10);
    f.window->addSubview(button);
    button->layoutIfNeeded();
    EXPECT_EQ(button->imageView()->frame().origin.x, 6);
    // The title starts after the left content inset (6), the image (10) and its own shift (4), at
    // x = 20.
    EXPECT_EQ(button->titleLabel()->frame().origin.x, 6 + 10 + 4);
    EXPECT_EQ(button->currentTitle(), "Play");
    button->setSelected(true);
    // The label follows the state at once, with no layout pass between the change and the check.
    EXPECT_EQ(button->titleLabel()->text(), "Pause");
    EXPECT_EQ(button->accessibilityLabel(), "Pause");
    button->setSelected(false);
    button->setHighlighted(true);
    EXPECT_TRUE(button->titleLabel()->textColor()->isEqual(Value(UIColor::redColor())));
    EXPECT_EQ(button->currentTitle(), "Play"); // no highlighted title: the normal one
    button->setHighlighted(false);
    int taps = 0;
    button->addAction_forControlEvents([&](UIControl&, UIEvent*) { ++taps; }, UIControlEventTouchUpInside);
    // The button sits at the window's origin and is at least 22 wide and 20 high, so (10, 10) hits
    // it whatever the font measures.
    UITouchSynthesizer(f.window).tap(CGPointMake(10, 10));
    EXPECT_EQ(taps, 1);
    auto system = UIButton::buttonWithType(UIButtonTypeSystem);
    system->setTitle_forState("OK", UIControlStateNormal);
    // No title colour was set, so a system button falls back to its tint colour.
    EXPECT_TRUE(system->currentTitleColor()->isEqual(Value(system->tintColor())));
}

TEST(UIScrollView, DragDeceleratesOnTheClock) {
    ViewFixture f({100, 100});
    auto scroll = std::make_shared<UIScrollView>(CGRectMake(0, 0, 100, 100));
    scroll->setContentSize(CGSizeMake(100, 2000));
    auto log = std::make_shared<ScrollLog>();
    scroll->setDelegate(log);
    f.window->addSubview(scroll);
    // The second argument is the time between touch steps. Moves of 10 points every 0.01 seconds
    // give the release speed of 1000 points a second that the resting place below depends on.
    UITouchSynthesizer touch(f.window, 0.01);
    touch.drag({{50, 90}, {50, 80}, {50, 70}, {50, 60}, {50, 50}}); // 1000 points a second upward
    const CGFloat released = scroll->contentOffset().y;
    EXPECT_NEAR(released, 30, 0.001); // 40 moved, less the 10 the pan needs to begin
    EXPECT_TRUE(scroll->isDecelerating());
    touch.wait(0.1);
    const CGFloat early = scroll->contentOffset().y;
    touch.wait(0.1);
    const CGFloat later = scroll->contentOffset().y;
    EXPECT_GT(early, released);
    // Two equal waits are compared: the second must cover less ground than the first.
    EXPECT_LT(later - early, early - released); // slowing down
    touch.wait(3);
    EXPECT_FALSE(scroll->isDecelerating());
    // Rest: 1000 / (1000 |ln 0.998|) = about 500 points further.
    EXPECT_NEAR(scroll->contentOffset().y, released + 1000 / (1000 * -std::log(0.998)), 1);
    EXPECT_EQ(log->events, (std::vector<std::string>{"willBeginDragging", "didEndDragging decelerate",
                                                     "willBeginDecelerating", "didEndDecelerating"}));
    EXPECT_GT(log->scrolls, 10);
}

TEST(UIScrollView, BouncesBackPagesAndScrollsToRects) {
    ViewFixture f({100, 100});
    auto scroll = std::make_shared<UIScrollView>(CGRectMake(0, 0, 100, 100));
    scroll->setContentSize(CGSizeMake(500, 100));
    auto log = std::make_shared<ScrollLog>();
    scroll->setDelegate(log);
    f.window->addSubview(scroll);
    UITouchSynthesizer touch(f.window, 0.05);
    // Pulling past the start rubber-bands at half strength, then springs back.
    touch.down(CGPointMake(10, 50));
    touch.moveTo(CGPointMake(30, 50));
    touch.moveTo(CGPointMake(50, 50));
    EXPECT_NEAR(scroll->contentOffset().x, -10, 0.001); // 20 past the start once the pan began, halved
    // The finger rests before it lifts, so the movement that follows is the spring back and not a
    // throw.
    touch.wait(0.3);
    touch.up();
    touch.wait(1);
    EXPECT_EQ(scroll->contentOffset().x, 0);
    // Paging: a quick flick moves exactly one page.
    scroll->setPagingEnabled(true);
    UITouchSynthesizer quick(f.window, 0.01);
    // The drag covers 40 points, less than half of the 100-point page, so it is the speed of the
    // flick that carries it to the next page.
    quick.drag({{80, 50}, {70, 50}, {55, 50}, {40, 50}});
    quick.wait(1);
    EXPECT_EQ(scroll->contentOffset().x, 100);
    // Rectangles scroll into view by the least distance, animated on the clock.
    log->events.clear();
    scroll->scrollRectToVisible_animated(CGRectMake(350, 0, 20, 20), true);
    quick.wait(0.15);
    EXPECT_GT(scroll->contentOffset().x, 100);
    EXPECT_LT(scroll->contentOffset().x, 270);
    quick.wait(0.3);
    // The rectangle ends at x = 370, so the smallest move that shows it puts the right edge of the
    // 100-point view there: 370 - 100 = 270. The earlier checks catch the animation part of the
    // way from 100.
    EXPECT_EQ(scroll->contentOffset().x, 270);
    EXPECT_EQ(log->events, std::vector<std::string>{"didEndScrollingAnimation"});
    scroll->setContentOffset_animated(CGPointMake(0, 0), false);
    EXPECT_EQ(scroll->contentOffset().x, 0);
}

TEST(UIScrollView, ANestedStripPassesDragsAcrossItsDirectionToThePage) {
    // A page scrolling down with a strip scrolling sideways inside it, as the trailer strip sits
    // in a movie's page.
    ViewFixture f({100, 200});
    auto page = std::make_shared<UIScrollView>(CGRectMake(0, 0, 100, 200));
    page->setContentSize(CGSizeMake(100, 1000));
    auto strip = std::make_shared<UIScrollView>(CGRectMake(0, 50, 100, 80));
    strip->setContentSize(CGSizeMake(600, 80));
    page->addSubview(strip);
    f.window->addSubview(page);
    UITouchSynthesizer touch(f.window, 0.05);
    // From (50, 120) to (50, 60) is 60 points in steps of 15, and the three that count scroll the
    // page by 45. The last case moves 10 up and 2.5 left at each step: the page takes 30 and the
    // strip ignores the sideways part.
    struct Case {
        CGPoint from, to;
        CGPoint pageOffset, stripOffset;
    };
    // Each drag starts on the strip in four steps; the first, where the pan begins, is not scrolled.
    for (const Case& c : {Case{{50, 120}, {50, 60}, {0, 45}, {0, 0}},      // upward: the page
                          Case{{80, 90}, {20, 90}, {0, 0}, {45, 0}},       // leftward: the strip
                          Case{{60, 110}, {50, 70}, {0, 30}, {0, 0}}}) {   // mostly upward: the page
        // The strip covers y 50 to 130 only while the page is at its start. With the page left at
        // 45 it would cover 5 to 85, and the second drag, from y = 90, would miss it.
        page->setContentOffset(CGPointZero);
        strip->setContentOffset(CGPointZero);
        touch.down(c.from);
        for (int i = 1; i <= 4; ++i)
            touch.moveTo({c.from.x + (c.to.x - c.from.x) * i / 4, c.from.y + (c.to.y - c.from.y) * i / 4});
        EXPECT_NEAR(page->contentOffset().y, c.pageOffset.y, 0.5) << c.from.x;
        EXPECT_NEAR(strip->contentOffset().x, c.stripOffset.x, 0.5) << c.from.x;
        // Resting before the lift and waiting afterwards lets both views come to rest, so that no
        // movement runs on into the next case.
        touch.wait(0.5);
        touch.up();
        touch.wait(3);
    }
}

TEST(UIControls, SwitchSliderPageControlAndIndicator) {
    ViewFixture f({200, 100});
    auto toggle = std::make_shared<UISwitch>(CGRectMake(0, 0, 10, 10));
    // A switch has a fixed size and ignores the 10 x 10 it was given. The tap below at (20, 15)
    // lies outside the requested frame but inside the real one.
    EXPECT_EQ(toggle->frame().size, CGSizeMake(51, 31));
    int switched = 0;
    toggle->addAction_forControlEvents([&](UIControl&, UIEvent*) { ++switched; }, UIControlEventValueChanged);
    f.window->addSubview(toggle);
    UITouchSynthesizer touch(f.window);
    touch.tap(CGPointMake(20, 15));
    EXPECT_TRUE(toggle->isOn());
    EXPECT_EQ(switched, 1);

    auto slider = std::make_shared<UISlider>(CGRectMake(0, 50, 200, 31));
    slider->setMaximumValue(10);
    std::vector<float> values;
    slider->addAction_forControlEvents([&](UIControl& c, UIEvent*) { values.push_back(static_cast<UISlider&>(c).value()); },
                                       UIControlEventValueChanged);
    f.window->addSubview(slider);
    touch.drag({{14, 65}, {100, 65}, {300, 65}}); // from the thumb at 0 to past the end
    ASSERT_EQ(values.size(), 2u);
    // The thumb's centre starts at x = 14 and travels 200 - 2 * 14 = 172 points, so x = 100 gives
    // 10 * 86 / 172 = 5. The move to 300 runs past the end and is held at the maximum.
    EXPECT_NEAR(values[0], 10 * (100 - 14) / 172.0, 0.01);
    EXPECT_EQ(values[1], 10);
    values.clear();
    touch.tap(CGPointMake(60, 65)); // away from the thumb: nothing
    EXPECT_TRUE(values.empty());

    auto pages = std::make_shared<UIPageControl>(CGRectMake(100, 0, 100, 37));
    pages->setNumberOfPages(3);
    int changed = 0;
    pages->addAction_forControlEvents([&](UIControl&, UIEvent*) { ++changed; }, UIControlEventValueChanged);
    f.window->addSubview(pages);
    touch.wait(1);
    // The control spans x 100 to 200, so x = 190 is on its right-hand side and steps forward.
    // Three taps go from page 0 to 1 to 2 and then stay, and only the two real changes send an
    // event.
    touch.tap(CGPointMake(190, 10));
    touch.wait(1);
    touch.tap(CGPointMake(190, 10));
    touch.wait(1);
    touch.tap(CGPointMake(190, 10)); // already on the last page
    EXPECT_EQ(pages->currentPage(), 2);
    EXPECT_EQ(changed, 2);
    EXPECT_EQ(pages->sizeForNumberOfPages(3).width, 39);

    auto spinner = std::make_shared<UIActivityIndicatorView>(UIActivityIndicatorViewStyleGray);
    f.window->addSubview(spinner);
    // An indicator is hidden until it starts and hides again when it stops; no code here sets the
    // hidden flag itself.
    EXPECT_TRUE(spinner->isHidden());
    spinner->startAnimating();
    EXPECT_FALSE(spinner->isHidden());
    touch.wait(0.26);
    EXPECT_EQ(spinner->step(), 3);
    spinner->stopAnimating();
    EXPECT_TRUE(spinner->isHidden());
}

TEST(UIControls, AnIndicatorTicksOnlyWhileInAWindow) {
    ViewFixture f({100, 100});
    UITouchSynthesizer touch(f.window);
    auto holder = std::make_shared<UIView>(CGRectMake(0, 0, 50, 50));
    auto spinner = std::make_shared<UIActivityIndicatorView>(UIActivityIndicatorViewStyleGray);
    holder->addSubview(spinner);
    // Loading behind the screen: animating, shown in its own tree, but nothing for the clock to run.
    spinner->startAnimating();
    EXPECT_TRUE(spinner->isAnimating());
    EXPECT_FALSE(spinner->isHidden());
    EXPECT_FALSE(CAMediaClock::hasEndlessSteps());

    f.window->addSubview(holder);
    // Endless steps are reported apart from pending work, so code that waits for the clock to have
    // nothing left to do is not held up by a spinner.
    EXPECT_TRUE(CAMediaClock::hasEndlessSteps());
    EXPECT_FALSE(CAMediaClock::hasPendingWork());  // a spinner never ends by itself: no work to wait out
    touch.wait(0.26);
    EXPECT_EQ(spinner->step(), 3);

    // The spinner's own superview does not change here; its holder leaves the window. Ticking must
    // therefore follow the window and not the direct parent, while the animating state survives
    // for the next time it is shown.
    holder->removeFromSuperview();
    EXPECT_TRUE(spinner->isAnimating());
    EXPECT_FALSE(CAMediaClock::hasEndlessSteps());
    // Stopped while away: shown again, it neither ticks nor shows.
    spinner->stopAnimating();
    f.window->addSubview(holder);
    EXPECT_FALSE(CAMediaClock::hasEndlessSteps());
    EXPECT_TRUE(spinner->isHidden());
}
