#include <gtest/gtest.h>

#include <cmath>

#include "CoreGraphics/CGPath.h"
#include "LayerTestSupport.h"
#include "QuartzCore/CAGradientLayer.h"
#include "QuartzCore/CATransaction.h"

namespace {
CGColorRef rgb(double r, double g, double b, double a = 1) { return CGColorCreateGenericRGB(r, g, b, a); }

std::shared_ptr<CALayer> layerWith(CGRect frame, CGColorRef color = nullptr) {
    auto l = CALayer::layer();
    l->setFrame(frame);
    l->setBackgroundColor(std::move(color));
    return l;
}
} // namespace

TEST(CALayer, GeometryTable) {
    struct Case {
        CGRect frame;
        CGPoint anchor;
        CGPoint position;
    } cases[] = {
        {{{10, 20}, {100, 50}}, {0.5, 0.5}, {60, 45}},
        {{{10, 20}, {100, 50}}, {0, 0}, {10, 20}},
        {{{0, 0}, {40, 40}}, {1, 1}, {40, 40}},
    };
    for (const Case& c : cases) {
        auto l = CALayer::layer();
        l->setAnchorPoint(c.anchor);
        l->setFrame(c.frame);
        EXPECT_EQ(l->position(), c.position);
        EXPECT_EQ(l->bounds().size, c.frame.size);
        EXPECT_EQ(l->frame(), c.frame);
    }
    // A transform changes the frame, not the bounds.
    auto l = layerWith(CGRectMake(0, 0, 100, 50));
    l->setAffineTransform(CGAffineTransformMakeScale(2, 2));
    EXPECT_EQ(l->frame(), CGRectMake(-50, -25, 200, 100));
    EXPECT_EQ(l->bounds(), CGRectMake(0, 0, 100, 50));
}

TEST(CALayer, UntransformedFrameIsExactlyTheTransformedOne) {
    // The frame of a layer without a transform is worked out on a shorter path; it must give the
    // very numbers the general one gives, fractions and all, or views comparing frames would move.
    struct Case {
        CGSize size;
        CGPoint anchor;
        CGPoint position;
    } cases[] = {
        {{100, 50}, {0.5, 0.5}, {60, 45}},
        {{0.1, 1.0 / 3}, {0.5, 0.5}, {0.7, 1e-9}},
        {{122, 230.5}, {0.25, 0.75}, {-61.125, 1e6 + 0.3}},
        {{0, 0}, {0.5, 0.5}, {3, 4}},
        {{1e-7, 7}, {1, 0}, {1e9, -0.1}},
    };
    const auto general = [](const CALayer& l) {
        const CGRect b = l.bounds();
        const CGPoint a = l.anchorPoint(), p = l.position();
        return CGRectApplyAffineTransform(
            CGRectMake(0, 0, b.size.width, b.size.height),
            CGAffineTransformConcat(CGAffineTransformMakeTranslation(-a.x * b.size.width, -a.y * b.size.height),
                                    CGAffineTransformConcat(l.affineTransform(), CGAffineTransformMakeTranslation(p.x, p.y))));
    };
    for (const Case& c : cases) {
        auto l = CALayer::layer();
        l->setBounds(CGRectMake(0, 0, c.size.width, c.size.height));
        l->setAnchorPoint(c.anchor);
        l->setPosition(c.position);
        const CGRect expected = general(*l);
        EXPECT_EQ(l->frame(), expected) << c.size.width << " x " << c.size.height;
        // A transform still counts.
        l->setAffineTransform(CGAffineTransformMakeTranslation(0.5, -2));
        const CGRect moved = l->frame();
        EXPECT_NEAR(moved.origin.x, expected.origin.x + 0.5, 1e-3);
        EXPECT_NEAR(moved.origin.y, expected.origin.y - 2, 1e-3);
        EXPECT_NEAR(moved.size.width, expected.size.width, 1e-3);
        EXPECT_NEAR(moved.size.height, expected.size.height, 1e-3);
    }
}

