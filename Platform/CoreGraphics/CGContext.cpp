/*
 * Implements bitmap drawing contexts on Cairo image surfaces, with a user space whose y axis
 * points up. Fills, strokes, images and gradients are turned into a source and a cover and go
 * through CGContext::draw, which picks a direct Cairo operation, a clip, or groups that are
 * composited. Drawing ends with commit, which converts the pixels to the context's own layout when
 * Cairo could not work in that memory. The path, matrix, line style and path clip live in the
 * cairo_t, while colours, alpha, blend mode, shadow and mask clip live in the states_ stack, so
 * save and restore must move both together.
 */
#include "CoreGraphics/CGContext.h"

#include <algorithm>
#include <cairo.h>
#include <cstring>
#include <numbers>

#include "CoreGraphics/CGBitmapLimits.h"
#include "CoreGraphics/CGBlendCairo.h"
#include "CoreGraphics/CGPathCairo.h"
#include "CoreGraphics/CGPixelLayout.h"

namespace {
constexpr size_t kMaxPixels = kCGBitmapMaxPixels;

// Cairo's matrix fields are declared as xx, yx, xy, yy, x0, y0, which is the order of a, b, c, d,
// tx, ty, so the values map one to one in both directions.
cairo_matrix_t toCairo(const CGAffineTransform& t) { return {t.a, t.b, t.c, t.d, t.tx, t.ty}; }
CGAffineTransform fromCairo(const cairo_matrix_t& m) { return {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0}; }

// A value outside the enum falls out of the switch and is treated as normal blending.
cairo_operator_t cairoOperator(CGBlendMode mode) {
    switch (mode) {
    case kCGBlendModeNormal: return CAIRO_OPERATOR_OVER;
    case kCGBlendModeMultiply: return CAIRO_OPERATOR_MULTIPLY;
    case kCGBlendModeScreen: return CAIRO_OPERATOR_SCREEN;
    case kCGBlendModeOverlay: return CAIRO_OPERATOR_OVERLAY;
    case kCGBlendModeDarken: return CAIRO_OPERATOR_DARKEN;
    case kCGBlendModeLighten: return CAIRO_OPERATOR_LIGHTEN;
    case kCGBlendModeColorDodge: return CAIRO_OPERATOR_COLOR_DODGE;
    case kCGBlendModeColorBurn: return CAIRO_OPERATOR_COLOR_BURN;
    case kCGBlendModeSoftLight: return CAIRO_OPERATOR_SOFT_LIGHT;
    case kCGBlendModeHardLight: return CAIRO_OPERATOR_HARD_LIGHT;
    case kCGBlendModeDifference: return CAIRO_OPERATOR_DIFFERENCE;
    case kCGBlendModeExclusion: return CAIRO_OPERATOR_EXCLUSION;
    case kCGBlendModeHue: return CAIRO_OPERATOR_HSL_HUE;
    case kCGBlendModeSaturation: return CAIRO_OPERATOR_HSL_SATURATION;
    case kCGBlendModeColor: return CAIRO_OPERATOR_HSL_COLOR;
    case kCGBlendModeLuminosity: return CAIRO_OPERATOR_HSL_LUMINOSITY;
    case kCGBlendModeClear: return CAIRO_OPERATOR_CLEAR;
    case kCGBlendModeCopy: return CAIRO_OPERATOR_SOURCE;
    case kCGBlendModeSourceIn: return CAIRO_OPERATOR_IN;
    case kCGBlendModeSourceOut: return CAIRO_OPERATOR_OUT;
    case kCGBlendModeSourceAtop: return CAIRO_OPERATOR_ATOP;
    case kCGBlendModeDestinationOver: return CAIRO_OPERATOR_DEST_OVER;
    case kCGBlendModeDestinationIn: return CAIRO_OPERATOR_DEST_IN;
    case kCGBlendModeDestinationOut: return CAIRO_OPERATOR_DEST_OUT;
    case kCGBlendModeDestinationAtop: return CAIRO_OPERATOR_DEST_ATOP;
    case kCGBlendModeXOR: return CAIRO_OPERATOR_XOR;
    case kCGBlendModePlusDarker: return CAIRO_OPERATOR_OVER; // composed by hand
    case kCGBlendModePlusLighter: return CAIRO_OPERATOR_ADD;
    }
    return CAIRO_OPERATOR_OVER;
}

// Cairo lets these operators change the destination outside the drawn shape; the platform never does.
bool isUnbounded(CGBlendMode mode) {
    // Plus-darker is listed although its table entry is OVER: that sends it to composite, where
    // the pixel-by-pixel version is used. Clear and copy are absent because Cairo keeps those two
    // within the drawn shape.
    return mode == kCGBlendModeSourceIn || mode == kCGBlendModeSourceOut || mode == kCGBlendModeDestinationIn ||
           mode == kCGBlendModeDestinationAtop || mode == kCGBlendModePlusDarker;
}

// The default case takes in the remaining quality values, including kCGInterpolationDefault.
cairo_filter_t filterFor(CGInterpolationQuality q) {
    switch (q) {
    case kCGInterpolationNone: return CAIRO_FILTER_NEAREST;
    case kCGInterpolationLow: return CAIRO_FILTER_BILINEAR;
    default: return CAIRO_FILTER_GOOD; // Cairo's GOOD already box-filters when shrinking
    }
}

// The deleter for mask clips: saved states share one mask surface, which is released when the last
// of them lets go.
void destroySurface(_cairo_surface* s) { cairo_surface_destroy(s); }

// Three box blurs approximate a Gaussian of standard deviation about blur / 2.
void boxBlurA8(cairo_surface_t* surface, double blur) {
    // A blur of 8 gives radius 4 and a window of 9 pixels; a blur below 1 rounds to radius 0 and
    // leaves the surface as it is.
    const int radius = static_cast<int>(std::lround(blur / 2));
    if (radius <= 0) return;
    // Cairo must finish pending drawing before the bytes are touched directly, and must be told of
    // the change afterwards with mark_dirty.
    cairo_surface_flush(surface);
    uint8_t* data = cairo_image_surface_get_data(surface);
    const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    // One scratch line, long enough for a row or a column. A pass writes over its own input, so it
    // has to read from this copy.
    std::vector<uint8_t> line(static_cast<size_t>(std::max(w, h)));
    // Blurs one row (step 1) or one column (step equal to the stride) with a running sum, so the
    // cost per pixel does not grow with the radius.
    auto pass = [&](uint8_t* base, int count, int step) {
        for (int i = 0; i < count; ++i) line[i] = base[i * step];
        int sum = 0;
        for (int i = -radius; i <= radius; ++i) sum += (i >= 0 && i < count) ? line[i] : 0;
        const int window = 2 * radius + 1;
        for (int i = 0; i < count; ++i) {
            base[i * step] = static_cast<uint8_t>(sum / window);
            // Moving on by one pixel drops the leftmost value of the window and takes in the next
            // one on the right, where these lie inside the line.
            const int out = i - radius, in = i + radius + 1;
            if (out >= 0) sum -= line[out];
            if (in < count) sum += line[in];
        }
    };
    for (int k = 0; k < 3; ++k) {
        for (int y = 0; y < h; ++y) pass(data + y * stride, w, 1);
        for (int x = 0; x < w; ++x) pass(data + x, h, stride);
    }
    cairo_surface_mark_dirty(surface);
}

// Works on premultiplied ARGB pixels. The alphas add up to at most 255, and the darkness of both
// pixels (alpha minus channel) is subtracted from that sum: opaque channels 200 and 180 give 255 -
// (55 + 75) = 125. An empty source pixel gives back the destination unchanged, since da - (da -
// channel) is the channel.
inline uint32_t plusDarker(uint32_t s, uint32_t d) {
    auto ch = [](uint32_t v, int shift) { return static_cast<int>(v >> shift & 255); };
    const int sa = ch(s, 24), da = ch(d, 24);
    const int ra = std::min(255, sa + da);
    uint32_t out = static_cast<uint32_t>(ra) << 24;
    for (int shift = 0; shift < 24; shift += 8) {
        // Two dark pixels can have more darkness than the result's alpha, hence the floor at 0.
        const int rc = std::max(0, ra - ((sa - ch(s, shift)) + (da - ch(d, shift))));
        out |= static_cast<uint32_t>(rc) << shift;
    }
    return out;
}
} // namespace

