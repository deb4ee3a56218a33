#include "QuartzCore/CALayerRenderer.h"

#include <cairo.h>

#include <algorithm>
#include <typeinfo>
#include <cstddef>
#include <cstdint>
#include <cmath>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "CoreGraphics/CGBlendCairo.h"
#include "CoreGraphics/CGPathCairo.h"
#include "QuartzCore/CABackdropLayer.h"
#include "QuartzCore/CAGradientLayer.h"
#include "QuartzCore/CALayer.h"
#include "System/PerThread.h"

namespace {
CGFloat gLastScale = 2;

struct RenderContext {
    cairo_t* cr;
    CGFloat scale;
    // Drawing only the changed pixels of a bitmap that holds the last picture: a backdrop paints its
    // kept blur, since what lies behind it did not change (CALayerRenderer::changedPixels) and the
    // pixels around the clip are the picture's, not what is behind; `unfaithful` is set when it has
    // none to paint, and the bitmap must be drawn whole.
    bool partial = false;
    bool* unfaithful = nullptr;
};

bool visibleColor(const CGColorRef& c) { return c && c->alpha() > 0; }

void roundedRect(cairo_t* cr, CGRect r, CGFloat radius) {
    radius = std::min({radius, r.size.width / 2, r.size.height / 2});
    if (radius <= 0) {
        cairo_rectangle(cr, r.origin.x, r.origin.y, r.size.width, r.size.height);
        return;
    }
    const double x0 = r.origin.x, y0 = r.origin.y, x1 = x0 + r.size.width, y1 = y0 + r.size.height;
    cairo_new_sub_path(cr);
    cairo_arc(cr, x1 - radius, y0 + radius, radius, -M_PI / 2, 0);
    cairo_arc(cr, x1 - radius, y1 - radius, radius, 0, M_PI / 2);
    cairo_arc(cr, x0 + radius, y1 - radius, radius, M_PI / 2, M_PI);
    cairo_arc(cr, x0 + radius, y0 + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

cairo_matrix_t layerMatrixToCairo(const CGAffineTransform& t) { return {t.a, t.b, t.c, t.d, t.tx, t.ty}; }

// The layer's bounds space inside its superlayer's, from presentation values.
CGAffineTransform layerTransform(const CALayerProperties& p) {
    const CGRect b = p.bounds;
    CGAffineTransform t = CGAffineTransformMakeTranslation(-b.origin.x - p.anchorPoint.x * b.size.width,
                                                           -b.origin.y - p.anchorPoint.y * b.size.height);
    t = CGAffineTransformConcat(t, CATransform3DGetAffineTransform(p.transform));
    return CGAffineTransformConcat(t, CGAffineTransformMakeTranslation(p.position.x, p.position.y));
}

// Where the contents image goes in the bounds, by gravity.
CGRect gravityRect(const std::string& g, CGRect b, CGSize content) {
    if (g == kCAGravityResize || content.width <= 0 || content.height <= 0) return b;
    if (g == kCAGravityResizeAspect || g == kCAGravityResizeAspectFill) {
        const double sx = b.size.width / content.width, sy = b.size.height / content.height;
        const double s = g == kCAGravityResizeAspect ? std::min(sx, sy) : std::max(sx, sy);
        const CGSize size{content.width * s, content.height * s};
        return {{CGRectGetMidX(b) - size.width / 2, CGRectGetMidY(b) - size.height / 2}, size};
    }
    CGFloat x = CGRectGetMidX(b) - content.width / 2, y = CGRectGetMidY(b) - content.height / 2;
    if (g.find("Left") != std::string::npos || g == kCAGravityLeft) x = b.origin.x;
    if (g.find("Right") != std::string::npos || g == kCAGravityRight) x = CGRectGetMaxX(b) - content.width;
    if (g.rfind("top", 0) == 0) y = b.origin.y;
    if (g.rfind("bottom", 0) == 0) y = CGRectGetMaxY(b) - content.height;
    return {{x, y}, content};
}

// Where the layer's contents image is drawn: its natural size placed by the contents gravity.
CGRect contentsRectInBounds(const CALayer& layer, const CALayerProperties& p) {
    const CGFloat s = layer.contentsScale() > 0 ? layer.contentsScale() : 1;
    const CGSize natural{p.contents->width() * p.contentsRect.size.width / s, p.contents->height() * p.contentsRect.size.height / s};
    return gravityRect(layer.contentsGravity(), p.bounds, natural);
}

// Paints the part `unit` (fractions of the image) of the image into dest.
void paintImage(cairo_t* cr, const CGImageRef& image, CGRect unit, CGRect dest, double alpha = 1) {
    if (!image || dest.size.width <= 0 || dest.size.height <= 0) return;
    cairo_surface_t* surface = image->surface();
    if (!surface) return;
    const double iw = static_cast<double>(image->width()), ih = static_cast<double>(image->height());
    const double sx = unit.origin.x * iw, sy = unit.origin.y * ih;
    const double sw = unit.size.width * iw, sh = unit.size.height * ih;
    if (sw <= 0 || sh <= 0) return;
    cairo_save(cr);
    cairo_rectangle(cr, dest.origin.x, dest.origin.y, dest.size.width, dest.size.height);
    cairo_clip(cr);
    cairo_translate(cr, dest.origin.x, dest.origin.y);
    cairo_scale(cr, dest.size.width / sw, dest.size.height / sh);
    cairo_translate(cr, -sx, -sy);
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_pattern_t* p = cairo_get_source(cr);
    cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(p, image->shouldInterpolate() ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST);
    if (alpha < 1)
        cairo_paint_with_alpha(cr, alpha);
    else
        cairo_paint(cr);
    cairo_restore(cr);
}

// Three box blurs approximate a Gaussian; in place on an A8 surface.
void blurAlpha(cairo_surface_t* s, int radius) {
    if (radius <= 0) return;
    cairo_surface_flush(s);
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    const int stride = cairo_image_surface_get_stride(s);
    unsigned char* data = cairo_image_surface_get_data(s);
    if (!data || w <= 0 || h <= 0) return;
    // Only the box around what is drawn, and as far as three passes spread it, can change: a shadow's
    // group is as big as the whole target, most of it empty.
    int left = w, right = -1, top = h, bottom = -1;
    for (int y = 0; y < h; ++y) {
        const unsigned char* row = data + static_cast<ptrdiff_t>(y) * stride;
        int first = 0;
        while (first < w && row[first] == 0) ++first;
        if (first == w) continue;
        int last = w - 1;
        while (row[last] == 0) --last;
        left = std::min(left, first), right = std::max(right, last);
        top = std::min(top, y), bottom = y;
    }
    if (right < 0) return;  // nothing drawn: nothing to blur
    const int x0 = std::max(0, left - 3 * radius), x1 = std::min(w, right + 1 + 3 * radius);
    const int y0 = std::max(0, top - 3 * radius), y1 = std::min(h, bottom + 1 + 3 * radius);
    std::vector<unsigned char> line(static_cast<size_t>(std::max(w, h)));
    auto pass = [&](unsigned char* base, int count, int step) {
        const int window = 2 * radius + 1;
        int sum = 0;
        for (int i = -radius; i <= radius; ++i) sum += (i >= 0 && i < count) ? base[i * step] : 0;
        for (int i = 0; i < count; ++i) {
            line[static_cast<size_t>(i)] = static_cast<unsigned char>(sum / window);
            const int out = i - radius, in = i + radius + 1;
            if (out >= 0) sum -= base[out * step];
            if (in < count) sum += base[in * step];
        }
        for (int i = 0; i < count; ++i) base[i * step] = line[static_cast<size_t>(i)];
    };
    // Past the box every sample is zero, as the edges' padding is: the passes over the box alone give
    // the same values.
    for (int k = 0; k < 3; ++k) {
        for (int y = y0; y < y1; ++y) pass(data + static_cast<ptrdiff_t>(y) * stride + x0, x1 - x0, 1);
        for (int x = x0; x < x1; ++x) pass(data + static_cast<ptrdiff_t>(y0) * stride + x, y1 - y0, stride);
    }
    cairo_surface_mark_dirty(s);
}

// Three box blurs of all four channels, in place on an ARGB32 surface; samples past the edges repeat
// the edge, so a blurred picture does not darken towards its sides. The vertical pass runs along
// rows, every column's sums at once, so it reads memory in order. It keeps only the rows it has
// overwritten but still has to subtract (the last radius + 1), not a copy of the whole surface: a
// full-window backdrop on a tablet made that copy 12.6 MB, kept by the main thread for good. The
// scratch buffers are kept between calls, since a backdrop blurs at every render of a dirty window.
void blurARGB(cairo_surface_t* s, int radius) {
    if (radius <= 0) return;
    cairo_surface_flush(s);
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    const int stride = cairo_image_surface_get_stride(s) / 4;
    auto* data = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s));
    if (!data || w <= 0 || h <= 0) return;
    const int window = 2 * radius + 1;
    // A channel's average, looked up: a division per channel and pixel cost most of the blur.
    MB_PER_THREAD(thread_local std::vector<uint8_t> average;)
    average.resize(static_cast<size_t>(255 * window + 1));
    for (size_t sum = 0; sum < average.size(); ++sum) average[sum] = static_cast<uint8_t>(sum / static_cast<size_t>(window));
    auto pack = [](const int* sum) {
        uint32_t v = 0;
        for (int c = 0; c < 4; ++c) v |= static_cast<uint32_t>(average[static_cast<size_t>(sum[c])]) << (8 * c);
        return v;
    };
    MB_PER_THREAD(thread_local std::vector<uint32_t> line, kept;)
    MB_PER_THREAD(thread_local std::vector<int> sums;)
    line.resize(static_cast<size_t>(w));
    // Row y's original goes to slot y % keptRows before the row is overwritten; the oldest row a
    // later step subtracts is y - radius, so radius + 1 slots hold every original still needed.
    const int keptRows = std::min(radius + 1, h);
    kept.resize(static_cast<size_t>(w) * static_cast<size_t>(keptRows));
    sums.resize(4 * static_cast<size_t>(w));

    auto horizontal = [&](uint32_t* row) {
        int sum[4] = {0, 0, 0, 0};
        auto addPixel = [&](int i, int sign) {
            const uint32_t v = row[std::clamp(i, 0, w - 1)];
            for (int c = 0; c < 4; ++c) sum[c] += sign * static_cast<int>((v >> (8 * c)) & 0xFF);
        };
        for (int i = -radius; i <= radius; ++i) addPixel(i, 1);
        for (int i = 0; i < w; ++i) {
            line[static_cast<size_t>(i)] = pack(sum);
            addPixel(i - radius, -1);
            addPixel(i + radius + 1, 1);
        }
        std::copy(line.begin(), line.begin() + w, row);
    };
    auto vertical = [&] {
        std::fill(sums.begin(), sums.end(), 0);
        int written = -1;  // the last row overwritten with its blurred value
        auto original = [&](int y) -> const uint32_t* {
            y = std::clamp(y, 0, h - 1);
            if (y > written) return data + static_cast<ptrdiff_t>(y) * stride;
            return kept.data() + static_cast<ptrdiff_t>(y % keptRows) * w;
        };
        auto addRow = [&](int y, int sign) {
            const uint32_t* r = original(y);
            int* sum = sums.data();
            for (int x = 0; x < w; ++x, sum += 4)
                for (int c = 0; c < 4; ++c) sum[c] += sign * static_cast<int>((r[x] >> (8 * c)) & 0xFF);
        };
        for (int i = -radius; i <= radius; ++i) addRow(i, 1);
        for (int y = 0; y < h; ++y) {
            uint32_t* out = data + static_cast<ptrdiff_t>(y) * stride;
            std::copy(out, out + w, kept.begin() + static_cast<ptrdiff_t>(y % keptRows) * w);
            for (int x = 0; x < w; ++x) out[x] = pack(sums.data() + 4 * x);
            written = y;
            if (y + 1 == h) break;
            addRow(y - radius, -1);
            addRow(y + radius + 1, 1);
        }
    };
    for (int k = 0; k < 3; ++k) {
        for (int y = 0; y < h; ++y) horizontal(data + y * stride);
        vertical();
    }
    cairo_surface_mark_dirty(s);
}

// A wide blur (a box radius of twice this or more, in device pixels) blurs a copy reduced by a whole
// factor (box radius / this), at the radius divided by it, and is scaled back up bilinearly: a blur
// that wide leaves no detail the reduction could lose, and the bilinear steps vanish under it. A bar's
// backdrop at scale 2 (box radius 20) blurs a sixteenth of the pixels, within a few levels of the
// full-scale blur; narrower blurs are made at full scale.
constexpr int kReducedBlurRadius = 5;

int blurReduction(int box) { return std::max(1, box / kReducedBlurRadius); }

// The pixels of what lies behind a reduced backdrop that are composed at a time (256 KB).
constexpr int kBackdropStripPixels = 64 * 1024;

// `source` (w x h, tightly packed premultiplied ARGB) averaged over blocks of f x f pixels into
// `out` (ceil(w / f) x ceil(h / f)); blocks at the right and bottom edges average the pixels they have.
void reduceARGB(const uint32_t* source, int w, int h, int f, std::vector<uint32_t>& out) {
    const int rw = (w + f - 1) / f, rh = (h + f - 1) / f;
    out.assign(static_cast<size_t>(rw) * static_cast<size_t>(rh), 0);
    MB_PER_THREAD(thread_local std::vector<uint32_t> sums;)
    sums.resize(4 * static_cast<size_t>(rw));
    for (int by = 0; by < rh; ++by) {
        std::fill(sums.begin(), sums.end(), 0);
        const int rows = std::min(f, h - by * f);
        for (int y = by * f; y < by * f + rows; ++y) {
            const uint32_t* row = source + static_cast<ptrdiff_t>(y) * w;
            for (int x = 0; x < w; ++x) {
                const uint32_t v = row[x];
                uint32_t* sum = &sums[4 * static_cast<size_t>(x / f)];
                for (int c = 0; c < 4; ++c) sum[c] += (v >> (8 * c)) & 0xFF;
            }
        }
        for (int bx = 0; bx < rw; ++bx) {
            const uint32_t count = static_cast<uint32_t>(rows * std::min(f, w - bx * f));
            const uint32_t* sum = &sums[4 * static_cast<size_t>(bx)];
            uint32_t v = 0;
            for (int c = 0; c < 4; ++c) v |= ((sum[c] + count / 2) / count) << (8 * c);
            out[static_cast<size_t>(by) * static_cast<size_t>(rw) + static_cast<size_t>(bx)] = v;
        }
    }
}

// An image surface over packed ARGB pixels owned by the caller.
cairo_surface_t* surfaceOver(std::vector<uint32_t>& pixels, int w, int h) {
    return cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels.data()), CAIRO_FORMAT_ARGB32, w, h,
                                               w * 4);
}