TEST(CALayer, SublayerOrderAndConversion) {
    auto root = layerWith(CGRectMake(0, 0, 200, 200));
    auto a = layerWith(CGRectMake(10, 10, 50, 50));
    auto b = layerWith(CGRectMake(20, 20, 50, 50));
    auto c = layerWith(CGRectMake(5, 5, 10, 10));
    root->addSublayer(a);
    root->addSublayer(b);
    root->insertSublayer_below(c, a.get());
    ASSERT_EQ(root->sublayers().size(), 3u);
    EXPECT_EQ(root->sublayers()[0], c);
    root->insertSublayer_above(c, b.get());
    EXPECT_EQ(root->sublayers()[2], c);
    root->insertSublayer_atIndex(b, 0);
    EXPECT_EQ(root->sublayers()[0], b);
    // Moving a layer to another parent removes it from the first.
    a->addSublayer(c);
    EXPECT_EQ(root->sublayers().size(), 2u);
    EXPECT_EQ(c->superlayer(), a.get());
    EXPECT_EQ(c->convertPoint_toLayer(CGPointMake(0, 0), root.get()), CGPointMake(15, 15));
    EXPECT_EQ(root->convertPoint_toLayer(CGPointMake(15, 15), c.get()), CGPointMake(0, 0));
    a->setBounds(CGRectMake(5, 0, 50, 50)); // scrolled by 5
    EXPECT_EQ(c->convertPoint_toLayer(CGPointMake(0, 0), root.get()), CGPointMake(10, 15));
    EXPECT_EQ(root->hitTest(CGPointMake(12, 16)), c.get());
    c->removeFromSuperlayer();
    EXPECT_EQ(c->superlayer(), nullptr);
    EXPECT_TRUE(a->sublayers().empty());
}

TEST(CALayerRendering, ClippedRoundedBorderedLayer) {
    auto root = layerWith(CGRectMake(0, 0, 40, 40), rgb(1, 1, 1));
    auto box = layerWith(CGRectMake(10, 10, 20, 20), rgb(1, 0, 0));
    box->setCornerRadius(8);
    box->setMasksToBounds(true);
    box->setBorderWidth(2);
    box->setBorderColor(rgb(0, 0, 1));
    auto child = layerWith(CGRectMake(10, 10, 30, 30), rgb(0, 1, 0)); // sticks out to the right and bottom
    box->addSublayer(child);
    root->addSublayer(box);
    LayerCanvas canvas(40, 40, 1);
    canvas.render(*root);
    EXPECT_EQ(canvas.pixel(15, 15), (std::array<int, 4>{255, 255, 0, 0}));     // red inside
    EXPECT_EQ(canvas.pixel(24, 24), (std::array<int, 4>{255, 0, 255, 0}));     // green child
    EXPECT_EQ(canvas.pixel(35, 35), (std::array<int, 4>{255, 255, 255, 255})); // clipped away
    EXPECT_EQ(canvas.pixel(10, 10), (std::array<int, 4>{255, 255, 255, 255})); // rounded corner
    EXPECT_EQ(canvas.pixel(20, 10), (std::array<int, 4>{255, 0, 0, 255}));     // top border
    EXPECT_EQ(canvas.pixel(29, 20), (std::array<int, 4>{255, 0, 0, 255}));     // right border over the child
}

TEST(CALayerRendering, GroupOpacityIsNotPerLayer) {
    auto root = layerWith(CGRectMake(0, 0, 20, 20), rgb(1, 1, 1));
    auto parent = layerWith(CGRectMake(0, 0, 20, 20), rgb(0, 0, 0));
    auto child = layerWith(CGRectMake(0, 0, 10, 20), rgb(0, 0, 0));
    parent->addSublayer(child);
    parent->setOpacity(0.5);
    root->addSublayer(parent);
    LayerCanvas canvas(20, 20, 1);
    canvas.render(*root);
    // Black over black inside the group is still black, then blended once at 50%.
    EXPECT_NEAR(canvas.pixel(5, 5)[1], 128, 1);
    EXPECT_EQ(canvas.pixel(5, 5), canvas.pixel(15, 5));
}

TEST(CALayerRendering, TransformAndScale) {
    auto root = layerWith(CGRectMake(0, 0, 40, 40), rgb(1, 1, 1));
    auto bar = layerWith(CGRectMake(10, 18, 20, 4), rgb(0, 0, 1));
    bar->setAffineTransform(CGAffineTransformMakeRotation(M_PI / 2)); // now vertical through the centre
    root->addSublayer(bar);
    LayerCanvas canvas(40, 40, 2);
    canvas.render(*root);
    EXPECT_EQ(canvas.pixel(40, 24)[3], 255);  // (20, 12) in points: blue
    EXPECT_EQ(canvas.pixel(24, 40)[1], 255);  // (12, 20): white (no longer horizontal)
    EXPECT_EQ(canvas.pixel(40, 40)[3], 255);
}

