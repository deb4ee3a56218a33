// A phone-size window (375 x 667 points at scale 2) holding a 3-column grid of 30 poster image views
// with labels, rendered from dirty to pixels, beside Cairo and Pango drawing the same images and
// texts straight into one surface; and the same grid under a navigation bar (reaching under the
// status strip) and a tab bar, translucent (blurring the grid behind them) beside opaque.
#include <benchmark/benchmark.h>

#include <cairo.h>
#include <pango/pangocairo.h>

#include <random>
#include <string>
#include <vector>

#include "QuartzCore/CAMediaClock.h"
#include "UIKit/UIBarBackdrop.h"
#include "UIKit/UIGraphics.h"
#include "UIKit/UIImageView.h"
#include "UIKit/UILabel.h"
#include "UIKit/UINavigationBar.h"
#include "UIKit/UINavigationItem.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UITabBar.h"
#include "UIKit/UITabBarItem.h"
#include "UIKit/UIWindow.h"

namespace {
// Ten rows of three: 3 x 125 points fill the 375-point width, and 10 x 66 = 660 points fit within
// the 667-point height, so the whole grid is on screen without scrolling.
constexpr int kColumns = 3, kItems = 30;
constexpr CGFloat kCellW = 125, kCellH = 66;
// Both rectangles are relative to a cell's corner and moved into place by cellRect(). The poster
// spans x 8 to 48, the label x 52 to 120, inside the 125-point cell.
const CGRect kPoster{{8, 4}, {40, 58}};
const CGRect kLabel{{52, 24}, {68, 18}};

// A 200 x 300 poster-like image: a gradient with shapes.
std::shared_ptr<UIImage> posterImage(int seed) {
    UIGraphicsBeginImageContextWithOptions({200, 300}, true, 1);
    auto c = UIGraphicsGetCurrentContext();
    // Seeding from the argument gives each item its own picture, and the same one whenever the
    // program runs again.
    std::mt19937 random(static_cast<unsigned>(seed));
    std::uniform_real_distribution<CGFloat> unit(0, 1);
    // Eight numbers are two RGBA colours, which is why the gradient is created with a count of 2.
    const CGFloat stops[] = {unit(random), 0.1, 0.3, 1, 0.9, unit(random), 0.2, 1};
    CGContextDrawLinearGradient(c, CGGradientCreateWithColorComponents(CGColorSpaceCreateDeviceRGB(), stops, nullptr, 2),
                                {0, 0}, {200, 300}, 3);
    for (int i = 0; i < 40; ++i) {
        CGContextSetRGBFillColor(c, unit(random), unit(random), unit(random), 0.8);
        CGContextFillEllipseInRect(c, CGRectMake(unit(random) * 200, unit(random) * 300, 10 + unit(random) * 50,
                                                 10 + unit(random) * 50));
    }
    // The image has to be taken while its context is still current, so this comes before the
    // context is ended.
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

std::string titleOf(int i) { return "Movie title " + std::to_string(i + 1); }

CGRect cellRect(int i, CGRect inCell) {
    // Column from the remainder, row from the integer division. Item 4 is in column 1 of row 1, so
    // its poster moves by (125, 66) from (8, 4) to (133, 70).
    return CGRectOffset(inCell, (i % kColumns) * kCellW, (i / kColumns) * kCellH);
}

// The window and its content are built once, outside the timed loops. The labels are kept so that
// a benchmark can mark them for redrawing, the posters so that the Cairo baseline draws the very
// same images.
struct Grid {
    std::shared_ptr<UIWindow> window;
    std::vector<std::shared_ptr<UILabel>> labels;
    std::vector<std::shared_ptr<UIImage>> posters;

    Grid() {
        CAMediaClock::setFrozen(true);
        // Set before the window is made and first rendered: 375 x 667 points become 750 x 1334
        // pixels, the size of the surface in BM_CairoDirect.
        UIScreen::mainScreen()->setScale(2);
        window = std::make_shared<UIWindow>(CGRectMake(0, 0, 375, 667));
        window->setBackgroundColor(UIColor::whiteColor());
        for (int i = 0; i < kItems; ++i) {
            posters.push_back(posterImage(i));
            auto poster = std::make_shared<UIImageView>(posters.back());
            poster->setFrame(cellRect(i, kPoster));
            // Filling 40 x 58 from a 200 x 300 image scales it by 0.2 to 40 x 60, two points too
            // tall, hence the clipping set next.
            poster->setContentMode(UIViewContentModeScaleAspectFill);
            poster->setClipsToBounds(true);
            window->addSubview(poster);
            auto label = std::make_shared<UILabel>(cellRect(i, kLabel));
            label->setText(titleOf(i));
            label->setFont(UIFont::systemFontOfSize(12));
            window->addSubview(label);
            labels.push_back(label);
        }
        window->makeKeyAndVisible();
        // The first render is done here, so that no timed iteration pays for drawing a window that
        // was never drawn.
        window->renderIfNeeded();
    }
};

Grid& grid() {
    // Built on the first call and shared by the benchmarks that call it. Changes made by one, such
    // as the background colour, are still there for the next.
    static Grid g;
    return g;
}

// Something changed (the window's background): the tree is composited again; the labels keep
// their drawn text.
void BM_WindowRender_Recomposite(benchmark::State& state) {
    Grid& g = grid();
    bool flip = false;
    for (auto _ : state) {
        // The colour alternates from one iteration to the next, so that there is a change for
        // renderIfNeeded() to draw.
        g.window->setBackgroundColor(flip ? UIColor::whiteColor() : UIColor::lightGrayColor());
        flip = !flip;
        benchmark::DoNotOptimize(g.window->renderIfNeeded()->data());
    }
}
BENCHMARK(BM_WindowRender_Recomposite)->Unit(benchmark::kMicrosecond);

// Every label's text is laid out and drawn again as well.
void BM_WindowRender_FullRedraw(benchmark::State& state) {
    Grid& g = grid();
    for (auto _ : state) {
        // The labels are marked one by one because redrawing the window's layer does not by itself
        // lay their text out again, which is the difference from the recomposite benchmark.
        for (auto& label : g.labels) label->setNeedsDisplay();
        g.window->layer()->setNeedsRedraw();
        benchmark::DoNotOptimize(g.window->renderIfNeeded()->data());
    }
}
BENCHMARK(BM_WindowRender_FullRedraw)->Unit(benchmark::kMicrosecond);

// The grid under black bars, translucent (range 1: each render blurs what lies behind the bars) or
// opaque (range 0).
struct BarredGrid {
    // A grid of its own rather than the shared one: bars added to grid() would also be drawn, and
    // timed, in the other benchmarks.
    Grid grid;
    std::shared_ptr<UINavigationBar> navigationBar;
    std::shared_ptr<UITabBar> tabBar;

    explicit BarredGrid(bool translucent) {
        navigationBar = std::make_shared<UINavigationBar>(CGRectMake(0, 20, 375, 44));
        navigationBar->setBarStyle(UIBarStyleBlack);
        navigationBar->setTranslucent(translucent);
        navigationBar->pushNavigationItem_animated(std::make_shared<UINavigationItem>("Top Charts"), false);
        // The bar starts at y 20, so extending its backdrop by 20 points carries it up to the top
        // of the window.
        UINavigationBarSetBackdropExtensionAbove(*navigationBar, 20);
        grid.window->addSubview(navigationBar);
        // 618 + 49 = 667: the tab bar ends at the window's bottom edge, over the last row of the
        // grid.
        tabBar = std::make_shared<UITabBar>(CGRectMake(0, 618, 375, 49));
        tabBar->setBarStyle(UIBarStyleBlack);
        tabBar->setTranslucent(translucent);
        tabBar->setItems({std::make_shared<UITabBarItem>("Featured", nullptr, 1), std::make_shared<UITabBarItem>("Top Charts", nullptr, 2)});
        grid.window->addSubview(tabBar);
        grid.window->renderIfNeeded();
    }
};

void BM_WindowRender_RecompositeUnderBars(benchmark::State& state) {
    // Both variants are built on the first call, whichever argument it has, and before the loop,
    // so their construction is not timed.
    static BarredGrid opaque(false), translucent(true);
    BarredGrid& g = state.range(0) ? translucent : opaque;
    bool flip = false;
    for (auto _ : state) {
        g.grid.window->setBackgroundColor(flip ? UIColor::whiteColor() : UIColor::lightGrayColor());
        flip = !flip;
        benchmark::DoNotOptimize(g.grid.window->renderIfNeeded()->data());
    }
}
// Registers two runs, opaque (0) and then translucent (1); the gap between them is the cost of the
// blur.
BENCHMARK(BM_WindowRender_RecompositeUnderBars)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The same pixels drawn by hand: background, 30 scaled and clipped posters, 30 texts laid out by Pango.
void BM_CairoDirect(benchmark::State& state) {
    // Only the posters are used from the grid; its window is not rendered here.
    Grid& g = grid();
    // One surface serves all iterations. Each one paints the whole background first, so nothing of
    // the last drawing remains.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 750, 1334);
    PangoFontDescription* font = pango_font_description_from_string("Liberation Sans 12");
    for (auto _ : state) {
        cairo_t* cr = cairo_create(surface);
        // From here coordinates are in points, as in the window, and cellRect() can be used
        // unchanged.
        cairo_scale(cr, 2, 2);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        for (int i = 0; i < kItems; ++i) {
            const CGRect r = cellRect(i, kPoster);
            const CGImageRef& image = g.posters[static_cast<size_t>(i)]->CGImage();
            // Aspect fill: the larger ratio wins. For a 40 x 58 poster that is max(0.2, 0.193) =
            // 0.2, giving 40 x 60; the translation below then centres it with a y offset of (58 -
            // 60) / 2 = -1.
            const double s = std::max(r.size.width / 200, r.size.height / 300);
            // Clips only ever shrink and transforms add up, so without this save and its restore
            // the next poster would be cut off by this one's rectangle and scaled again.
            cairo_save(cr);
            cairo_rectangle(cr, r.origin.x, r.origin.y, r.size.width, r.size.height);
            cairo_clip(cr);
            cairo_translate(cr, r.origin.x + (r.size.width - 200 * s) / 2, r.origin.y + (r.size.height - 300 * s) / 2);
            cairo_scale(cr, s, s);
            cairo_set_source_surface(cr, image->surface(), 0, 0);
            cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
            cairo_paint(cr);
            cairo_restore(cr);

            const CGRect t = cellRect(i, kLabel);
            PangoLayout* layout = pango_cairo_create_layout(cr);
            pango_layout_set_font_description(layout, font);
            pango_layout_set_text(layout, titleOf(i).c_str(), -1);
            // Pango measures in 1/1024 of a unit: 68 points become 69632. The width must be set
            // for the ellipsis to have a limit.
            pango_layout_set_width(layout, static_cast<int>(t.size.width * PANGO_SCALE));
            pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
            cairo_set_source_rgb(cr, 0, 0, 0);
            cairo_move_to(cr, t.origin.x, t.origin.y + 2);
            pango_cairo_show_layout(cr, layout);
            g_object_unref(layout);
        }
        cairo_destroy(cr);
        // Cairo requires a flush before the pixels are read directly, so that pending drawing has
        // reached them.
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
    }
    pango_font_description_free(font);
    cairo_surface_destroy(surface);
}
BENCHMARK(BM_CairoDirect)->Unit(benchmark::kMicrosecond);
} // namespace
