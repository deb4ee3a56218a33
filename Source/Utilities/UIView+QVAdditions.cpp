/*
 * Free functions over UIView that render a view's layer into an image, search the hierarchy above
 * and below it, print its responder chain, dress its layer with a mask, border or pop animation,
 * and answer questions about its geometry and size classes. They keep no state of their own: what
 * a call changes stays on the view's layer. The two snapshots share the renderInContext step and
 * differ in the context they draw into. The searches hand back raw pointers into the hierarchy,
 * which own nothing, so a result is good only while its view stays alive.
 */
#include "Utilities/UIView+QVAdditions.h"

#include <iconv.h>

#include <cstdio>
#include <vector>

#include "ObjC/ObjCClass.h"
#include "QuartzCore/CAGradientLayer.h"
#include "UIKit/UIGraphics.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UIWindow.h"
#include "Utilities/QVGeometry.h"
#include "Utilities/QVLogger.h"

namespace UIView_QVAdditions {

std::shared_ptr<UIImage> imageSnapshot(UIView& view) {
    const CGSize size = view.bounds().size;
    // Written as a negated test so that a NaN side is turned away along with zero and negative
    // ones.
    if (!(size.width > 0) || !(size.height > 0)) {
        QV_LOG("Snapshotting a CGSizeZero view: %@", view.description());
        return nullptr;
    }
    QVGraphicsBeginImageContextWithOptions(size, view.isOpaque(), UIScreen::mainScreen()->scale());
    view.layer()->renderInContext(UIGraphicsGetCurrentContext());
    // The image has to be taken while the context is still current. The early return above comes
    // before the context is begun, so begin and end stay paired.
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

CGImageRef snapshot_cg(UIView& view) {
    // Negative and NaN sides become 0 before the cast, since converting a value such as -5.0 to
    // size_t is undefined. The cast drops the fraction: a width of 10.7 gives 10 pixels.
    const size_t w = static_cast<size_t>(view.bounds().size.width > 0 ? view.bounds().size.width : 0);
    const size_t h = static_cast<size_t>(view.bounds().size.height > 0 ? view.bounds().size.height : 0);
    // Four 8-bit components make 4 bytes a pixel, so a row of 100 pixels takes 400 bytes, without
    // padding.
    auto context = CGBitmapContextCreate(nullptr, w, h, 8, 4 * w, CGColorSpaceCreateDeviceRGB(),
                                         kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Big);
    if (!context) return nullptr;
    view.layer()->renderInContext(context);
    return CGBitmapContextCreateImage(context);
}

UIView* subviewOfClass(const UIView& view, const ObjCClass* cls) {
    // Two passes keep direct subviews ahead of deeper ones. If the first child merely contains a
    // match and the second child is one, the second child is returned.
    for (const auto& s : view.subviews())
        if (s->isKindOfClass(cls)) return s.get();
    for (const auto& s : view.subviews())
        if (UIView* found = subviewOfClass(*s, cls)) return found;
    return nullptr;
}

UIView* ancestorOfClass(const UIView& view, const ObjCClass* cls) {
    for (UIView* v = view.superview(); v; v = v->superview())
        if (v->isKindOfClass(cls)) return v;
    return nullptr;
}

UIView* findFirstResponder(UIView& view) {
    if (view.isFirstResponder()) return &view;
    for (const auto& s : view.subviews())
        if (UIView* found = findFirstResponder(*s)) return found;
    return nullptr;
}

namespace {
// The text in Mac OS Roman, or nullopt when a character has no place there.
std::optional<std::string> macRoman(const std::string& utf8) {
    iconv_t cd = iconv_open("MACINTOSH", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    // Mac OS Roman uses one byte a character and UTF-8 at least one, so this buffer has room to
    // spare: for "abc" it holds 3 * 2 + 4 = 10 bytes.
    std::string out(utf8.size() * 2 + 4, '\0');
    char* in = const_cast<char*>(utf8.data());
    size_t inLeft = utf8.size();
    char* o = out.data();
    size_t outLeft = out.size();
    const size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
    // Closed before the result is examined, so the failing path releases the descriptor too.
    iconv_close(cd);
    if (r == static_cast<size_t>(-1)) return std::nullopt;
    // outLeft now counts the unused bytes: for "abc", 10 - 7 leaves a string of 3.
    out.resize(out.size() - outLeft);
    return out;
}
} // namespace

void printResponderChain(UIView& view) {
    unsigned long n = 1;
    for (UIResponder* r = &view; r; r = r->nextResponder(), ++n) {
        // A description that cannot be converted prints as "(null)" and still takes its number, so
        // the numbers keep matching positions in the chain.
        const auto text = macRoman(r->description());
        std::printf("%lu. %s\n", n, text ? text->c_str() : "(null)");
    }
    std::fflush(stdout);
}

void setRoundedCorners_radius(UIView& view, QVRectCorner corners, CGFloat radius) {
    view.layer()->setMask(nullptr);
    const CGRect b = view.bounds();
    auto path = CGPathCreateMutable();
    const CGFloat minX = CGRectGetMinX(b), midX = CGRectGetMidX(b), maxX = CGRectGetMaxX(b);
    const CGFloat minY = CGRectGetMinY(b), midY = CGRectGetMidY(b), maxY = CGRectGetMaxY(b);
    // A corner whose bit is unset gets radius 0, which turns the arc into a plain line to the
    // corner point. A value of 3 (1 | 2) rounds the two top corners and leaves the bottom ones
    // square.
    auto r = [&](QVRectCorner bit) { return corners & bit ? radius : 0; };
    // Starting halfway down the left edge gives the first arc a straight edge to leave from; the
    // four arcs then take the corners in turn and end where they began. The path comes from the
    // bounds as they are now, so a view that changes size needs another call.
    CGPathMoveToPoint(path, nullptr, minX, midY);
    CGPathAddArcToPoint(path, nullptr, minX, minY, midX, minY, r(QVRectCornerTopLeft));
    CGPathAddArcToPoint(path, nullptr, maxX, minY, maxX, midY, r(QVRectCornerTopRight));
    CGPathAddArcToPoint(path, nullptr, maxX, maxY, midX, maxY, r(QVRectCornerBottomRight));
    CGPathAddArcToPoint(path, nullptr, minX, maxY, minX, midY, r(QVRectCornerBottomLeft));
    path->close();
    auto mask = CAShapeLayer::layer();
    mask->setPath(path);
    view.layer()->setMask(mask);
}

void attachPopUpAnimation(UIView& view) {
    auto animation = CAKeyframeAnimation::animationWithKeyPath("transform");
    std::vector<CAValue> values;
    for (CGFloat s : {0.5, 1.2, 0.9, 1.0}) values.emplace_back(CATransform3DMakeScale(s, s, 1));
    animation->setValues(std::move(values));
    // Each time is a fraction of the duration and belongs to the scale at the same index, so both
    // lists need the same length: 1.2 is reached at 0.1 s, 0.9 at 0.18 s and 1.0 at 0.2 s.
    animation->setKeyTimes({0, 0.5, 0.9, 1.0});
    animation->setFillMode(kCAFillModeForwards);
    animation->setRemovedOnCompletion(false);
    animation->setDuration(0.2);
    view.layer()->addAnimation_forKey(animation, "popup");
}

void debugHighlightViewWithColor_width(UIView& view, const UIColorRef& color, CGFloat width) {
    CALayer& layer = *view.layer();
    // A null colour clears the border colour and the background, but the width and corner radius
    // are still set. The layer's earlier values are overwritten, not saved.
    layer.setBorderColor(color ? color->CGColor() : nullptr);
    layer.setBorderWidth(width);
    layer.setCornerRadius(4);
    layer.setBackgroundColor(color ? color->colorWithAlphaComponent(0.3)->CGColor() : nullptr);
}

void debugHighlightView(UIView& view) { debugHighlightViewWithColor_width(view, UIColor::redColor(), 2); }
void debugHighlightViewBlue(UIView& view) { debugHighlightViewWithColor_width(view, UIColor::blueColor(), 2); }

UIColorRef debugingBorderColor(const UIView& view) {
    const CGColorRef& c = view.layer()->borderColor();
    return c ? UIColor::colorWithCGColor(c) : nullptr;
}

void setDebugingBorderColor(UIView& view, const UIColorRef& color) {
    view.layer()->setBorderColor(color ? color->CGColor() : nullptr);
    view.layer()->setBorderWidth(color ? 1 : 0);
}

bool isViewSizeFullScreenInWindow_ignoreInWindowCheck(const UIView& view, const UIWindow* window,
                                                       bool ignoreInWindowCheck) {
    CGRect r = view.bounds();
    if (window && view.window()) {
        r = view.convertRect_toView(r, window);
        r = window->convertRect_toView(r, nullptr);
    }
    // Windows here all belong to the main screen.
    const CGSize s = UIScreen::mainScreen()->bounds().size;
    if (r.size.width == s.width && r.size.height == s.height) return true;
    // Inside a window the size must match as it stands; otherwise swapped sides count too. On a
    // 320 x 480 screen a 480 x 320 view passes outside a window, or with the check ignored, but
    // not inside one.
    if (!ignoreInWindowCheck && view.window()) return false;
    return r.size.height == s.width && r.size.width == s.height;
}

CGRect adjustRectCenter_fromView(const UIView& view, CGRect rect, const UIView* from) {
    // Only the centre is converted, so the rectangle keeps its size whatever scaling lies between
    // the views. A 10 x 20 rectangle at (0, 0) has its centre at (5, 10); if that converts to
    // (105, 60), the result lies at (100, 50).
    const CGPoint center{CGRectGetMidX(rect), CGRectGetMidY(rect)};
    const CGPoint converted = view.convertPoint_fromView(center, from);
    return CGRectOffset(rect, converted.x - center.x, converted.y - center.y);
}

// With an unspecified size class the compact and regular tests below are both false, so "not
// compact" must not be read as "regular".
bool isHorizontallySpecified(const UIView& v) {
    return v.traitCollection()->horizontalSizeClass() != UIUserInterfaceSizeClassUnspecified;
}
bool isHorizontallyCompact(const UIView& v) {
    return v.traitCollection()->horizontalSizeClass() == UIUserInterfaceSizeClassCompact;
}
bool isHorizontallyRegular(const UIView& v) {
    return v.traitCollection()->horizontalSizeClass() == UIUserInterfaceSizeClassRegular;
}
bool isVerticallySpecified(const UIView& v) {
    return v.traitCollection()->verticalSizeClass() != UIUserInterfaceSizeClassUnspecified;
}
bool isVerticallyCompact(const UIView& v) {
    return v.traitCollection()->verticalSizeClass() == UIUserInterfaceSizeClassCompact;
}
bool isVerticallyRegular(const UIView& v) {
    return v.traitCollection()->verticalSizeClass() == UIUserInterfaceSizeClassRegular;
}

} // namespace UIView_QVAdditions
