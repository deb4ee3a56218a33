// The library's book grid and generated covers.
// - A phone-size grid of 10,000 books (four columns of 75 x 113 covers with titles) scrolled through
//   its full length one 20-point frame at a time, cells recycled; beside computing the same frames'
//   visible ranges and cell rectangles alone (goal: within 3x).
// - A leather cover with title and author (its background cached, as in a scrolling shelf); beside
//   Pango and Cairo painting the same cached background and setting the same two texts at the sizes
//   the cover fitted (goal: within 1.5x).
#include <benchmark/benchmark.h>

#include <cairo.h>
#include <pango/pangocairo.h>

#include <memory>
#include <string>
#include <vector>

#include "Bookshelf/QVGridView.h"
#include "Bookshelf/QVGridViewCell.h"
#include "DefaultCovers/QVGenericBookCover.h"
#include "QuartzCore/CAMediaClock.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UIWindow.h"

namespace {

constexpr int kBooks = 10000;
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

}  // namespace