std::shared_ptr<CGContext> CGContext::createBitmap(void* data, size_t width, size_t height, size_t bitsPerComponent,
                                                   size_t bytesPerRow, const CGColorSpaceRef& space,
                                                   CGBitmapInfo info) {
    // The sides are checked before the product, so width * height is formed only for sides within
    // the limit.
    if (width == 0 || height == 0 || width > kCGImageMaxSide || height > kCGImageMaxSide || width * height > kMaxPixels)
        return nullptr;
    const CGPixelLayout::Kind none = CGPixelLayout::Kind::Unsupported;
    // The bits per pixel follow from the layout: try the candidates in turn.
    CGPixelLayout layout;
    // Stays 0 when no candidate yields a usable layout, and the context is then refused.
    size_t bpp = 0;
    for (size_t candidate : {32, 24, 16, 8}) {
        layout = CGPixelLayout::of(bitsPerComponent, candidate, CGColorSpaceGetModel(space), info, false);
        // A layout of kind RGB24 is passed over, so no context is created with it.
        if (layout.kind != none && layout.kind != CGPixelLayout::Kind::RGB24) {
            bpp = candidate;
            break;
        }
    }
    if (!bpp) return nullptr;
    const size_t minimum = layout.minimumBytesPerRow(width);
    // Zero asks for a row length to be chosen: the minimum rounded up to a multiple of 16, for
    // example 404 becomes 416.
    if (bytesPerRow == 0) bytesPerRow = (minimum + 15) & ~size_t(15);
    if (bytesPerRow < minimum) return nullptr;

    std::shared_ptr<CGContext> c(new CGContext());
    c->width_ = width;
    c->height_ = height;
    c->bitsPerComponent_ = bitsPerComponent;
    c->bitsPerPixel_ = bpp;
    c->bytesPerRow_ = bytesPerRow;
    c->info_ = info;
    c->space_ = space;
    // A caller's buffer is borrowed, not copied: it must hold bytesPerRow * height bytes and
    // outlive the context. Without one, the context owns a buffer that starts as zeros.
    if (data) {
        c->data_ = static_cast<uint8_t*>(data);
    } else {
        c->ownedData_.assign(bytesPerRow * height, 0);
        c->data_ = c->ownedData_.data();
    }
    // Without alpha, Cairo's RGB24 format is used, which keeps 32 bits per pixel and ignores the
    // top byte.
    const cairo_format_t format = layout.hasAlpha() ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24;
    const int w = static_cast<int>(width), h = static_cast<int>(height);
    // Cairo draws in place only into word-aligned rows of its own layout.
    c->native_ = layout.isCairoNative() && bytesPerRow % 4 == 0 && reinterpret_cast<uintptr_t>(c->data_) % 4 == 0;
    // In the native case Cairo draws straight into data_. Otherwise it draws into internal_, and
    // commit carries the result over to data_.
    if (c->native_) {
        c->surface_ = cairo_image_surface_create_for_data(c->data_, format, w, h, static_cast<int>(bytesPerRow));
    } else {
        // Cairo's own row length, which may differ from the caller's bytesPerRow; rows are
        // therefore addressed with both strides below.
        const int stride = cairo_format_stride_for_width(format, w);
        c->internal_.resize(static_cast<size_t>(stride) * height);
        // Drawing starts from what the caller's buffer holds.
        for (size_t y = 0; y < height; ++y)
            layout.readRow(c->data_ + y * bytesPerRow, reinterpret_cast<uint32_t*>(c->internal_.data() + y * stride), width);
        c->surface_ = cairo_image_surface_create_for_data(c->internal_.data(), format, w, h, stride);
    }
    // Returning here drops the half-built context, whose destructor releases the failed surface.
    if (cairo_surface_status(c->surface_) != CAIRO_STATUS_SUCCESS) return nullptr;
    c->cr_ = cairo_create(c->surface_);
    // The platform's user space: y upward from the bottom-left corner.
    cairo_matrix_t flip{1, 0, 0, -1, 0, static_cast<double>(height)};
    // With a height of 100, the user point (10, 30) lands on Cairo's (10, 70), counted from the
    // top.
    cairo_set_matrix(c->cr_, &flip);
    // Cairo would start with a line width of 2.
    cairo_set_line_width(c->cr_, 1);
    cairo_set_miter_limit(c->cr_, 10);
    return c;
}

CGContext::~CGContext() {
    // Both pointers are null after takeImage, which destroys the objects itself.
    if (cr_) cairo_destroy(cr_);
    if (surface_) cairo_surface_destroy(surface_);
}

// Makes data_ hold what has been drawn. For a native context the flush is enough; otherwise the
// whole bitmap is converted again, whatever the size of the last drawing.
void CGContext::commit() {
    cairo_surface_flush(surface_);
    if (native_) return;
    // The layout is not stored but worked out from the same arguments createBitmap used, so it
    // comes out the same.
    const CGPixelLayout layout =
        CGPixelLayout::of(bitsPerComponent_, bitsPerPixel_, CGColorSpaceGetModel(space_), info_, false);
    const int stride = cairo_image_surface_get_stride(surface_);
    for (size_t y = 0; y < height_; ++y)
        layout.writeRow(reinterpret_cast<const uint32_t*>(internal_.data() + y * stride), data_ + y * bytesPerRow_, width_);
}

// Reads data_, not the Cairo surface. For a converted context this relies on the last drawing
// having ended with commit.
CGImageRef CGContext::makeImage() const {
    cairo_surface_flush(surface_);
    return CGImageCreate(width_, height_, bitsPerComponent_, bitsPerPixel_, bytesPerRow_, space_, info_,
                         CGDataProviderCreateWithData(data_, bytesPerRow_ * height_), nullptr, true);
}

// Hands the context's own buffer to the image instead of going through makeImage. Once the buffer
// is taken the context has no surface, cairo_t or data left and must not be drawn into again.
CGImageRef CGContext::takeImage() {
    // A borrowed buffer cannot be given away, and a converted context goes the ordinary way too;
    // in both cases the context remains usable.
    if (ownedData_.empty() || !native_) return makeImage();
    // The surface points into ownedData_, so it is flushed and destroyed before the bytes are
    // moved out.
    cairo_surface_flush(surface_);
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
    cr_ = nullptr;
    surface_ = nullptr;
    data_ = nullptr;
    return CGImageCreate(width_, height_, bitsPerComponent_, bitsPerPixel_, bytesPerRow_, space_, info_,
                         CGDataProviderCreateWithBytes(std::move(ownedData_)), nullptr, true);
}

