#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "QuartzCore/CABackdropLayer.h"
#include "UIKit/UIPopoverController.h"
#include "UIKit/UIViewController.h"
#include "UIKit/_UIBackdropView.h"
#include "ViewTestSupport.h"

namespace {
// A window whose left half is black and right half white, with a backdrop over the middle.
struct SplitScene {
    ViewFixture f{{200, 100}};
    std::shared_ptr<_UIBackdropView> backdrop;
    explicit SplitScene(int64_t style) {
        f.window->addSubview(viewWith(CGRectMake(0, 0, 100, 100), UIColor::blackColor()));
        backdrop = std::make_shared<_UIBackdropView>(CGRectMake(50, 0, 100, 100), style);
        f.window->addSubview(backdrop);
    }
};
} // namespace

TEST(UIBackdropView, BlursWhatLiesBehindUnderItsTint) {
    SplitScene s(0);
    // Far from the edge the backdrop shows the tinted picture behind; at the edge a blend of both.
    const auto insideBlack = s.f.pixel(55, 50), atEdge = s.f.pixel(100, 50), insideWhite = s.f.pixel(145, 50);
    const auto outside = s.f.pixel(20, 50);
    EXPECT_EQ(outside[1], 0) << "outside the backdrop nothing changes";
    EXPECT_LT(insideBlack[1], atEdge[1]);
    EXPECT_LT(atEdge[1], insideWhite[1]);
    EXPECT_GT(atEdge[1], 110) << "the tint lightens the blur";
    EXPECT_LT(atEdge[1], 235);
    EXPECT_GT(insideBlack[1], 150) << "the light tint covers most of the black";
    // The blur spreads the edge over more than a pixel or two.
    EXPECT_LT(s.f.pixel(92, 50)[1] + 3, s.f.pixel(108, 50)[1]);

    // Content sits above the blur and the tint.
    auto red = viewWith(CGRectMake(10, 10, 20, 20), UIColor::redColor());
    s.backdrop->contentView()->addSubview(red);
    EXPECT_EQ(s.f.pixel(65, 20)[1], 255);
    EXPECT_EQ(s.f.pixel(65, 20)[2], 0);
}

TEST(UIBackdropView, StylesChangeTheLook) {
    SplitScene s(2020);
    EXPECT_EQ(s.backdrop->style(), 2020);
    const int extraLight = s.f.pixel(60, 50)[1];
    s.backdrop->transitionToPrivateStyle(2030);
    EXPECT_EQ(s.backdrop->style(), 2030);
    const int dark = s.f.pixel(60, 50)[1];
    EXPECT_GT(extraLight, 200);
    EXPECT_LT(dark, 60);
    EXPECT_EQ(s.backdrop->contentView()->frame(), CGRectMake(0, 0, 100, 100));
    s.backdrop->setFrame(CGRectMake(0, 0, 200, 100));
    EXPECT_EQ(s.backdrop->contentView()->frame(), CGRectMake(0, 0, 200, 100)) << "the content view follows";
}

TEST(UIBackdropView, PrivatePopoverStylesColourThePanel) {
    ViewFixture f({768, 1024});
    auto root = std::make_shared<UIViewController>();
    f.window->setRootViewController(root);
    root->view()->setBackgroundColor(UIColor::blackColor());
    auto content = std::make_shared<UIViewController>();
    content->setPreferredContentSize({300, 300});
    content->view()->setBackgroundColor(UIColor::clearColor());
    auto popover = std::make_shared<UIPopoverController>(content);
    const struct {
        int64_t style;
        int red, green, blue;
    } cases[] = {{0, 255, 255, 255},
                 {UIPopoverBackgroundStyleCream, 250, 245, 227},
                 {UIPopoverBackgroundStyleClear, 115, 115, 115},
                 {UIPopoverBackgroundStyleDark, 22, 22, 24}};
    for (const auto& c : cases) {
        popover->_setPopoverBackgroundStyle(c.style);
        popover->presentPopoverFromRect_inView_permittedArrowDirections_animated(CGRectMake(300, 100, 40, 40), root->view().get(),
                                                                                 UIPopoverArrowDirectionUp, false);
        ASSERT_TRUE(popover->isPopoverVisible());
        const CGRect panel = popover->panelView()->frame();
        const auto p = f.pixel(static_cast<int>(CGRectGetMidX(panel)), static_cast<int>(CGRectGetMidY(panel)));
        EXPECT_NEAR(p[1], c.red, 3) << c.style;
        EXPECT_NEAR(p[2], c.green, 3) << c.style;
        EXPECT_NEAR(p[3], c.blue, 3) << c.style;
        popover->dismissPopoverAnimated(false);
    }
    // A style set while the popover shows changes the panel at once; a colour of its own wins.
    popover->_setPopoverBackgroundStyle(0);
    popover->presentPopoverFromRect_inView_permittedArrowDirections_animated(CGRectMake(300, 100, 40, 40), root->view().get(),
                                                                             UIPopoverArrowDirectionUp, false);
    popover->_setPopoverBackgroundStyle(UIPopoverBackgroundStyleCream);
    const CGRect panel = popover->panelView()->frame();
    EXPECT_NEAR(f.pixel(static_cast<int>(CGRectGetMidX(panel)), static_cast<int>(CGRectGetMidY(panel)))[3], 227, 3);
    content->popoverPresentationController()->setBackgroundColor(UIColor::redColor());
    EXPECT_EQ(f.pixel(static_cast<int>(CGRectGetMidX(panel)), static_cast<int>(CGRectGetMidY(panel)))[3], 0);
    popover->dismissPopoverAnimated(false);
}

