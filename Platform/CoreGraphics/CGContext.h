#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "CoreGraphics/CGAffineTransform.h"
#include "CoreGraphics/CGColor.h"
#include "CoreGraphics/CGGradient.h"
#include "CoreGraphics/CGImage.h"
#include "CoreGraphics/CGPath.h"

enum CGBlendMode {
    kCGBlendModeNormal,
    kCGBlendModeMultiply,
    kCGBlendModeScreen,
    kCGBlendModeOverlay,
    kCGBlendModeDarken,
    kCGBlendModeLighten,
    kCGBlendModeColorDodge,
    kCGBlendModeColorBurn,
    kCGBlendModeSoftLight,
    kCGBlendModeHardLight,
    kCGBlendModeDifference,
    kCGBlendModeExclusion,
    kCGBlendModeHue,
    kCGBlendModeSaturation,
    kCGBlendModeColor,
    kCGBlendModeLuminosity,
    kCGBlendModeClear,
    kCGBlendModeCopy,
    kCGBlendModeSourceIn,
    kCGBlendModeSourceOut,
    kCGBlendModeSourceAtop,
    kCGBlendModeDestinationOver,
    kCGBlendModeDestinationIn,
    kCGBlendModeDestinationOut,
    kCGBlendModeDestinationAtop,
    kCGBlendModeXOR,
    kCGBlendModePlusDarker,
    kCGBlendModePlusLighter,
};

enum CGPathDrawingMode { kCGPathFill, kCGPathEOFill, kCGPathStroke, kCGPathFillStroke, kCGPathEOFillStroke };

struct _cairo;
struct _cairo_surface;

// A drawing destination: a bitmap in one of the layouts of CGImage, drawn with Cairo. The user space
// starts as the platform's: origin at the bottom left, y upward, one unit per pixel.
class CGContext {
public:
    // nullptr for an unsupported layout, a zero or oversized bitmap, or a row length too small.
    static std::shared_ptr<CGContext> createBitmap(void* data, size_t width, size_t height, size_t bitsPerComponent,
                                                   size_t bytesPerRow, const CGColorSpaceRef& space, CGBitmapInfo info);
    ~CGContext();
    CGContext(const CGContext&) = delete;
    CGContext& operator=(const CGContext&) = delete;

    size_t width() const { return width_; }
    size_t height() const { return height_; }
    size_t bitsPerComponent() const { return bitsPerComponent_; }
    size_t bitsPerPixel() const { return bitsPerPixel_; }
    size_t bytesPerRow() const { return bytesPerRow_; }
    CGBitmapInfo bitmapInfo() const { return info_; }
    const CGColorSpaceRef& colorSpace() const { return space_; }
    // The bitmap's bytes in its own layout, up to date with every drawing call.
    uint8_t* data() const { return data_; }
    CGImageRef makeImage() const;
    // The image of what was drawn, handed the context's own bytes instead of a copy of them when it
    // has them (a context made without a caller's buffer). The context draws nothing afterwards.
    CGImageRef takeImage();

    // The Cairo context, for text drawing by this layer.
    _cairo* cairo() const { return cr_; }

    struct State {
        CGFloat fill[4] = {0, 0, 0, 1};
        CGFloat stroke[4] = {0, 0, 0, 1};
        CGBlendMode blend = kCGBlendModeNormal;
        CGFloat alpha = 1;
        CGSize shadowOffset{};
        CGFloat shadowBlur = 0;
        CGFloat shadowColor[4] = {0, 0, 0, 0};
        CGInterpolationQuality quality = kCGInterpolationDefault;
        std::shared_ptr<_cairo_surface> mask; // clip by a mask image, device space, A8
    };
    State& state() { return states_.back(); }
    const State& state() const { return states_.back(); }
    void save();
    void restore();

    CGAffineTransform ctm() const;
    void setCTM(const CGAffineTransform& t);

