// The annotation user interface beside the drawing underneath it:
// - the highlight images of 200 lines in two passes (mask, striations, result), beside the same
//   nine-slice mask and two masked fills made straight with Cairo (goal: within 1.5x);
// - laying out and drawing 100 excerpt labels (two lines each, highlight included), beside Pango
//   drawing the same texts in the same boxes (goal: within 2x); and the labels again with none of
//   their highlight images reused.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pango/pangocairo.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Annotations/AEAnnotationArtwork.h"
#include "Annotations/AEAnnotationProvider.h"
#include "Annotations/AEHighlightImageCache.h"
#include "Annotations/AEHighlightRenderingController.h"
#include "Annotations/AEHighlightedTextLabel.h"
#include "CoreGraphics/CGImage.h"
#include "UIKit/UIGraphics.h"
#include "System/TemporaryFolder.h"

namespace {

constexpr int kLines = 200;
constexpr int kLabels = 100;

struct Store {
    TemporaryFolder folder{"annotation-rendering-bench"};
    std::shared_ptr<AEAnnotationProvider> provider;
    NSManagedObjectContextRef context;
    Store() {
        provider = std::make_shared<AEAnnotationProvider>(AEAnnotationProvider::storePathInDirectory(folder.path()));
        provider->loadCoreData();
        context = provider->newManagedObjectContext();
    }
    AEAnnotationRef annotation(int i, const std::string& representative, const std::string& selected) {
        auto a = AEAnnotation::insertAnnotationWithAssetID_creatorIdentifier_annotationUuid_intoManagedObjectContext(
            "bench", "com.kestrum.rodudi", "bench-" + std::to_string(i), context);
        a->setAnnotationStyle(1 + i % 5);
        a->setAnnotationRepresentativeText(representative);
        a->setAnnotationSelectedText(selected);
        return a;
    }
};

Store& store() {
    static Store* s = new Store();
    return *s;
}

std::vector<AEHighlightLineRef> lines() {
    std::vector<AEHighlightLineRef> out;
    for (int i = 0; i < kLines; ++i) {
        auto line = AEHighlightLine::line();
        line->setFullLineRect(CGRectMake(20, 30.0 * i, 600, 22));
        line->setCurrentLineRect(CGRectMake(20 + (i % 7) * 30, 30.0 * i, 180 + (i % 5) * 60, 22));
        out.push_back(line);
    }
    return out;
}

void BM_HighlightImagesTwoPass(benchmark::State& state) {
    const auto highlight = AEHighlight::highlightWithAnnotation_lines(store().annotation(0, "x", "x"), lines());
    for (auto _ : state)
        for (const auto& line : highlight->lines())
            benchmark::DoNotOptimize(AEHighlightRenderingController::imageForLine_ofHighlight_invertedContent(*line, *highlight, false));
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_HighlightImagesTwoPass)->Unit(benchmark::kMillisecond);

// The artwork as a Cairo surface (the images are premultiplied ARGB, as Cairo keeps them).
cairo_surface_t* surfaceOf(const UIImageRef& image) {
    const CGImageRef& cg = image->CGImage();
    const int w = static_cast<int>(CGImageGetWidth(cg)), h = static_cast<int>(CGImageGetHeight(cg));
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    const std::vector<uint8_t> bytes = CGDataProviderCopyData(CGImageGetDataProvider(cg));
    cairo_surface_flush(s);
    const size_t stride = static_cast<size_t>(cairo_image_surface_get_stride(s)), row = CGImageGetBytesPerRow(cg);
    for (int y = 0; y < h; ++y) std::copy_n(bytes.data() + y * row, w * 4, cairo_image_surface_get_data(s) + y * stride);
    cairo_surface_mark_dirty(s);
    return s;
}

// The same work straight on Cairo: the mask from nine slices, the striations through it, both fills.
void BM_HighlightImagesCairoFloor(benchmark::State& state) {
    const auto all = lines();
    cairo_surface_t* maskArt = surfaceOf(AEAnnotationArtwork::imageNamed("AEHighlightMask_442-2"));
    cairo_surface_t* striationArt = surfaceOf(AEAnnotationArtwork::imageNamed("AEHighlightStriations_442-2"));
    const double s = AEAnnotationArtwork::kScale;
    const double aw = cairo_image_surface_get_width(maskArt), ah = cairo_image_surface_get_height(maskArt);
    for (auto _ : state) {
        for (const auto& line : all) {
            const CGRect r = line->currentLineRect();
            const int w = static_cast<int>((r.size.width + 22) * s), h = static_cast<int>((r.size.height + 3) * s);
            cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
            cairo_t* m = cairo_create(mask);
            const double cw = std::min(60.0, w / 2.0), ch = std::min(12.0, h / 2.0);
            const double xs[3][2] = {{0, cw}, {cw, w - 2 * cw}, {w - cw, cw}}, ys[3][2] = {{0, ch}, {ch, h - 2 * ch}, {h - ch, ch}};
            const double sx[3][2] = {{0, cw}, {cw, aw - 2 * cw}, {aw - cw, cw}}, sy[3][2] = {{0, ch}, {ch, ah - 2 * ch}, {ah - ch, ch}};
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) {
                    if (xs[i][1] <= 0 || ys[j][1] <= 0) continue;
                    cairo_save(m);
                    cairo_rectangle(m, xs[i][0], ys[j][0], xs[i][1], ys[j][1]);
                    cairo_clip(m);
                    cairo_translate(m, xs[i][0], ys[j][0]);
                    cairo_scale(m, xs[i][1] / sx[i][1], ys[j][1] / sy[j][1]);
                    cairo_set_source_surface(m, maskArt, -sx[i][0], -sy[j][0]);
                    cairo_paint(m);
                    cairo_restore(m);
                }
            cairo_destroy(m);
            cairo_surface_t* striations = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
            cairo_t* st = cairo_create(striations);
            cairo_set_source_surface(st, striationArt, 0, 0);
            cairo_mask_surface(st, mask, 0, 0);
            cairo_destroy(st);
            cairo_surface_t* result = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
            cairo_t* c = cairo_create(result);
            cairo_set_source_rgb(c, 1.0, 0.95, 0.66);
            cairo_mask_surface(c, mask, 0, 0);
            cairo_set_source_rgb(c, 0.98, 0.94, 0.39);
            cairo_mask_surface(c, striations, 0, 0);
            cairo_destroy(c);
            benchmark::DoNotOptimize(cairo_image_surface_get_data(result));
            cairo_surface_destroy(result);
            cairo_surface_destroy(striations);
            cairo_surface_destroy(mask);
        }
    }
    cairo_surface_destroy(maskArt);
    cairo_surface_destroy(striationArt);
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_HighlightImagesCairoFloor)->Unit(benchmark::kMillisecond);