TEST(CALayerRendering, GradientShapeAndContents) {
    auto root = layerWith(CGRectMake(0, 0, 30, 10), rgb(1, 1, 1));
    auto gradient = CAGradientLayer::layer();
    gradient->setFrame(CGRectMake(0, 0, 10, 10));
    gradient->setColors({rgb(1, 0, 0), rgb(0, 0, 1)});
    gradient->setStartPoint({0, 0.5});
    gradient->setEndPoint({1, 0.5});
    root->addSublayer(gradient);
    auto shape = CAShapeLayer::layer();
    shape->setFrame(CGRectMake(10, 0, 10, 10));
    shape->setPath(CGPathCreateWithRect(CGRectMake(2, 2, 6, 6), nullptr));
    shape->setFillColor(rgb(0, 1, 0));
    root->addSublayer(shape);
    // A 2 x 1 image: left black, right red, shown through contentsRect's right half.
    uint8_t px[8] = {0, 0, 0, 255, 0, 0, 255, 255};
    auto image = CGImageCreate(2, 1, 8, 32, 8, CGColorSpaceCreateDeviceRGB(),
                               kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little,
                               CGDataProviderCreateWithData(px, 8), nullptr, false);
    auto contents = layerWith(CGRectMake(20, 0, 10, 10));
    contents->setContents(image);
    contents->setContentsRect(CGRectMake(0.5, 0, 0.5, 1));
    root->addSublayer(contents);
    LayerCanvas canvas(30, 10, 1);
    canvas.render(*root);
    EXPECT_GT(canvas.pixel(1, 5)[1], 200);
    EXPECT_GT(canvas.pixel(8, 5)[3], 200);
    EXPECT_EQ(canvas.pixel(15, 5), (std::array<int, 4>{255, 0, 255, 0}));
    EXPECT_EQ(canvas.pixel(11, 1), (std::array<int, 4>{255, 255, 255, 255}));
    EXPECT_EQ(canvas.pixel(22, 5), (std::array<int, 4>{255, 255, 0, 0}));
}

TEST(CALayerRendering, ShadowFallsBelowAndOffset) {
    auto root = layerWith(CGRectMake(0, 0, 40, 40), rgb(1, 1, 1));
    auto box = layerWith(CGRectMake(10, 10, 10, 10), rgb(1, 0, 0));
    box->setShadowOpacity(1);
    box->setShadowRadius(0);
    box->setShadowOffset(CGSizeMake(5, 5));
    root->addSublayer(box);
    LayerCanvas canvas(40, 40, 1);
    canvas.render(*root);
    EXPECT_EQ(canvas.pixel(22, 22), (std::array<int, 4>{255, 0, 0, 0}));    // shadow
    EXPECT_EQ(canvas.pixel(12, 12), (std::array<int, 4>{255, 255, 0, 0}));  // layer above it
    EXPECT_EQ(canvas.pixel(30, 30), (std::array<int, 4>{255, 255, 255, 255}));
}

TEST(CALayerRendering, MaskLayerKeepsOnlyItsAlpha) {
    auto root = layerWith(CGRectMake(0, 0, 20, 20), rgb(1, 1, 1));
    auto box = layerWith(CGRectMake(0, 0, 20, 20), rgb(0, 0, 0));
    box->setMask(layerWith(CGRectMake(0, 0, 10, 20), rgb(0, 0, 0)));
    root->addSublayer(box);
    LayerCanvas canvas(20, 20, 1);
    canvas.render(*root);
    EXPECT_EQ(canvas.pixel(5, 5)[1], 0);
    EXPECT_EQ(canvas.pixel(15, 5)[1], 255);
}

