/*
 * Archives layers, animations and animation values, reads them back and compares the two sides.
 * Layer trees go through roundTrip, which decodes with only the layer classes allowed, so the same
 * helper shows both that a full tree survives and that a foreign class is refused. A last test
 * draws a compositing filter and checks the resulting pixels.
 */
#include <gtest/gtest.h>

#include "Foundation/NSKeyedArchiver.h"
#include "Foundation/NSKeyedUnarchiver.h"
#include "Platform/UIKit/ViewTestSupport.h"
#include "QuartzCore/CACoding.h"
#include "QuartzCore/CAGradientLayer.h"

namespace {

Value roundTrip(const Value& root) {
    // Comes before any coding, so that the layer classes are known by name when the archive is
    // written and read.
    CARegisterArchiveClasses();
    NSError error;
    const Value::Data data = NSKeyedArchiver::archivedDataWithRootObject(root, &error);
    // EXPECT rather than ASSERT, because GoogleTest's fatal assertions can only be used in
    // functions that return void.
    EXPECT_FALSE(data.empty());
    auto unarchiver = NSKeyedUnarchiver::initForReadingWithData(data);
    // Limits decoding to the layer classes; a name outside this list makes the result null, as the
    // test with OtherThing expects.
    unarchiver->setAllowedClassNames(CAArchiveClassNames());
    return unarchiver->decodeObjectForKey("root");
}

TEST(CACodingTest, LayerTreesWithTheirAnimationsComeBackWhole) {
    auto root = CAGradientLayer::layer();
    root->setBounds(CGRectMake(0, 0, 120, 80));
    root->setPosition({60, 40});
    root->setColors({CGColorCreateGenericRGB(1, 0, 0, 1), CGColorCreateGenericRGB(0, 0, 1, 1)});
    root->setName("card");
    root->setCompositingFilter(kCAFilterPlusD);
    root->setSublayerTransform(CATransform3DMakeRotation(0.5, 0, 1, 0));
    auto ring = CAShapeLayer::layer();
    ring->setPath(CGPathCreateWithEllipseInRect(CGRectMake(0, 0, 20, 20), nullptr));
    ring->setStrokeEnd(0.75);
    ring->setName("ring");
    auto spin = CABasicAnimation::animationWithKeyPath("transform.rotation.z");
    spin->setFromValue(0.0);
    spin->setToValue(6.0);
    spin->setDuration(2);
    spin->setBeginTime(0.5);
    spin->setRepeatCount(HUGE_VALF);
    ring->addAnimation_forKey(spin, "spin");
    root->addSublayer(ring);
    auto mask = CALayer::layer();
    mask->setBackgroundColor(CGColorCreateGenericGray(0, 1));
    root->setMask(mask);

    // The ring goes in twice, as a sublayer of root and under a key of its own, to show that
    // shared references decode to one object and not to two copies.
    const Value back = roundTrip(Value::dictionary({{"layer", Value(root)}, {"again", Value(ring)}}));
    auto layer = back["layer"].asObject<CAGradientLayer>();
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->name(), "card");
    EXPECT_EQ(layer->colors().size(), 2u);
    EXPECT_EQ(layer->compositingFilter(), kCAFilterPlusD);
    EXPECT_TRUE(CATransform3DEqualToTransform(layer->sublayerTransform(), root->sublayerTransform()));
    ASSERT_EQ(layer->sublayers().size(), 1u);
    // The cast also checks the type: a ring that came back as a plain CALayer would give null
    // here.
    auto shape = std::dynamic_pointer_cast<CAShapeLayer>(layer->sublayers().front());
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(back["again"].asObject<CALayer>(), shape) << "one object, one instance";
    EXPECT_DOUBLE_EQ(shape->strokeEnd(), 0.75);
    EXPECT_NE(shape->path(), nullptr);
    ASSERT_NE(layer->mask(), nullptr);
    auto animation = std::dynamic_pointer_cast<CABasicAnimation>(shape->animationForKey("spin"));
    ASSERT_NE(animation, nullptr);
    EXPECT_EQ(animation->keyPath(), "transform.rotation.z");
    EXPECT_DOUBLE_EQ(CAValueNumber(animation->toValue()), 6.0);
    // The count went in as HUGE_VALF, so the check accepts any huge number and does not insist on
    // infinity.
    EXPECT_GT(animation->repeatCount(), 1e30);
    EXPECT_DOUBLE_EQ(animation->beginTime(), 0.5) << "in the layer's own time, as archived";
}

TEST(CACodingTest, ValuesOfEveryKindSurviveAndMalformedOnesAreDropped) {
    const CAValue values[] = {1.5, true, CGPoint{1, 2}, CGSize{3, 4}, CGRectMake(1, 2, 3, 4),
                              CATransform3DMakeScale(2, 3, 1), std::vector<double>{0, 0.5, 1}};
    // Compares only which alternative the variant holds, so this loop shows that the kind
    // survives, not the contents.
    for (const auto& v : values) EXPECT_EQ(CAValueFromArchive(CAValueToArchive(v)).index(), v.index());
    // A rectangle needs four numbers; with two, the answer is the empty alternative and not a
    // partly filled rectangle.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(
        CAValueFromArchive(Value::dictionary({{"kind", "rect"}, {"value", Value::array({1, 2})}}))));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(
        CAValueFromArchive(Value::dictionary({{"kind", "path"}, {"value", Value::array({Value::array({1, 5, 5})})}}))))
        << "a line before any move";
}

TEST(CACodingTest, AnUnarchiverLimitedToTheLayerClassesRefusesOthers) {
    class Other : public NSObject, public NSCoding {
    public:
        void encodeWithCoder(NSCoder&) const override {}
        std::string classNameForCoder() const override { return "OtherThing"; }
    };
    // Gives the name a working factory, so the refusal below can only come from the list of
    // allowed classes and not from an unknown name.
    NSKeyedUnarchiver::setClass_forClassName([](NSCoder&) { return std::make_shared<NSObject>(); }, "OtherThing");
    const Value back = roundTrip(Value::dictionary({{"x", Value(std::make_shared<Other>())}}));
    // The refused object is only one entry of the dictionary, yet the whole root comes back null.
    EXPECT_TRUE(back.isNull());
    // The mapping is set through a static call and would outlast this test, so it is taken off
    // again.
    NSKeyedUnarchiver::setClass_forClassName(nullptr, "OtherThing");
}

TEST(CACompositingFilterTest, PlusDarkerDarkensWhatLiesBehind) {
    ViewFixture f({20, 20});
    auto backdrop = viewWith(CGRectMake(0, 0, 20, 20), UIColor::colorWithRed_green_blue_alpha(0.8, 0.8, 0.8, 1));
    f.window->addSubview(backdrop);
    auto overlay = CALayer::layer();
    // Covers only the left half of the backdrop, so x = 5 samples the filtered area and x = 15 the
    // bare backdrop: 0.4 * 255 = 102 and 0.8 * 255 = 204.
    overlay->setFrame(CGRectMake(0, 0, 10, 20));
    overlay->setBackgroundColor(CGColorCreateGenericRGB(0.6, 0.6, 0.6, 1));
    overlay->setCompositingFilter(kCAFilterPlusD);
    backdrop->layer()->addSublayer(overlay);
    // Plus-darker: 0.8 + 0.6 - 1 = 0.4 where the overlay lies; the backdrop elsewhere.
    EXPECT_NEAR(f.pixel(5, 10)[1], 102, 2);
    EXPECT_NEAR(f.pixel(15, 10)[1], 204, 2);
}

}  // namespace