// The two stacks grow in step; pushing only one would let a later restore pair a matrix or clip
// with the wrong colours or mask.
void CGContext::save() {
    cairo_save(cr_);
    states_.push_back(states_.back());
}

void CGContext::restore() {
    // The base state stays, so a surplus restore does nothing. Passing it on to Cairo would put
    // the cairo_t into an error state, after which it ignores drawing.
    if (states_.size() <= 1) return;
    cairo_restore(cr_);
    states_.pop_back();
}

// Cairo's matrix is the user's transform followed by the flip. The flip is its own inverse, so
// applying it once more removes it: for a new context of height 100, d = -1 * -1 = 1 and ty = 100
// * -1 + 100 = 0, the identity.
CGAffineTransform CGContext::ctm() const {
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    const CGAffineTransform flip{1, 0, 0, -1, 0, static_cast<CGFloat>(height_)};
    return CGAffineTransformConcat(fromCairo(m), flip);
}

// The reverse of ctm: the flip is added after the caller's transform, so that reading back gives
// the same matrix.
void CGContext::setCTM(const CGAffineTransform& t) {
    const CGAffineTransform flip{1, 0, 0, -1, 0, static_cast<CGFloat>(height_)};
    const cairo_matrix_t m = toCairo(CGAffineTransformConcat(t, flip));
    cairo_set_matrix(cr_, &m);
}

namespace {
// A fill or a paint is the shape as a clip: Cairo blends inside a clip as the platform blends inside
// a shape (the destination moves towards the result by the coverage, also for the operators that
// would clear outside the shape), so neither the source nor the coverage needs a group of its own.
// With a mask clip a bounded operator takes the mask straight; an unbounded one, a faded pattern or a
// shadow go the long way.
bool drawClipped(CGContext& context, const std::function<void(_cairo*)>& setSource, bool sourceIsPattern, CGContext::Cover cover) {
    // Returns false before anything is changed when the drawing needs another route, and true once
    // it is drawn and committed. Two cases are handled here: an unbounded mode without a mask, and
    // a bounded mode at full alpha with one.
    const CGContext::State& s = context.state();
    cairo_t* cr = context.cairo();
    // For plain colours the context's alpha is already multiplied in by colorSource; applying it
    // here too would fade them twice.
    const double alpha = sourceIsPattern ? std::clamp(s.alpha, CGFloat(0), CGFloat(1)) : 1.0;
    // A shadow needs a colour that is not fully transparent and either a blur or an offset.
    const bool shadow = s.shadowColor[3] > 0 && (s.shadowBlur > 0 || s.shadowOffset.width != 0 || s.shadowOffset.height != 0);
    if (shadow || s.blend == kCGBlendModePlusDarker) return false;
    if (s.mask && (isUnbounded(s.blend) || alpha < 1)) return false;
    if (!s.mask && !isUnbounded(s.blend)) return false;  // the direct path is as short
    // Confines the operator, source, fill rule, clip and matrix set below to this drawing.
    cairo_save(cr);
    cairo_set_operator(cr, cairoOperator(s.blend));
    setSource(cr);
    if (cover != CGContext::Cover::Paint) {
        cairo_set_fill_rule(cr, cover == CGContext::Cover::EOFill ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
        // Takes the current path as the clip, within the clip already in force. A Paint cover has
        // no shape and fills the existing clip.
        cairo_clip(cr);
    }
    if (s.mask) {
        // The mask has one pixel per device pixel, so it is placed without a transform. The source
        // is not moved by this, as Cairo fixed it to the user space in force when it was set.
        cairo_identity_matrix(cr);
        cairo_mask_surface(cr, s.mask.get(), 0, 0);
    } else {
        cairo_paint_with_alpha(cr, alpha);
    }
    cairo_restore(cr);
    // The path is not part of what cairo_restore brings back, so it is cleared here; drawing uses
    // up the current path.
    cairo_new_path(cr);
    context.commit();
    return true;
}
} // namespace

void CGContext::draw(const std::function<void(_cairo*)>& setSource, bool sourceIsPattern, Cover cover) {
    const cairo_fill_rule_t rule = cover == Cover::EOFill ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING;
    // A stroke cannot be made into a Cairo clip, so it goes straight to the general route.
    if (cover != Cover::Stroke && drawClipped(*this, setSource, sourceIsPattern, cover)) return;
    // Turns the cover into a callback. The general draw calls it either on the target with the
    // real alpha, or inside a coverage group with alpha 1.
    draw(setSource, sourceIsPattern, [cover, rule](_cairo* cr, double alpha) {
        switch (cover) {
        case Cover::Fill:
        case Cover::EOFill:
            cairo_set_fill_rule(cr, rule);
            // cairo_fill takes no alpha, so a faded fill clips to the path and paints the source
            // with alpha inside it.
            if (alpha < 1) {
                cairo_save(cr);
                cairo_clip(cr);
                cairo_paint_with_alpha(cr, alpha);
                cairo_restore(cr);
            } else {
                cairo_fill(cr);
            }
            break;
        case Cover::Stroke:
            // A faded stroke is drawn whole into a group first, and the group is then painted with
            // the alpha.
            if (alpha < 1) {
                cairo_push_group(cr);
                cairo_stroke(cr);
                cairo_pop_group_to_source(cr);
                cairo_paint_with_alpha(cr, alpha);
            } else {
                cairo_stroke(cr);
            }
            break;
        case Cover::Paint: cairo_paint_with_alpha(cr, alpha); break;
        }
    });
}

void CGContext::draw(const std::function<void(_cairo*)>& setSource, bool sourceIsPattern,
                     const std::function<void(_cairo*, double alpha)>& cover) {
    // The general route: source and cover are given separately, so that masks, shadows and
    // unbounded modes can treat the colour and the shape as two layers.
    const State& s = state();
    const double alpha = sourceIsPattern ? std::clamp(s.alpha, CGFloat(0), CGFloat(1)) : 1.0;
    const bool shadow = s.shadowColor[3] > 0 && (s.shadowBlur > 0 || s.shadowOffset.width != 0 || s.shadowOffset.height != 0);
    // With none of the three complications, Cairo's operator gives the result directly and no
    // group is needed.
    if (!s.mask && !shadow && !isUnbounded(s.blend)) {
        cairo_set_operator(cr_, cairoOperator(s.blend));
        setSource(cr_);
        cover(cr_, alpha);
        // Some covers leave the path in place, so it is cleared explicitly.
        cairo_new_path(cr_);
        commit();
        return;
    }

    // Groups are pushed and popped under the identity matrix so that their patterns are in device
    // space; the drawing inside them uses the user's matrix (paths are already in device space).
    cairo_matrix_t user;
    // Kept because the matrix is set to identity for the groups, while setSource and cover expect
    // user coordinates.
    cairo_get_matrix(cr_, &user);
    cairo_save(cr_);
    cairo_identity_matrix(cr_);

    // The source, with the context's alpha applied.
    cairo_push_group(cr_);
    cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
    cairo_set_matrix(cr_, &user);
    // The source is set under the user's matrix and stays fixed to it; the switch to identity that
    // follows does not shift it.
    setSource(cr_);
    cairo_identity_matrix(cr_);
    // The clip takes effect when composite paints. Leaving it on here as well would thin the
    // source along soft clip edges.
    cairo_reset_clip(cr_);
    cairo_paint_with_alpha(cr_, alpha);
    cairo_pattern_t* source = cairo_pop_group(cr_);

    // The coverage of the shape, narrowed by the mask clip.
    cairo_push_group_with_content(cr_, CAIRO_CONTENT_ALPHA);
    cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
    cairo_set_matrix(cr_, &user);
    // Opaque black in an alpha-only group: just the shape's coverage is recorded, not its colour.
    cairo_set_source_rgba(cr_, 0, 0, 0, 1);
    // Alpha is 1 because the source group already carries the context's alpha.
    cover(cr_, 1);
    cairo_new_path(cr_);
    if (s.mask) {
        cairo_identity_matrix(cr_);
        // DEST_IN multiplies the coverage by the mask's alpha, so half coverage under a half mask
        // leaves a quarter.
        cairo_set_operator(cr_, CAIRO_OPERATOR_DEST_IN);
        cairo_set_source_surface(cr_, s.mask.get(), 0, 0);
        cairo_paint(cr_);
    }
    cairo_pattern_t* coverage = cairo_pop_group(cr_);
    // Brings back the user's matrix, clip and operator before the layers are put on the target.
    cairo_restore(cr_);

    if (shadow) {
        // Alpha of what is drawn, blurred, moved by the offset and painted in the shadow colour beneath.
        cairo_surface_t* shade = cairo_image_surface_create(CAIRO_FORMAT_A8, static_cast<int>(width_), static_cast<int>(height_));
        cairo_t* sc = cairo_create(shade);
        cairo_set_source(sc, source);
        // The drawn alpha is source times coverage, so a translucent source throws a fainter
        // shadow.
        cairo_mask(sc, coverage);
        cairo_destroy(sc);
        boxBlurA8(shade, s.shadowBlur);
        cairo_pattern_t* shadeCoverage = cairo_pattern_create_for_surface(shade);
        cairo_matrix_t shift;
        // A pattern matrix maps the target to the pattern, hence the minus signs: with an offset
        // of (3, 2), pixel (13, 12) reads the shade at (10, 10). The offset is in device pixels
        // and does not follow the user's transform.
        cairo_matrix_init_translate(&shift, -s.shadowOffset.width, -s.shadowOffset.height);
        cairo_pattern_set_matrix(shadeCoverage, &shift);
        cairo_pattern_t* shadeColor = cairo_pattern_create_rgba(s.shadowColor[0], s.shadowColor[1], s.shadowColor[2],
                                                                s.shadowColor[3]);
        // The shadow goes down first, so that the shape painted after it lies on top. It uses the
        // same blend mode.
        composite(shadeColor, shadeCoverage);
        cairo_pattern_destroy(shadeColor);
        cairo_pattern_destroy(shadeCoverage);
        cairo_surface_destroy(shade);
    }
    composite(source, coverage);
    cairo_pattern_destroy(source);
    cairo_pattern_destroy(coverage);
    commit();
}

// Destination = lerp(destination, blend(source, destination), coverage), like the platform, for every mode.
void CGContext::composite(cairo_pattern_t* source, cairo_pattern_t* coverage) {
    // Source and coverage must be patterns in device space, as the groups in draw make them,
    // because the matrix is set to identity here.
    const CGBlendMode mode = state().blend;
    cairo_save(cr_);
    cairo_identity_matrix(cr_);
    // For a bounded mode cairo_mask does the whole job: the operator's result is weighted by the
    // coverage.
    if (!isUnbounded(mode)) {
        cairo_set_operator(cr_, cairoOperator(mode));
        cairo_set_source(cr_, source);
        cairo_mask(cr_, coverage);
        cairo_restore(cr_);
        return;
    }
    // For an unbounded mode the blend is computed over a copy of the target in a group, where it
    // may change pixels outside the shape without harm to the target.
    cairo_push_group(cr_);
    // SOURCE copies the target's pixels as they are, alpha included, so the group starts out
    // identical to the target.
    cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr_, surface_, 0, 0);
    cairo_paint(cr_);
    if (mode == kCGBlendModePlusDarker) {
        CGBlendPaintCairo(cr_, source, mode, 1);
    } else {
        cairo_set_operator(cr_, cairoOperator(mode));
        cairo_set_source(cr_, source);
        cairo_paint(cr_);
    }
    cairo_pattern_t* result = cairo_pop_group(cr_);
    // SOURCE through a mask mixes by coverage: at 0 the target keeps its pixel, at one half it
    // moves halfway to the result, and at 1 it takes the result.
    cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
    cairo_set_source(cr_, result);
    cairo_mask(cr_, coverage);
    cairo_pattern_destroy(result);
    cairo_restore(cr_);
}