namespace {
// The window's last render, packed ARGB, `width` x `height` device pixels.
std::vector<uint32_t> renderedPixels(ViewFixture& f, int width, int height) {
    const CGContextRef& context = f.window->renderIfNeeded();
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        std::memcpy(&pixels[static_cast<size_t>(y) * width], context->data() + static_cast<size_t>(y) * context->bytesPerRow(),
                    static_cast<size_t>(width) * 4);
    return pixels;
}

// Three box blurs of `radius` (edges repeated) of the region of `behind` (`width` wide) from
// (x0, y0), w x h pixels, worked out the plain way.
std::vector<uint32_t> threeBoxBlurs(const std::vector<uint32_t>& behind, int width, int x0, int y0, int w, int h, int radius) {
    std::vector<uint32_t> expected(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) expected[static_cast<size_t>(y) * w + x] = behind[static_cast<size_t>(y + y0) * width + x + x0];
    auto pass = [&](int count, int lines, auto index) {
        for (int line = 0; line < lines; ++line) {
            std::vector<uint32_t> out(static_cast<size_t>(count));
            for (int i = 0; i < count; ++i) {
                int sum[4] = {0, 0, 0, 0};
                for (int k = i - radius; k <= i + radius; ++k) {
                    const uint32_t v = expected[index(line, std::clamp(k, 0, count - 1))];
                    for (int ch = 0; ch < 4; ++ch) sum[ch] += static_cast<int>((v >> (8 * ch)) & 0xFF);
                }
                uint32_t v = 0;
                for (int ch = 0; ch < 4; ++ch) v |= static_cast<uint32_t>(sum[ch] / (2 * radius + 1)) << (8 * ch);
                out[static_cast<size_t>(i)] = v;
            }
            for (int i = 0; i < count; ++i) expected[index(line, i)] = out[static_cast<size_t>(i)];
        }
    };
    for (int k = 0; k < 3; ++k) {
        pass(w, h, [&](int row, int i) { return static_cast<size_t>(row) * w + i; });
        pass(h, w, [&](int column, int i) { return static_cast<size_t>(i) * w + column; });
    }
    return expected;
}

// Squares of many colours, 5 points a side, over the whole window: edges everywhere for a blur to spread.
void addColouredSquares(ViewFixture& f, CGSize window) {
    for (int y = 0; y * 5 < window.height; ++y)
        for (int x = 0; x * 5 < window.width; ++x)
            f.window->addSubview(viewWith(CGRectMake(x * 5, y * 5, 5, 5),
                                          UIColor::colorWithRed_green_blue_alpha((x % 12) / 11.0, (y % 8) / 7.0, (x * y % 5) / 4.0, 1)));
}
} // namespace