// The blur of what lies behind a backdrop, in the region (x0, y0, w, h) of the target's device pixels,
// reduced f times: the kept one when what lies behind is what it was made from, else made anew.
CABackdropLayer::BlurredBackdrop blurBehind(const CABackdropLayer& layer, cairo_surface_t* base, cairo_surface_t* group, int x0,
                                            int y0, int w, int h, int f, int reducedBox) {
    const int rw = (w + f - 1) / f, rh = (h + f - 1) / f;
    // What lies behind, composed as the target shows it, and reduced. A reduced blur takes it a strip
    // of whole blocks at a time, each reduced as it comes: a whole copy of a full-window backdrop's
    // region (a popover's) was 12.6 MB on a tablet, held beside the window's bitmap and the dimmed
    // window's group, where a tour's memory peaked. The blocks are the same, so is the reduced copy.
    const int stripRows = f > 1 ? std::max(1, kBackdropStripPixels / (w * f)) * f : h;
    std::vector<uint32_t> reduced, strip, part;
    if (f > 1) reduced.reserve(static_cast<size_t>(rw) * static_cast<size_t>(rh));
    for (int from = 0; from < h; from += stripRows) {
        const int rows = std::min(stripRows, h - from);
        strip.assign(static_cast<size_t>(w) * static_cast<size_t>(rows), 0);
        cairo_surface_t* behind = surfaceOver(strip, w, rows);
        cairo_t* copy = cairo_create(behind);
        cairo_set_source_surface(copy, base, -x0, -(y0 + from));
        cairo_paint(copy);
        if (group != base) {
            cairo_set_source_surface(copy, group, -x0, -(y0 + from));
            cairo_paint(copy);
        }
        cairo_destroy(copy);
        cairo_surface_flush(behind);
        cairo_surface_destroy(behind);
        if (f == 1) {
            reduced = std::move(strip);
            break;
        }
        reduceARGB(strip.data(), w, rows, f, part);
        reduced.insert(reduced.end(), part.begin(), part.end());
    }
    CABackdropLayer::BlurredBackdrop kept = layer.takeBlurredBackdrop();
    const bool same = kept.x == x0 && kept.y == y0 && kept.width == w && kept.height == h && kept.reduction == f &&
                      kept.radius == reducedBox && kept.behind == reduced;
    if (!same) {
        kept = {x0, y0, w, h, f, reducedBox, reduced, std::move(reduced)};
        cairo_surface_t* blurred = surfaceOver(kept.blurred, rw, rh);
        blurARGB(blurred, reducedBox);
        cairo_surface_destroy(blurred);
    }
    return kept;
}