    enum class Cover { Fill, EOFill, Stroke, Paint };
    // Draws the current path (or the whole clip for Paint) with the source that setSource installs,
    // honouring the blend mode, alpha, shadow and mask clip. A colour source carries the alpha already.
    void draw(const std::function<void(_cairo*)>& setSource, bool sourceIsPattern, Cover cover);
    // The same with a cover function of its own (images, masks, text).
    void draw(const std::function<void(_cairo*)>& setSource, bool sourceIsPattern,
              const std::function<void(_cairo*, double alpha)>& cover);
    void clipToMask(CGRect rect, const CGImageRef& image);
    // Makes the user's bitmap match what was drawn (for layouts Cairo does not draw in directly).
    void commit();

private:
    CGContext() = default;
    void composite(struct _cairo_pattern* source, struct _cairo_pattern* coverage);

    size_t width_ = 0, height_ = 0, bitsPerComponent_ = 0, bitsPerPixel_ = 0, bytesPerRow_ = 0;
    CGBitmapInfo info_ = 0;
    CGColorSpaceRef space_;
    uint8_t* data_ = nullptr;
    std::vector<uint8_t> ownedData_;
    std::vector<uint8_t> internal_; // Cairo's copy when the layout is not Cairo's own
    bool native_ = false;
    _cairo_surface* surface_ = nullptr;
    _cairo* cr_ = nullptr;
    std::vector<State> states_{State{}};
};
using CGContextRef = std::shared_ptr<CGContext>;

CGContextRef CGBitmapContextCreate(void* data, size_t width, size_t height, size_t bitsPerComponent,
                                   size_t bytesPerRow, const CGColorSpaceRef& space, CGBitmapInfo bitmapInfo);
CGImageRef CGBitmapContextCreateImage(const CGContextRef& c);
void* CGBitmapContextGetData(const CGContextRef& c);
size_t CGBitmapContextGetWidth(const CGContextRef& c);
size_t CGBitmapContextGetHeight(const CGContextRef& c);
size_t CGBitmapContextGetBytesPerRow(const CGContextRef& c);
size_t CGBitmapContextGetBitsPerComponent(const CGContextRef& c);
size_t CGBitmapContextGetBitsPerPixel(const CGContextRef& c);
CGBitmapInfo CGBitmapContextGetBitmapInfo(const CGContextRef& c);
CGImageAlphaInfo CGBitmapContextGetAlphaInfo(const CGContextRef& c);

void CGContextSaveGState(const CGContextRef& c);
void CGContextRestoreGState(const CGContextRef& c);

CGAffineTransform CGContextGetCTM(const CGContextRef& c);
void CGContextConcatCTM(const CGContextRef& c, CGAffineTransform t);
void CGContextTranslateCTM(const CGContextRef& c, CGFloat tx, CGFloat ty);
void CGContextScaleCTM(const CGContextRef& c, CGFloat sx, CGFloat sy);
void CGContextRotateCTM(const CGContextRef& c, CGFloat angle);
CGPoint CGContextConvertPointToDeviceSpace(const CGContextRef& c, CGPoint p);
CGRect CGContextConvertRectToDeviceSpace(const CGContextRef& c, CGRect r);

void CGContextSetRGBFillColor(const CGContextRef& c, CGFloat r, CGFloat g, CGFloat b, CGFloat a);
void CGContextSetRGBStrokeColor(const CGContextRef& c, CGFloat r, CGFloat g, CGFloat b, CGFloat a);
void CGContextSetGrayFillColor(const CGContextRef& c, CGFloat gray, CGFloat a);
void CGContextSetGrayStrokeColor(const CGContextRef& c, CGFloat gray, CGFloat a);
void CGContextSetFillColorWithColor(const CGContextRef& c, const CGColorRef& color);
void CGContextSetStrokeColorWithColor(const CGContextRef& c, const CGColorRef& color);
void CGContextSetAlpha(const CGContextRef& c, CGFloat alpha);
void CGContextSetBlendMode(const CGContextRef& c, CGBlendMode mode);
void CGContextSetInterpolationQuality(const CGContextRef& c, CGInterpolationQuality q);
CGInterpolationQuality CGContextGetInterpolationQuality(const CGContextRef& c);
void CGContextSetShouldAntialias(const CGContextRef& c, bool antialias);
void CGContextSetShadowWithColor(const CGContextRef& c, CGSize offset, CGFloat blur, const CGColorRef& color);
void CGContextSetShadow(const CGContextRef& c, CGSize offset, CGFloat blur);

