#include "CoreGraphics/CGCoverage.h"

#include <algorithm>
#include <array>
#include <cairo.h>
#include <cmath>
#include <cstring>
#include <vector>

#include "System/PerThread.h"

namespace {

// A device-pixel rectangle, rows counted from the top as in memory.
struct PixelBox {
    long x0, y0, x1, y1;
};

// The opaque colour as Cairo writes it into a 32-bit pixel, asked of Cairo itself so that the
// composed pixels match its fills whatever its colour rounding. Kept per thread for the last few
// colours (a frame paints a handful).
uint32_t cairoPixelFor(const CGFloat rgba[4]) {
    struct Kept {
        std::array<CGFloat, 3> rgb;
        uint32_t pixel;
    };
    MB_PER_THREAD(thread_local std::vector<Kept> kept;)
    const std::array<CGFloat, 3> rgb{rgba[0], rgba[1], rgba[2]};
    for (const Kept& k : kept)
        if (k.rgb == rgb) return k.pixel;
    uint32_t pixel = 0;
    cairo_surface_t* one = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(&pixel),
                                                                CAIRO_FORMAT_ARGB32, 1, 1, 4);
    cairo_t* cr = cairo_create(one);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, rgb[0], rgb[1], rgb[2], 1);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(one);
    cairo_surface_destroy(one);
    if (kept.size() >= 16) kept.erase(kept.begin());
    kept.push_back({rgb, pixel});
    return pixel;
}

// value * coverage / 255, rounded as Cairo's span fills round, for two channels at once: the pair
// holds them in its bits 0-7 and 16-23 (each lane's product and rounding stay within its 16 bits).
inline uint32_t scalePair(uint32_t pair, uint32_t coverage) {
    const uint32_t t = pair * coverage + 0x007f007f;
    return ((t + ((t >> 8) & 0x00ff00ff)) >> 8) & 0x00ff00ff;
}

// Two such pairs added, each lane held at 255.
inline uint32_t addPairsSaturated(uint32_t x, uint32_t y) {
    uint32_t t = x + y;
    t |= 0x01000100 - ((t >> 8) & 0x00ff00ff);
    return t & 0x00ff00ff;
}

// The colour over the pixel by the coverage: colour * a + pixel * (1 - a), channel by channel, two
// channels per step (the map's dots and names are mostly edge pixels, so this is most of their cost).
inline uint32_t lerpPixel(uint32_t color, uint32_t a, uint32_t pixel) {
    const uint32_t low = addPairsSaturated(scalePair(color & 0x00ff00ff, a), scalePair(pixel & 0x00ff00ff, 255 - a));
    const uint32_t high =
        addPairsSaturated(scalePair(color >> 8 & 0x00ff00ff, a), scalePair(pixel >> 8 & 0x00ff00ff, 255 - a));
    return low | high << 8;
}

// The clip as device-pixel boxes, when it is made of whole-pixel rectangles under a matrix without
// rotation; false otherwise (the caller then lets Cairo apply it).
bool clipBoxes(cairo_t* cr, std::vector<PixelBox>& boxes) {
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    if (m.xy != 0 || m.yx != 0) return false;
    cairo_rectangle_list_t* list = cairo_copy_clip_rectangle_list(cr);
    const bool ok = list->status == CAIRO_STATUS_SUCCESS;
    for (int i = 0; ok && i < list->num_rectangles; ++i) {
        const cairo_rectangle_t& r = list->rectangles[i];
        double x0 = r.x, y0 = r.y, x1 = r.x + r.width, y1 = r.y + r.height;
        cairo_user_to_device(cr, &x0, &y0);
        cairo_user_to_device(cr, &x1, &y1);
        const double ax = std::min(x0, x1), bx = std::max(x0, x1), ay = std::min(y0, y1), by = std::max(y0, y1);
        const auto whole = [](double v) { return std::abs(v - std::round(v)) < 1e-6; };
        if (!whole(ax) || !whole(bx) || !whole(ay) || !whole(by)) {
            cairo_rectangle_list_destroy(list);
            return false;
        }
        boxes.push_back({std::lround(ax), std::lround(ay), std::lround(bx), std::lround(by)});
    }
    cairo_rectangle_list_destroy(list);
    return ok;
}