// A blur of what lies behind the layer, clipped to its rounded bounds: the part of the target under
// the bounds (with a margin, so the blur near the edges draws from outside them), with what the
// current group has drawn over it, blurred and painted back. Wide blurs are made from a reduced copy
// (kReducedBlurRadius), and the layer keeps its last blur: when the reduced copy and its place are
// what the kept blur was made from, that blur is painted again without blurring.
void paintBackdrop(const RenderContext& rc, const CABackdropLayer& layer, const CALayerProperties& p, CGFloat radius) {
    cairo_t* cr = rc.cr;
    cairo_surface_t* base = cairo_get_target(cr);
    cairo_surface_t* group = cairo_get_group_target(cr);
    if (cairo_surface_get_type(base) != CAIRO_SURFACE_TYPE_IMAGE) return;
    const CGRect b = p.bounds;
    if (b.size.width <= 0 || b.size.height <= 0) return;
    double ux = radius, uy = 0;
    cairo_user_to_device_distance(cr, &ux, &uy);
    const int box = static_cast<int>(std::lround(std::hypot(ux, uy) / 2));
    double left = HUGE_VAL, top = HUGE_VAL, right = -HUGE_VAL, bottom = -HUGE_VAL;
    for (double fx : {0.0, 1.0})
        for (double fy : {0.0, 1.0}) {
            double x = b.origin.x + fx * b.size.width, y = b.origin.y + fy * b.size.height;
            cairo_user_to_device(cr, &x, &y);
            left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
        }
    double ox = 0, oy = 0;
    cairo_surface_get_device_offset(base, &ox, &oy);
    const int pad = 3 * box;
    const int x0 = std::max(static_cast<int>(std::floor(left)) - pad, static_cast<int>(-ox));
    const int y0 = std::max(static_cast<int>(std::floor(top)) - pad, static_cast<int>(-oy));
    const int x1 = std::min(static_cast<int>(std::ceil(right)) + pad, cairo_image_surface_get_width(base) - static_cast<int>(ox));
    const int y1 = std::min(static_cast<int>(std::ceil(bottom)) + pad, cairo_image_surface_get_height(base) - static_cast<int>(oy));
    if (x1 <= x0 || y1 <= y0) return;
    const int w = x1 - x0, h = y1 - y0;

    const int f = blurReduction(box);
    const int rw = (w + f - 1) / f, rh = (h + f - 1) / f;
    const int reducedBox = static_cast<int>(std::lround(static_cast<double>(box) / f));
    CABackdropLayer::BlurredBackdrop kept;
    if (rc.partial) {
        // Nothing behind the layer changed: its kept blur is what a whole render would paint.
        kept = layer.takeBlurredBackdrop();
        const bool same = kept.x == x0 && kept.y == y0 && kept.width == w && kept.height == h && kept.reduction == f &&
                          kept.radius == reducedBox;
        if (!same && rc.unfaithful) *rc.unfaithful = true;
    } else {
        kept = blurBehind(layer, base, group, x0, y0, w, h, f, reducedBox);
    }
    if (kept.blurred.size() != static_cast<size_t>(rw) * static_cast<size_t>(rh)) {
        layer.keepBlurredBackdrop(std::move(kept));
        return;
    }
    cairo_surface_t* blurred = surfaceOver(kept.blurred, rw, rh);
    cairo_save(cr);
    roundedRect(cr, b, p.cornerRadius);
    cairo_clip(cr);
    cairo_identity_matrix(cr);
    cairo_translate(cr, x0, y0);
    cairo_scale(cr, f, f);
    cairo_set_source_surface(cr, blurred, 0, 0);
    if (f > 1) {
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
    }
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(blurred);
    layer.keepBlurredBackdrop(std::move(kept));
}

void renderLayer(const RenderContext& rc, CALayer& layer);
void renderPlaced(const RenderContext& rc, CALayer& layer, const CALayerProperties& p, std::optional<CFTimeInterval> now);
std::optional<CFTimeInterval> animatedTime(const CALayer& layer);

// --- Perspective ---
// A transform whose projection of the layer plane (z = 0) is not affine: a point's w depends on it.
bool hasPerspective(const CATransform3D& t) {
    return std::abs(t.m14) > 1e-12 || std::abs(t.m24) > 1e-12 || std::abs(t.m44 - 1) > 1e-12;
}

// The point (x, y, 0) through the transform, divided by w; false behind the eye (w <= 0).
bool project(const CATransform3D& m, double x, double y, CGPoint* out) {
    const double w = x * m.m14 + y * m.m24 + m.m44;
    if (w <= 1e-9) return false;
    *out = {(x * m.m11 + y * m.m21 + m.m41) / w, (x * m.m12 + y * m.m22 + m.m42) / w};
    return true;
}

// The largest side a perspective picture is drawn at before it is projected.
constexpr double kMaxProjectedSide = 4096;