// The backdrop's pixels are exactly three box blurs (radius = blur radius / 2 device pixels, edges
// repeated) of what lies under it and a margin of three radii around it, worked out here the plain way,
// for blurs narrow enough to be made at full scale (a box radius under 10 device pixels). The second
// case's box radius is taller than the whole region the blur reads (the window's edges cut the
// margin), so every row the vertical pass overwrites is still needed by a later one.
TEST(UIBackdropView, BlurIsThreeBoxBlursOfWhatLiesBehindWithEdgesRepeated) {
    struct Case {
        CGSize window;
        CGRect backdrop;
        CGFloat blurRadius;
    };
    for (const Case& c : {Case{{60, 40}, CGRectMake(15, 10, 30, 20), 6}, Case{{60, 8}, CGRectMake(15, 2, 30, 4), 18}}) {
        SCOPED_TRACE(c.window.height);
        const int width = static_cast<int>(c.window.width), height = static_cast<int>(c.window.height);
        ViewFixture f(c.window);
        addColouredSquares(f, c.window);
        const std::vector<uint32_t> behind = renderedPixels(f, width, height);

        // The copy reaches three box radii past the layer, within the window.
        const int radius = static_cast<int>(c.blurRadius / 2), bx = static_cast<int>(c.backdrop.origin.x),
                  by = static_cast<int>(c.backdrop.origin.y), bw = static_cast<int>(c.backdrop.size.width),
                  bh = static_cast<int>(c.backdrop.size.height);
        const int x0 = std::max(bx - 3 * radius, 0), y0 = std::max(by - 3 * radius, 0);
        const int w = std::min(bx + bw + 3 * radius, width) - x0, h = std::min(by + bh + 3 * radius, height) - y0;
        const std::vector<uint32_t> expected = threeBoxBlurs(behind, width, x0, y0, w, h, radius);

        auto backdrop = std::make_shared<CABackdropLayer>();
        backdrop->setFrame(c.backdrop);
        backdrop->setBlurRadius(c.blurRadius);
        f.window->layer()->addSublayer(backdrop);
        const std::vector<uint32_t> blurred = renderedPixels(f, width, height);
        int differing = 0;
        for (int y = by; y < by + bh; ++y)
            for (int x = bx; x < bx + bw; ++x)
                differing += blurred[static_cast<size_t>(y) * width + x] != expected[static_cast<size_t>(y - y0) * w + x - x0];
        EXPECT_EQ(differing, 0);
        EXPECT_NE(blurred, behind);  // and it did blur
    }
}

// A wide blur (a bar's, at scale 2 and 3) is made from a reduced copy: over squares of strongly
// different colours, the worst case for it, it stays within 12 levels of the full-scale blur (about
// 2 on average) everywhere under the layer, the window's edge included; a blur painted back one
// reduced pixel out of place already goes past both bounds.
TEST(UIBackdropView, WideBlurFromAReducedCopyMatchesTheFullScaleBlur) {
    struct Case {
        CGFloat scale;
        CGRect backdrop;  // points; the second touches the window's bottom edge, as a tab bar does
    };
    const CGSize window{80, 60};
    for (const Case& c : {Case{2, CGRectMake(10, 15, 60, 25)}, Case{3, CGRectMake(0, 40, 80, 20)}}) {
        SCOPED_TRACE(c.scale);
        const int width = static_cast<int>(window.width * c.scale), height = static_cast<int>(window.height * c.scale);
        ViewFixture f(window, c.scale);
        addColouredSquares(f, window);
        const std::vector<uint32_t> behind = renderedPixels(f, width, height);
        const CGFloat blurRadius = 20;
        const int radius = static_cast<int>(blurRadius * c.scale / 2);
        const int bx = static_cast<int>(c.backdrop.origin.x * c.scale), by = static_cast<int>(c.backdrop.origin.y * c.scale);
        const int bw = static_cast<int>(c.backdrop.size.width * c.scale), bh = static_cast<int>(c.backdrop.size.height * c.scale);
        const int x0 = std::max(bx - 3 * radius, 0), y0 = std::max(by - 3 * radius, 0);
        const int w = std::min(bx + bw + 3 * radius, width) - x0, h = std::min(by + bh + 3 * radius, height) - y0;
        const std::vector<uint32_t> expected = threeBoxBlurs(behind, width, x0, y0, w, h, radius);

        auto backdrop = std::make_shared<CABackdropLayer>();
        backdrop->setFrame(c.backdrop);
        backdrop->setBlurRadius(blurRadius);
        f.window->layer()->addSublayer(backdrop);
        const std::vector<uint32_t> blurred = renderedPixels(f, width, height);
        int worst = 0;
        double total = 0;
        for (int y = by; y < by + bh; ++y)
            for (int x = bx; x < bx + bw; ++x)
                for (int ch = 0; ch < 4; ++ch) {
                    const int got = static_cast<int>((blurred[static_cast<size_t>(y) * width + x] >> (8 * ch)) & 0xFF);
                    const int want = static_cast<int>((expected[static_cast<size_t>(y - y0) * w + x - x0] >> (8 * ch)) & 0xFF);
                    worst = std::max(worst, std::abs(got - want));
                    total += std::abs(got - want);
                }
        EXPECT_LE(worst, 12);
        EXPECT_LT(total / (4.0 * bw * bh), 2.5);
        EXPECT_NE(blurred, behind);
    }
}

