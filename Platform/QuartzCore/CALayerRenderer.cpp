#include "QuartzCore/CALayerRenderer.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "CoreGraphics/CGPathCairo.h"
#include "QuartzCore/CALayer.h"

namespace {
CGFloat gLastScale = 2;

struct RenderContext {
    cairo_t* cr;
    CGFloat scale;
};

void setColor(cairo_t* cr, const CGColorRef& color, double alpha = 1) {
    CGFloat rgba[4] = {0, 0, 0, 0};
    if (color) color->getRGBA(rgba);
    cairo_set_source_rgba(cr, rgba[0], rgba[1], rgba[2], rgba[3] * alpha);
}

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

cairo_matrix_t toCairo(const CGAffineTransform& t) { return {t.a, t.b, t.c, t.d, t.tx, t.ty}; }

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
    for (int k = 0; k < 3; ++k) {
        for (int y = 0; y < h; ++y) pass(data + y * stride, w, 1);
        for (int x = 0; x < w; ++x) pass(data + x, h, stride);
    }
    cairo_surface_mark_dirty(s);
}

void renderLayer(const RenderContext& rc, CALayer& layer);

class Painter {
public:
    // Draws the layer's own drawing and its sublayers, in its bounds space (no opacity, no shadow).
    static void content(const RenderContext& rc, CALayer& layer, const CALayerProperties& p) {
        cairo_t* cr = rc.cr;
        const CGRect b = p.bounds;
        if (visibleColor(p.backgroundColor)) {
            roundedRect(cr, b, p.cornerRadius);
            setColor(cr, p.backgroundColor);
            cairo_fill(cr);
        }
        const bool clip = p.masksToBounds;
        if (clip) {
            cairo_save(cr);
            roundedRect(cr, b, p.cornerRadius);
            cairo_clip(cr);
        }
        if (p.contents) {
            const CGFloat s = layer.contentsScale() > 0 ? layer.contentsScale() : 1;
            const CGSize natural{p.contents->width() * p.contentsRect.size.width / s,
                                 p.contents->height() * p.contentsRect.size.height / s};
            paintImage(cr, p.contents, p.contentsRect, gravityRect(layer.contentsGravity(), b, natural));
        }
        if (layer.backingStore()) paintImage(cr, layer.backingStore(), {{0, 0}, {1, 1}}, b);
        layer.renderOwnContent(cr, p);
        if (!layer.sublayers().empty()) {
            cairo_save(cr);
            if (!CATransform3DIsIdentity(p.sublayerTransform)) {
                const CGPoint c{b.origin.x + b.size.width * p.anchorPoint.x, b.origin.y + b.size.height * p.anchorPoint.y};
                cairo_translate(cr, c.x, c.y);
                const cairo_matrix_t m = toCairo(CATransform3DGetAffineTransform(p.sublayerTransform));
                cairo_transform(cr, &m);
                cairo_translate(cr, -c.x, -c.y);
            }
            const auto& subs = layer.sublayers();
            const bool ordered = std::all_of(subs.begin(), subs.end(), [](const auto& s) { return s->zPosition() == 0; });
            if (ordered) {
                for (const auto& s : subs) renderLayer(rc, *s);
            } else {
                std::vector<CALayer*> sorted;
                for (const auto& s : subs) sorted.push_back(s.get());
                std::stable_sort(sorted.begin(), sorted.end(),
                                 [](CALayer* a, CALayer* c) { return a->zPosition() < c->zPosition(); });
                for (CALayer* s : sorted) renderLayer(rc, *s);
            }
            cairo_restore(cr);
        }
        if (clip) cairo_restore(cr);
        if (p.borderWidth > 0 && visibleColor(p.borderColor)) {
            const CGFloat w = p.borderWidth;
            roundedRect(cr, CGRectInset(b, w / 2, w / 2), std::max<CGFloat>(0, p.cornerRadius - w / 2));
            setColor(cr, p.borderColor);
            cairo_set_line_width(cr, w);
            cairo_stroke(cr);
        }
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
        setColor(cr, p.shadowColor, p.shadowOpacity);
        if (surface) {
            // The group's surface lines up with device space; shift it by the device offset.
            cairo_identity_matrix(cr);
            cairo_mask_surface(cr, surface, dx, dy);
        }
        cairo_restore(cr);
        cairo_pattern_destroy(group);
    }
};