// Draws what `draw` paints in the rectangle `content` (of a space that `m` maps, with perspective,
// into the current user space). The picture is drawn flat into an offscreen surface at device
// resolution, then placed in narrow columns of device pixels: each column shows the part of the
// picture that projects there, placed by the transform's local (affine) form at that column. The
// columns line up with device pixels, so they meet without seams.
void drawProjected(const RenderContext& rc, CGRect content, const CATransform3D& m,
                   const std::function<void(const RenderContext&)>& draw) {
    cairo_t* cr = rc.cr;
    if (content.size.width <= 0 || content.size.height <= 0) return;
    double ux = 1, uy = 0, vx = 0, vy = 1;
    cairo_user_to_device_distance(cr, &ux, &uy);
    cairo_user_to_device_distance(cr, &vx, &vy);
    // Pixels per content unit: the device scale times the transform's largest stretch.
    double stretch = 1;
    for (double fx : {0.0, 1.0})
        for (double fy : {0.0, 1.0}) {
            CGPoint a, b, c;
            const double x = content.origin.x + fx * content.size.width, y = content.origin.y + fy * content.size.height;
            if (project(m, x, y, &a) && project(m, x + 1, y, &b) && project(m, x, y + 1, &c))
                stretch = std::max({stretch, std::hypot(b.x - a.x, b.y - a.y), std::hypot(c.x - a.x, c.y - a.y)});
        }
    double ds = std::max(std::hypot(ux, uy), std::hypot(vx, vy)) * std::min(stretch, 4.0);
    ds = std::min(ds, kMaxProjectedSide / std::max(content.size.width, content.size.height));
    const int pw = std::max(1, static_cast<int>(std::ceil(content.size.width * ds)));
    const int ph = std::max(1, static_cast<int>(std::ceil(content.size.height * ds)));
    cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph);
    cairo_t* pc = cairo_create(picture);
    cairo_scale(pc, ds, ds);
    cairo_translate(pc, -content.origin.x, -content.origin.y);
    draw({pc, rc.scale, rc.partial, rc.unfaithful});
    cairo_destroy(pc);
    cairo_surface_flush(picture);

    // The picture's projected corners, in device space, give the columns to fill.
    cairo_matrix_t ctm;
    cairo_get_matrix(cr, &ctm);
    const double x0 = content.origin.x, x1 = CGRectGetMaxX(content);
    const double y0 = content.origin.y, y1 = CGRectGetMaxY(content), ym = (y0 + y1) / 2;
    double left = HUGE_VAL, right = -HUGE_VAL;
    for (double x : {x0, x1})
        for (double y : {y0, y1}) {
            CGPoint p;
            if (!project(m, x, y, &p)) continue;
            double dx = p.x, dy = p.y;
            cairo_user_to_device(cr, &dx, &dy);
            left = std::min(left, dx);
            right = std::max(right, dx);
        }
    if (left > right) {
        cairo_surface_destroy(picture);
        return;
    }
    // The content x whose middle row projects to the device column dx: x' = (a x + b) / (c x + d)
    // along that row, mapped to device space by the context's matrix (whose x depends on x' and y').
    auto contentXAt = [&](double deviceX, double* out) {
        // Bisection over the content's width: the projection of a row is monotonic in x.
        auto deviceXOf = [&](double x) {
            CGPoint p;
            if (!project(m, x, ym, &p)) return std::nan("");
            double dx = p.x, dy = p.y;
            // The saved matrix: the columns are filled with the context's matrix set to identity.
            cairo_matrix_transform_point(&ctm, &dx, &dy);
            return dx;
        };
        const double a = deviceXOf(x0), b = deviceXOf(x1);
        if (std::isnan(a) || std::isnan(b) || a == b) return false;
        const bool rising = b > a;
        double lo = x0, hi = x1;
        for (int i = 0; i < 40; ++i) {
            const double mid = (lo + hi) / 2;
            const double v = deviceXOf(mid);
            if (std::isnan(v)) return false;
            if ((v < deviceX) == rising) lo = mid; else hi = mid;
        }
        *out = (lo + hi) / 2;
        return true;
    };

    constexpr int kColumn = 2;  // device pixels per column
    const int first = static_cast<int>(std::floor(left)), last = static_cast<int>(std::ceil(right));
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(picture);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_BILINEAR);
    for (int column = first; column < last; column += kColumn) {
        double x = 0;
        if (!contentXAt(column + kColumn / 2.0, &x)) continue;
        // The transform's affine form at (x, middle row): content space to device space.
        CGPoint p, px, py;
        const double e = 1 / ds;
        if (!project(m, x, ym, &p) || !project(m, x + e, ym, &px) || !project(m, x, ym + e, &py)) continue;
        double dx[3] = {p.x, px.x, py.x}, dy[3] = {p.y, px.y, py.y};
        for (int i = 0; i < 3; ++i) cairo_matrix_transform_point(&ctm, &dx[i], &dy[i]);
        // Content unit steps in device space.
        const double ax = (dx[1] - dx[0]) / e, ay = (dy[1] - dy[0]) / e;
        const double bx = (dx[2] - dx[0]) / e, by = (dy[2] - dy[0]) / e;
        // Content (u, v) -> device: (dx0 + ax (u - x) + bx (v - ym), dy0 + ay (u - x) + by (v - ym)).
        cairo_matrix_t toDevice;
        cairo_matrix_init(&toDevice, ax, ay, bx, by, dx[0] - ax * x - bx * ym, dy[0] - ay * x - by * ym);
        // The pattern maps device space to picture pixels: content = inverse(toDevice), then scale.
        cairo_matrix_t toPicture = toDevice;
        if (cairo_matrix_invert(&toPicture) != CAIRO_STATUS_SUCCESS) continue;
        cairo_matrix_t pixels;
        cairo_matrix_init_scale(&pixels, ds, ds);
        cairo_matrix_translate(&pixels, -content.origin.x, -content.origin.y);
        cairo_matrix_multiply(&toPicture, &toPicture, &pixels);
        cairo_pattern_set_matrix(pattern, &toPicture);
        cairo_save(cr);
        cairo_rectangle(cr, column, -1e6, kColumn, 2e6);
        cairo_clip(cr);
        cairo_set_source(cr, pattern);
        cairo_paint(cr);
        cairo_restore(cr);
    }
    cairo_pattern_destroy(pattern);
    cairo_restore(cr);
    cairo_surface_destroy(picture);
}

// The 4x4 transform taking a point of a space through `t` applied about `center`.
CATransform3D aboutCenter(const CATransform3D& t, CGPoint center) {
    return CATransform3DConcat(CATransform3DConcat(CATransform3DMakeTranslation(-center.x, -center.y, 0), t),
                               CATransform3DMakeTranslation(center.x, center.y, 0));
}

// The rectangle the sublayers (their frames as presented) cover, with the bounds.
CGRect sublayerExtent(const CALayer& layer, CGRect bounds) {
    CGRect extent = bounds;
    for (const auto& s : layer.sublayers()) extent = CGRectUnion(extent, s->frame());
    return extent;
}