void CGBlendPaintCairo(cairo_t* cr, cairo_pattern_t* source, CGBlendMode mode, double alpha) {
    // Inside a pushed group this is the group's surface, which is where the pixels have to be
    // changed.
    cairo_surface_t* target = cairo_get_group_target(cr);
    // Other modes have a Cairo operator. Plus-darker needs to read the target's pixels, which is
    // possible only for an image surface.
    if (mode != kCGBlendModePlusDarker || cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE) {
        cairo_save(cr);
        cairo_set_operator(cr, mode == kCGBlendModePlusDarker ? CAIRO_OPERATOR_OVER : cairoOperator(mode));
        cairo_set_source(cr, source);
        cairo_paint_with_alpha(cr, alpha);
        cairo_restore(cr);
        return;
    }
    // Pending drawing must be in memory before the pixels are read below.
    cairo_surface_flush(target);
    const int w = cairo_image_surface_get_width(target), h = cairo_image_surface_get_height(target);
    // A group's surface may cover only the clipped area, with its origin shifted by a device
    // offset. Giving the temporary surface the same offset makes pixel (x, y) mean the same place
    // in both.
    double ox = 0, oy = 0;
    cairo_surface_get_device_offset(target, &ox, &oy);
    // The source painted into a surface lined up with the target, then combined pixel by pixel (a
    // pixel the source does not cover combines to the target's own).
    cairo_surface_t* src = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_surface_set_device_offset(src, ox, oy);
    cairo_t* sc = cairo_create(src);
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    // The same matrix as the target's context, so that the source pattern falls on the same spot.
    cairo_set_matrix(sc, &m);
    cairo_set_source(sc, source);
    cairo_paint_with_alpha(sc, alpha);
    cairo_destroy(sc);
    cairo_surface_flush(src);
    // The top byte of an RGB24 pixel is undefined, so it is set to 255 before the mix, which reads
    // it as alpha.
    const bool opaque = cairo_image_surface_get_format(target) == CAIRO_FORMAT_RGB24;
    for (int y = 0; y < h; ++y) {
        auto* d = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(target) + y * cairo_image_surface_get_stride(target));
        auto* sp = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(src) + y * cairo_image_surface_get_stride(src));
        for (int x = 0; x < w; ++x) d[x] = plusDarker(sp[x], opaque ? (d[x] | 0xFF000000u) : d[x]);
    }
    // Tells Cairo that the pixels were changed behind its back.
    cairo_surface_mark_dirty(target);
    cairo_surface_destroy(src);
}