void CGContextSetLineWidth(const CGContextRef& c, CGFloat width);
void CGContextSetLineCap(const CGContextRef& c, CGLineCap cap);
void CGContextSetLineJoin(const CGContextRef& c, CGLineJoin join);
void CGContextSetMiterLimit(const CGContextRef& c, CGFloat limit);
void CGContextSetLineDash(const CGContextRef& c, CGFloat phase, const CGFloat* lengths, size_t count);

void CGContextBeginPath(const CGContextRef& c);
void CGContextMoveToPoint(const CGContextRef& c, CGFloat x, CGFloat y);
void CGContextAddLineToPoint(const CGContextRef& c, CGFloat x, CGFloat y);
void CGContextAddCurveToPoint(const CGContextRef& c, CGFloat c1x, CGFloat c1y, CGFloat c2x, CGFloat c2y, CGFloat x,
                              CGFloat y);
void CGContextAddQuadCurveToPoint(const CGContextRef& c, CGFloat cx, CGFloat cy, CGFloat x, CGFloat y);
void CGContextAddArc(const CGContextRef& c, CGFloat x, CGFloat y, CGFloat radius, CGFloat startAngle,
                     CGFloat endAngle, int clockwise);
void CGContextAddArcToPoint(const CGContextRef& c, CGFloat x1, CGFloat y1, CGFloat x2, CGFloat y2, CGFloat radius);
void CGContextAddRect(const CGContextRef& c, CGRect rect);
void CGContextAddEllipseInRect(const CGContextRef& c, CGRect rect);
void CGContextAddPath(const CGContextRef& c, const CGPathRef& path);
void CGContextClosePath(const CGContextRef& c);
bool CGContextIsPathEmpty(const CGContextRef& c);
CGRect CGContextGetPathBoundingBox(const CGContextRef& c);

void CGContextFillPath(const CGContextRef& c);
void CGContextEOFillPath(const CGContextRef& c);
void CGContextStrokePath(const CGContextRef& c);
void CGContextDrawPath(const CGContextRef& c, CGPathDrawingMode mode);
void CGContextFillRect(const CGContextRef& c, CGRect rect);
void CGContextFillRects(const CGContextRef& c, const CGRect* rects, size_t count);
void CGContextStrokeRect(const CGContextRef& c, CGRect rect);
void CGContextStrokeRectWithWidth(const CGContextRef& c, CGRect rect, CGFloat width);
void CGContextFillEllipseInRect(const CGContextRef& c, CGRect rect);
void CGContextStrokeEllipseInRect(const CGContextRef& c, CGRect rect);
void CGContextStrokeLineSegments(const CGContextRef& c, const CGPoint* points, size_t count);
// Makes the rectangle fully transparent (black for opaque bitmaps), whatever the blend mode.
void CGContextClearRect(const CGContextRef& c, CGRect rect);

void CGContextClip(const CGContextRef& c);
void CGContextEOClip(const CGContextRef& c);
void CGContextClipToRect(const CGContextRef& c, CGRect rect);
// Clips to the mask's coverage placed in rect: an image mask paints where its samples are 0, a gray
// image without alpha by its gray, any other image by its alpha.
void CGContextClipToMask(const CGContextRef& c, CGRect rect, const CGImageRef& mask);
CGRect CGContextGetClipBoundingBox(const CGContextRef& c);

// The image fills rect with its first row at the top (maxY) of rect; an image mask paints the fill colour.
void CGContextDrawImage(const CGContextRef& c, CGRect rect, const CGImageRef& image);
// Repeats the image at the size of rect over the whole clip, starting at rect's origin.
void CGContextDrawTiledImage(const CGContextRef& c, CGRect rect, const CGImageRef& image);
void CGContextDrawLinearGradient(const CGContextRef& c, const CGGradientRef& gradient, CGPoint start, CGPoint end,
                                 CGGradientDrawingOptions options);
void CGContextDrawRadialGradient(const CGContextRef& c, const CGGradientRef& gradient, CGPoint startCenter,
                                 CGFloat startRadius, CGPoint endCenter, CGFloat endRadius,
                                 CGGradientDrawingOptions options);
void CGContextFlush(const CGContextRef& c);