class Painter {
public:
    // Draws the layer's own drawing and its sublayers, in its bounds space (no opacity, no shadow).
    static void content(const RenderContext& rc, CALayer& layer, const CALayerProperties& p) {
        cairo_t* cr = rc.cr;
        const CGRect b = p.bounds;
        if (const auto* backdrop = dynamic_cast<const CABackdropLayer*>(&layer); backdrop && backdrop->blurRadius() > 0)
            paintBackdrop(rc, *backdrop, p, backdrop->blurRadius());
        if (visibleColor(p.backgroundColor)) {
            roundedRect(cr, b, p.cornerRadius);
            CGColorSetCairoSource(cr, p.backgroundColor);
            cairo_fill(cr);
        }
        const bool clip = p.masksToBounds;
        if (clip) {
            cairo_save(cr);
            roundedRect(cr, b, p.cornerRadius);
            cairo_clip(cr);
        }
        if (p.contents) paintImage(cr, p.contents, p.contentsRect, contentsRectInBounds(layer, p));
        if (layer.backingStore()) paintImage(cr, layer.backingStore(), {{0, 0}, {1, 1}}, b);
        layer.renderOwnContent(cr, p);
        const bool depthTerm = p.sublayerTransform.m34 != 0 || hasPerspective(p.sublayerTransform);
        if (!layer.sublayers().empty() && depthTerm && sublayersInDepth(layer)) {
            // A perspective whose sublayers stand in depth (its m34 acts on their z only).
            const CGPoint c{b.origin.x + b.size.width * p.anchorPoint.x, b.origin.y + b.size.height * p.anchorPoint.y};
            sublayersInPerspective(rc, layer, aboutCenter(p.sublayerTransform, c));
        } else if (!layer.sublayers().empty() && hasPerspective(p.sublayerTransform)) {
            const CGPoint c{b.origin.x + b.size.width * p.anchorPoint.x, b.origin.y + b.size.height * p.anchorPoint.y};
            drawProjected(rc, sublayerExtent(layer, b), aboutCenter(p.sublayerTransform, c),
                          [&layer](const RenderContext& inner) { sublayers(inner, layer); });
        } else if (!layer.sublayers().empty()) {
            cairo_save(cr);
            if (!CATransform3DIsIdentity(p.sublayerTransform)) {
                const CGPoint c{b.origin.x + b.size.width * p.anchorPoint.x, b.origin.y + b.size.height * p.anchorPoint.y};
                cairo_translate(cr, c.x, c.y);
                const cairo_matrix_t m = layerMatrixToCairo(CATransform3DGetAffineTransform(p.sublayerTransform));
                cairo_transform(cr, &m);
                cairo_translate(cr, -c.x, -c.y);
            }
            sublayers(rc, layer);
            cairo_restore(cr);
        }
        if (clip) cairo_restore(cr);
        if (p.borderWidth > 0 && visibleColor(p.borderColor)) {
            const CGFloat w = p.borderWidth;
            roundedRect(cr, CGRectInset(b, w / 2, w / 2), std::max<CGFloat>(0, p.cornerRadius - w / 2));
            CGColorSetCairoSource(cr, p.borderColor);
            cairo_set_line_width(cr, w);
            cairo_stroke(cr);
        }
    }

    // Whether a sublayer is turned out of the plane or stands off it (a 3-D transform, or an anchor
    // point with depth): then each sublayer takes its own place in the parent's perspective.
    static bool sublayersInDepth(const CALayer& layer) {
        for (const auto& s : layer.sublayers()) {
            const CALayerProperties sp = s->hasAnimations() ? s->presentationProperties() : s->modelProperties();
            if (!CATransform3DIsAffine(sp.transform) || sp.anchorPointZ != 0) return true;
        }
        return false;
    }

    // Each sublayer through its whole 3-D placement (anchor point with depth, transform, position and
    // zPosition) and then the parent's perspective, drawn from the farthest to the nearest (by the
    // depth of its centre), as the faces of a turning box need.
    static void sublayersInPerspective(const RenderContext& rc, CALayer& layer, const CATransform3D& perspective) {
        struct Placed {
            CALayer* layer;
            CALayerProperties properties;
            CATransform3D place;
            double depth;
        };
        std::vector<Placed> placed;
        for (const auto& s : layer.sublayers()) {
            CALayerProperties sp = s->hasAnimations() ? s->presentationProperties() : s->modelProperties();
            if (sp.hidden || sp.opacity <= 0.001) continue;
            const CGRect sb = sp.bounds;
            const CATransform3D own = CATransform3DConcat(
                CATransform3DConcat(CATransform3DMakeTranslation(-sb.origin.x - sp.anchorPoint.x * sb.size.width,
                                                                 -sb.origin.y - sp.anchorPoint.y * sb.size.height, -sp.anchorPointZ),
                                    sp.transform),
                CATransform3DMakeTranslation(sp.position.x, sp.position.y, sp.zPosition));
            const CATransform3D place = CATransform3DConcat(own, perspective);
            // The centre's depth before the perspective divides it (larger is nearer).
            const double cx = CGRectGetMidX(sb), cy = CGRectGetMidY(sb);
            const double depth = cx * own.m13 + cy * own.m23 + own.m43;
            placed.push_back({s.get(), std::move(sp), place, depth});
        }
        std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) { return a.depth < b.depth; });
        for (Placed& x : placed) {
            x.layer->displayIfNeeded();
            CALayer* sub = x.layer;
            const CALayerProperties* sp = &x.properties;
            drawProjected(rc, sublayerExtent(*sub, sp->bounds), x.place,
                          [sub, sp](const RenderContext& inner) { renderPlaced(inner, *sub, *sp, animatedTime(*sub)); });
        }
    }

    // The sublayers in order of zPosition, then insertion.
    static void sublayers(const RenderContext& rc, CALayer& layer) {
        const auto& subs = layer.sublayers();
        const bool ordered = std::all_of(subs.begin(), subs.end(), [](const auto& s) { return s->zPosition() == 0; });
        if (ordered) {
            // By index: a layer that still draws here may change the list it sits in.
            for (size_t i = 0; i < subs.size(); ++i) {
                const std::shared_ptr<CALayer> keep = subs[i];
                renderLayer(rc, *keep);
            }
            return;
        }
        std::vector<CALayer*> sorted;
        for (const auto& s : subs) sorted.push_back(s.get());
        std::stable_sort(sorted.begin(), sorted.end(), [](CALayer* a, CALayer* c) { return a->zPosition() < c->zPosition(); });
        for (CALayer* s : sorted) renderLayer(rc, *s);
    }

    static void shadow(const RenderContext& rc, CALayer& layer, const CALayerProperties& p) {
        cairo_t* cr = rc.cr;
        double dx = p.shadowOffset.width, dy = p.shadowOffset.height;
        cairo_user_to_device_distance(cr, &dx, &dy);
        cairo_push_group_with_content(cr, CAIRO_CONTENT_ALPHA);
        if (p.shadowPath) {
            CGPathAppendToCairo(cr, *p.shadowPath);
            cairo_set_source_rgba(cr, 0, 0, 0, 1);
            cairo_fill(cr);
        } else {
            content(rc, layer, p);
        }
        cairo_pattern_t* group = cairo_pop_group(cr);
        cairo_surface_t* surface = nullptr;
        if (cairo_pattern_get_surface(group, &surface) == CAIRO_STATUS_SUCCESS && surface &&
            cairo_surface_get_type(surface) == CAIRO_SURFACE_TYPE_IMAGE) {
            double ux = p.shadowRadius, uy = 0;
            cairo_user_to_device_distance(cr, &ux, &uy);
            blurAlpha(surface, static_cast<int>(std::lround(std::hypot(ux, uy) / 2)));
        }
        cairo_save(cr);
        CGColorSetCairoSource(cr, p.shadowColor, p.shadowOpacity);
        if (surface) {
            // The group's surface lines up with device space; shift it by the device offset.
            cairo_identity_matrix(cr);
            cairo_mask_surface(cr, surface, dx, dy);
        }
        cairo_restore(cr);
        cairo_pattern_destroy(group);
    }
};