void renderLayer(const RenderContext& rc, CALayer& layer) {
    const bool animated = layer.hasAnimations();
    CALayerProperties presented;
    if (animated) presented = layer.presentationProperties();
    const CALayerProperties& p = animated ? presented : layer.modelProperties();
    if (p.hidden || p.opacity <= 0.001) return;
    layer.displayIfNeeded();
    cairo_t* cr = rc.cr;
    cairo_save(cr);
    const cairo_matrix_t m = toCairo(layerTransform(p));
    cairo_transform(cr, &m);

    // A running fade transition.
    const CATransition* transition = nullptr;
    double fade = 1;
    if (animated) {
        const CFTimeInterval t = layer.convertTime_fromLayer(CAMediaClock::now(), nullptr);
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
    const bool group = p.opacity < 1 || layer.mask() || transition;
    if (group) cairo_push_group(cr);
    if (transition) {
        cairo_push_group(cr);
        Painter::content(rc, layer, p);
        cairo_pattern_t* now = cairo_pop_group(cr);
        paintImage(cr, transition->snapshot(), {{0, 0}, {1, 1}}, p.bounds, 1 - fade);
        cairo_save(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_ADD);
        cairo_set_source(cr, now);
        cairo_paint_with_alpha(cr, fade);
        cairo_restore(cr);
        cairo_pattern_destroy(now);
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
        cairo_set_source(cr, drawn);
        cairo_paint_with_alpha(cr, std::clamp(p.opacity, 0.0, 1.0));
        cairo_pattern_destroy(drawn);
    }
    cairo_restore(cr);
}

void prepare(CALayer& layer, CGFloat scale) {
    layer.layoutIfNeeded();
    (void)scale;
}
} // namespace

void CALayerRenderer::render(CALayer& root, cairo_t* cr, CGFloat scale) {
    gLastScale = scale;
    prepare(root, scale);
    renderLayer({cr, scale}, root);
    root.clearTreeChanged();
}

void CALayerRenderer::renderInContext(CALayer& layer, const CGContextRef& context) {
    if (!context) return;
    layer.layoutIfNeeded();
    cairo_t* cr = context->cairo();
    cairo_save(cr);
    // Undo the layer's own placement: the context's space is the layer's bounds space.
    const CALayerProperties& p = layer.modelProperties();
    cairo_matrix_t inv = toCairo(layerTransform(p));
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
    return context->makeImage();
}

void CALayerRenderer::renderIntoBitmap(CALayer& root, const CGContextRef& context, CGFloat scale) {
    if (!context) return;
    cairo_t* cr = context->cairo();
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_reset_clip(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_scale(cr, scale, scale);
    render(root, cr, scale);
    cairo_restore(cr);
    context->commit();
}

CGImageRef CALayerRenderer::renderToImage(CALayer& root, CGSize size, CGFloat scale) {
    const size_t w = static_cast<size_t>(std::ceil(size.width * scale - 1e-9));
    const size_t h = static_cast<size_t>(std::ceil(size.height * scale - 1e-9));
    if (w == 0 || h == 0) return nullptr;
    auto context = CGBitmapContextCreate(nullptr, w, h, 8, w * 4, CGColorSpaceCreateDeviceRGB(),
                                         kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
    if (!context) return nullptr;
    renderIntoBitmap(root, context, scale);
    return context->makeImage();
}

CGFloat CALayerRenderer::lastScale() { return gLastScale; }
