// The library's book grid and generated covers.
// - A phone-size grid of 10,000 books (four columns of 75 x 113 covers with titles) scrolled through
//   its full length one 20-point frame at a time, cells recycled; beside computing the same frames'
//   visible ranges and cell rectangles alone (goal: within 3x).
// - A leather cover with title and author (its background cached, as in a scrolling shelf); beside
//   Pango and Cairo painting the same cached background and setting the same two texts at the sizes
//   the cover fitted (goal: within 1.5x).
// - The phone's portrait shelf canvas at scale 2 (320 x 1514 points: wood tiled, the top shading and
//   logo, a shading and a plank per row); beside the same drawing calls straight on Cairo with
//   pictures of the same pixel sizes (goal: within 1.5x).
#include <benchmark/benchmark.h>

#include <cairo.h>
#include <pango/pangocairo.h>

#include <memory>
#include <string>
#include <vector>

#include "BenchmarkRuns.h"
#include "Bookshelf/QVBookshelfImageConfiguration.h"
#include "Bookshelf/QVGridView.h"
#include "Bookshelf/QVGridViewCell.h"
#include "Bookshelf/QVTopShelf.h"
#include "DefaultCovers/QVGenericBookCover.h"
#include "QuartzCore/CAMediaClock.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UIWindow.h"