// Clips (inside a saved state) to whole device pixels two beyond `box` (in user space), so every
// pixel a drawing inside the box touches stays inside. Answers whether it clipped.
bool clipToDeviceBox(cairo_t* cr, CGRect box) {
    if (CGRectIsNull(box) || CGRectIsInfinite(box)) return false;
    double xs[4] = {CGRectGetMinX(box), CGRectGetMaxX(box), CGRectGetMinX(box), CGRectGetMaxX(box)};
    double ys[4] = {CGRectGetMinY(box), CGRectGetMinY(box), CGRectGetMaxY(box), CGRectGetMaxY(box)};
    for (int i = 0; i < 4; ++i) cairo_user_to_device(cr, &xs[i], &ys[i]);
    const double x0 = std::floor(*std::min_element(xs, xs + 4)) - 2, x1 = std::ceil(*std::max_element(xs, xs + 4)) + 2;
    const double y0 = std::floor(*std::min_element(ys, ys + 4)) - 2, y1 = std::ceil(*std::max_element(ys, ys + 4)) + 2;
    if (!std::isfinite(x0) || !std::isfinite(x1) || !std::isfinite(y0) || !std::isfinite(y1)) return false;
    cairo_save(cr);
    cairo_matrix_t user;
    cairo_get_matrix(cr, &user);
    cairo_identity_matrix(cr);
    cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
    cairo_clip(cr);
    cairo_set_matrix(cr, &user);
    return true;
}

// Clips to the device pixels a layer's mask can cover, when the mask is a plain layer whose drawing
// stays inside its frame: its image fills its bounds and it has no sublayers, shadow or depth. A
// masked layer's groups are then as big as its mask, not as the whole target (a note card's masked
// lines and edge fades made three window-sized groups each, every frame).
bool clipToMask(cairo_t* cr, const CALayer& layer) {
    const CALayer* mask = layer.mask().get();
    if (!mask || !mask->sublayers().empty() || mask->hasAnimations() || typeid(*mask) != typeid(CALayer)) return false;
    const CALayerProperties& m = mask->modelProperties();
    if (hasPerspective(m.transform) || m.shadowOpacity > 0 || (!m.masksToBounds && mask->contentsGravity() != kCAGravityResize)) return false;
    return clipToDeviceBox(cr, mask->frame());
}

// The box, in the layer's bounds space, that holds everything drawing the layer's content and
// sublayers can paint (its own shadow is drawn outside its groups): its bounds, and what each shown
// sublayer paints where its transform places it, shadows included. Nothing when that cannot be told
// cheaply (depth, a sublayer transform). Presentation values where animations run, as drawn.
std::optional<CGRect> drawnExtent(const CALayer& layer, const CALayerProperties& p) {
    CGRect extent = p.bounds;
    if (p.masksToBounds) return extent;
    // A shape's path may go anywhere.
    if (dynamic_cast<const CAShapeLayer*>(&layer)) return std::nullopt;
    if (p.contents) extent = CGRectUnion(extent, contentsRectInBounds(layer, p));
    if (layer.sublayers().empty()) return extent;
    if (!CATransform3DIsIdentity(p.sublayerTransform)) return std::nullopt;
    for (const auto& sub : layer.sublayers()) {
        const bool animated = sub->hasAnimations();
        CALayerProperties presented;
        if (animated) presented = sub->presentationProperties();
        const CALayerProperties& sp = animated ? presented : sub->modelProperties();
        if (sp.hidden || sp.opacity <= 0.001) continue;
        if (hasPerspective(sp.transform)) return std::nullopt;
        std::optional<CGRect> inner = drawnExtent(*sub, sp);
        if (!inner) return std::nullopt;
        if (sp.shadowOpacity > 0) {
            CGRect shadowed = sp.shadowPath ? CGRectUnion(*inner, CGPathGetBoundingBox(sp.shadowPath)) : *inner;
            shadowed = CGRectOffset(shadowed, sp.shadowOffset.width, sp.shadowOffset.height);
            const CGFloat spread = 3 * std::fabs(sp.shadowRadius) + 2;
            inner = CGRectUnion(*inner, CGRectInset(shadowed, -spread, -spread));
        }
        extent = CGRectUnion(extent, CGRectApplyAffineTransform(*inner, layerTransform(sp)));
    }
    return extent;
}

// Clips a fading layer's group to what its drawing can cover: a half-transparent container over a
// small part of the window made a window-sized group (three nested ones at a time on the tablet).
bool clipToDrawnExtent(cairo_t* cr, const CALayer& layer, const CALayerProperties& p) {
    const std::optional<CGRect> extent = drawnExtent(layer, p);
    return extent && clipToDeviceBox(cr, *extent);
}

void renderLayer(const RenderContext& rc, CALayer& layer) {
    const bool animated = layer.hasAnimations();
    CALayerProperties presented;
    if (animated) presented = layer.presentationProperties();
    const CALayerProperties& p = animated ? presented : layer.modelProperties();
    if (p.hidden || p.opacity <= 0.001) return;
    layer.displayIfNeeded();
    if (hasPerspective(p.transform)) {
        // The layer's own transform has depth: draw it flat, then project it.
        const CGRect b = p.bounds;
        const CATransform3D place = CATransform3DConcat(
            CATransform3DConcat(CATransform3DMakeTranslation(-b.origin.x - p.anchorPoint.x * b.size.width,
                                                             -b.origin.y - p.anchorPoint.y * b.size.height, 0),
                                p.transform),
            CATransform3DMakeTranslation(p.position.x, p.position.y, 0));
        drawProjected(rc, sublayerExtent(layer, b), place,
                      [&layer, &p](const RenderContext& inner) { renderPlaced(inner, layer, p, animatedTime(layer)); });
        return;
    }
    cairo_t* cr = rc.cr;
    cairo_save(cr);
    const cairo_matrix_t m = layerMatrixToCairo(layerTransform(p));
    cairo_transform(cr, &m);
    renderPlaced(rc, layer, p, animatedTime(layer));
    cairo_restore(cr);
}

// The layer's time now when it has animations (for transitions), else nothing.
std::optional<CFTimeInterval> animatedTime(const CALayer& layer) {
    if (!layer.hasAnimations()) return std::nullopt;
    return layer.convertTime_fromLayer(CAMediaClock::now(), nullptr);
}