std::string labelText(int i) {
    return "Passage " + std::to_string(i) +
           ": the lamp had not gone out in forty years, and the keeper meant to keep it that way through every storm.";
}

std::vector<std::shared_ptr<AEHighlightedTextLabel>> excerptLabels() {
    std::vector<std::shared_ptr<AEHighlightedTextLabel>> labels;
    for (int i = 0; i < kLabels; ++i) {
        auto label = std::make_shared<AEHighlightedTextLabel>(CGRectMake(0, 0, 280, 40));
        label->setAnnotation(store().annotation(1000 + i, labelText(i), "forty years"));
        labels.push_back(label);
    }
    return labels;
}

// The labels' highlights have a few geometries between them (the same words at one of two places,
// in five colours): after the first labels, and on every later draw, their images come from the
// highlight image cache.
void BM_ExcerptLabels(benchmark::State& state) {
    const auto labels = excerptLabels();
    for (auto _ : state) {
        UIGraphicsBeginImageContextWithOptions({280, 40}, false, 2);
        for (const auto& label : labels) label->drawLabelInRect(label->bounds());
        UIGraphicsEndImageContext();
    }
    state.SetItemsProcessed(state.iterations() * kLabels);
}
BENCHMARK(BM_ExcerptLabels)->Unit(benchmark::kMillisecond);

// The same with the cache emptied before every label: each label makes its highlight image, as the
// first draw of a label whose highlight nothing else shares does.
void BM_ExcerptLabelsEveryHighlightNew(benchmark::State& state) {
    const auto labels = excerptLabels();
    for (auto _ : state) {
        UIGraphicsBeginImageContextWithOptions({280, 40}, false, 2);
        for (const auto& label : labels) {
            AEHighlightImageCache::removeAllImages();
            label->drawLabelInRect(label->bounds());
        }
        UIGraphicsEndImageContext();
    }
    state.SetItemsProcessed(state.iterations() * kLabels);
}
BENCHMARK(BM_ExcerptLabelsEveryHighlightNew)->Unit(benchmark::kMillisecond);

// Pango drawing the same excerpts, two lines ellipsized at the end, in the same box.
void BM_ExcerptLabelsPangoFloor(benchmark::State& state) {
    std::vector<std::string> texts;
    for (int i = 0; i < kLabels; ++i) texts.push_back(labelText(i));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 560, 80);
    cairo_t* c = cairo_create(surface);
    cairo_scale(c, 2, 2);
    PangoFontDescription* font = pango_font_description_from_string("Liberation Sans 14px");
    for (auto _ : state) {
        for (const auto& text : texts) {
            PangoLayout* layout = pango_cairo_create_layout(c);
            pango_layout_set_font_description(layout, font);
            pango_layout_set_width(layout, 280 * PANGO_SCALE);
            pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
            pango_layout_set_height(layout, -2);
            pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
            pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
            cairo_move_to(c, 0, 0);
            pango_cairo_show_layout(c, layout);
            g_object_unref(layout);
        }
    }
    pango_font_description_free(font);
    cairo_destroy(c);
    cairo_surface_destroy(surface);
    state.SetItemsProcessed(state.iterations() * kLabels);
}
BENCHMARK(BM_ExcerptLabelsPangoFloor)->Unit(benchmark::kMillisecond);

}  // namespace