namespace {

// Run once, a few hundred books: still many screens of the grid to scroll.
const int kBooks = BenchmarkRuns::workload(10000, 300);
constexpr CGFloat kStep = 20;
constexpr CGSize kCover{75, 113};

class Shelf : public QVGridViewDataSource {
public:
    Shelf() {
        for (int i = 0; i < 8; ++i) {
            covers.push_back(QVGenericBookCoverCreateImageWithItemID("Book", "Author", {150, 226}, false,
                                                                      "bench-" + std::to_string(i)));
        }
        for (int i = 0; i < kBooks; ++i) titles.push_back("Book title " + std::to_string(i + 1));
    }
    int32_t numberOfCellsInGridView(QVGridView*) override { return kBooks; }
    QVGridViewCellRef gridView_cellForIndex(QVGridView* grid, int32_t index) override {
        QVGridViewCellRef cell = grid->dequeueReusableCell();
        if (!cell) cell = std::make_shared<QVGridViewCell>(CGRectMake(0, 0, kCover.width, kCover.height));
        cell->setImage(covers[static_cast<size_t>(index) % covers.size()]);
        cell->setTitle(titles[static_cast<size_t>(index)]);
        return cell;
    }
    std::vector<UIImageRef> covers;
    std::vector<std::string> titles;
};

struct GridSetup {
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<Shelf> shelf = std::make_shared<Shelf>();
    QVGridViewRef grid;
    GridSetup() {
        CAMediaClock::setFrozen(true);
        UIScreen::mainScreen()->setScale(2);
        window = std::make_shared<UIWindow>(CGRectMake(0, 0, 375, 667));
        grid = std::make_shared<QVGridView>(window->bounds());
        grid->setCellSize(kCover);
        grid->setMinimumGridSpacing({12, 30});
        grid->setGridInset({16, 16, 16, 16});
        grid->setDataSource(shelf);
        window->addSubview(grid);
        grid->layoutIfNeeded();
    }
    ~GridSetup() {
        window.reset();
        CAMediaClock::reset();
        CAMediaClock::setFrozen(false);
    }
    CGFloat travel() const { return grid->contentSize().height - grid->bounds().size.height; }
};

void BM_GridScroll10000Books(benchmark::State& state) {
    GridSetup s;
    const CGFloat end = s.travel();
    int64_t frames = 0;
    for (auto _ : state) {
        for (CGFloat y = 0; y <= end; y += kStep, ++frames) {
            s.grid->setContentOffset({0, y});
            s.grid->layoutIfNeeded();
        }
        s.grid->setContentOffset({0, 0});
        s.grid->layoutIfNeeded();
    }
    state.counters["frames"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    state.counters["cells"] = static_cast<double>(s.grid->visibleCells().size() + s.grid->reusableCells().size());
}
BENCHMARK(BM_GridScroll10000Books)->Unit(benchmark::kMillisecond);

// Floor: the same frames' ranges and rectangles, no views.
void BM_GridFramesAlone(benchmark::State& state) {
    GridSetup s;
    const CGFloat end = s.travel();
    const CGSize size = s.grid->bounds().size;
    for (auto _ : state) {
        double sum = 0;
        for (CGFloat y = 0; y <= end; y += kStep) {
            s.grid->UIScrollView::setBounds(CGRectMake(0, y, size.width, size.height));
            const NSRange range = s.grid->rangeOfVisibleCells();
            for (size_t i = range.location; i < range.location + range.length; ++i)
                sum += s.grid->rectForCellAtIndex(static_cast<int32_t>(i)).origin.y;
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_GridFramesAlone)->Unit(benchmark::kMillisecond);

constexpr CGSize kCoverPixels{200, 300};
const char kTitle[] = "The Clockmaker's Daughter";
const char kAuthor[] = "Philippa Laine";

void BM_GenericCover(benchmark::State& state) {
    QVGenericBookCoverCreateImageWithStyle(kTitle, kAuthor, kCoverPixels, false, QVGenericBookCoverStyleLeather,
                                           QVGenericBookCoverColorGreen);
    for (auto _ : state) {
        auto image = QVGenericBookCoverCreateImageWithStyle(kTitle, kAuthor, kCoverPixels, false,
                                                            QVGenericBookCoverStyleLeather, QVGenericBookCoverColorGreen);
        benchmark::DoNotOptimize(image.get());
    }
}
BENCHMARK(BM_GenericCover)->Unit(benchmark::kMicrosecond);

// Floor: a cached background painted and the two texts set once each (twice on a binding: the
// pressed-in shadow and the text) at the sizes the cover fits them to, straight on Pango and Cairo.
void BM_CoverPangoCairo(benchmark::State& state) {
    const int w = static_cast<int>(kCoverPixels.width), h = static_cast<int>(kCoverPixels.height);
    cairo_surface_t* background = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    {
        cairo_t* c = cairo_create(background);
        cairo_set_source_rgb(c, 0.3, 0.4, 0.2);
        cairo_paint(c);
        cairo_destroy(c);
    }
    QVGenericBookCover cover(kTitle, kAuthor, kCoverPixels);
    cover.setStyle(QVGenericBookCoverStyleLeather);
    float titleSize = 11, authorSize = 11;
    cover.RectForString(std::string(kTitle), "Georgia-Bold", {80, 51}, &titleSize);
    cover.RectForString(std::string(kAuthor), "Georgia-Bold", {80, 31}, &authorSize);
    const double u = kCoverPixels.width / 100;
    for (auto _ : state) {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
        cairo_t* c = cairo_create(surface);
        cairo_set_source_surface(c, background, 0, 0);
        cairo_paint(c);
        const struct {
            const char* text;
            float size;
            double y;
        } lines[] = {{kTitle, titleSize, 10 * u}, {kAuthor, authorSize, 110 * u}};
        for (const auto& line : lines) {
            PangoLayout* layout = pango_cairo_create_layout(c);
            PangoFontDescription* font = pango_font_description_from_string("Liberation Serif Bold");
            pango_font_description_set_absolute_size(font, line.size * u * PANGO_SCALE);
            pango_layout_set_font_description(layout, font);
            pango_layout_set_width(layout, static_cast<int>(80 * u * PANGO_SCALE));
            pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
            pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
            pango_layout_set_text(layout, line.text, -1);
            for (int pass = 0; pass < 2; ++pass) {
                cairo_move_to(c, 12 * u, line.y - (pass == 0 ? 1 : 0));
                cairo_set_source_rgba(c, pass == 0 ? 0 : 1, pass == 0 ? 0 : 0.94, pass == 0 ? 0 : 0.88, pass == 0 ? 0.5 : 1);
                pango_cairo_show_layout(c, layout);
            }
            pango_font_description_free(font);
            g_object_unref(layout);
        }
        cairo_destroy(c);
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
        cairo_surface_destroy(surface);
    }
    cairo_surface_destroy(background);
}
BENCHMARK(BM_CoverPangoCairo)->Unit(benchmark::kMicrosecond);

// The phone's shelf canvas, as the renderer draws it before cutting it.
void BM_PhoneShelfCanvas(benchmark::State& state) {
    QVTopShelf shelf(CGSizeMake(320, 480), 2, 139, 6, false, true, false, true, "/nonexistent",
                     QVBookshelfImageConfiguration::defaultConfiguration(false));
    for (auto _ : state) {
        auto canvas = shelf.drawClassicCanvas(CGSizeMake(320, 480), 2, false, true, false);
        benchmark::DoNotOptimize(canvas.get());
    }
}
BENCHMARK(BM_PhoneShelfCanvas)->Unit(benchmark::kMillisecond);

cairo_surface_t* filledSurface(int w, int h, double r, double g, double b, double a) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* c = cairo_create(s);
    cairo_set_source_rgba(c, r, g, b, a);
    cairo_paint(c);
    cairo_destroy(c);
    return s;
}

// Paints `picture` (pixels) stretched over the rectangle (pixels).
void paintStretched(cairo_t* c, cairo_surface_t* picture, double x, double y, double w, double h) {
    const double pw = cairo_image_surface_get_width(picture), ph = cairo_image_surface_get_height(picture);
    cairo_save(c);
    cairo_rectangle(c, x, y, w, h);
    cairo_clip(c);
    cairo_translate(c, x, y);
    cairo_scale(c, w / pw, h / ph);
    cairo_set_source_surface(c, picture, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(c), CAIRO_FILTER_GOOD);
    cairo_paint(c);
    cairo_restore(c);
}

// Floor: the same canvas and calls on Cairo: the wood as a repeating pattern, the mirrored shadings
// (both halves) stretched, the logo, and per row a shading and a plank stretched to the width.
void BM_PhoneShelfCanvasCairo(benchmark::State& state) {
    const double s = 2, W = 320, h = 139, K = 341 + h, H = 100 * s + K + 6 * h;
    cairo_surface_t* wood = filledSurface(256, 256, 0.6, 0.4, 0.2, 1);
    cairo_surface_t* shading = filledSurface(80, 128, 0, 0, 0, 0.3);
    cairo_surface_t* logo = filledSurface(144, 144, 0.2, 0.1, 0, 0.5);
    cairo_surface_t* plank = filledSurface(128, 64, 0.7, 0.5, 0.3, 1);
    for (auto _ : state) {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(W * s), static_cast<int>(H * s));
        cairo_t* c = cairo_create(surface);
        cairo_pattern_t* pattern = cairo_pattern_create_for_surface(wood);
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
        cairo_set_source(c, pattern);
        cairo_paint(c);
        cairo_pattern_destroy(pattern);
        auto mirroredShading = [&](double y, double height) {
            paintStretched(c, shading, 0, y * s, W * s / 2, height * s);
            cairo_save(c);
            cairo_translate(c, W * s, 0);
            cairo_scale(c, -1, 1);
            paintStretched(c, shading, 0, y * s, W * s / 2, height * s);
            cairo_restore(c);
        };
        mirroredShading(0, K);
        cairo_set_source_surface(c, logo, (W / 2 - 36) * s, (K / 2 - 20) * s);
        cairo_paint(c);
        for (double y = K; y < H; y += h) {
            mirroredShading(y, h);
            paintStretched(c, plank, 0, (y - 14) * s, W * s, 32 * s);
        }
        cairo_destroy(c);
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
        cairo_surface_destroy(surface);
    }
    for (auto* p : {wood, shading, logo, plank}) cairo_surface_destroy(p);
}
BENCHMARK(BM_PhoneShelfCanvasCairo)->Unit(benchmark::kMillisecond);

}  // namespace