namespace {
// A pattern of the surface placed like placeImage, in the current user space.
cairo_pattern_t* imagePattern(cairo_surface_t* surface, CGRect rect, size_t w, size_t h, cairo_filter_t filter,
                              cairo_extend_t extend) {
    // The matrix is first built from image pixels to user space, with row 0 at the top edge of the
    // rectangle. For a 200 by 100 image in the rectangle (10, 20, 100, 50), pixel (0, 0) goes to
    // (10, 70) and (200, 100) to (110, 20).
    cairo_pattern_t* p = cairo_pattern_create_for_surface(surface);
    cairo_matrix_t m;
    cairo_matrix_init_translate(&m, rect.origin.x, rect.origin.y + rect.size.height);
    cairo_matrix_scale(&m, rect.size.width / static_cast<double>(w), -rect.size.height / static_cast<double>(h));
    // Cairo wants the opposite direction, from user space to the image. The inverse exists only
    // when the rectangle has a width and a height.
    cairo_matrix_invert(&m);
    cairo_pattern_set_matrix(p, &m);
    cairo_pattern_set_filter(p, filter);
    cairo_pattern_set_extend(p, extend);
    // The caller owns the pattern and must destroy it.
    return p;
}
} // namespace

void CGContext::clipToMask(CGRect rect, const CGImageRef& image) {
    // Without an image the clip stays as it was.
    if (!image) return;
    rect = CGRectStandardize(rect);
    // A new surface of the context's size that starts at zero coverage, so whatever lies outside
    // the rectangle is clipped away.
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, static_cast<int>(width_), static_cast<int>(height_));
    cairo_t* mc = cairo_create(mask);
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    // The rectangle is placed by the transform in force now; later changes of the matrix do not
    // move the finished mask.
    cairo_set_matrix(mc, &m);
    cairo_rectangle(mc, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    // The image pattern repeats its edge pixels outwards without end, so it is held to the
    // rectangle.
    cairo_clip(mc);
    cairo_pattern_t* pattern = imagePattern(image->coverage(), rect, image->width(), image->height(),
                                            filterFor(state().quality), CAIRO_EXTEND_PAD);
    cairo_set_source(mc, pattern);
    cairo_paint(mc);
    cairo_pattern_destroy(pattern);
    if (state().mask) {
        cairo_identity_matrix(mc);
        // Multiplies the new mask by the old one: two masks at one half leave a quarter.
        cairo_set_operator(mc, CAIRO_OPERATOR_IN);
        cairo_reset_clip(mc);
        cairo_set_source_surface(mc, state().mask.get(), 0, 0);
        cairo_paint(mc);
    }
    cairo_destroy(mc);
    // The old mask is replaced, not modified, because saved states may share it; restore then
    // brings it back untouched.
    state().mask = std::shared_ptr<_cairo_surface>(mask, destroySurface);
}

// ---- Bitmap contexts

CGContextRef CGBitmapContextCreate(void* data, size_t width, size_t height, size_t bitsPerComponent,
                                   size_t bytesPerRow, const CGColorSpaceRef& space, CGBitmapInfo bitmapInfo) {
    return CGContext::createBitmap(data, width, height, bitsPerComponent, bytesPerRow, space, bitmapInfo);
}
CGImageRef CGBitmapContextCreateImage(const CGContextRef& c) { return c ? c->makeImage() : nullptr; }
void* CGBitmapContextGetData(const CGContextRef& c) { return c ? c->data() : nullptr; }
size_t CGBitmapContextGetWidth(const CGContextRef& c) { return c ? c->width() : 0; }
size_t CGBitmapContextGetHeight(const CGContextRef& c) { return c ? c->height() : 0; }
size_t CGBitmapContextGetBytesPerRow(const CGContextRef& c) { return c ? c->bytesPerRow() : 0; }
size_t CGBitmapContextGetBitsPerComponent(const CGContextRef& c) { return c ? c->bitsPerComponent() : 0; }
size_t CGBitmapContextGetBitsPerPixel(const CGContextRef& c) { return c ? c->bitsPerPixel() : 0; }
CGBitmapInfo CGBitmapContextGetBitmapInfo(const CGContextRef& c) { return c ? c->bitmapInfo() : 0; }
// The alpha setting shares one word with other bitmap flags, so it is cut out with the mask.
CGImageAlphaInfo CGBitmapContextGetAlphaInfo(const CGContextRef& c) {
    return c ? static_cast<CGImageAlphaInfo>(c->bitmapInfo() & kCGBitmapAlphaInfoMask) : kCGImageAlphaNone;
}

// ---- State

void CGContextSaveGState(const CGContextRef& c) {
    if (c) c->save();
}
void CGContextRestoreGState(const CGContextRef& c) {
    if (c) c->restore();
}
CGAffineTransform CGContextGetCTM(const CGContextRef& c) { return c ? c->ctm() : CGAffineTransformIdentity; }
void CGContextConcatCTM(const CGContextRef& c, CGAffineTransform t) {
    if (!c) return;
    const cairo_matrix_t m = toCairo(t);
    // cairo_transform applies t ahead of the present matrix, so t works in the current user space
    // and the flip stays last.
    cairo_transform(c->cairo(), &m);
}
void CGContextTranslateCTM(const CGContextRef& c, CGFloat tx, CGFloat ty) {
    if (c) cairo_translate(c->cairo(), tx, ty);
}
void CGContextScaleCTM(const CGContextRef& c, CGFloat sx, CGFloat sy) {
    // A zero factor would leave a matrix without an inverse, which puts the cairo_t into a lasting
    // error state; such a call is ignored.
    if (c && sx != 0 && sy != 0) cairo_scale(c->cairo(), sx, sy);
}
void CGContextRotateCTM(const CGContextRef& c, CGFloat angle) {
    if (c) cairo_rotate(c->cairo(), angle);
}
// Uses ctm, which leaves out the flip, so the device space meant here has its origin at the bottom
// left: in a new context a point maps to itself.
CGPoint CGContextConvertPointToDeviceSpace(const CGContextRef& c, CGPoint p) {
    return c ? CGPointApplyAffineTransform(p, c->ctm()) : p;
}
CGRect CGContextConvertRectToDeviceSpace(const CGContextRef& c, CGRect r) {
    return c ? CGRectApplyAffineTransform(r, c->ctm()) : r;
}

namespace {
// Stores the values as given; they are used when something is next drawn.
void setComponents(CGFloat dst[4], CGFloat r, CGFloat g, CGFloat b, CGFloat a) {
    dst[0] = r, dst[1] = g, dst[2] = b, dst[3] = a;
}
} // namespace

