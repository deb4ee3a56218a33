// Decoding, thumbnailing and text drawing, each beside the bare library doing the same work.
#include <benchmark/benchmark.h>

#include <cairo.h>
#include <pango/pangocairo.h>
#include <random>
#include <turbojpeg.h>

#include "CoreGraphics/CGContext.h"
#include "ImageIO/CGImageSource.h"
#include "UIKit/NSStringDrawing.h"
#include "UIKit/TextLayout.h"
#include "UIKit/UIColor.h"
#include "UIKit/UIFont.h"
#include "UIKit/UIGraphics.h"
#include "UIKit/UIImage.h"
#include "Utilities/UIImage+QVAdditions.h"

namespace {
// A 600 x 900 poster-like JPEG: gradients and many overlapping shapes, quality 0.85.
const std::vector<uint8_t>& poster() {
    static const std::vector<uint8_t> bytes = [] {
        auto c = CGBitmapContextCreate(nullptr, 600, 900, 8, 2400, CGColorSpaceCreateDeviceRGB(),
                                       kCGImageAlphaNoneSkipFirst | kCGBitmapByteOrder32Little);
        const CGFloat stops[] = {0.1, 0.1, 0.3, 1, 0.9, 0.6, 0.2, 1};
        CGContextDrawLinearGradient(c, CGGradientCreateWithColorComponents(CGColorSpaceCreateDeviceRGB(), stops, nullptr, 2),
                                    {0, 0}, {600, 900}, 3);
        std::mt19937 random(42);
        std::uniform_real_distribution<CGFloat> unit(0, 1);
        for (int i = 0; i < 400; ++i) {
            CGContextSetRGBFillColor(c, unit(random), unit(random), unit(random), 0.3 + 0.7 * unit(random));
            const CGRect r = CGRectMake(unit(random) * 600, unit(random) * 900, 5 + unit(random) * 120, 5 + unit(random) * 120);
            if (i % 2) CGContextFillEllipseInRect(c, r);
            else CGContextFillRect(c, r);
        }
        return *ImageIOEncodeJPEG(CGBitmapContextCreateImage(c), 0.85);
    }();
    return bytes;
}

void BM_DecodePoster(benchmark::State& state) {
    const auto& bytes = poster();
    for (auto _ : state) benchmark::DoNotOptimize(ImageIODecode(bytes.data(), bytes.size()));
}
BENCHMARK(BM_DecodePoster);

void BM_DecodePoster_BareTurboJPEG(benchmark::State& state) {
    const auto& bytes = poster();
    tjhandle handle = tjInitDecompress();
    for (auto _ : state) {
        int w, h, sub, space;
        tjDecompressHeader3(handle, bytes.data(), bytes.size(), &w, &h, &sub, &space);
        std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4);
        tjDecompress2(handle, bytes.data(), bytes.size(), pixels.data(), w, w * 4, h, TJPF_BGRX, 0);
        benchmark::DoNotOptimize(pixels.data());
    }
    tjDestroy(handle);
}
BENCHMARK(BM_DecodePoster_BareTurboJPEG);

// The image store's grid thumbnail: 150 points wide at scale 2 (300 x 450 pixels).
void BM_PosterGridThumbnail(benchmark::State& state) {
    auto image = UIImage::imageWithData(poster());
    for (auto _ : state)
        benchmark::DoNotOptimize(UIImage_QVAdditions::imageWithSize_options(image, {150, 225}, UIImage_QVAdditions::QVImageSizeAspectFit));
}
BENCHMARK(BM_PosterGridThumbnail);

void BM_PosterGridThumbnail_BareCairo(benchmark::State& state) {
    auto image = UIImage::imageWithData(poster());
    const auto& cg = image->CGImage();
    cairo_surface_t* source = cairo_image_surface_create_for_data(const_cast<uint8_t*>(cg->bytes()), CAIRO_FORMAT_RGB24,
                                                                  600, 900, static_cast<int>(cg->bytesPerRow()));
    for (auto _ : state) {
        cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 300, 450);
        cairo_t* cr = cairo_create(target);
        cairo_scale(cr, 0.5, 0.5);
        cairo_set_source_surface(cr, source, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_flush(target);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(target));
        cairo_surface_destroy(target);
    }
    cairo_surface_destroy(source);
}
BENCHMARK(BM_PosterGridThumbnail_BareCairo);

const std::string kLabel =
    "An aging projectionist keeps the last single-screen theater in town alive, until a studio offer, a flooded "
    "basement and his estranged daughter's return force him to decide what the old place is really worth to him.";

NSAttributes labelAttributes() {
    NSAttributes attributes;
    attributes.set(NSFontAttributeName, Value(UIFont::systemFontOfSize(14)));
    attributes.set(NSForegroundColorAttributeName, Value(UIColor::darkGrayColor()));
    return attributes;
}

// One layout and its drawing, like the bare Pango run below.
void BM_Label200(benchmark::State& state) {
    const NSAttributes attributes = labelAttributes();
    UIGraphicsBeginImageContextWithOptions({300, 120}, false, 2);
    for (auto _ : state) NSStringDrawing::drawInRect_withAttributes(kLabel, CGRectMake(0, 0, 300, 120), attributes);
    UIGraphicsEndImageContext();
}
BENCHMARK(BM_Label200);

// What a label does: measure to size itself, then draw.
void BM_Label200_MeasureThenDraw(benchmark::State& state) {
    const NSAttributes attributes = labelAttributes();
    UIGraphicsBeginImageContextWithOptions({300, 120}, false, 2);
    for (auto _ : state) {
        const CGRect r = NSStringDrawing::boundingRectWithSize_options_attributes_context(
            kLabel, {300, 120}, NSStringDrawingUsesLineFragmentOrigin, attributes, nullptr);
        NSStringDrawing::drawInRect_withAttributes(kLabel, {{0, 0}, r.size}, attributes);
    }
    UIGraphicsEndImageContext();
}
BENCHMARK(BM_Label200_MeasureThenDraw);

void BM_Label200_BarePango(benchmark::State& state) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 600, 240);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, 2, 2);
    PangoFontDescription* font = pango_font_description_from_string("Liberation Sans 14px");
    for (auto _ : state) {
        PangoLayout* layout = pango_cairo_create_layout(cr);
        pango_layout_set_font_description(layout, font);
        pango_layout_set_width(layout, 300 * PANGO_SCALE);
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
        pango_layout_set_text(layout, kLabel.data(), static_cast<int>(kLabel.size()));
        int w, h;
        pango_layout_get_size(layout, &w, &h);
        cairo_move_to(cr, 0, 0);
        cairo_set_source_rgb(cr, 0.33, 0.33, 0.33);
        pango_cairo_show_layout(cr, layout);
        g_object_unref(layout);
        benchmark::DoNotOptimize(w);
    }
    pango_font_description_free(font);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}
BENCHMARK(BM_Label200_BarePango);

// A note of 100,000 characters laid out at the note editor's width: words, and one word of 100,000
// letters (a pasted blob), which should cost about what the words do.
void BM_NoteOf100000Characters(benchmark::State& state) {
    std::string text;
    if (state.range(0) == 1) {
        text.assign(100000, 'x');
    } else {
        while (text.size() < 100000) text += "Copper Harbor ";
        text.resize(100000);
    }
    const NSAttributedString note(text, labelAttributes());
    for (auto _ : state) {
        const TextLayout layout(note, {270, 0}, true, 0);
        benchmark::DoNotOptimize(layout.size());
    }
    state.SetLabel(state.range(0) == 1 ? "one word" : "words");
}
BENCHMARK(BM_NoteOf100000Characters)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
} // namespace