bool composesDirectly(const CGContextRef& c, const CGCoverageBlock* blocks, size_t count) {
    const CGContext::State& s = c->state();
    const bool shadow = s.shadowColor[3] > 0 && (s.shadowBlur > 0 || s.shadowOffset.width != 0 || s.shadowOffset.height != 0);
    if (s.mask || shadow || s.blend != kCGBlendModeNormal || s.alpha != 1) return false;
    for (size_t i = 0; i < count; ++i)
        if (blocks[i].color[3] != 1) return false;
    cairo_surface_t* target = cairo_get_target(c->cairo());
    if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE) return false;
    const cairo_format_t format = cairo_image_surface_get_format(target);
    // Only a bitmap Cairo draws in place: the caller's buffer is then the one Cairo reads.
    return (format == CAIRO_FORMAT_ARGB32 || format == CAIRO_FORMAT_RGB24) &&
           cairo_image_surface_get_data(target) == c->data();
}

void composeBlocks(const CGContextRef& c, const CGCoverageBlock* blocks, size_t count, const std::vector<PixelBox>& clip) {
    cairo_surface_t* target = cairo_get_target(c->cairo());
    cairo_surface_flush(target);
    uint8_t* data = cairo_image_surface_get_data(target);
    const long stride = cairo_image_surface_get_stride(target);
    const long height = static_cast<long>(c->height());
    for (size_t i = 0; i < count; ++i) {
        const CGCoverageBlock& b = blocks[i];
        if (!b.samples || b.width == 0 || b.height == 0) continue;
        const uint32_t color = cairoPixelFor(b.color);
        const long left = b.x, top = height - b.y;
        for (const PixelBox& box : clip) {
            const long x0 = std::max(left, box.x0), x1 = std::min(left + static_cast<long>(b.width), box.x1);
            const long y0 = std::max(top, box.y0), y1 = std::min(top + static_cast<long>(b.height), box.y1);
            if (x0 >= x1 || y0 >= y1) continue;
            for (long y = y0; y < y1; ++y) {
                const uint8_t* coverage = b.samples + (y - top) * static_cast<long>(b.bytesPerRow) + (x0 - left);
                auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
                for (long x = x0; x < x1; ++x, ++coverage) {
                    const uint32_t a = *coverage;
                    if (a == 255) row[x] = color;
                    else if (a) row[x] = lerpPixel(color, a, row[x]);
                }
            }
            cairo_surface_mark_dirty_rectangle(target, static_cast<int>(x0), static_cast<int>(y0),
                                               static_cast<int>(x1 - x0), static_cast<int>(y1 - y0));
        }
    }
}

// One block through Cairo, in device space, with everything the context applies.
void fillThroughCairo(const CGContextRef& c, const CGCoverageBlock& b) {
    if (!b.samples || b.width == 0 || b.height == 0) return;
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, static_cast<int>(b.width), static_cast<int>(b.height));
    if (cairo_surface_status(mask) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(mask);
        return;
    }
    uint8_t* rows = cairo_image_surface_get_data(mask);
    const size_t stride = static_cast<size_t>(cairo_image_surface_get_stride(mask));
    for (size_t y = 0; y < b.height; ++y) std::memcpy(rows + y * stride, b.samples + y * b.bytesPerRow, b.width);
    cairo_surface_mark_dirty(mask);
    const double r = b.color[0], g = b.color[1], bl = b.color[2], a = b.color[3] * c->state().alpha;
    const double x = static_cast<double>(b.x), top = static_cast<double>(c->height()) - static_cast<double>(b.y);
    cairo_new_path(c->cairo());
    c->draw([=](cairo_t* cr) { cairo_set_source_rgba(cr, r, g, bl, a); }, false, [&](cairo_t* cr, double) {
        cairo_save(cr);
        cairo_identity_matrix(cr);
        cairo_mask_surface(cr, mask, x, top);
        cairo_restore(cr);
    });
    cairo_surface_destroy(mask);
}

}  // namespace

void CGContextFillCoverageBlocks(const CGContextRef& c, const CGCoverageBlock* blocks, size_t count) {
    if (!c || !blocks || count == 0) return;
    std::vector<PixelBox> clip;
    if (composesDirectly(c, blocks, count) && clipBoxes(c->cairo(), clip)) {
        composeBlocks(c, blocks, count, clip);
        return;
    }
    for (size_t i = 0; i < count; ++i) fillThroughCairo(c, blocks[i]);
}