void CGContextSetRGBFillColor(const CGContextRef& c, CGFloat r, CGFloat g, CGFloat b, CGFloat a) {
    if (c) setComponents(c->state().fill, r, g, b, a);
}
void CGContextSetRGBStrokeColor(const CGContextRef& c, CGFloat r, CGFloat g, CGFloat b, CGFloat a) {
    if (c) setComponents(c->state().stroke, r, g, b, a);
}
void CGContextSetGrayFillColor(const CGContextRef& c, CGFloat gray, CGFloat a) {
    if (c) setComponents(c->state().fill, gray, gray, gray, a);
}
void CGContextSetGrayStrokeColor(const CGContextRef& c, CGFloat gray, CGFloat a) {
    if (c) setComponents(c->state().stroke, gray, gray, gray, a);
}
void CGContextSetFillColorWithColor(const CGContextRef& c, const CGColorRef& color) {
    // getRGBA spreads a gray over three channels, so the state holds RGBA whatever the colour's
    // space. A null colour leaves the previous one in place.
    if (c && color) color->getRGBA(c->state().fill);
}
void CGContextSetStrokeColorWithColor(const CGContextRef& c, const CGColorRef& color) {
    if (c && color) color->getRGBA(c->state().stroke);
}
void CGContextSetAlpha(const CGContextRef& c, CGFloat alpha) {
    if (c) c->state().alpha = std::clamp(alpha, CGFloat(0), CGFloat(1));
}
void CGContextSetBlendMode(const CGContextRef& c, CGBlendMode mode) {
    // A mode outside the enum's range is ignored and the previous one stays.
    if (c && mode >= kCGBlendModeNormal && mode <= kCGBlendModePlusLighter) c->state().blend = mode;
}
void CGContextSetInterpolationQuality(const CGContextRef& c, CGInterpolationQuality q) {
    if (c) c->state().quality = q;
}
CGInterpolationQuality CGContextGetInterpolationQuality(const CGContextRef& c) {
    return c ? c->state().quality : kCGInterpolationDefault;
}
void CGContextSetShouldAntialias(const CGContextRef& c, bool antialias) {
    // Kept in the cairo_t, so cairo_save and cairo_restore carry it along.
    if (c) cairo_set_antialias(c->cairo(), antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
}
// A null colour turns the shadow off by setting its alpha to 0, which is what the drawing code
// tests.
void CGContextSetShadowWithColor(const CGContextRef& c, CGSize offset, CGFloat blur, const CGColorRef& color) {
    if (!c) return;
    c->state().shadowOffset = offset;
    c->state().shadowBlur = std::max(CGFloat(0), blur);
    if (color) color->getRGBA(c->state().shadowColor);
    else setComponents(c->state().shadowColor, 0, 0, 0, 0);
}
void CGContextSetShadow(const CGContextRef& c, CGSize offset, CGFloat blur) {
    // The default shadow is black at one third opacity.
    CGContextSetShadowWithColor(c, offset, blur, CGColorCreateGenericGray(0, 1.0 / 3));
}

void CGContextSetLineWidth(const CGContextRef& c, CGFloat width) {
    if (c) cairo_set_line_width(c->cairo(), std::max(CGFloat(0), width));
}
void CGContextSetLineCap(const CGContextRef& c, CGLineCap cap) {
    if (!c) return;
    // Values other than round and square, unknown ones included, give a butt cap.
    cairo_set_line_cap(c->cairo(), cap == kCGLineCapRound    ? CAIRO_LINE_CAP_ROUND
                                   : cap == kCGLineCapSquare ? CAIRO_LINE_CAP_SQUARE
                                                             : CAIRO_LINE_CAP_BUTT);
}
void CGContextSetLineJoin(const CGContextRef& c, CGLineJoin join) {
    if (!c) return;
    cairo_set_line_join(c->cairo(), join == kCGLineJoinRound   ? CAIRO_LINE_JOIN_ROUND
                                    : join == kCGLineJoinBevel ? CAIRO_LINE_JOIN_BEVEL
                                                               : CAIRO_LINE_JOIN_MITER);
}
void CGContextSetMiterLimit(const CGContextRef& c, CGFloat limit) {
    if (c) cairo_set_miter_limit(c->cairo(), limit);
}
void CGContextSetLineDash(const CGContextRef& c, CGFloat phase, const CGFloat* lengths, size_t count) {
    if (!c) return;
    // No lengths means a solid line.
    if (!lengths || count == 0) {
        cairo_set_dash(c->cairo(), nullptr, 0, 0);
        return;
    }
    std::vector<double> dashes(lengths, lengths + count);
    cairo_set_dash(c->cairo(), dashes.data(), static_cast<int>(count), phase);
    if (cairo_status(c->cairo()) != CAIRO_STATUS_SUCCESS) cairo_set_dash(c->cairo(), nullptr, 0, 0);
}

// ---- Paths

void CGContextBeginPath(const CGContextRef& c) {
    if (c) cairo_new_path(c->cairo());
}
void CGContextMoveToPoint(const CGContextRef& c, CGFloat x, CGFloat y) {
    // Cairo transforms points as they are added, so a later change of the matrix does not move a
    // path already built.
    if (c) cairo_move_to(c->cairo(), x, y);
}
void CGContextAddLineToPoint(const CGContextRef& c, CGFloat x, CGFloat y) {
    if (c) cairo_line_to(c->cairo(), x, y);
}
void CGContextAddCurveToPoint(const CGContextRef& c, CGFloat c1x, CGFloat c1y, CGFloat c2x, CGFloat c2y, CGFloat x,
                              CGFloat y) {
    if (c) cairo_curve_to(c->cairo(), c1x, c1y, c2x, c2y, x, y);
}
// Cairo has only cubic curves. The same curve results from control points two thirds of the way
// from each end to the quadratic one: from (0, 0) over (3, 3) to (6, 0) they are (2, 2) and (4,
// 2).
void CGContextAddQuadCurveToPoint(const CGContextRef& c, CGFloat cx, CGFloat cy, CGFloat x, CGFloat y) {
    if (!c) return;
    // Without a current point the curve starts at its control point.
    double x0 = cx, y0 = cy;
    if (cairo_has_current_point(c->cairo())) cairo_get_current_point(c->cairo(), &x0, &y0);
    cairo_curve_to(c->cairo(), x0 + 2.0 / 3 * (cx - x0), y0 + 2.0 / 3 * (cy - y0), x + 2.0 / 3 * (cx - x),
                   y + 2.0 / 3 * (cy - y), x, y);
}
void CGContextAddArc(const CGContextRef& c, CGFloat x, CGFloat y, CGFloat radius, CGFloat startAngle,
                     CGFloat endAngle, int clockwise) {
    if (!c) return;
    // With y pointing up, decreasing angles run clockwise. Cairo also draws a line from the
    // current point, if there is one, to the start of the arc.
    if (clockwise) cairo_arc_negative(c->cairo(), x, y, radius, startAngle, endAngle);
    else cairo_arc(c->cairo(), x, y, radius, startAngle, endAngle);
}
void CGContextAddArcToPoint(const CGContextRef& c, CGFloat x1, CGFloat y1, CGFloat x2, CGFloat y2, CGFloat radius) {
    if (!c) return;
    cairo_t* cr = c->cairo();
    // There is no line to round off yet, so the path just starts at the first point.
    if (!cairo_has_current_point(cr)) {
        cairo_move_to(cr, x1, y1);
        return;
    }
    double x0, y0;
    cairo_get_current_point(cr, &x0, &y0);
    CGPoint center;
    CGFloat start, end;
    bool clockwise;
    // When no arc can be fitted, the path runs straight to the corner.
    if (!CGArcToPointGeometry({x0, y0}, {x1, y1}, {x2, y2}, radius, &center, &start, &end, &clockwise)) {
        cairo_line_to(cr, x1, y1);
        return;
    }
    // The arc call adds the straight piece from the current point to where the arc begins.
    if (clockwise) cairo_arc_negative(cr, center.x, center.y, radius, start, end);
    else cairo_arc(cr, center.x, center.y, radius, start, end);
}
void CGContextAddRect(const CGContextRef& c, CGRect r) {
    if (c) cairo_rectangle(c->cairo(), r.origin.x, r.origin.y, r.size.width, r.size.height);
}
void CGContextAddEllipseInRect(const CGContextRef& c, CGRect rect) {
    // The temporary path lives until the end of the statement, which is long enough for its
    // elements to be copied into Cairo's path.
    if (c) CGPathAppendToCairo(c->cairo(), *CGPathCreateWithEllipseInRect(rect, nullptr));
}
void CGContextAddPath(const CGContextRef& c, const CGPathRef& path) {
    if (c && path) CGPathAppendToCairo(c->cairo(), *path);
}
void CGContextClosePath(const CGContextRef& c) {
    if (c) cairo_close_path(c->cairo());
}
bool CGContextIsPathEmpty(const CGContextRef& c) {
    if (!c) return true;
    // The copy belongs to this function and has to be destroyed after the count is read.
    cairo_path_t* path = cairo_copy_path(c->cairo());
    const bool empty = path->num_data == 0;
    cairo_path_destroy(path);
    return empty;
}
CGRect CGContextGetPathBoundingBox(const CGContextRef& c) {
    if (!c || CGContextIsPathEmpty(c)) return CGRectNull;
    double x0, y0, x1, y1;
    // The bounds are in the current user space and take no account of the line width.
    cairo_path_extents(c->cairo(), &x0, &y0, &x1, &y1);
    return CGRectMake(x0, y0, x1 - x0, y1 - y0);
}

// ---- Filling and stroking

namespace {
// Multiplies the colour's alpha by the context's: one half of each gives a quarter. The values are
// captured by copy, so the returned function does not depend on the state afterwards.
std::function<void(cairo_t*)> colorSource(const CGFloat rgba[4], CGFloat alpha) {
    const double r = rgba[0], g = rgba[1], b = rgba[2], a = rgba[3] * alpha;
    return [=](cairo_t* cr) { cairo_set_source_rgba(cr, r, g, b, a); };
}
} // namespace

void CGContextFillPath(const CGContextRef& c) {
    // The false says that the alpha is already in the colour, so draw does not apply it again.
    if (c) c->draw(colorSource(c->state().fill, c->state().alpha), false, CGContext::Cover::Fill);
}
void CGContextEOFillPath(const CGContextRef& c) {
    if (c) c->draw(colorSource(c->state().fill, c->state().alpha), false, CGContext::Cover::EOFill);
}
void CGContextStrokePath(const CGContextRef& c) {
    if (c) c->draw(colorSource(c->state().stroke, c->state().alpha), false, CGContext::Cover::Stroke);
}
void CGContextDrawPath(const CGContextRef& c, CGPathDrawingMode mode) {
    if (!c) return;
    if (mode == kCGPathStroke) return CGContextStrokePath(c);
    if (mode == kCGPathFill) return CGContextFillPath(c);
    if (mode == kCGPathEOFill) return CGContextEOFillPath(c);
    // Filling uses up the path, so a copy is kept for the stroke that follows. The matrix does not
    // change in between, so the copy lands in the same place, and the stroke is drawn over the
    // fill.
    cairo_path_t* path = cairo_copy_path(c->cairo());
    if (mode == kCGPathEOFillStroke) CGContextEOFillPath(c);
    else CGContextFillPath(c);
    cairo_append_path(c->cairo(), path);
    cairo_path_destroy(path);
    CGContextStrokePath(c);
}
void CGContextFillRect(const CGContextRef& c, CGRect rect) {
    if (!c) return;
    // The rectangle replaces any path under construction, which is lost.
    cairo_new_path(c->cairo());
    CGContextAddRect(c, rect);
    CGContextFillPath(c);
}
void CGContextFillRects(const CGContextRef& c, const CGRect* rects, size_t count) {
    if (!c) return;
    cairo_new_path(c->cairo());
    // The rectangles form one path and are filled once, so where two that run the same way
    // overlap, a translucent colour is not laid down twice.
    for (size_t i = 0; i < count; ++i) CGContextAddRect(c, rects[i]);
    CGContextFillPath(c);
}
void CGContextStrokeRect(const CGContextRef& c, CGRect rect) {
    if (!c) return;
    cairo_new_path(c->cairo());
    CGContextAddRect(c, rect);
    CGContextStrokePath(c);
}
void CGContextStrokeRectWithWidth(const CGContextRef& c, CGRect rect, CGFloat width) {
    if (!c) return;
    // The line width is kept in the cairo_t alone, so saving that is enough and states_ need not
    // be pushed.
    cairo_save(c->cairo());
    CGContextSetLineWidth(c, width);
    CGContextStrokeRect(c, rect);
    cairo_restore(c->cairo());
}
void CGContextFillEllipseInRect(const CGContextRef& c, CGRect rect) {
    if (!c) return;
    cairo_new_path(c->cairo());
    CGContextAddEllipseInRect(c, rect);
    CGContextFillPath(c);
}
void CGContextStrokeEllipseInRect(const CGContextRef& c, CGRect rect) {
    if (!c) return;
    cairo_new_path(c->cairo());
    CGContextAddEllipseInRect(c, rect);
    CGContextStrokePath(c);
}
void CGContextStrokeLineSegments(const CGContextRef& c, const CGPoint* points, size_t count) {
    if (!c) return;
    cairo_new_path(c->cairo());
    // Points are taken in pairs, and a last one without a partner is dropped: five points give two
    // segments.
    for (size_t i = 0; i + 1 < count; i += 2) {
        cairo_move_to(c->cairo(), points[i].x, points[i].y);
        cairo_line_to(c->cairo(), points[i + 1].x, points[i + 1].y);
    }
    CGContextStrokePath(c);
}
void CGContextClearRect(const CGContextRef& c, CGRect rect) {
    if (!c) return;
    cairo_t* cr = c->cairo();
    // The saved state brings back the previous operator; the path under construction is lost all
    // the same.
    cairo_save(cr);
    cairo_new_path(cr);
    cairo_rectangle(cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_fill(cr);
    cairo_restore(cr);
    // This drawing bypasses draw, so it has to commit its own result.
    c->commit();
}

// ---- Clipping

void CGContextClip(const CGContextRef& c) {
    if (!c) return;
    // An earlier even-odd fill can leave its rule set on the cairo_t, so the rule is set again
    // here. The clip narrows the existing one and uses up the path.
    cairo_set_fill_rule(c->cairo(), CAIRO_FILL_RULE_WINDING);
    cairo_clip(c->cairo());
}
void CGContextEOClip(const CGContextRef& c) {
    if (!c) return;
    cairo_set_fill_rule(c->cairo(), CAIRO_FILL_RULE_EVEN_ODD);
    cairo_clip(c->cairo());
    // Puts back the winding rule for what comes next.
    cairo_set_fill_rule(c->cairo(), CAIRO_FILL_RULE_WINDING);
}
void CGContextClipToRect(const CGContextRef& c, CGRect rect) {
    if (!c) return;
    cairo_t* cr = c->cairo();
    // Clipping uses up the current path, so the caller's is set aside and added again afterwards.
    cairo_path_t* path = cairo_copy_path(cr);
    cairo_new_path(cr);
    cairo_rectangle(cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    cairo_clip(cr);
    cairo_append_path(cr, path);
    cairo_path_destroy(path);
}
void CGContextClipToMask(const CGContextRef& c, CGRect rect, const CGImageRef& mask) {
    if (c) c->clipToMask(rect, mask);
}
CGRect CGContextGetClipBoundingBox(const CGContextRef& c) {
    if (!c) return CGRectNull;
    double x0, y0, x1, y1;
    // Measures the clip held by Cairo, in the current user space.
    cairo_clip_extents(c->cairo(), &x0, &y0, &x1, &y1);
    return CGRectMake(x0, y0, x1 - x0, y1 - y0);
}

// ---- Images and gradients

void CGContextDrawImage(const CGContextRef& c, CGRect rect, const CGImageRef& image) {
    if (!c || !image || CGRectIsEmpty(rect)) return;
    rect = CGRectStandardize(rect);
    // An image that asks not to be interpolated gets nearest-pixel sampling, whatever the
    // context's quality.
    const cairo_filter_t filter = image->shouldInterpolate() ? filterFor(c->state().quality) : CAIRO_FILTER_NEAREST;
    const size_t w = image->width(), h = image->height();
    cairo_t* cr = c->cairo();
    cairo_new_path(cr);
    // A mask image has no colours of its own: its coverage decides where the current fill colour
    // goes. The callback can ignore the alpha it is given, since it is 1 for a plain colour.
    if (image->isMask()) {
        c->draw(colorSource(c->state().fill, c->state().alpha), false, [&](cairo_t* cc, double) {
            cairo_save(cc);
            cairo_rectangle(cc, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
            // The pattern extends its edge pixels past the image, so the rectangle must bound it.
            cairo_clip(cc);
            cairo_pattern_t* p = imagePattern(image->coverage(), rect, w, h, filter, CAIRO_EXTEND_PAD);
            cairo_mask(cc, p);
            cairo_pattern_destroy(p);
            cairo_restore(cc);
        });
        return;
    }
    // The image fills its rectangle.
    cairo_rectangle(cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    c->draw(
        [&](cairo_t* cc) {
            cairo_pattern_t* p = imagePattern(image->surface(), rect, w, h, filter, CAIRO_EXTEND_PAD);
            cairo_set_source(cc, p);
            // cairo_set_source holds its own reference, so this one can be dropped at once.
            cairo_pattern_destroy(p);
        },
        true, CGContext::Cover::Fill);
}

void CGContextDrawTiledImage(const CGContextRef& c, CGRect rect, const CGImageRef& image) {
    if (!c || !image || CGRectIsEmpty(rect)) return;
    rect = CGRectStandardize(rect);
    const size_t w = image->width(), h = image->height();
    const cairo_filter_t filter = filterFor(c->state().quality);
    cairo_new_path(c->cairo());
    c->draw(
        [&](cairo_t* cc) {
            // The rectangle sets the size and position of one tile, and the repeat fills the whole
            // clip with copies.
            cairo_pattern_t* p = imagePattern(image->surface(), rect, w, h, filter, CAIRO_EXTEND_REPEAT);
            cairo_set_source(cc, p);
            cairo_pattern_destroy(p);
        },
        true, CGContext::Cover::Paint);
}

namespace {
// Locations and colours are passed on in the gradient's own order.
void addStops(cairo_pattern_t* p, const CGGradient& g) {
    for (const CGGradient::Stop& s : g.stops())
        cairo_pattern_add_color_stop_rgba(p, s.location, s.rgba[0], s.rgba[1], s.rgba[2], s.rgba[3]);
}
// A half-plane through p on the side the vector (dx, dy) points to, as a huge quad in user space.
void addHalfPlane(cairo_t* cr, CGPoint p, double dx, double dy) {
    const double len = std::hypot(dx, dy);
    // Without a direction no shape is added, and the clip made from the empty path then lets
    // nothing through.
    if (len == 0) return;
    // The unit vector and its perpendicular span a quad a million units deep and twice as wide:
    // for p = (5, 0) and direction (1, 0) it covers x from 5 upwards.
    const double ux = dx / len, uy = dy / len, big = 1e6;
    cairo_move_to(cr, p.x - uy * big, p.y + ux * big);
    cairo_line_to(cr, p.x - uy * big + ux * big, p.y + ux * big + uy * big);
    cairo_line_to(cr, p.x + uy * big + ux * big, p.y - ux * big + uy * big);
    cairo_line_to(cr, p.x + uy * big, p.y - ux * big);
    cairo_close_path(cr);
}
} // namespace

void CGContextDrawLinearGradient(const CGContextRef& c, const CGGradientRef& gradient, CGPoint start, CGPoint end,
                                 CGGradientDrawingOptions options) {
    if (!c || !gradient) return;
    const bool before = options & kCGGradientDrawsBeforeStartLocation, after = options & kCGGradientDrawsAfterEndLocation;
    const double dx = end.x - start.x, dy = end.y - start.y;
    cairo_t* cr = c->cairo();
    cairo_new_path(cr);
    c->draw(
        [&](cairo_t* cc) {
            cairo_pattern_t* p = cairo_pattern_create_linear(start.x, start.y, end.x, end.y);
            addStops(p, *gradient);
            // Padding carries the end colours on in both directions; the cover below cuts off the
            // side that was not asked for.
            cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
            cairo_set_source(cc, p);
            cairo_pattern_destroy(p);
        },
        true,
        [&](cairo_t* cc, double alpha) {
            cairo_save(cc);
            // Unless the start colour should run on, the area behind the line through the start
            // point is clipped away. The second clip does the same at the end point with the
            // direction reversed, and together they leave the band between the two.
            if (!before) {
                addHalfPlane(cc, start, dx, dy);
                cairo_clip(cc);
            }
            if (!after) {
                addHalfPlane(cc, end, -dx, -dy);
                cairo_clip(cc);
            }
            cairo_paint_with_alpha(cc, alpha);
            cairo_restore(cc);
        });
}

void CGContextDrawRadialGradient(const CGContextRef& c, const CGGradientRef& gradient, CGPoint startCenter,
                                 CGFloat startRadius, CGPoint endCenter, CGFloat endRadius,
                                 CGGradientDrawingOptions options) {
    if (!c || !gradient) return;
    const bool before = options & kCGGradientDrawsBeforeStartLocation, after = options & kCGGradientDrawsAfterEndLocation;
    cairo_new_path(c->cairo());
    c->draw(
        [&](cairo_t* cc) {
            cairo_pattern_t* p = cairo_pattern_create_radial(startCenter.x, startCenter.y, startRadius, endCenter.x,
                                                             endCenter.y, endRadius);
            addStops(p, *gradient);
            // With both options the end colours run on, and with neither nothing is painted beyond
            // the circles. A single option is settled in the cover.
            cairo_pattern_set_extend(p, before && after ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
            cairo_set_source(cc, p);
            cairo_pattern_destroy(p);
        },
        true,
        [&](cairo_t* cc, double alpha) {
            cairo_save(cc);
            if (before != after) {
                // One side only: pad, then keep the side that is asked for.
                cairo_pattern_set_extend(cairo_get_source(cc), CAIRO_EXTEND_PAD);
                // Continuing past the end alone: a huge square with the start circle cut out by
                // the even-odd rule, so with a start radius of 10 the inside of that circle stays
                // untouched.
                if (after) {
                    cairo_set_fill_rule(cc, CAIRO_FILL_RULE_EVEN_ODD);
                    cairo_rectangle(cc, -1e6, -1e6, 2e6, 2e6);
                    // Starts the circle as a separate figure; otherwise a line would join it to
                    // the square.
                    cairo_new_sub_path(cc);
                    cairo_arc(cc, startCenter.x, startCenter.y, startRadius, 0, 2 * std::numbers::pi);
                } else {
                    // Continuing before the start alone: the end circle bounds the painting.
                    cairo_arc(cc, endCenter.x, endCenter.y, endRadius, 0, 2 * std::numbers::pi);
                }
                cairo_clip(cc);
            }
            cairo_paint_with_alpha(cc, alpha);
            cairo_restore(cc);
        });
}

// The drawing functions commit by themselves; this is for drawing done directly on the cairo_t.
void CGContextFlush(const CGContextRef& c) {
    if (c) c->commit();
}