// Draws the layer in its bounds space (the context is placed already): shadow, content, sublayers,
// through a group when it fades, is masked, runs a transition or blends by a compositing filter.
void renderPlaced(const RenderContext& rc, CALayer& layer, const CALayerProperties& p, std::optional<CFTimeInterval> now) {
    cairo_t* cr = rc.cr;

    // A running fade transition.
    const CATransition* transition = nullptr;
    double fade = 1;
    if (now) {
        const CFTimeInterval t = *now;
        for (const auto& key : layer.animationKeys()) {
            auto* tr = dynamic_cast<const CATransition*>(layer.animationForKey(key).get());
            if (!tr || !tr->snapshot()) continue;
            const auto phase = tr->phaseAt(t);
            if (phase.kind == CAAnimation::Phase::After) continue;
            transition = tr;
            fade = phase.kind == CAAnimation::Phase::Before ? 0 : phase.progress;
        }
    }

    if (p.shadowOpacity > 0 && visibleColor(p.shadowColor)) Painter::shadow(rc, layer, p);
    const std::optional<CGBlendMode> blend = CAFilterBlendMode(layer.compositingFilter());
    const bool group = p.opacity < 1 || layer.mask() || transition || blend;
    // A masked layer shows nothing outside its mask, and a fading one nothing outside what it draws:
    // their groups need not be bigger than that.
    const bool clipped = group && !transition && !blend &&
                         ((layer.mask() && clipToMask(cr, layer)) || clipToDrawnExtent(cr, layer, p));
    if (group) cairo_push_group(cr);
    if (transition) {
        cairo_push_group(cr);
        Painter::content(rc, layer, p);
        cairo_pattern_t* current = cairo_pop_group(cr);
        paintImage(cr, transition->snapshot(), {{0, 0}, {1, 1}}, p.bounds, 1 - fade);
        cairo_save(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_ADD);
        cairo_set_source(cr, current);
        cairo_paint_with_alpha(cr, fade);
        cairo_restore(cr);
        cairo_pattern_destroy(current);
    } else {
        Painter::content(rc, layer, p);
    }
    if (group) {
        cairo_pattern_t* drawn = cairo_pop_group(cr);
        if (layer.mask()) {
            cairo_push_group(cr);
            renderLayer(rc, *layer.mask());
            cairo_pattern_t* maskPattern = cairo_pop_group(cr);
            cairo_push_group(cr);
            cairo_set_source(cr, drawn);
            cairo_mask(cr, maskPattern);
            cairo_pattern_destroy(maskPattern);
            cairo_pattern_destroy(drawn);
            drawn = cairo_pop_group(cr);
        }
        CGBlendPaintCairo(cr, drawn, blend.value_or(kCGBlendModeNormal), std::clamp(p.opacity, 0.0, 1.0));
        cairo_pattern_destroy(drawn);
    }
    if (clipped) cairo_restore(cr);
}

// Draws the backing store of every shown layer that asks for it, before any pixel is painted: a
// drawing that adds, moves or removes layers (a label that puts its highlight behind its text) is
// then in the picture it was drawn for, not the next one. Walks snapshots, since a drawing may
// change any list of sublayers.
void displayTree(CALayer& layer) {
    const CALayerProperties& p = layer.modelProperties();
    if ((p.hidden || p.opacity <= 0.001) && !layer.hasAnimations()) return;
    layer.displayIfNeeded();
    if (const auto& mask = layer.mask()) displayTree(*mask);
    if (layer.sublayers().empty()) return;
    const std::vector<std::shared_ptr<CALayer>> subs = layer.sublayers();
    for (const auto& s : subs) displayTree(*s);
}

// ---- What changed since the last render

bool shownIn(const CALayerProperties& p) { return !p.hidden && p.opacity > 0.001; }

// A parent's sublayer transform about its anchor point, as the renderer applies it; nothing when it
// has depth (the sublayers are then projected).
std::optional<CGAffineTransform> sublayerPlacement(const CALayerProperties& parent) {
    if (CATransform3DIsIdentity(parent.sublayerTransform)) return CGAffineTransformIdentity;
    if (!CATransform3DIsAffine(parent.sublayerTransform)) return std::nullopt;
    const CGRect b = parent.bounds;
    const CGPoint c{b.origin.x + b.size.width * parent.anchorPoint.x, b.origin.y + b.size.height * parent.anchorPoint.y};
    return CGAffineTransformConcat(CGAffineTransformConcat(CGAffineTransformMakeTranslation(-c.x, -c.y),
                                                           CATransform3DGetAffineTransform(parent.sublayerTransform)),
                                   CGAffineTransformMakeTranslation(c.x, c.y));
}

// Finds the pixels a render must draw again when only some layers' drawings changed: each such
// layer's bounds where the tree places it, then, walking the tree in the order it is painted, grown
// by every shadow that falls on them (a shadow is blurred from its layer's whole drawing, so a clip
// through it would blur a part). A changed layer painted before a backdrop whose blur reaches it, or
// a picture with depth, needs a whole render.
class ChangedPixels {
public:
    ChangedPixels(CALayer& root, CGFloat scale, CGPoint origin, CGSize pixels)
        : root_(root),
          toPixels_(CGAffineTransformConcat(CGAffineTransformMakeTranslation(-origin.x, -origin.y), CGAffineTransformMakeScale(scale, scale))),
          bitmap_(CGRectMake(0, 0, pixels.width, pixels.height)) {}

    std::optional<CGRect> find() {
        for (const auto& layer : root_.layersWithChangedDrawings()) {
            bool shown = true;
            const std::optional<CGAffineTransform> place = placement(*layer, &shown);
            if (!place) return std::nullopt;
            if (!shown) continue;
            changed_.push_back(layer.get());
            region_ = CGRectUnion(region_, CGRectApplyAffineTransform(layer->bounds(), *place));
        }
        if (CGRectIsNull(region_)) return CGRectZero;  // nothing of it shows
        region_ = wholePixels(region_);
        // Each shadow taken in may reach another: walk until nothing grows (a few rounds at most).
        for (int round = 0; round < 8; ++round) {
            grew_ = false;
            paintedChanges_.clear();
            if (!walk(root_, toPixels_)) return std::nullopt;
            if (!grew_) return region_;
        }
        return std::nullopt;
    }

private:
    // Whole pixels around a rectangle of pixels, two more on each side (as the renderer's own clips
    // keep), within the bitmap.
    CGRect wholePixels(CGRect r) const {
        const CGFloat x0 = std::floor(CGRectGetMinX(r)) - 2, y0 = std::floor(CGRectGetMinY(r)) - 2;
        const CGFloat x1 = std::ceil(CGRectGetMaxX(r)) + 2, y1 = std::ceil(CGRectGetMaxY(r)) + 2;
        const CGRect inside = CGRectIntersection(CGRectMake(x0, y0, x1 - x0, y1 - y0), bitmap_);
        return CGRectIsNull(inside) ? CGRectZero : inside;
    }

    // A changed layer's bounds space to the bitmap's pixels; `shown` false when it or a layer above
    // it is not drawn. Nothing when that cannot be told flat (depth, an animation, a mask's tree).
    std::optional<CGAffineTransform> placement(const CALayer& layer, bool* shown) const {
        CGAffineTransform t = CGAffineTransformIdentity;
        for (const CALayer* l = &layer;;) {
            if (l->hasAnimations()) return std::nullopt;
            const CALayerProperties& p = l->modelProperties();
            if (!shownIn(p)) {
                *shown = false;
                return t;
            }
            if (!CATransform3DIsAffine(p.transform)) return std::nullopt;
            t = CGAffineTransformConcat(t, layerTransform(p));
            if (l == &root_) return CGAffineTransformConcat(t, toPixels_);
            const CALayer* parent = l->superlayer();
            if (!parent) return std::nullopt;
            const std::optional<CGAffineTransform> sub = sublayerPlacement(parent->modelProperties());
            if (!sub) return std::nullopt;
            t = CGAffineTransformConcat(t, *sub);
            l = parent;
        }
    }