// A wide blur reads what lies behind a strip of rows at a time, each strip reduced as it comes (a
// whole copy of a window-sized region was 12.6 MB on a tablet): the reduced copy it keeps is still
// the plain average of each block of the whole region, across the strips' seams and down to the
// short blocks of the bottom edge (a window of 802 rows, in strips of 204).
TEST(UIBackdropView, AReducedCopyMadeInStripsIsTheAverageOfEachBlock) {
    const CGSize window{160, 401};
    const int width = 320, height = 802, f = 4;  // scale 2; a blur radius of 20 points: blocks of 4
    ViewFixture fixture(window, 2);
    addColouredSquares(fixture, window);
    const std::vector<uint32_t> behind = renderedPixels(fixture, width, height);
    auto backdrop = std::make_shared<CABackdropLayer>();
    backdrop->setFrame(CGRectMake(0, 0, window.width, window.height));
    backdrop->setBlurRadius(20);
    fixture.window->layer()->addSublayer(backdrop);
    (void)fixture.window->renderIfNeeded();
    const CABackdropLayer::BlurredBackdrop kept = backdrop->takeBlurredBackdrop();
    ASSERT_EQ(kept.reduction, f);
    ASSERT_EQ(kept.width, width);
    ASSERT_EQ(kept.height, height);
    const int rw = width / f, rh = (height + f - 1) / f;
    std::vector<uint32_t> expected(static_cast<size_t>(rw) * rh);
    for (int by = 0; by < rh; ++by)
        for (int bx = 0; bx < rw; ++bx) {
            uint32_t sum[4] = {0, 0, 0, 0}, count = 0;
            for (int y = by * f; y < std::min(height, by * f + f); ++y)
                for (int x = bx * f; x < bx * f + f; ++x, ++count)
                    for (int ch = 0; ch < 4; ++ch) sum[ch] += (behind[static_cast<size_t>(y) * width + x] >> (8 * ch)) & 0xFF;
            uint32_t v = 0;
            for (int ch = 0; ch < 4; ++ch) v |= ((sum[ch] + count / 2) / count) << (8 * ch);
            expected[static_cast<size_t>(by) * rw + bx] = v;
        }
    EXPECT_TRUE(kept.behind == expected);
}

// The layer keeps its last blur and paints it again while what lies behind it is unchanged, however
// often the window renders; a change behind it (content scrolled under a bar, a colour) or a move of
// the layer blurs anew. The kept blur is marked so that a render that paints it shows the mark.
TEST(UIBackdropView, KeepsItsBlurUntilWhatLiesBehindChanges) {
    ViewFixture f({120, 80}, 2);
    auto under = viewWith(CGRectMake(10, 10, 40, 40), UIColor::blueColor());
    f.window->addSubview(under);
    auto elsewhere = viewWith(CGRectMake(100, 70, 10, 5), UIColor::greenColor());
    f.window->addSubview(elsewhere);
    auto backdrop = std::make_shared<CABackdropLayer>();
    backdrop->setFrame(CGRectMake(0, 0, 60, 30));
    backdrop->setBlurRadius(20);
    f.window->layer()->addSublayer(backdrop);
    (void)f.window->renderIfNeeded();
    auto mark = [&] {
        CABackdropLayer::BlurredBackdrop kept = backdrop->takeBlurredBackdrop();
        ASSERT_FALSE(kept.blurred.empty());
        std::fill(kept.blurred.begin(), kept.blurred.end(), 0xFFFF0000);  // opaque red
        backdrop->keepBlurredBackdrop(std::move(kept));
    };
    auto showsMark = [&] {
        const auto p = f.pixel(30, 15);
        return p[1] == 255 && p[2] == 0 && p[3] == 0;
    };
    // A render for a change outside the region the blur reads paints the kept blur.
    mark();
    elsewhere->setBackgroundColor(UIColor::yellowColor());
    EXPECT_TRUE(showsMark());

    struct Change {
        const char* what;
        std::function<void()> apply;
    };
    const Change changes[] = {
        {"content moved under the layer", [&] { under->setFrame(CGRectMake(14, 10, 40, 40)); }},
        {"a colour under the layer", [&] { under->setBackgroundColor(UIColor::orangeColor()); }},
        {"the layer moved", [&] { backdrop->setFrame(CGRectMake(2, 0, 60, 30)); }},
        {"a wider blur", [&] { backdrop->setBlurRadius(30); }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        mark();
        change.apply();
        EXPECT_FALSE(showsMark());
        // And the new blur is the one a fresh layer makes of the same scene.
        const std::vector<uint32_t> kept = renderedPixels(f, 240, 160);
        auto fresh = std::make_shared<CABackdropLayer>();
        fresh->setFrame(backdrop->frame());
        fresh->setBlurRadius(backdrop->blurRadius());
        f.window->layer()->replaceSublayer_with(backdrop.get(), fresh);
        EXPECT_EQ(renderedPixels(f, 240, 160), kept);
        f.window->layer()->replaceSublayer_with(fresh.get(), backdrop);
    }
}
