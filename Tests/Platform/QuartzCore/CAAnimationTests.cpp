/*
 * Runs layer animations on a frozen clock that the tests step by hand, so elapsed time is exactly
 * the sum of the steps. The usual path is to add an animation to a layer, step the clock and read
 * the presentation values, which move while the model values stay put. Stepping past an
 * animation's end also triggers its removal, its delegate calls and the transaction's completion
 * block. The last test leaves layers aside and checks how two transforms are blended.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LayerTestSupport.h"
#include "QuartzCore/CATransaction.h"

namespace {
class Recorder : public CAAnimationDelegate {
public:
    // Not owned: the log has to outlive every animation that still holds this delegate, which is
    // why the test declares it before the layer.
    std::vector<std::string>* log;
    std::string name;
    Recorder(std::vector<std::string>* l, std::string n) : log(l), name(std::move(n)) {}
    void animationDidStart(CAAnimation*) override { log->push_back(name + " start"); }
    void animationDidStop_finished(CAAnimation*, bool finished) override {
        log->push_back(name + (finished ? " finished" : " cancelled"));
    }
};
} // namespace

TEST(CAAnimation, BasicValuesAtStartMiddleEnd) {
    FrozenMediaClock clock;
    auto layer = CALayer::layer();
    layer->setOpacity(1);
    auto fade = CABasicAnimation::animationWithKeyPath("opacity");
    fade->setFromValue(0.0);
    fade->setToValue(1.0);
    fade->setDuration(1);
    layer->addAnimation_forKey(fade, "fade");
    // At time zero the animation already overrides the model's opacity of 1 with its fromValue.
    EXPECT_DOUBLE_EQ(layer->presentationProperties().opacity, 0);
    CAMediaClock::step(0.5);
    EXPECT_NEAR(layer->presentationLayer()->opacity(), 0.5, 1e-9);
    EXPECT_EQ(layer->opacity(), 1); // the model never changes
    // The steps now add up to 1.1, past the duration of 1, so the animation is removed and the
    // presentation falls back to the model's opacity.
    CAMediaClock::step(0.6);
    EXPECT_EQ(layer->animationForKey("fade"), nullptr); // removed on completion
    EXPECT_DOUBLE_EQ(layer->presentationProperties().opacity, 1);
}

TEST(CAAnimation, SubKeyPathsTimingAndFill) {
    FrozenMediaClock clock;
    auto layer = CALayer::layer();
    layer->setPosition({0, 0});
    auto move = CABasicAnimation::animationWithKeyPath("position.x");
    // Without a fromValue the movement starts at the model's current x, which is 0.
    move->setToValue(100.0);
    move->setDuration(2);
    move->setTimingFunction(CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionEaseIn));
    move->setFillMode(kCAFillModeForwards);
    // Needed together with the fill mode: the fill can hold 100 only while the animation stays on
    // the layer, and removal would let x drop back to 0.
    move->setRemovedOnCompletion(false);
    layer->addAnimation_forKey(move, "move");
    CAMediaClock::step(1);
    const double mid = layer->presentationProperties().position.x;
    EXPECT_GT(mid, 0);
    EXPECT_LT(mid, 50); // ease-in lags behind linear
    CAMediaClock::step(5);
    EXPECT_DOUBLE_EQ(layer->presentationProperties().position.x, 100); // held by the fill mode
    EXPECT_NE(layer->animationForKey("move"), nullptr);

    auto spin = CABasicAnimation::animationWithKeyPath("transform.rotation.z");
    spin->setFromValue(0.0);
    spin->setToValue(1.0);
    spin->setDuration(1);
    layer->addAnimation_forKey(spin, "spin");
    // The clock already stands at 6 when spin is added, so it has run for 0.25 of its 1 second and
    // shows 0.25 radians.
    CAMediaClock::step(0.25);
    EXPECT_NEAR(std::get<double>(layer->presentationProperties().valueForKeyPath("transform.rotation.z")), 0.25, 1e-9);
}

TEST(CAAnimation, KeyframesGroupsAndDelegateOrder) {
    FrozenMediaClock clock;
    std::vector<std::string> log;
    auto layer = CALayer::layer();
    auto keys = CAKeyframeAnimation::animationWithKeyPath("zPosition");
    keys->setValues({0.0, 10.0, 0.0});
    keys->setKeyTimes({0, 0.5, 1});
    keys->setDuration(1);
    keys->setDelegate(std::make_shared<Recorder>(&log, "keys"));
    layer->addAnimation_forKey(keys, "z");
    auto opacity = CABasicAnimation::animationWithKeyPath("opacity");
    opacity->setFromValue(0.0);
    opacity->setToValue(1.0);
    opacity->setDuration(1);
    auto group = CAAnimationGroup::animation();
    group->setAnimations({opacity});
    // Twice as long as its child, so there is a stretch in which the group still runs although the
    // opacity animation is over.
    group->setDuration(2);
    group->setDelegate(std::make_shared<Recorder>(&log, "group"));
    layer->addAnimation_forKey(group, "group");
    CAMediaClock::step(0.25);
    // A quarter of the way through is halfway between the key times 0 and 0.5, so zPosition is
    // halfway from 0 to 10.
    EXPECT_NEAR(layer->presentationProperties().zPosition, 5, 1e-9);
    EXPECT_NEAR(layer->presentationProperties().opacity, 0.25, 1e-9);
    CAMediaClock::step(0.25);
    EXPECT_NEAR(layer->presentationProperties().zPosition, 10, 1e-9);
    // Brings the time to 1.25: the keyframes and the group's child have passed their 1 second, but
    // the group has until 2.
    CAMediaClock::step(0.75);
    EXPECT_NEAR(layer->presentationProperties().opacity, 1, 1e-9); // the child has ended: the model value
    CAMediaClock::step(1);
    EXPECT_EQ(log, (std::vector<std::string>{"keys start", "group start", "keys finished", "group finished"}));

    // Replacing an animation under the same key stops the old one unfinished.
    log.clear();
    layer->addAnimation_forKey(keys, "z");
    // Cancels the animation added on the line above before starting the new one;
    // removeAllAnimations then cancels that one too, which gives the four log entries.
    layer->addAnimation_forKey(keys, "z");
    layer->removeAllAnimations();
    EXPECT_EQ(log, (std::vector<std::string>{"keys start", "keys cancelled", "keys start", "keys cancelled"}));
}

TEST(CAAnimation, TransactionCompletionRunsAfterItsAnimations) {
    FrozenMediaClock clock;
    auto layer = CALayer::layer();
    int completions = 0;
    CATransaction::begin();
    CATransaction::setAnimationDuration(0.5);
    CATransaction::setCompletionBlock([&] { ++completions; });
    // Gets no duration of its own and so takes the transaction's 0.5: it is still running at 0.4
    // and over at 0.6, when the block is expected to have run exactly once.
    auto a = CABasicAnimation::animationWithKeyPath("opacity");
    a->setFromValue(0.0);
    layer->addAnimation_forKey(a, "a");
    CATransaction::commit();
    EXPECT_EQ(completions, 0);
    CAMediaClock::step(0.4);
    EXPECT_EQ(completions, 0);
    CAMediaClock::step(0.2);
    EXPECT_EQ(completions, 1);
    // No animations: the block runs at commit.
    CATransaction::begin();
    CATransaction::setCompletionBlock([&] { ++completions; });
    CATransaction::commit();
    EXPECT_EQ(completions, 2);
}

TEST(CAAnimation, PauseAndResumeThroughLayerTime) {
    FrozenMediaClock clock;
    auto layer = CALayer::layer();
    auto a = CABasicAnimation::animationWithKeyPath("opacity");
    a->setFromValue(0.0);
    a->setToValue(1.0);
    a->setDuration(1);
    layer->addAnimation_forKey(a, "a");
    CAMediaClock::step(0.25);
    // Pause: freeze the layer's time where it is.
    const CFTimeInterval paused = layer->convertTime_fromLayer(CACurrentMediaTime(), nullptr);
    layer->setSpeed(0);
    // At speed 0 the layer's time equals its offset, so the 10 seconds that follow leave the
    // animation at 0.25.
    layer->setTimeOffset(paused);
    CAMediaClock::step(10);
    EXPECT_NEAR(layer->presentationProperties().opacity, 0.25, 1e-9);
    // Resume: continue from the paused time.
    const CFTimeInterval p = layer->timeOffset();
    layer->setSpeed(1);
    layer->setTimeOffset(0);
    // Cleared first so that the conversion on the next line gives the plain current time.
    // Subtracting p leaves the length of the pause: started at T, that is (T + 10.25) - (T + 0.25)
    // = 10, and the layer's time goes on from T + 0.25.
    layer->setBeginTime(0);
    layer->setBeginTime(layer->convertTime_fromLayer(CACurrentMediaTime(), nullptr) - p);
    CAMediaClock::step(0.25);
    EXPECT_NEAR(layer->presentationProperties().opacity, 0.5, 1e-9);
}

TEST(CAAnimation, FadeTransitionCrossFadesPixels) {
    FrozenMediaClock clock;
    auto root = CALayer::layer();
    root->setFrame(CGRectMake(0, 0, 10, 10));
    root->setBackgroundColor(CGColorCreateGenericRGB(1, 0, 0, 1));
    LayerCanvas canvas(10, 10, 1);
    canvas.render(*root);
    auto fade = CATransition::animation();
    fade->setDuration(1);
    // Added before the colour changes, so that red is the state it fades from and blue the one it
    // fades to.
    root->addAnimation_forKey(fade, "");
    root->setBackgroundColor(CGColorCreateGenericRGB(0, 0, 1, 1));
    CAMediaClock::step(0.5);
    canvas.render(*root);
    auto p = canvas.pixel(5, 5);
    // Pixels are alpha, red, green, blue. Halfway through, red and blue each contribute half of
    // 255, about 128.
    EXPECT_NEAR(p[1], 128, 2);
    EXPECT_NEAR(p[3], 128, 2);
    CAMediaClock::step(0.6);
    canvas.render(*root);
    EXPECT_EQ(canvas.pixel(5, 5), (std::array<int, 4>{255, 0, 0, 255}));
}

// Flat transforms blend part by part: a half turn keeps the layer's size midway (a blend of the
// matrices passes through nothing), while moves, scales and mirrored ends blend as the matrices do.
TEST(CAValueInterpolation, FlatTransformsTurnAndKeepTheirSize) {
    const auto turn = [](double angle) { return CATransform3DMakeRotation(angle, 0, 0, 1); };
    const auto at = [](const CATransform3D& a, const CATransform3D& b, double t) {
        return std::get<CATransform3D>(CAValueInterpolate(CAValue(a), CAValue(b), t));
    };
    const CATransform3D half = at(CATransform3DIdentity, turn(M_PI), 0.5);
    // The determinant of the upper left 2 by 2 part is the factor by which area grows. A pure turn
    // keeps it at 1, whereas averaging the identity with a half turn would give 0.
    EXPECT_NEAR(half.m11 * half.m22 - half.m12 * half.m21, 1, 1e-9);
    EXPECT_NEAR(std::atan2(half.m12, half.m11), M_PI / 2, 1e-9);
    // Past a half turn the short way round continues forward.
    const CATransform3D on = at(turn(M_PI), turn(M_PI + 0.4), 0.5);
    // Midway between pi and pi + 0.4 is pi + 0.2, which atan2 reports as -pi + 0.2 because its
    // range ends at pi.
    EXPECT_NEAR(std::atan2(on.m12, on.m11), -M_PI + 0.2, 1e-9);

    struct Case {
        const char* name;
        CATransform3D from, to;
    };
    CATransform3D moved = CATransform3DMakeTranslation(40, -10, 0);
    // Adds a horizontal scale of 2 to the translation, so both change at once: at 0.25, m11 is
    // 1.25 and the x offset is 5 + 35 * 0.25 = 13.75.
    moved.m11 = 2;
    const Case cases[] = {
        {"scale", CATransform3DIdentity, CATransform3DMakeScale(0.5, 3, 1)},
        {"move and scale", CATransform3DMakeTranslation(5, 5, 0), moved},
        {"mirrored", CATransform3DIdentity, CATransform3DMakeScale(-1, 1, 1)},
    };
    for (const Case& c : cases) {
        const CATransform3D got = at(c.from, c.to, 0.25);
        const CGFloat* a = &c.from.m11;
        const CGFloat* b = &c.to.m11;
        const CGFloat* g = &got.m11;
        // Compares all sixteen elements with a plain linear blend; in the mirrored case m11 goes
        // from 1 to -1 and must be 0.5 here.
        for (int i = 0; i < 16; ++i) EXPECT_NEAR(g[i], a[i] + (b[i] - a[i]) * 0.25, 1e-9) << c.name << " element " << i;
    }
}