    // One layer and its sublayers in the order they are painted; false when the bitmap must be drawn whole.
    bool walk(const CALayer& layer, const CGAffineTransform& parentToPixels) {
        const bool animated = layer.hasAnimations();
        CALayerProperties presented;
        if (animated) presented = layer.presentationProperties();
        const CALayerProperties& p = animated ? presented : layer.modelProperties();
        if (!shownIn(p)) return true;
        if (!CATransform3DIsAffine(p.transform)) return false;
        const CGAffineTransform t = CGAffineTransformConcat(layerTransform(p), parentToPixels);
        if (const auto* backdrop = dynamic_cast<const CABackdropLayer*>(&layer); backdrop && backdrop->blurRadius() > 0) {
            // What its blur reads: its bounds and three box radii around them.
            const CGFloat box = std::round(std::hypot(t.a * backdrop->blurRadius(), t.b * backdrop->blurRadius()) / 2);
            const CGFloat pad = 3 * box + 2;
            const CGRect reads = CGRectInset(CGRectApplyAffineTransform(p.bounds, t), -pad, -pad);
            for (const CGRect& change : paintedChanges_)
                if (CGRectIntersectsRect(change, reads)) return false;
        }
        if (p.shadowOpacity > 0 && visibleColor(p.shadowColor)) {
            const std::optional<CGRect> drawn = drawnExtent(layer, p);
            if (!drawn) return false;
            // The shadow is blurred from a group cut to the pixels drawn and then moved by its offset, so
            // the group must hold its source and the blur's reach around it as well as the shadow: a
            // shadow cast back across its layer (an offset up or left) otherwise lost the fringe whose
            // source lay beyond the drawn pixels.
            const CGRect source = p.shadowPath ? CGRectUnion(*drawn, CGPathGetBoundingBox(p.shadowPath)) : *drawn;
            const CGRect shadowed = CGRectOffset(source, p.shadowOffset.width, p.shadowOffset.height);
            const CGFloat spread = 3 * std::fabs(p.shadowRadius) + 2;
            const CGRect all = wholePixels(CGRectApplyAffineTransform(CGRectInset(CGRectUnion(source, shadowed), -spread, -spread), t));
            if (CGRectIntersectsRect(all, region_) && !CGRectContainsRect(region_, all)) {
                region_ = CGRectUnion(region_, all);
                grew_ = true;
            }
        }
        if (std::find(changed_.begin(), changed_.end(), &layer) != changed_.end())
            paintedChanges_.push_back(CGRectApplyAffineTransform(p.bounds, t));
        const auto& subs = layer.sublayers();
        if (subs.empty()) return true;
        const std::optional<CGAffineTransform> sub = sublayerPlacement(p);
        if (!sub) return false;
        const CGAffineTransform inner = CGAffineTransformConcat(*sub, t);
        std::vector<const CALayer*> ordered;
        for (const auto& s : subs) ordered.push_back(s.get());
        std::stable_sort(ordered.begin(), ordered.end(), [](const CALayer* a, const CALayer* b) { return a->zPosition() < b->zPosition(); });
        for (const CALayer* s : ordered)
            if (!walk(*s, inner)) return false;
        return true;
    }

    CALayer& root_;
    const CGAffineTransform toPixels_;
    const CGRect bitmap_;
    std::vector<const CALayer*> changed_;
    std::vector<CGRect> paintedChanges_;  // the changed layers painted so far in this walk
    CGRect region_ = CGRectNull;
    bool grew_ = false;
};

void prepare(CALayer& layer, CGFloat scale) {
    layer.layoutIfNeeded();
    displayTree(layer);
    (void)scale;
}
} // namespace

void CALayerRenderer::render(CALayer& root, cairo_t* cr, CGFloat scale) {
    gLastScale = scale;
    prepare(root, scale);
    renderLayer({cr, scale}, root);
    root.clearTreeChanged();
}

std::optional<CGRect> CALayerRenderer::changedPixels(CALayer& root, CGFloat scale, CGPoint origin, CGSize pixels) {
    prepare(root, scale);
    if (!root.onlyDrawingsChanged()) return std::nullopt;
    return ChangedPixels(root, scale, origin, pixels).find();
}

void CALayerRenderer::renderInContext(CALayer& layer, const CGContextRef& context) {
    if (!context) return;
    layer.layoutIfNeeded();
    displayTree(layer);
    cairo_t* cr = context->cairo();
    cairo_save(cr);
    // Undo the layer's own placement: the context's space is the layer's bounds space.
    const CALayerProperties& p = layer.modelProperties();
    cairo_matrix_t inv = layerMatrixToCairo(layerTransform(p));
    if (cairo_matrix_invert(&inv) == CAIRO_STATUS_SUCCESS) cairo_transform(cr, &inv);
    double sx = 1, sy = 0;
    cairo_user_to_device_distance(cr, &sx, &sy);
    renderLayer({cr, std::hypot(sx, sy)}, layer);
    cairo_restore(cr);
    context->commit();
}

CGImageRef CALayerRenderer::snapshot(CALayer& layer, CGFloat scale) {
    const CGRect b = layer.bounds();
    const size_t w = static_cast<size_t>(std::ceil(b.size.width * scale - 1e-9));
    const size_t h = static_cast<size_t>(std::ceil(b.size.height * scale - 1e-9));
    if (w == 0 || h == 0 || w > 16384 || h > 16384) return nullptr;
    auto context = CGBitmapContextCreate(nullptr, w, h, 8, w * 4, CGColorSpaceCreateDeviceRGB(),
                                         kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
    if (!context) return nullptr;
    cairo_t* cr = context->cairo();
    cairo_identity_matrix(cr);
    cairo_scale(cr, scale, scale);
    cairo_translate(cr, -b.origin.x, -b.origin.y);
    renderInContext(layer, context);
    // The image takes the context's pixels, not a copy of them: a transition's snapshot of a
    // window-sized layer was the bitmap and its copy at once (25 MB on a tablet) while it was made.
    return context->takeImage();
}

void CALayerRenderer::renderIntoBitmap(CALayer& root, const CGContextRef& context, CGFloat scale) {
    renderPixelsIntoBitmap(root, context, scale, std::nullopt);
}

bool CALayerRenderer::renderPixelsIntoBitmap(CALayer& root, const CGContextRef& context, CGFloat scale, std::optional<CGRect> pixels) {
    if (!context) return true;
    cairo_t* cr = context->cairo();
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_reset_clip(cr);
    if (pixels) {
        cairo_rectangle(cr, pixels->origin.x, pixels->origin.y, pixels->size.width, pixels->size.height);
        cairo_clip(cr);
    }
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_scale(cr, scale, scale);
    bool unfaithful = false;
    gLastScale = scale;
    prepare(root, scale);
    if (!pixels || (pixels->size.width > 0 && pixels->size.height > 0))
        renderLayer({cr, scale, pixels.has_value(), &unfaithful}, root);
    root.clearTreeChanged();
    cairo_restore(cr);
    context->commit();
    return !unfaithful;
}

CGImageRef CALayerRenderer::renderToImage(CALayer& root, CGSize size, CGFloat scale) {
    const size_t w = static_cast<size_t>(std::ceil(size.width * scale - 1e-9));
    const size_t h = static_cast<size_t>(std::ceil(size.height * scale - 1e-9));
    if (w == 0 || h == 0) return nullptr;
    auto context = CGBitmapContextCreate(nullptr, w, h, 8, w * 4, CGColorSpaceCreateDeviceRGB(),
                                         kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
    if (!context) return nullptr;
    renderIntoBitmap(root, context, scale);
    return context->takeImage();  // the pixels themselves, as for a snapshot
}

CGFloat CALayerRenderer::lastScale() { return gLastScale; }
