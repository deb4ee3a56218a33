/*
 * Builds an animated layer card in code and writes it as keyed archives, one for each of two card
 * sizes. writeDocuments calls archive for a size, and archive calls makeLayerTree, which returns
 * the tree and hands out some of its objects. Places follow the card's size while dots, badge and
 * line width are fixed in points, so each size gets a tree of its own instead of a scaled copy.
 */
#include "Gallery/VitreSample.h"

#include <cfloat>
#include <cmath>

#include "Foundation/NSData.h"
#include "Foundation/NSKeyedArchiver.h"
#include "QuartzCore/CAGradientLayer.h"

namespace VitreSample {
namespace {

CGColorRef rgb(int r, int g, int b, CGFloat a = 1) { return CGColorCreateGenericRGB(r / 255.0, g / 255.0, b / 255.0, a); }

// Each repeat jumps from `to` straight back to `from`, so callers pick ends that hide the jump or
// set autoreverses.
std::shared_ptr<CABasicAnimation> forever(const char* keyPath, CAValue from, CAValue to, double duration) {
    auto a = CABasicAnimation::animationWithKeyPath(keyPath);
    a->setFromValue(std::move(from));
    a->setToValue(std::move(to));
    a->setDuration(duration);
    a->setRepeatCount(HUGE_VALF);
    // A begin time of its own (not 0, "when added"): the document keeps it in its layer's time.
    a->setBeginTime(1e-3);
    return a;
}

} // namespace

CALayerRef makeLayerTree(CGSize size, Value* publishedObjects) {
    const CGFloat w = size.width, h = size.height;
    auto root = CAGradientLayer::layer();
    root->setBounds(CGRectMake(0, 0, w, h));
    root->setPosition({w / 2, h / 2});
    root->setColors({rgb(28, 40, 92), rgb(96, 44, 132)});
    root->setCornerRadius(16);
    root->setMasksToBounds(true);
    root->setName("card");

    // A light sweeping across the card.
    auto sweep = CAGradientLayer::layer();
    // At twice the card's height the band still spans it from top to bottom once tilted; the
    // root's mask cuts off the rest.
    sweep->setBounds(CGRectMake(0, 0, w * 0.35, h * 2));
    sweep->setPosition({-w * 0.2, h / 2});
    sweep->setTransform(CATransform3DMakeRotation(0.35, 0, 0, 1));
    sweep->setStartPoint({0, 0.5});
    sweep->setEndPoint({1, 0.5});
    sweep->setColors({rgb(255, 255, 255, 0), rgb(255, 255, 255, 0.18), rgb(255, 255, 255, 0)});
    // On a 335-point-wide card the centre runs from -67 to 402, so it jumps back while outside the
    // card.
    sweep->addAnimation_forKey(forever("position.x", -w * 0.2, w * 1.2, 3), "sweep");
    // Added first, so the ring, dots and badge are drawn over the light.
    root->addSublayer(sweep);

    // The ring: three quarters of a circle, turning.
    const CGFloat ringSize = std::min(w, h) * 0.55;
    auto ring = CAShapeLayer::layer();
    ring->setBounds(CGRectMake(0, 0, ringSize, ringSize));
    ring->setPosition({w * 0.3, h / 2});
    // Needs the bounds set above. The 8-point stroke reaches 4 points beyond the path, so the
    // inset of 6 keeps it inside the layer.
    ring->setPath(CGPathCreateWithEllipseInRect(CGRectInset(ring->bounds(), 6, 6), nullptr));
    ring->setFillColor(nullptr);
    ring->setStrokeColor(rgb(120, 220, 255));
    ring->setLineWidth(8);
    ring->setLineCap(kCALineCapRound);
    // The gap makes the turning visible; a closed ring would seem to stand still.
    ring->setStrokeEnd(0.72);
    ring->setName("ring");
    auto spin = forever("transform.rotation.z", 0.0, 2 * M_PI, 2);
    ring->addAnimation_forKey(spin, "spin");
    root->addSublayer(ring);

    // Three dots bouncing one after the other.
    for (int i = 0; i < 3; ++i) {
        auto dot = CALayer::layer();
        dot->setBounds(CGRectMake(0, 0, 14, 14));
        dot->setCornerRadius(7);
        dot->setBackgroundColor(rgb(255, 255, 255, 0.9));
        const CGFloat x = w * 0.62 + i * 24, y = h * 0.72;
        dot->setPosition({x, y});
        auto bounce = CAKeyframeAnimation::animationWithKeyPath("position.y");
        bounce->setValues({CAValue(y), CAValue(y - h * 0.18), CAValue(y)});
        bounce->setKeyTimes({0, 0.5, 1});
        // One function per segment, so two for three values: slowing towards the top, speeding up
        // on the way down.
        bounce->setTimingFunctions({CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionEaseOut),
                                    CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionEaseIn)});
        bounce->setDuration(0.9);
        // The dots start at 0.001, 0.151 and 0.301 seconds; the added millisecond keeps the first
        // from being 0.
        bounce->setBeginTime(0.15 * i + 1e-3);
        bounce->setRepeatCount(HUGE_VALF);
        dot->addAnimation_forKey(bounce, "bounce");
        root->addSublayer(dot);
    }

    // The badge: its picture comes from the bundle by the layer's name.
    auto badge = CALayer::layer();
    badge->setBounds(CGRectMake(0, 0, 64, 64));
    badge->setPosition({w * 0.72, h * 0.34});
    badge->setName("vitre-badge*");
    auto pulse = forever("transform.scale", 1.0, 1.18, 0.8);
    // Grows for 0.8 seconds and shrinks for 0.8, so the scale never snaps from 1.18 back to 1.
    pulse->setAutoreverses(true);
    pulse->setTimingFunction(CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionEaseInEaseOut));
    badge->addAnimation_forKey(pulse, "pulse");
    root->addSublayer(badge);

    // Null skips this. "spin" is looked up on the ring, so what is published is the animation the
    // layer holds.
    if (publishedObjects)
        *publishedObjects = Value::dictionary({{"ring", Value(ring)}, {"spin", Value(ring->animationForKey("spin"))},
                                               {"badge", Value(badge)}});
    return root;
}

Value::Data archive(CGSize size) {
    Value published;
    CALayerRef root = makeLayerTree(size, &published);
    const Value document = Value::dictionary(
        {{"rootLayer", Value(root)}, {"publishedObjects", published}, {"geometryFlipped", Value(true)}});
    return NSKeyedArchiver::archivedDataWithRootObject(document);
}

bool writeDocuments(const std::string& directory, std::string* error) {
    const std::pair<const char*, CGSize> documents[] = {{"GallerySample", {335, 220}}, {"GallerySample~ipad", {560, 340}}};
    for (const auto& [name, size] : documents) {
        const std::string path = directory + "/" + name + ".caar";
        const Value::Data data = archive(size);
        // An empty archive counts as a failure too. The first failure ends the loop, and a
        // document already written stays.
        if (data.empty() || !NSData::writeToFile_atomically(data, path, true)) {
            if (error) *error = "cannot write " + path;
            return false;
        }
    }
    return true;
}

} // namespace VitreSample
