/*
 * Creates and reads colours, which are shared, immutable lists of components with alpha last. The
 * creation functions attach one of two process-wide colour spaces, and the readers accept a null
 * colour or space and answer with a neutral value. A change of alpha therefore makes a new colour.
 */
#include "CoreGraphics/CGColor.h"

CGColorSpaceRef CGColorSpaceCreateDeviceRGB() {
    // The holder is made once and not deleted, so the space stays valid while static objects are
    // torn down at exit.
    static const auto* space = new std::shared_ptr<CGColorSpace>(std::make_shared<CGColorSpace>(kCGColorSpaceModelRGB));
    return *space;
}

CGColorSpaceRef CGColorSpaceCreateDeviceGray() {
    static const auto* space = new std::shared_ptr<CGColorSpace>(std::make_shared<CGColorSpace>(kCGColorSpaceModelMonochrome));
    return *space;
}

CGColorSpaceModel CGColorSpaceGetModel(const CGColorSpaceRef& space) {
    return space ? space->model() : kCGColorSpaceModelUnknown;
}

size_t CGColorSpaceGetNumberOfComponents(const CGColorSpaceRef& space) {
    return space ? space->numberOfComponents() : 0;
}

void CGColor::getRGBA(CGFloat rgba[4]) const {
    // Four or more components are read as RGBA and two as gray with alpha; another count gives
    // opaque black.
    if (components_.size() >= 4) {
        for (int i = 0; i < 4; ++i) rgba[i] = components_[i];
    } else if (components_.size() == 2) {
        rgba[0] = rgba[1] = rgba[2] = components_[0];
        rgba[3] = components_[1];
    } else {
        rgba[0] = rgba[1] = rgba[2] = 0;
        rgba[3] = 1;
    }
}

CGColorRef CGColorCreate(const CGColorSpaceRef& space, const CGFloat* components) {
    if (!space || !components) return nullptr;
    // The caller's array must hold this many values: four for RGB, two for gray.
    const size_t n = space->numberOfComponents() + 1;
    return std::make_shared<CGColor>(space, std::vector<CGFloat>(components, components + n));
}

CGColorRef CGColorCreateGenericRGB(CGFloat r, CGFloat g, CGFloat b, CGFloat a) {
    return std::make_shared<CGColor>(CGColorSpaceCreateDeviceRGB(), std::vector<CGFloat>{r, g, b, a});
}

CGColorRef CGColorCreateGenericGray(CGFloat gray, CGFloat a) {
    return std::make_shared<CGColor>(CGColorSpaceCreateDeviceGray(), std::vector<CGFloat>{gray, a});
}

CGColorRef CGColorCreateCopyWithAlpha(const CGColorRef& color, CGFloat alpha) {
    if (!color) return nullptr;
    std::vector<CGFloat> c = color->components();
    if (c.empty()) return nullptr;
    // Alpha is the last component in either space, and it is stored unclamped.
    c.back() = alpha;
    return std::make_shared<CGColor>(color->colorSpace(), std::move(c));
}

size_t CGColorGetNumberOfComponents(const CGColorRef& color) { return color ? color->components().size() : 0; }
// The pointer belongs to the colour and is valid only as long as the colour lives.
const CGFloat* CGColorGetComponents(const CGColorRef& color) {
    return color ? color->components().data() : nullptr;
}
CGFloat CGColorGetAlpha(const CGColorRef& color) { return color ? color->alpha() : 0; }
CGColorSpaceRef CGColorGetColorSpace(const CGColorRef& color) { return color ? color->colorSpace() : nullptr; }
bool CGColorEqualToColor(const CGColorRef& a, const CGColorRef& b) {
    // Two nulls are equal; a null and a colour are not.
    if (!a || !b) return a == b;
    // Models are compared, not space pointers, and components must match exactly, so a gray never
    // equals an RGB colour of the same look.
    return CGColorSpaceGetModel(a->colorSpace()) == CGColorSpaceGetModel(b->colorSpace()) &&
           a->components() == b->components();
}