// A half-transparent layer's drawing is composed apart and then faded; whatever its tree draws
// outside its own bounds must still be in the picture: sublayers placed or scaled beyond them, a
// grandchild, a sublayer's shadow, a centred image larger than its layer, a shape's path.
TEST(CALayerRendering, AFadingLayerShowsAllItsTreeDrawsOutsideItsBounds) {
    auto root = layerWith(CGRectMake(0, 0, 80, 80), rgb(1, 1, 1));
    auto fading = layerWith(CGRectMake(10, 10, 10, 10), rgb(0, 0, 0));
    fading->setOpacity(0.5);
    root->addSublayer(fading);
    fading->addSublayer(layerWith(CGRectMake(40, 0, 10, 10), rgb(1, 0, 0)));  // 50..60, 10..20
    auto scaled = layerWith(CGRectMake(0, 20, 10, 10), rgb(0, 0, 1));
    scaled->setAffineTransform(CGAffineTransformMakeScale(3, 1));  // 0..20 wide around x 15
    fading->addSublayer(scaled);
    auto parent = layerWith(CGRectMake(0, 40, 4, 4));
    parent->addSublayer(layerWith(CGRectMake(20, 0, 6, 6), rgb(0, 1, 0)));  // 30..36, 50..56
    fading->addSublayer(parent);
    auto shadowed = layerWith(CGRectMake(0, 0, 10, 10), rgb(0, 0, 0));
    shadowed->setShadowOpacity(1);
    shadowed->setShadowColor(rgb(1, 0, 0));
    shadowed->setShadowRadius(0);
    shadowed->setShadowOffset(CGSizeMake(50, 50));  // 60..70, 60..70
    fading->addSublayer(shadowed);
    uint8_t px[4] = {255, 0, 0, 255};  // one blue pixel, shown 20 x 20 around the layer's centre
    auto image = CGImageCreate(1, 1, 8, 32, 4, CGColorSpaceCreateDeviceRGB(),
                               kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little,
                               CGDataProviderCreateWithData(px, 4), nullptr, false);
    auto centred = layerWith(CGRectMake(0, 60, 2, 2));
    centred->setContents(image);
    centred->setContentsScale(0.05);
    centred->setContentsGravity(kCAGravityCenter);  // 1..21 around x 11, 61..81 clipped to 80
    fading->addSublayer(centred);
    auto shape = CAShapeLayer::layer();
    shape->setFrame(CGRectMake(0, 0, 1, 1));
    shape->setPath(CGPathCreateWithRect(CGRectMake(-10, 50, 5, 5), nullptr));  // 0..5, 60..65
    shape->setFillColor(rgb(1, 0, 1));
    fading->addSublayer(shape);

    LayerCanvas canvas(80, 80, 1);
    canvas.render(*root);
    const auto near = [](std::array<int, 4> got, std::array<int, 4> want) {
        for (int i = 0; i < 4; ++i)
            if (std::abs(got[i] - want[i]) > 2) return false;
        return true;
    };
    struct Case {
        int x, y;
        std::array<int, 4> argb;
    } cases[] = {
        {15, 15, {255, 128, 128, 128}},  // its own black, half through
        {55, 15, {255, 255, 128, 128}},  // red beside it
        {3, 35, {255, 128, 128, 255}},   // blue, scaled out to the left
        {33, 53, {255, 128, 255, 128}},  // green grandchild
        {65, 65, {255, 255, 128, 128}},  // red shadow
        {19, 75, {255, 128, 128, 255}},  // the centred image, far beyond its 2 x 2 layer
        {2, 62, {255, 255, 128, 255}},   // the shape's path (over the image)
        {75, 40, {255, 255, 255, 255}},  // nothing
    };
    for (const Case& c : cases) EXPECT_TRUE(near(canvas.pixel(c.x, c.y), c.argb)) << c.x << "," << c.y;
}

TEST(CALayer, TreeChangesReachTheRoot) {
    auto root = layerWith(CGRectMake(0, 0, 20, 20));
    auto child = layerWith(CGRectMake(0, 0, 10, 10));
    root->addSublayer(child);
    root->clearTreeChanged();
    EXPECT_FALSE(root->treeChanged());
    child->setOpacity(0.5);
    EXPECT_TRUE(root->treeChanged());
}

// A drawing that puts a layer behind itself (as a label puts its highlight behind its text) is in
// the picture it was drawn for, with the drawing itself.
TEST(CALayerRendering, LayersAddedWhileDrawingShowInTheSameRender) {
    struct Drawer : CALayerDelegate {
        std::shared_ptr<CALayer> root;
        int draws = 0;
        bool drawLayer_inContext(CALayer*, const CGContextRef& context) override {
            if (!context) return true;
            ++draws;
            // Several, so that the list they join grows past its room while it is walked.
            for (int i = 0; i < 8; ++i) root->insertSublayer_atIndex(layerWith(CGRectMake(0, 0, 10, 20), rgb(1, 0, 0)), 0);
            CGContextSetFillColorWithColor(context, rgb(0, 0, 1));
            CGContextFillRect(context, CGRectMake(10, 0, 10, 20));
            return true;
        }
    } drawer;
    for (const bool snapshot : {false, true}) {
        SCOPED_TRACE(snapshot ? "snapshot" : "render");
        drawer.root = layerWith(CGRectMake(0, 0, 20, 20), rgb(1, 1, 1));
        drawer.draws = 0;
        auto text = layerWith(CGRectMake(0, 0, 20, 20));
        text->setDelegate(&drawer);
        text->setNeedsDisplay();
        drawer.root->addSublayer(text);
        const CGImageRef image = snapshot ? CALayerRenderer::snapshot(*drawer.root, 1)
                                          : CALayerRenderer::renderToImage(*drawer.root, {20, 20}, 1);
        ASSERT_TRUE(image);
        EXPECT_EQ(drawer.draws, 1);
        EXPECT_EQ(LayerCanvas::pixelOf(image, 5, 5), (std::array<int, 4>{255, 255, 0, 0}));   // the added layer
        EXPECT_EQ(LayerCanvas::pixelOf(image, 15, 5), (std::array<int, 4>{255, 0, 0, 255}));  // the drawing
        text->setDelegate(nullptr);
    }
}
